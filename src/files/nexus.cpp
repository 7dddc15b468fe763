#include "files/nexus.h"

#include "common/errors.h"
#include "common/notifier.h"
#include "common/settings.h"
#include "common/text.h"
#include "files/fieldfill.h"
#include "files/nexusaccess.h"
#include "files/nexushdf5.h"
#include "store/spectre.h"

#include <hdf5.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrel {

namespace {

namespace fs = std::filesystem;

// HDF5's signature or HDF4's magic number. The library is only asked to open such files:
// it leaks its file stack when it turns a file down.
bool isHdfFile(const std::string& path) {
    if (H5Fis_hdf5(path.c_str()) > 0) return true;
    unsigned char magic[4] = {};
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    const bool read = std::fread(magic, 1, sizeof magic, f) == sizeof magic;
    std::fclose(f);
    return read && magic[0] == 0x0e && magic[1] == 0x03 && magic[2] == 0x13 && magic[3] == 0x01;
}

// An open NeXus file, closed when it goes out of scope.
class NexusFile {
public:
    NexusFile(const std::string& path, NXaccess mode, const std::string& shownPath) {
        const bool creating = mode == NXACC_CREATE4 || mode == NXACC_CREATE5;
        if (!creating && !isHdfFile(path)) throw IoError(shownPath, "is not an HDF4 or HDF5 file");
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

// A file next to the target that replaces it only on commit(), so a failed save never
// leaves a half-written file where a whole one stood.
class ReplacementFile {
public:
    // copyExisting: start from a copy of the current file, else from no file at all.
    ReplacementFile(std::string target, bool copyExisting) : target_(std::move(target)) {
        std::string pattern = target_ + ".XXXXXX";
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0)
            throw IoError(target_, std::string("cannot create file: ") + std::strerror(errno));
        temp_ = pattern;
        struct stat st {};
        if (copyExisting && ::stat(target_.c_str(), &st) == 0) {
            ::fchmod(fd, st.st_mode & 07777);
        } else {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            ::fchmod(fd, 0666 & ~mask);
        }
        ::close(fd);
        if (copyExisting) {
            std::error_code ec;
            fs::copy_file(target_, temp_, fs::copy_options::overwrite_existing, ec);
            if (ec) {
                ::unlink(temp_.c_str());
                throw IoError(target_, "cannot copy the file: " + ec.message());
            }
        } else {
            // The libraries create the file themselves.
            ::unlink(temp_.c_str());
        }
    }
    ~ReplacementFile() {
        if (!committed_) ::unlink(temp_.c_str());
    }
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    const std::string& temp() const { return temp_; }
    void commit() {
        if (::rename(temp_.c_str(), target_.c_str()) != 0)
            throw IoError(target_, std::string("cannot replace file: ") + std::strerror(errno));
        committed_ = true;
    }

private:
    std::string target_;
    std::string temp_;
    bool committed_ = false;
};

bool fileExists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

void putInt(NXhandle h, const char* name, int value, const std::string& path) {
    if (NXputattr(h, name, &value, 1, NX_INT32) != NX_OK)
        throw IoError(path, std::string("cannot write the attribute \"") + name + "\"");
}

// Writes the datasets of s into the current group; false after an access-layer message.
bool writeDatasets(NXhandle h, const spectre& s, const std::string& path) {
    const int nx = s.nx, ny = s.ny;
    std::vector<double> x(static_cast<std::size_t>(nx));
    for (int i = 0; i < nx; ++i) x[static_cast<std::size_t>(i)] = s.x[s.index(i, 0)];
    if (ny <= 1) {
        std::vector<double> z(static_cast<std::size_t>(nx));
        for (int i = 0; i < nx; ++i) z[static_cast<std::size_t>(i)] = s.z[s.index(i, 0)];
        if (!nxWriteVector(h, "xaxis", x.data(), nx, s.typX)) return false;
        putInt(h, "primary", 1, path);
        putInt(h, "axis", 1, path);
        if (!nxWriteVector(h, "z", z.data(), nx, "raw")) return false;
    } else {
        nxSetCompress(kCompressDeflate, 100);
        std::vector<double> y(static_cast<std::size_t>(ny));
        for (int j = 0; j < ny; ++j) y[static_cast<std::size_t>(j)] = s.y[s.index(0, j)];
        if (!nxWriteVector(h, "xaxis", x.data(), nx, s.typX)) return false;
        putInt(h, "primary", 1, path);
        putInt(h, "axis", 1, path);
        if (!nxWriteVector(h, "yaxis", y.data(), ny, s.typY)) return false;
        putInt(h, "primary", 1, path);
        putInt(h, "axis", 2, path);
        std::vector<double> plane;
        const double* z = s.z.data();
        if (s.nz != 1) {
            plane.resize(static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny));
            for (int i = 0; i < nx; ++i)
                for (int j = 0; j < ny; ++j)
                    plane[static_cast<std::size_t>(i) * ny + j] = s.z[s.index(i, j)];
            z = plane.data();
        }
        if (!nxWriteMatrix(h, "z", z, nx, ny, "raw")) return false;
    }
    putInt(h, "signal", 1, path);
    // Conditions without a name cannot become attributes and are left out.
    for (const expcond& c : s.conds) {
        const std::string name = c.name();
        if (name.empty()) continue;
        if (NXputattr(h, name.c_str(), &c.value, 1, NX_FLOAT64) != NX_OK)
            throw IoError(path, "cannot write the condition \"" + name + "\"");
    }
    NXclosedata(h);
    return true;
}

void openExisting(NXhandle h, const char* name, const char* nxclass, const std::string& path) {
    if (NXopengroup(h, name, nxclass) != NX_OK)
        throw IoError(path, std::string("has no group \"") + name + "\" of class " + nxclass);
}

void openFirst(NXhandle h, const char* nxclass, const std::string& path) {
    std::string name;
    if (!nxFindGroup(h, nxclass, 1, name) || NXopengroup(h, name.c_str(), nxclass) != NX_OK)
        throw IoError(path, std::string("has no group of class ") + nxclass);
}

[[noreturn]] void unreadable(const std::string& path, const std::string& what) {
    throw IoError(path, "cannot read " + what);
}

void checkSize(const std::string& path, const char* axis, std::size_t axisLength,
               std::size_t signalLength) {
    if (axisLength != signalLength)
        throw IoError(path, std::string("the ") + axis + " axis has " + std::to_string(axisLength) +
                                " values but the signal " + std::to_string(signalLength));
}

// Moves what was read into s; the records outside x, y, z keep their values. A spectrum of
// another size gets new fields built once with their final values, rather than resized
// (which would zero five fields of which three are then overwritten).
void fill(spectre& s, NexusSpectrumData& d, const std::string& path) {
    if (!spectre::validSizes(d.nx, d.ny, 1) || d.nx < 1 || d.ny < 1)
        throw IoError(path, "the signal has an unusable size");
    const std::size_t nx = static_cast<std::size_t>(d.nx), ny = static_cast<std::size_t>(d.ny);
    const bool sameSize = s.nx == d.nx && s.ny == d.ny && s.nz == 1;
    if (sameSize && d.twoD) {
        for (std::size_t i = 0; i < nx; ++i) {
            std::fill_n(s.x.begin() + static_cast<std::ptrdiff_t>(i * ny), ny, d.x[i]);
            std::copy(d.y.begin(), d.y.end(), s.y.begin() + static_cast<std::ptrdiff_t>(i * ny));
        }
    } else if (!sameSize) {
        std::vector<double> mon, lt, x, y;
        auto kept = [&](const std::vector<double>& f) {
            return resizedField(f, s.nx, s.ny, s.nz, d.nx, d.ny, 1);
        };
        std::vector<std::function<void()>> tasks = {[&] { mon = kept(s.mon); },
                                                    [&] { lt = kept(s.lt); }};
        if (d.twoD) {
            tasks.push_back([&] { x = spreadX(d.nx, d.ny, 1, d.x.data()); });
            tasks.push_back([&] { y = spreadY(d.nx, d.ny, 1, d.y.data()); });
        } else {
            tasks.push_back([&] { y = kept(s.y); });
        }
        buildFields(nx * ny, tasks);
        s.mon = std::move(mon);
        s.lt = std::move(lt);
        s.y = std::move(y);
        if (d.twoD) s.x = std::move(x);
    }
    if (!d.twoD) s.x = std::move(d.x);
    s.z = std::move(d.z);
    s.nx = d.nx;
    s.ny = d.ny;
    s.nz = 1;
    s.typX = d.unitsX;
    if (d.twoD) s.typY = d.unitsY;
}

bool missing(const std::string& path) {
    if (fileExists(path)) return false;
    notify(MessageKind::Information, "File does not exist");
    return true;
}

// The names in the signal's own "axes" text, slowest dimension first (an older way of
// naming the axes, used when no dataset carries the "axis" and "primary" attributes).
std::vector<std::string> signalAxes(NXhandle h, const std::string& signal) {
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

// The X (axis 1) or Y (axis 2) dataset of the signal.
std::string axisName(NXhandle h, const NexusDataset& signal, int axis, const std::string& path) {
    std::string name;
    int length = 0;
    if (nxFindAxis(h, axis, 1, name, length)) return name;
    const std::vector<std::string> names = signalAxes(h, signal.name);
    // The text lists the slowest dimension first: X is the last name.
    if (names.size() == static_cast<std::size_t>(signal.rank)) {
        name = names[static_cast<std::size_t>(signal.rank - axis)];
        if (nxFindData(h, name) == 1) return name;
    }
    throw IoError(path, std::string("has no ") + (axis == 1 ? "X" : "Y") + " axis dataset");
}

void readOwnLayout(NXhandle h, const NexusDataset& signal, const std::string& path,
                   NexusSpectrumData& d) {
    std::string ignored;
    if (signal.rank == 1) {
        const std::string xName = axisName(h, signal, 1, path);
        if (!nxReadVector(h, xName, d.x, d.unitsX)) unreadable(path, "dataset \"" + xName + "\"");
        if (!nxReadVector(h, signal.name, d.z, ignored))
            unreadable(path, "dataset \"" + signal.name + "\"");
        checkSize(path, "X", d.x.size(), d.z.size());
        d.nx = static_cast<int>(d.x.size());
        return;
    }
    if (signal.rank != 2) throw IoError(path, "the signal has rank " + std::to_string(signal.rank));
    const std::string xName = axisName(h, signal, 1, path);
    const std::string yName = axisName(h, signal, 2, path);
    if (!nxReadVector(h, xName, d.x, d.unitsX)) unreadable(path, "dataset \"" + xName + "\"");
    if (!nxReadVector(h, yName, d.y, d.unitsY)) unreadable(path, "dataset \"" + yName + "\"");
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

NexusMatrix<float> readNoxMatrix(NXhandle h, const std::string& name, const std::string& path) {
    NexusMatrix<float> m;
    std::string ignored;
    if (!nxReadMatrix32(h, name, m, ignored)) unreadable(path, "dataset \"" + name + "\"");
    return m;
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

namespace {

// update: write into the groups of the file at path, else make a new file.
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

bool writeNexus(const spectre& s, const std::string& path, bool update) {
    silenceNexusLibrary();
    if (s.nx < 1 || s.ny < 1 || s.nz < 1) throw IoError(path, "the spectrum has no points");
    const bool exists = update && fileExists(path);
    ReplacementFile out(path, exists);
    const NXaccess mode =
        exists ? NXACC_RDWR
               : (newNexusFileFormat() == NexusFileFormat::Hdf5 ? NXACC_CREATE5 : NXACC_CREATE4);
    {
        NexusFile file(out.temp(), mode, path);
        const NXhandle h = file.get();
        if (exists) {
            openExisting(h, "entry", "NXentry", path);
            openExisting(h, "data", "NXdata", path);
        } else if (!nxMakeOpenGroup(h, "entry", "NXentry") ||
                   !nxMakeOpenGroup(h, "data", "NXdata")) {
            throw IoError(path, "cannot create the groups entry/data");
        }
        CountingNotifier counter(notifier());
        ScopedNotifier scope(counter);
        if (!writeDatasets(h, s, path)) {
            if (counter.count == 0) throw IoError(path, "the library could not write the data");
            return false;
        }
        if (!file.close()) throw IoError(path, "cannot write the file");
    }
    out.commit();
    return true;
}

template <bool (*read)(spectre&, const std::string&)>
std::unique_ptr<spectre> readNew(const std::string& path, const std::string& name) {
    auto s = std::make_unique<spectre>();
    s->nom = name;
    s->resize(1, 1, 1);
    s->reset();
    if (!read(*s, path)) return nullptr;
    return s;
}

} // namespace

bool saveNexus(const spectre& s, const std::string& path) {
    return writeNexus(s, path, true);
}

void replaceNexusFile(const spectre& s, const std::string& path) {
    if (!writeNexus(s, path, false)) throw IoError(path, "the NeXus file could not be written");
}

std::unique_ptr<spectre> readNexusFile(const std::string& path, const std::string& name) {
    return readNew<readNexus>(path, name);
}

std::unique_ptr<spectre> readNexusNoxFile(const std::string& path, const std::string& name) {
    return readNew<readNexusNox>(path, name);
}

bool readNexus(spectre& s, const std::string& path) {
    silenceNexusLibrary();
    if (missing(path)) return false;
    NexusSpectrumData d;
    {
        NexusFile file(path, NXACC_READ, path);
        const NXhandle h = file.get();
        openFirst(h, "NXentry", path);
        openFirst(h, "NXdata", path);
        NexusDataset signal;
        if (nxFindSignal(h, 1, signal)) {
            readOwnLayout(h, signal, path, d);
        } else {
            file.close();
            if (!readSignalAxesHdf5(path, d)) throw IoError(path, "has no signal dataset");
        }
    }
    fill(s, d, path);
    return true;
}

bool readNexusNox(spectre& s, const std::string& path) {
    silenceNexusLibrary();
    if (missing(path)) return false;
    NexusSpectrumData d;
    {
        NexusFile file(path, NXACC_READ, path);
        const NXhandle h = file.get();
        openFirst(h, "NXentry", path);
        openFirst(h, "NXdata", path);
        NexusDataset signal;
        if (!nxFindSignal(h, 1, signal)) throw IoError(path, "has no signal dataset");
        if (signal.rank < 1 || signal.rank > 2)
            throw IoError(path, "the signal has rank " + std::to_string(signal.rank));
        // dims are in program order: dims[1] is the slowest dimension of the file.
        const bool oneD = signal.rank == 1 || signal.dims[1] == 1;
        d.x = firstColumn(readNoxMatrix(h, "x_axis", path));
        d.nx = static_cast<int>(d.x.size());
        if (oneD) {
            if (signal.rank == 1) {
                std::string ignored;
                if (!nxReadVector(h, signal.name, d.z, ignored))
                    unreadable(path, "dataset \"" + signal.name + "\"");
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
    }
    d.unitsX = "raw";
    d.unitsY = "raw";
    fill(s, d, path);
    return true;
}

void saveHdf(const spectre& s, const std::string& path) {
    ReplacementFile out(path, false);
    writePlainHdf5(s, out.temp());
    out.commit();
}

} // namespace kestrel
