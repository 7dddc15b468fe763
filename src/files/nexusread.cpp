#include "files/nexusread.h"

#include "common/errors.h"
#include "files/binaryio.h"
#include "files/nexus.h"
#include "files/nexusaccess.h"
#include "files/nexushdf5.h"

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

// The names in the signal's own "axes" text, slowest dimension first (an older way of
// naming the axes, used when no dataset carries the "axis" and "primary" attributes).
std::vector<std::string> signalAxes(const NexusHandle& h, const std::string& signal) {
    std::vector<std::string> names;
    if (NXopendata(h, signal.c_str()) != NX_OK) return names;
    if (nxFindAttr(h, "axes") == 1) {
        char text[1025] = {};
        int length = 1024; // characters
        int type = NX_CHAR;
        if (NXgetattr(h, "axes", text, &length, &type) == NX_OK && type == NX_CHAR) {
            text[1024] = '\0';
            names = splitAxisNames(text);
        }
    }
    NXclosedata(h);
    return names;
}

// The signal the open NXdata group names in its own "signal" attribute; "" when it names
// none.
std::string groupSignal(NXhandle h) {
    char text[1025] = {};
    int length = 1024; // characters
    int type = NX_CHAR;
    if (NXgetattr(h, "signal", text, &length, &type) != NX_OK || type != NX_CHAR) return {};
    text[1024] = '\0';
    return text;
}

// The X (axis 1) or Y (axis 2) dataset of the signal.
std::string axisName(const NexusHandle& h, const NexusListing& members, const NexusDataset& signal,
                     int axis, const std::string& path, const Place& place) {
    std::string name;
    std::int64_t length = 0;
    if (nxFindAxis(h, members, axis, 1, name, length)) return name;
    if (nxSkippedWith(h, members, "axis", axis, name))
        nameBeyondNexus(path, "axis", place.member(name));
    const std::vector<std::string> names = signalAxes(h, signal.name);
    // The text lists the slowest dimension first: X is the last name.
    if (names.size() == static_cast<std::size_t>(signal.rank)) {
        name = names[static_cast<std::size_t>(signal.rank - axis)];
        if (!nexusNameFits(name)) nameBeyondNexus(path, "axis", place.member(name));
        if (nxFindData(h, name) == 1) return name;
    }
    throw IoError(path, std::string("has no ") + (axis == 1 ? "X" : "Y") + " axis dataset" +
                            place.skippedHint());
}

void readVector(const NexusHandle& h, const std::string& name, const std::string& path,
                std::vector<double>& values, std::string& units) {
    const NexusDataset shape = checkedShape(h, name, path);
    if (shape.rank != 1)
        throw IoError(path, "dataset \"" + name + "\" has rank " + std::to_string(shape.rank));
    if (!nxReadVector(h, name, values, units)) unreadable(path, "dataset \"" + name + "\"");
}

// The signal's standard deviations, "errors" or "<signal>_errors" of the group, into d.sigma
// in z's order (left empty when the group has neither); refused unless shaped as the signal.
void readErrors(const NexusHandle& h, const NexusDataset& signal, const std::string& path,
                const Place& place, NexusSpectrumData& d) {
    for (const std::string& name : {std::string("errors"), signal.name + "_errors"}) {
        if (!nexusNameFits(name) || nxFindData(h, name) != 1) continue;
        const NexusDataset shape = checkedShape(h, name, path);
        if (shape.rank != signal.rank || shape.dims != signal.dims)
            throw IoError(path,
                          "the dataset " + place.member(name) + " is not shaped as the signal");
        std::string ignored;
        if (signal.rank == 1) {
            if (!nxReadVector(h, name, d.sigma, ignored))
                unreadable(path, "dataset \"" + name + "\"");
        } else {
            NexusMatrix<double> m;
            if (!nxReadMatrix(h, name, m, ignored)) unreadable(path, "dataset \"" + name + "\"");
            d.sigma = std::move(m.values);
        }
        return;
    }
}

void readOwnLayout(const NexusHandle& h, const NexusListing& members, const NexusDataset& signal,
                   const std::string& path, const Place& place, NexusSpectrumData& d) {
    std::string ignored;
    checkedShape(h, signal.name, path);
    if (signal.rank == 1) {
        const std::string xName = axisName(h, members, signal, 1, path, place);
        readVector(h, xName, path, d.x, d.unitsX);
        readVector(h, signal.name, path, d.z, ignored);
        checkSize(path, "X", d.x.size(), d.z.size());
        d.nx = static_cast<int>(d.x.size());
        readErrors(h, signal, path, place, d);
        return;
    }
    if (signal.rank != 2) throw IoError(path, "the signal has rank " + std::to_string(signal.rank));
    const std::string xName = axisName(h, members, signal, 1, path, place);
    const std::string yName = axisName(h, members, signal, 2, path, place);
    readVector(h, xName, path, d.x, d.unitsX);
    readVector(h, yName, path, d.y, d.unitsY);
    NexusMatrix<double> z;
    if (!nxReadMatrix(h, signal.name, z, ignored))
        unreadable(path, "dataset \"" + signal.name + "\"");
    checkSize(path, "X", d.x.size(), static_cast<std::size_t>(z.nx));
    checkSize(path, "Y", d.y.size(), static_cast<std::size_t>(z.ny));
    d.twoD = true;
    d.nx = z.nx;
    d.ny = z.ny;
    d.z = std::move(z.values);
    readErrors(h, signal, path, place, d);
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

// The entry's title and monitor/integral, when the file has them.
void readEntryTexts(const NexusHandle& h, NexusContent& t) {
    std::string title, nxclass;
    if (nxReadText(h, "title", title)) t.title = title;
    if (nxFindEntry(h, "monitor", nxclass) == 1 && nxclass == "NXmonitor" &&
        NXopengroup(h, "monitor", "NXmonitor") == NX_OK) {
        NexusDataset shape;
        std::vector<double> value;
        std::string units;
        if (nxDatasetShape(h, "integral", shape) && shape.count() == 1 &&
            nxReadVector(h, "integral", value, units) && value.size() == 1)
            t.monitor = value[0];
        NXclosegroup(h);
    }
}

} // namespace

NexusContent readNexusContent(const std::string& path, NexusLayout layout, Notifier& messages) {
    silenceNexusLibrary();
    NexusContent content;
    NexusSpectrumData& d = content.data;
    NexusFile file(path, NXACC_READ, path);
    const NexusHandle h{file.get(), messages};
    Place place(content.skipped);
    openFirst(h, "NXentry", path, place);
    if (layout == NexusLayout::Program) readEntryTexts(h, content);
    openFirst(h, "NXdata", path, place);
    const NexusListing members = place.list(h, NexusDetail::Datasets);
    NexusDataset signal;
    const bool marked = findSignal(h, members, path, place, signal);
    if (layout == NexusLayout::Program) {
        if (marked) {
            // By the NeXus rules the group's own "signal" attribute names the signal; a
            // dataset's signal=1 counts only where the group names none, or names the same.
            const std::string named = groupSignal(h);
            if (named.empty() || named == signal.name) {
                readOwnLayout(h, members, signal, path, place, d);
                return content;
            }
            if (!nexusNameFits(named)) nameBeyondNexus(path, "signal", place.member(named));
            // HDF4 files hold no arrays of axis names: the datasets' axis attributes serve.
            if (hdfContainerOf(path) != NexusFileFormat::Hdf5) {
                readOwnLayout(h, members, checkedShape(h, named, path), path, place, d);
                return content;
            }
        }
        file.close();
        if (!readSignalAxesHdf5(path, d))
            throw IoError(path, "has no signal dataset" + place.skippedHint());
        return content;
    }
    if (!marked) throw IoError(path, "has no signal dataset" + place.skippedHint());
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
            readVector(h, signal.name, path, d.z, ignored);
            // The layout's values are 32-bit floats.
            for (double& v : d.z) v = static_cast<float>(v);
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
        d.z.assign(z.values.begin(), z.values.end());
    }
    d.unitsX = "raw";
    d.unitsY = "raw";
    return content;
}

} // namespace kestrel
