#include "files/nexus.h"

#include "common/atomicfile.h"
#include "common/errors.h"
#include "common/notifier.h"
#include "common/settings.h"
#include "common/text.h"
#include "files/binaryio.h"
#include "files/childprocess.h"
#include "files/fieldfill.h"
#include "files/hdf4names.h"
#include "files/nexusaccess.h"
#include "files/nexushdf5.h"
#include "files/nexusread.h"
#include "log/experimentlog.h"
#include "store/spectre.h"

#include <hdf5.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string_view>

namespace kestrel {

namespace {

namespace fs = std::filesystem;

// Anything at all at that path (a file that cannot be read is not "missing").
bool pathExists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// An open NeXus file, closed when it goes out of scope. Files are read only when they
// are regular files carrying HDF5's signature or HDF4's magic number: the library leaks
// its file stack when it turns a file down, and would block on a named pipe.
class NexusFile {
public:
    NexusFile(const std::string& path, NXaccess mode, const std::string& shownPath) {
        const bool creating = mode == NXACC_CREATE4 || mode == NXACC_CREATE5;
        if (!creating) {
            requireRegularFile(path);
            const std::optional<NexusFileFormat> container = hdfContainerOf(path);
            if (!container) throw IoError(shownPath, "is not an HDF4 or HDF5 file");
            // Over HDF4 the library meets every name of the file on its searches.
            if (*container == NexusFileFormat::Hdf4)
                if (const auto beyond = hdf4NameBeyondNexus(path))
                    throw IoError(shownPath, "holds " + *beyond + ", " + beyondNexusName());
        }
        if (NXopen(path.c_str(), mode, &handle_) != NX_OK) {
            handle_ = nullptr;
            throw IoError(shownPath, "cannot be opened as a NeXus file");
        }
    }
    ~NexusFile() {
        if (handle_) NXclose(&handle_);
    }
    NexusFile(const NexusFile&) = delete;
    NexusFile& operator=(const NexusFile&) = delete;
    NXhandle get() const { return handle_; }
    bool close() {
        const bool ok = NXclose(&handle_) == NX_OK;
        handle_ = nullptr;
        return ok;
    }

private:
    NXhandle handle_ = nullptr;
};

[[noreturn]] void unreadable(const std::string& path, const std::string& what) {
    throw IoError(path, "cannot read " + what);
}

// ---- writing ----

// What a save stores, in the program's orientation: z[i * ny + j] of the plane k = 0.
struct SavedArrays {
    bool twoD = false;
    std::vector<double> x, y, z;
};

SavedArrays arraysOf(const spectre& s) {
    SavedArrays a;
    const int nx = s.nx, ny = s.ny;
    a.twoD = ny > 1;
    a.x.resize(static_cast<std::size_t>(nx));
    for (int i = 0; i < nx; ++i) a.x[static_cast<std::size_t>(i)] = s.x.at(i, 0);
    if (a.twoD) {
        a.y.resize(static_cast<std::size_t>(ny));
        for (int j = 0; j < ny; ++j) a.y[static_cast<std::size_t>(j)] = s.y.at(0, j);
    }
    if (s.nz == 1) {
        a.z.assign(s.z.begin(), s.z.end());
    } else {
        a.z.resize(static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny));
        for (int i = 0; i < nx; ++i)
            for (int j = 0; j < ny; ++j)
                a.z[static_cast<std::size_t>(i) * ny + j] = s.z[s.index(i, j)];
    }
    return a;
}

// Writes in one NeXus file; every call's status is checked and a failure throws IoError
// naming the file being saved.
class Writer {
public:
    Writer(const NexusHandle& h, std::string path, bool hdf5)
        : h_(h), path_(std::move(path)), hdf5_(hdf5) {}

    void check(NXstatus status, const std::string& what) const {
        if (status != NX_OK) throw IoError(path_, "cannot write " + what);
    }
    void text(const char* name, const std::string& value) const {
        check(NXputattr(h_, name, value.data(), static_cast<int>(value.size()), NX_CHAR),
              std::string("the attribute \"") + name + "\"");
    }
    void integer(const char* name, int value) const {
        check(NXputattr(h_, name, &value, 1, NX_INT32),
              std::string("the attribute \"") + name + "\"");
    }
    // Attributes of the current group (no dataset open) are added where they are missing:
    // an existing file keeps its own, as its datasets keep their units.
    bool missing(const char* name) const { return nxGroupHasAttr(h_, name) != 1; }

    // The group of that name and class, made when the file has no entry of that name;
    // false when the name is taken by something else.
    bool openOrMake(const char* name, const char* nxclass) const {
        std::string found;
        const int entry = nxFindEntry(h_, name, found);
        if (entry == 0)
            throw IoError(path_, "cannot list the group holding \"" + std::string(name) + "\"");
        if (entry < 0)
            check(NXmakegroup(h_, name, nxclass), std::string("the group ") + name);
        else if (found != nxclass)
            return false;
        check(NXopengroup(h_, name, nxclass), std::string("the group ") + name);
        return true;
    }
    void openExisting(const char* name, const char* nxclass) const {
        if (NXopengroup(h_, name, nxclass) != NX_OK)
            throw IoError(path_, std::string("has no group \"") + name + "\" of class " + nxclass);
    }
    void closeGroup(const char* name) const {
        check(NXclosegroup(h_), std::string("the group ") + name);
    }

    // The comment as the entry's title; a title already in the file is kept.
    void title(const std::string& comment) const {
        std::string found;
        if (comment.empty() || nxFindEntry(h_, "title", found) != -1) return;
        int length = static_cast<int>(comment.size());
        check(NXmakedata(h_, "title", NX_CHAR, 1, &length), "the title");
        check(NXopendata(h_, "title"), "the title");
        check(NXputdata(h_, comment.data()), "the title");
        check(NXclosedata(h_), "the title");
    }

    // The monitor as monitor/integral (NXmonitor), made or overwritten; a "monitor" entry of
    // another kind is left alone. False after an access-layer message.
    bool monitor(double value) const {
        if (!openOrMake("monitor", "NXmonitor")) return true;
        if (!nxWriteVector(h_, "integral", &value, 1, "")) return false;
        check(NXclosedata(h_), "the monitor");
        closeGroup("monitor");
        return true;
    }

    // "signal", "axes" and the axis indices of the current convention on the NXdata group.
    void currentConvention(bool twoD) const {
        if (missing("signal")) text("signal", "z");
        if (missing("axes")) {
            if (!hdf5_) {
                text("axes", twoD ? "yaxis:xaxis" : "xaxis");
            } else {
                // An array of strings of 6 characters each, the terminating zero included.
                const char names[2][6] = {"yaxis", "xaxis"};
                const int dims[2] = {twoD ? 2 : 1, 6};
                check(NXputattra(h_, "axes", twoD ? names[0] : names[1], 2, dims, NX_CHAR),
                      "the attribute \"axes\"");
            }
        }
        // The NeXus API cannot copy numbers attached to HDF4 groups into another file
        // (nxconvert fails on them): HDF4 files name the axes by "axes" alone.
        if (!hdf5_) return;
        if (missing("xaxis_indices")) integer("xaxis_indices", twoD ? 1 : 0);
        if (twoD && missing("yaxis_indices")) integer("yaxis_indices", 0);
    }

    // The datasets of s in the current NXdata group; false after an access-layer message.
    bool datasets(const spectre& s, const SavedArrays& a) const {
        const int nx = s.nx, ny = s.ny;
        if (!nxWriteVector(h_, "xaxis", a.x.data(), nx, s.typX)) return false;
        integer("primary", 1);
        integer("axis", 1);
        check(NXclosedata(h_), "the dataset \"xaxis\"");
        if (a.twoD) {
            if (!nxWriteVector(h_, "yaxis", a.y.data(), ny, s.typY)) return false;
            integer("primary", 1);
            integer("axis", 2);
            check(NXclosedata(h_), "the dataset \"yaxis\"");
            if (!nxWriteMatrix(h_, "z", a.z.data(), nx, ny, "raw")) return false;
        } else if (!nxWriteVector(h_, "z", a.z.data(), nx, "raw")) {
            return false;
        }
        integer("signal", 1);
        // Conditions without a name cannot become attributes and are left out.
        for (const expcond& c : s.conds) {
            const std::string name = c.name();
            if (name.empty()) continue;
            check(NXputattr(h_, name.c_str(), &c.value, 1, NX_FLOAT64),
                  "the condition \"" + name + "\"");
        }
        check(NXclosedata(h_), "the dataset \"z\"");
        return true;
    }

private:
    const NexusHandle& h_;
    std::string path_;
    bool hdf5_;
};

// Passes messages on and counts them, to tell a refusal that was explained to the user from
// a silent failure of the library.
class CountingNotifier : public Notifier {
public:
    explicit CountingNotifier(Notifier& next) : next_(next) {}
    void show(MessageKind kind, const std::string& title, const std::string& text) override {
        ++count;
        next_.show(kind, title, text);
    }
    int count = 0;

private:
    Notifier& next_;
};

// Reads the three datasets back by name and compares them bit for bit with what was
// saved: the HDF libraries report success for files they could not finish (HDF4 on a
// full disk).
void verifyNexus(const std::string& temp, const std::string& path, const SavedArrays& a,
                 Notifier& messages) {
    NexusFile file(temp, NXACC_READ, path);
    const NexusHandle h{file.get(), messages};
    if (NXopengroup(h, "entry", "NXentry") != NX_OK || NXopengroup(h, "data", "NXdata") != NX_OK)
        throw IoError(path, "the written file has lost its groups entry/data");
    auto same = [](const std::vector<double>& read, const std::vector<double>& saved) {
        return read.size() == saved.size() &&
               std::memcmp(read.data(), saved.data(), saved.size() * sizeof(double)) == 0;
    };
    std::vector<double> x, y;
    std::string units;
    bool ok = nxReadVector(h, "xaxis", x, units) && same(x, a.x);
    if (ok && a.twoD) {
        NexusMatrix<double> z;
        ok = nxReadVector(h, "yaxis", y, units) && same(y, a.y) && nxReadMatrix(h, "z", z, units) &&
             same(z.values, a.z);
    } else if (ok) {
        std::vector<double> z;
        ok = nxReadVector(h, "z", z, units) && same(z, a.z);
    }
    if (!ok)
        throw IoError(path, "the written file does not read back as saved (is the disk full?)");
}

// In the child process: writes s into temp (a copy of the file when update) and checks it.
bool writeAndVerify(const spectre& s, const std::string& temp, const std::string& path, bool update,
                    NexusFileFormat format, const NexusCompression& compression,
                    Notifier& messages) {
    const SavedArrays arrays = arraysOf(s);
    CountingNotifier counter(messages);
    {
        const NXaccess mode =
            update ? NXACC_RDWR : (format == NexusFileFormat::Hdf5 ? NXACC_CREATE5 : NXACC_CREATE4);
        NexusFile file(temp, mode, path);
        const NexusHandle h{file.get(), counter, compression};
        const Writer w(h, path,
                       update ? hdfContainerOf(temp) == NexusFileFormat::Hdf5
                              : format == NexusFileFormat::Hdf5);
        // The library names the file it was given: the temporary one.
        if (!update) w.text("file_name", path);
        if (w.missing("default")) w.text("default", "entry");
        if (update) {
            w.openExisting("entry", "NXentry");
        } else if (!w.openOrMake("entry", "NXentry")) {
            throw IoError(path, "cannot create the group entry");
        }
        if (w.missing("default")) w.text("default", "data");
        w.title(s.com);
        bool written = w.monitor(s.moniteur);
        if (update) {
            w.openExisting("data", "NXdata");
        } else if (!w.openOrMake("data", "NXdata")) {
            throw IoError(path, "cannot create the group data");
        }
        if (written) {
            w.currentConvention(arrays.twoD);
            written = w.datasets(s, arrays);
        }
        if (!written) {
            if (counter.count == 0) throw IoError(path, "the library could not write the data");
            return false;
        }
        w.closeGroup("data");
        w.closeGroup("entry");
        if (!file.close()) throw IoError(path, "cannot write the file");
    }
    verifyNexus(temp, path, arrays, counter);
    return true;
}

// Only the plane k = 0 of a 3D spectrum is stored; the user is told so.
void reportFirstPlaneOnly(const spectre& s, const std::string& path, const NexusSaveContext& c) {
    if (s.nz <= 1) return;
    const std::string text = "only the plane k = 0 of the " + std::to_string(s.nz) + " planes of " +
                             s.nom + " is saved in " + path;
    notify(c.messages, MessageKind::Warning, text);
    if (!c.log || c.log->currentPath().empty()) return;
    try {
        c.log->logLine(text);
    } catch (const IoError& e) {
        notify(c.messages, MessageKind::Error, e.what());
    }
}

// A library that loops on a damaged file or a stalled disk is stopped after two minutes,
// and a second more for every 10 MB that it reads or writes.
int timeLimit(std::uintmax_t bytes) {
    return 120 + static_cast<int>(bytes / 10'000'000);
}

// What a save moves: the values, and the old file when it writes into one.
std::uintmax_t writtenBytes(const spectre& s, const std::string& path) {
    std::error_code ec;
    const std::uintmax_t old = fs::is_regular_file(path, ec) ? fs::file_size(path, ec) : 0;
    return 8 * (static_cast<std::uintmax_t>(s.nx) * static_cast<std::uintmax_t>(s.ny)) +
           (ec ? 0 : old);
}

// Runs a write in a child process; a failure says so when the disk lacks room for the
// values (the libraries do not tell why a write failed).
bool writeIsolated(const spectre& s, const std::string& path, Notifier& messages,
                   const std::function<bool(Notifier&)>& work) {
    try {
        const ChildAnswer answer = runInChildProcess(
            path, {"writing", timeLimit(writtenBytes(s, path))}, messages,
            [&](ChildOutput& out, Notifier& n) { out.write(work(n) ? "1" : "0", 1); });
        return answer.bytes() == "1";
    } catch (const IoError& e) {
        const double needed = 8.0 * (static_cast<double>(s.nx) * s.ny + s.nx + s.ny) + 65536;
        std::error_code ec;
        const fs::path folder = fs::absolute(fs::path(path), ec).parent_path();
        const fs::space_info space = fs::space(folder, ec);
        if (ec || static_cast<double>(space.available) >= needed) throw;
        throw IoError(path, e.reason() + " (" + std::to_string(space.available / 1024) +
                                " KiB left on the disk)");
    }
}

bool writeNexus(const spectre& s, const std::string& path, bool update, NexusFileFormat format,
                const NexusSaveContext& context) {
    silenceNexusLibrary();
    if (s.nx < 1 || s.ny < 1 || s.nz < 1) throw IoError(path, "the spectrum has no points");
    const bool exists = update && pathExists(path);
    if (exists) requireRegularFile(path);
    // The setting outlives the save: it is kept here, not in the process that writes.
    if (s.ny > 1) nxSetCompress(context.compression, kCompressDeflate, 100, context.messages);
    const NexusCompression compression = context.compression;
    ReplacementFile out(path);
    if (exists) {
        std::error_code ec;
        fs::copy_file(path, out.temp(), fs::copy_options::overwrite_existing, ec);
        if (ec) throw IoError(path, "cannot copy the file: " + ec.message());
    }
    if (!writeIsolated(s, path, context.messages, [&](Notifier& messages) {
            return writeAndVerify(s, out.temp(), path, exists, format, compression, messages);
        }))
        return false;
    out.commit();
    reportFirstPlaneOnly(s, path, context);
    return true;
}

// ---- reading ----

// Where the reader is in the file ("entry/data"), and what it passed over on the way.
class Place {
public:
    explicit Place(std::vector<std::string>& skipped) : skipped_(skipped) {}

    // Lists the current group, noting the members whose names the NeXus API cannot hold.
    NexusListing list(NXhandle h, NexusDetail detail) {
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
bool findSignal(NXhandle h, const NexusListing& members, const std::string& path,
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

// Moves what was read into s: x (and y for a map) become the file's axes, z its values; mon,
// lt (and y of a curve) keep their values at the points that stay, new points get mon 1 as in
// a new spectrum.
void fill(spectre& s, NexusSpectrumData& d, const std::string& path) {
    if (!spectre::validSizes(d.nx, d.ny, 1) || d.nx < 1 || d.ny < 1)
        throw IoError(path, "the signal has an unusable size");
    const std::size_t nx = static_cast<std::size_t>(d.nx), ny = static_cast<std::size_t>(d.ny);
    Field mon = s.mon, lt = s.lt, x(AxisOf::I), y = s.y;
    Values z;
    try {
        mon.resize(nx, ny, 1, 1.0);
        lt.resize(nx, ny, 1);
        x.assign(nx, ny, 1, 0.0);
        x.assignAxis(d.x.data());
        if (d.twoD) {
            y.assign(nx, ny, 1, 0.0);
            y.assignAxis(d.y.data());
        } else {
            y.resize(nx, ny, 1);
        }
        z.assign(d.z.data(), d.z.size());
    } catch (const std::bad_alloc&) {
        throw MemoryError(d.nx, d.ny, 1);
    }
    s.mon = std::move(mon);
    s.lt = std::move(lt);
    s.x = std::move(x);
    s.y = std::move(y);
    s.z = std::move(z);
    s.variance.clear();
    s.nx = d.nx;
    s.ny = d.ny;
    s.nz = 1;
    s.typX = d.unitsX;
    if (d.twoD) s.typY = d.unitsY;
}

bool missing(const std::string& path, Notifier& messages) {
    if (pathExists(path)) return false;
    notify(messages, MessageKind::Information, "File does not exist");
    return true;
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

// The content as bytes from the child process to this one, and back.
class Packer {
public:
    explicit Packer(ChildOutput& out) : out_(out) {}
    void number(double v) { out_.write(&v, sizeof v); }
    void count(std::uint64_t n) { out_.write(&n, sizeof n); }
    void text(const std::string& t) {
        count(t.size());
        out_.write(t.data(), t.size());
    }
    void values(const std::vector<double>& v) {
        count(v.size());
        out_.write(v.data(), v.size() * sizeof(double));
    }

private:
    ChildOutput& out_;
};

class Unpacker {
public:
    Unpacker(std::string_view bytes, const std::string& path) : bytes_(bytes), path_(path) {}
    double number() {
        double v;
        raw(&v, sizeof v);
        return v;
    }
    std::uint64_t count() {
        std::uint64_t n;
        raw(&n, sizeof n);
        return n;
    }
    std::string text() {
        const std::uint64_t n = count();
        need(n);
        std::string t(bytes_.substr(at_, n));
        at_ += n;
        return t;
    }
    std::vector<double> values() {
        const std::uint64_t n = count();
        need(n * sizeof(double));
        std::vector<double> v;
        reserveValues(v, n); // huge pages: fewer page faults
        v.resize(n);
        raw(v.data(), n * sizeof(double));
        return v;
    }

private:
    void need(std::uint64_t n) const {
        if (n > bytes_.size() - at_) throw IoError(path_, "the reader's answer was cut short");
    }
    void raw(void* p, std::size_t n) {
        need(n);
        if (n > 0) std::memcpy(p, bytes_.data() + at_, n);
        at_ += n;
    }
    std::string_view bytes_;
    const std::string& path_;
    std::size_t at_ = 0;
};

void pack(const NexusContent& c, ChildOutput& out) {
    Packer p(out);
    const NexusSpectrumData& d = c.data;
    p.count(d.twoD);
    p.count(static_cast<std::uint64_t>(d.nx));
    p.count(static_cast<std::uint64_t>(d.ny));
    p.values(d.x);
    p.values(d.y);
    p.values(d.z);
    p.text(d.unitsX);
    p.text(d.unitsY);
    p.count(c.title.has_value());
    p.text(c.title.value_or(""));
    p.count(c.monitor.has_value());
    p.number(c.monitor.value_or(0));
    p.count(c.skipped.size());
    for (const std::string& name : c.skipped) p.text(name);
}

NexusContent unpacked(std::string_view bytes, const std::string& path) {
    Unpacker u(bytes, path);
    NexusContent c;
    NexusSpectrumData& d = c.data;
    d.twoD = u.count() != 0;
    d.nx = static_cast<int>(u.count());
    d.ny = static_cast<int>(u.count());
    d.x = u.values();
    d.y = u.values();
    d.z = u.values();
    d.unitsX = u.text();
    d.unitsY = u.text();
    const bool titled = u.count() != 0;
    std::string title = u.text();
    if (titled) c.title = std::move(title);
    const bool monitored = u.count() != 0;
    const double monitor = u.number();
    if (monitored) c.monitor = monitor;
    const std::uint64_t skipped = u.count();
    for (std::uint64_t k = 0; k < skipped; ++k) c.skipped.push_back(u.text());
    return c;
}

// The content of a file, read in a child process that a damaged file cannot take the
// program down with.
NexusContent readIsolated(const std::string& path, NexusLayout layout, Notifier& messages) {
    requireRegularFile(path);
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    const int timeout = timeLimit(ec ? 0 : size);
    const ChildAnswer answer =
        runInChildProcess(path, {"reading", timeout}, messages, [&](ChildOutput& out, Notifier& n) {
            pack(readNexusContent(path, layout, n), out);
        });
    return unpacked(answer.bytes(), path);
}

// Fills s from a file read in the child process; the members passed over go to skipped.
bool readInto(spectre& s, const std::string& path, NexusLayout layout, Notifier& messages,
              std::vector<std::string>* skipped) {
    silenceNexusLibrary();
    if (missing(path, messages)) return false;
    NexusContent c = readIsolated(path, layout, messages);
    fill(s, c.data, path);
    if (layout == NexusLayout::Program) {
        if (c.title) s.com = *c.title;
        if (c.monitor) s.moniteur = *c.monitor;
    }
    if (skipped) *skipped = std::move(c.skipped);
    return true;
}

std::unique_ptr<spectre> readNew(const std::string& path, const std::string& name,
                                 NexusLayout layout, Notifier& messages,
                                 std::vector<std::string>* skipped) {
    auto s = std::make_unique<spectre>();
    s->nom = name;
    s->resize(1, 1, 1);
    s->reset();
    if (!readInto(*s, path, layout, messages, skipped)) return nullptr;
    return s;
}

// ---- the plain HDF5 export ----

bool writePlainAndVerify(const spectre& s, const std::string& temp, const std::string& path,
                         const NexusCompression& compression) {
    const SavedArrays a = arraysOf(s);
    writePlainHdf5(s, a.x, a.y, a.z, temp, path, compression);
    if (!plainHdf5Holds(temp, a.x, a.y, a.z))
        throw IoError(path, "the written file does not read back as saved (is the disk full?)");
    return true;
}

} // namespace

NexusFileFormat newNexusFileFormat() {
    const std::string value =
        settingString(QStringLiteral("NeXus"), QStringLiteral("newFileFormat"), "hdf4");
    return equalsNoCase(value, "hdf5") ? NexusFileFormat::Hdf5 : NexusFileFormat::Hdf4;
}

void setNewNexusFileFormat(NexusFileFormat format) {
    setSettingString(QStringLiteral("NeXus"), QStringLiteral("newFileFormat"),
                     format == NexusFileFormat::Hdf5 ? "hdf5" : "hdf4");
}

std::optional<NexusFileFormat> hdfContainerOf(const std::string& path) {
    silenceNexusLibrary();
    try {
        requireRegularFile(path);
    } catch (const IoError&) {
        return std::nullopt;
    }
    if (H5Fis_hdf5(path.c_str()) > 0) return NexusFileFormat::Hdf5;
    unsigned char magic[4] = {};
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::nullopt;
    const bool read = std::fread(magic, 1, sizeof magic, f) == sizeof magic;
    std::fclose(f);
    if (read && magic[0] == 0x0e && magic[1] == 0x03 && magic[2] == 0x13 && magic[3] == 0x01)
        return NexusFileFormat::Hdf4;
    return std::nullopt;
}

bool saveNexus(const spectre& s, const std::string& path, const NexusSaveContext& context) {
    return writeNexus(s, path, true, newNexusFileFormat(), context);
}

void replaceNexusFile(const spectre& s, const std::string& path,
                      std::optional<NexusFileFormat> format, const NexusSaveContext& context) {
    if (!writeNexus(s, path, false, format.value_or(newNexusFileFormat()), context))
        throw IoError(path, "the NeXus file could not be written");
}

std::unique_ptr<spectre> readNexusFile(const std::string& path, const std::string& name,
                                       Notifier& messages, std::vector<std::string>* skipped) {
    return readNew(path, name, NexusLayout::Program, messages, skipped);
}

std::unique_ptr<spectre> readNexusNoxFile(const std::string& path, const std::string& name,
                                          Notifier& messages, std::vector<std::string>* skipped) {
    return readNew(path, name, NexusLayout::Nox, messages, skipped);
}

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

bool readNexus(spectre& s, const std::string& path, Notifier& messages) {
    return readInto(s, path, NexusLayout::Program, messages, nullptr);
}

bool readNexusNox(spectre& s, const std::string& path, Notifier& messages) {
    return readInto(s, path, NexusLayout::Nox, messages, nullptr);
}

void saveHdf(const spectre& s, const std::string& path, const NexusSaveContext& context) {
    silenceNexusLibrary();
    if (s.nx < 1 || s.ny < 1 || s.nz < 1) throw IoError(path, "the spectrum has no points");
    if (s.ny > 1) nxSetCompress(context.compression, kCompressDeflate, 100, context.messages);
    const NexusCompression compression = context.compression;
    ReplacementFile out(path);
    writeIsolated(s, path, context.messages,
                  [&](Notifier&) { return writePlainAndVerify(s, out.temp(), path, compression); });
    out.commit();
    reportFirstPlaneOnly(s, path, context);
}

} // namespace kestrel
