#include "files/hdf4names.h"

#include "files/guardedbuffer.h"

#include "files/nexus.h"
#include "files/nexusaccess.h"

#include <mfhdf.h>

#include <cstdint>

namespace kestrel {

namespace {

std::string described(const char* kind, const NameBuffer& name) {
    return std::string(kind) + " \"" + shownLongName(name.text()) + "\"";
}

// Groups and their classes (the NeXus API names its groups and lists them by class), and the
// attributes of each group.
std::optional<std::string> groupBeyondNexus(const std::string& path, NameBuffer& name) {
    const int32 file = Hopen(path.c_str(), DFACC_READ, 0);
    if (file == FAIL) return std::nullopt;
    std::optional<std::string> found;
    if (Vstart(file) != FAIL) {
        for (int32 ref = Vgetid(file, -1); ref != FAIL && !found; ref = Vgetid(file, ref)) {
            const int32 group = Vattach(file, ref, "r");
            if (group == FAIL) continue;
            // SD keeps the names of datasets and dimensions as names of its own groups.
            std::string kind = "the group";
            if (Vgetclass(group, name.data()) != FAIL) {
                if (!name.fits()) found = described("the group class", name);
                if (name.text() == "Var0.0") kind = "the dataset";
                if (name.text() == "Dim0.0") kind = "the dimension";
            }
            if (!found && Vgetname(group, name.data()) != FAIL && !name.fits())
                found = described(kind.c_str(), name);
            const intn attributes = Vnattrs(group);
            for (intn a = 0; a < attributes && !found; ++a) {
                int32 type = 0, count = 0, size = 0;
                if (Vattrinfo(group, a, name.data(), &type, &count, &size) != FAIL && !name.fits())
                    found = described("the group attribute", name);
            }
            Vdetach(group);
        }
        Vend(file);
    }
    Hclose(file);
    return found;
}

std::optional<std::string> attributesBeyondNexus(int32 object, int32 count, NameBuffer& name) {
    for (int32 a = 0; a < count; ++a) {
        int32 type = 0, values = 0;
        if (SDattrinfo(object, a, name.data(), &type, &values) != FAIL && !name.fits())
            return described("the attribute", name);
    }
    return std::nullopt;
}

// Datasets, their ranks and attributes, and the file's own attributes.
std::optional<std::string> datasetBeyondNexus(const std::string& path, NameBuffer& name) {
    const int32 sd = SDstart(path.c_str(), DFACC_READ);
    if (sd == FAIL) return std::nullopt;
    std::optional<std::string> found;
    int32 datasets = 0, fileAttributes = 0;
    if (SDfileinfo(sd, &datasets, &fileAttributes) != FAIL) {
        found = attributesBeyondNexus(sd, fileAttributes, name);
        const GuardedBuffer dims(kLargestHdf4Rank * sizeof(int32));
        for (int32 k = 0; k < datasets && !found; ++k) {
            const int32 data = SDselect(sd, k);
            if (data == FAIL) continue;
            int32 rank = 0, type = 0, attributes = 0;
            if (SDgetinfo(data, name.data(), &rank, reinterpret_cast<int32*>(dims.data()), &type,
                          &attributes) != FAIL) {
                if (!name.fits())
                    found = described("the dataset", name);
                else if (rank > H4_MAX_VAR_DIMS || rank > NX_MAXRANK)
                    found = described("the dataset", name) + " of rank " + std::to_string(rank);
                else
                    found = attributesBeyondNexus(data, attributes, name);
            }
            SDendaccess(data);
        }
    }
    SDend(sd);
    return found;
}

} // namespace

void shortenHdf4FileGroup(const std::string& path) {
    const int32 file = Hopen(path.c_str(), DFACC_RDWR, 0);
    if (file == FAIL) return;
    if (Vstart(file) != FAIL) {
        NameBuffer name;
        const std::string shortName = path.substr(path.find_last_of('/') + 1);
        for (int32 ref = Vgetid(file, -1); ref != FAIL; ref = Vgetid(file, ref)) {
            const int32 group = Vattach(file, ref, "w");
            if (group == FAIL) continue;
            if (Vgetclass(group, name.data()) != FAIL && name.text() == "CDF0.0" &&
                Vgetname(group, name.data()) != FAIL && !name.fits())
                Vsetname(group, shortName.substr(0, kLongestNexusName).c_str());
            Vdetach(group);
        }
        Vend(file);
    }
    Hclose(file);
}

std::optional<std::string> hdf4NameBeyondNexus(const std::string& path) {
    NameBuffer name;
    if (auto found = groupBeyondNexus(path, name)) return found;
    return datasetBeyondNexus(path, name);
}

} // namespace kestrel
