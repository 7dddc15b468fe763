#include "files/nexuswrite.h"

#include "common/errors.h"
#include "common/notifier.h"
#include "files/hdf4names.h"
#include "files/nexusaccess.h"
#include "files/nexushdf5.h"

#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace kestrel {

namespace {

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
    bool datasets(const SavedSpectrum& s) const {
        const int nx = s.nx, ny = s.ny;
        if (!nxWriteVector(h_, "xaxis", s.x.data(), nx, s.typX)) return false;
        integer("primary", 1);
        integer("axis", 1);
        check(NXclosedata(h_), "the dataset \"xaxis\"");
        if (s.twoD()) {
            if (!nxWriteVector(h_, "yaxis", s.y.data(), ny, s.typY)) return false;
            integer("primary", 1);
            integer("axis", 2);
            check(NXclosedata(h_), "the dataset \"yaxis\"");
            if (!nxWriteMatrix(h_, "z", s.z.data(), nx, ny, "raw")) return false;
        } else if (!nxWriteVector(h_, "z", s.z.data(), nx, "raw")) {
            return false;
        }
        integer("signal", 1);
        for (const auto& [name, value] : s.conds)
            check(NXputattr(h_, name.c_str(), &value, 1, NX_FLOAT64),
                  "the condition \"" + name + "\"");
        check(NXclosedata(h_), "the dataset \"z\"");
        return errors(s);
    }

    // The standard deviations of z as the NXdata group's "errors", shaped as z. A file that
    // already holds errors while the spectrum has no variance gets NaN there: the old
    // uncertainties belong to the old values, and the NeXus API cannot remove a dataset.
    bool errors(const SavedSpectrum& s) const {
        std::vector<double> unknown;
        std::span<const double> sigma = s.sigma;
        if (sigma.empty()) {
            if (nxFindData(h_, "errors") != 1) return true;
            unknown.assign(s.z.size(), std::numeric_limits<double>::quiet_NaN());
            sigma = unknown;
        }
        const bool written = s.twoD() ? nxWriteMatrix(h_, "errors", sigma.data(), s.nx, s.ny, "")
                                      : nxWriteVector(h_, "errors", sigma.data(), s.nx, "");
        if (!written) return false;
        check(NXclosedata(h_), "the dataset \"errors\"");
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

// Reads the datasets back by name and compares them bit for bit with what was
// saved: the HDF libraries report success for files they could not finish (HDF4 on a
// full disk). In HDF5 files the checksums that end the stored chunks of z and errors stand for
// their values when they match (hdf5ChunksHold): a map is not inflated again.
void verifyNexus(const std::string& temp, const std::string& path, const SavedSpectrum& a,
                 Notifier& messages) {
    const bool hdf5 = hdfContainerOf(temp) == NexusFileFormat::Hdf5;
    const std::size_t nx = a.x.size(), ny = a.twoD() ? a.y.size() : 1;
    const bool zHeld = hdf5 && hdf5ChunksHold(temp, "/entry/data/z", a.z, nx, ny, a.twoD());
    const bool errorsHeld = hdf5 && !a.sigma.empty() &&
                            hdf5ChunksHold(temp, "/entry/data/errors", a.sigma, nx, ny, a.twoD());
    NexusFile file(temp, NXACC_READ, path);
    const NexusHandle h{file.get(), messages};
    if (NXopengroup(h, "entry", "NXentry") != NX_OK || NXopengroup(h, "data", "NXdata") != NX_OK)
        throw IoError(path, "the written file has lost its groups entry/data");
    auto same = [](const std::vector<double>& read, std::span<const double> saved) {
        return read.size() == saved.size() &&
               std::memcmp(read.data(), saved.data(), saved.size() * sizeof(double)) == 0;
    };
    std::vector<double> x, y;
    std::string units;
    bool ok = nxReadVector(h, "xaxis", x, units) && same(x, a.x);
    if (ok && a.twoD()) ok = nxReadVector(h, "yaxis", y, units) && same(y, a.y);
    if (ok && !zHeld && a.twoD()) {
        NexusMatrix<double> z;
        ok = nxReadMatrix(h, "z", z, units) && same(z.values, a.z);
    } else if (ok && !zHeld) {
        std::vector<double> z;
        ok = nxReadVector(h, "z", z, units) && same(z, a.z);
    }
    if (ok && !a.sigma.empty() && !errorsHeld) {
        NexusMatrix<double> errors;
        std::vector<double> sigma;
        ok = a.twoD() ? nxReadMatrix(h, "errors", errors, units) && same(errors.values, a.sigma)
                      : nxReadVector(h, "errors", sigma, units) && same(sigma, a.sigma);
    }
    if (!ok)
        throw IoError(path, "the written file does not read back as saved (is the disk full?)");
}

} // namespace

bool writeNexusContent(const SavedSpectrum& s, const std::string& temp, const std::string& path,
                       bool update, NexusFileFormat format, const NexusCompression& compression,
                       Notifier& messages) {
    CountingNotifier counter(messages);
    if (update && hdfContainerOf(temp) == NexusFileFormat::Hdf4) shortenHdf4FileGroup(temp);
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
            w.currentConvention(s.twoD());
            written = w.datasets(s);
        }
        if (!written) {
            if (counter.count == 0) throw IoError(path, "the library could not write the data");
            return false;
        }
        w.closeGroup("data");
        w.closeGroup("entry");
        if (!file.close()) throw IoError(path, "cannot write the file");
    }
    verifyNexus(temp, path, s, counter);
    return true;
}

void writePlainHdfContent(const SavedSpectrum& s, const std::string& temp, const std::string& path,
                          const NexusCompression& compression) {
    writePlainHdf5(s, temp, path, compression);
    if (!plainHdf5Holds(temp, s))
        throw IoError(path, "the written file does not read back as saved (is the disk full?)");
}

} // namespace kestrel
