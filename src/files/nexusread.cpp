#include "files/nexusread.h"

#include "common/errors.h"
#include "files/binaryio.h"
#include "files/hdftree.h"
#include "files/nexus.h"
#include "files/nexusaccess.h"
#include "files/nexushdf5.h"
#include "files/nxdata.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrel {

namespace {

[[noreturn]] void unreadable(const std::string& path, const std::string& what) {
    throw IoError(path, "cannot read " + what);
}

// Where the reader is in the file ("entry/data"), and what it passed over on the way.
class Place {
public:
    explicit Place(std::vector<std::string>& skipped) : skipped_(skipped) {}

    // Lists the current group, noting the members whose names the NeXus API cannot hold.
    NexusListing list(const NexusHandle& h, NexusDetail detail) {
        NexusListing listing;
        nxListMembers(h, listing, detail);
        for (const std::string& name : listing.skipped) skipped_.push_back(member(name));
        lastSkipped_ = !listing.skipped.empty();
        return listing;
    }
    void enter(const std::string& name) { path_ += (path_.empty() ? "" : "/") + name; }
    std::string member(const std::string& name) const {
        return (path_.empty() ? "" : path_ + "/") + shownLongName(name);
    }
    // Said after "has no ..." when the current level passed over some of its members.
    std::string skippedHint() const {
        return lastSkipped_ ? " (members with names longer than the NeXus library can hold are "
                              "passed over)"
                            : "";
    }

private:
    std::vector<std::string>& skipped_;
    std::string path_;
    bool lastSkipped_ = false;
};

[[noreturn]] void nameBeyondNexus(const std::string& path, const char* what,
                                  const std::string& member) {
    throw IoError(path,
                  std::string("the ") + what + " " + member + " has a name " + beyondNexusName());
}

void openFirst(const NexusHandle& h, const char* nxclass, const std::string& path, Place& place) {
    const NexusListing listing = place.list(h, NexusDetail::Classes);
    const auto group = std::find_if(listing.entries.begin(), listing.entries.end(),
                                    [&](const NexusEntry& e) { return e.nxclass == nxclass; });
    if (group == listing.entries.end() || NXopengroup(h, group->name.c_str(), nxclass) != NX_OK)
        throw IoError(path, std::string("has no group of class ") + nxclass + place.skippedHint());
    place.enter(group->name);
}

// The signal dataset of the listed group; false when it has none. A signal passed over for
// its long name is refused with its name.
bool findSignal(const NexusHandle& h, const NexusListing& members, const std::string& path,
                const Place& place, NexusDataset& signal) {
    if (nxFindSignal(h, members, 1, signal)) return true;
    std::string skipped;
    if (nxSkippedWith(h, members, "signal", 1, skipped))
        nameBeyondNexus(path, "signal", place.member(skipped));
    return false;
}

void checkSize(const std::string& path, const char* axis, std::size_t axisLength,
               std::size_t signalLength) {
    if (axisLength != signalLength)
        throw IoError(path, std::string("the ") + axis + " axis has " + std::to_string(axisLength) +
                                " values but the signal " + std::to_string(signalLength));
}

// Refuses a dataset that is not numbers or holds more values than a spectrum may, before
// any value is read: a file of a few kilobytes may declare billions.
NexusDataset checkedShape(const NexusHandle& h, const std::string& name, const std::string& path) {
    NexusDataset d;
    if (!nxDatasetShape(h, name, d)) {
        std::string nxclass;
        if (nxFindEntry(h, name, nxclass) == 1 && nxclass == "SDS")
            throw IoError(path, "dataset \"" + name + "\" does not hold numbers");
        throw IoError(path, "no dataset \"" + name + "\"");
    }
    std::int64_t declared = 1;
    bool overflow = false;
    for (int k = 0; k < d.rank; ++k) {
        const std::int64_t n = d.dims[static_cast<std::size_t>(k)];
        if (n == 0) throw IoError(path, "dataset \"" + name + "\" is empty");
        if (n < 0 || declared > INT64_MAX / n)
            overflow = true;
        else
            declared *= n;
    }
    if (d.count() < 0)
        throw IoError(path, "dataset \"" + name + "\" declares " +
                                (overflow ? std::string("too many") : std::to_string(declared)) +
                                " values, more than a spectrum can hold");
    return d;
}

void readVector(const NexusHandle& h, const std::string& name, const std::string& path,
                std::vector<double>& values, std::string& units) {
    const NexusDataset shape = checkedShape(h, name, path);
    if (shape.rank != 1)
        throw IoError(path, "dataset \"" + name + "\" has rank " + std::to_string(shape.rank));
    if (!nxReadVector(h, name, values, units)) unreadable(path, "dataset \"" + name + "\"");
}

// The first column X(i, 0) of a matrix read in the program's orientation.
std::vector<double> firstColumn(const NexusMatrix<float>& m) {
    std::vector<double> out(static_cast<std::size_t>(m.nx));
    for (int i = 0; i < m.nx; ++i)
        out[static_cast<std::size_t>(i)] = m.values[static_cast<std::size_t>(i) * m.ny];
    return out;
}

NexusMatrix<float> readNoxMatrix(const NexusHandle& h, const std::string& name,
                                 const std::string& path) {
    checkedShape(h, name, path);
    NexusMatrix<float> m;
    std::string ignored;
    if (!nxReadMatrix32(h, name, m, ignored)) unreadable(path, "dataset \"" + name + "\"");
    return m;
}

// What readNexusNox takes from a file of the NOX layout, through the NeXus API.
NexusContent readNox(const std::string& path, Notifier& messages) {
    NexusContent content;
    NexusSpectrumData& d = content.data;
    NexusFile file(path, NXACC_READ, path);
    const NexusHandle h{file.get(), messages};
    Place place(content.skipped);
    openFirst(h, "NXentry", path, place);
    openFirst(h, "NXdata", path, place);
    const NexusListing members = place.list(h, NexusDetail::Datasets);
    NexusDataset signal;
    if (!findSignal(h, members, path, place, signal))
        throw IoError(path, "has no signal dataset" + place.skippedHint());
    if (signal.rank < 1 || signal.rank > 2)
        throw IoError(path, "the signal has rank " + std::to_string(signal.rank));
    checkedShape(h, signal.name, path);
    // dims are in program order: dims[1] is the slowest dimension of the file.
    const bool oneD = signal.rank == 1 || signal.dims[1] == 1;
    d.x = firstColumn(readNoxMatrix(h, "x_axis", path));
    d.nx = static_cast<int>(d.x.size());
    if (oneD) {
        if (signal.rank == 1) {
            std::string ignored;
            std::vector<double> z;
            readVector(h, signal.name, path, z, ignored);
            // The layout's values are 32-bit floats.
            for (double& v : z) v = static_cast<float>(v);
            d.z = z;
        } else {
            d.z = firstColumn(readNoxMatrix(h, signal.name, path));
        }
        checkSize(path, "X", d.x.size(), d.z.size());
    } else {
        d.twoD = true;
        d.y = firstColumn(readNoxMatrix(h, "y_axis", path));
        d.ny = static_cast<int>(d.y.size());
        const NexusMatrix<float> z = readNoxMatrix(h, signal.name, path);
        checkSize(path, "X", d.x.size(), static_cast<std::size_t>(z.nx));
        checkSize(path, "Y", d.y.size(), static_cast<std::size_t>(z.ny));
        const std::vector<double> values(z.values.begin(), z.values.end());
        d.z = values;
    }
    d.unitsX = "raw";
    d.unitsY = "raw";
    return content;
}

// The file as a tree, through the HDF5 C API or HDF4's own interfaces.
std::unique_ptr<HdfTree> treeOf(const std::string& path) {
    requireRegularFile(path);
    const std::optional<NexusFileFormat> container = hdfContainerOf(path);
    if (!container) throw IoError(path, "is not an HDF4 or HDF5 file");
    std::unique_ptr<HdfTree> tree =
        *container == NexusFileFormat::Hdf5 ? openHdf5Tree(path, path) : openHdf4Tree(path, path);
    if (!tree) throw IoError(path, "cannot be opened as a NeXus file");
    return tree;
}

} // namespace

NexusContent readNexusContent(const std::string& path, NexusLayout layout, Notifier& messages,
                              const std::string& entry) {
    silenceNexusLibrary();
    if (layout == NexusLayout::Nox) return readNox(path, messages);
    return readNxData(*treeOf(path), path, entry);
}

NexusGroups listNexusContent(const std::string& path) {
    silenceNexusLibrary();
    return listNxData(*treeOf(path));
}

} // namespace kestrel
