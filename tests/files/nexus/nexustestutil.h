#pragma once
// Helpers shared by the NeXus tests: a scratch folder with its own settings, spectra with
// values that show any mix-up of i and j, and ways to look into written files.

#include "common/notifier.h"
#include "files/nexus.h"
#include "files/nexusaccess.h"
#include "store/spectre.h"

#include <QSettings>
#include <QString>
#include <gtest/gtest.h>
#include <hdf5.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace nexustest {

namespace fs = std::filesystem;

inline std::string formatName(kestrel::NexusFileFormat f) {
    return f == kestrel::NexusFileFormat::Hdf5 ? "hdf5" : "hdf4";
}

// A fresh folder per test, settings kept inside it, and the messages and compression of its
// saves.
class NexusTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        dir = fs::temp_directory_path() / ("kestrel-nexus-" + std::to_string(::getpid())) / name;
        fs::remove_all(dir);
        fs::create_directories(dir);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                           QString::fromStdString((dir / "config").string()));
    }
    void TearDown() override {
        fs::remove_all(dir);
        std::error_code ec;
        fs::remove(dir.parent_path(), ec); // once empty
    }
    std::string file(const std::string& name) const { return (dir / name).string(); }
    // What a save of the test reaches: its messages, its log (none unless set) and the
    // compression it keeps between saves.
    kestrel::NexusSaveContext saving() { return {messages, log, compression}; }

    fs::path dir;
    kestrel::NotifierSlot messages;
    kestrel::ExperimentLog* log = nullptr;
    kestrel::NexusCompression compression;
};

// nx x ny spectrum with z = 1000 i + j + 0.5, x = 0.1 i, y = 10 + j.
inline kestrel::spectre pattern(int nx, int ny, const std::string& typX = "deg",
                                const std::string& typY = "lambda") {
    kestrel::spectre s;
    s.resize(nx, ny, 1);
    s.typX = typX;
    s.typY = typY;
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < ny; ++j) {
            const std::size_t n = s.index(i, j);
            s.x[n] = 0.1 * i;
            s.y[n] = 10 + j;
            s.z[n] = 1000.0 * i + j + 0.5;
            s.mon[n] = 1;
        }
    return s;
}

inline std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Standard output of a shell command (the command is built by the test from fixed parts).
inline std::string run(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    const int rc = ::pclose(p);
    if (status) *status = rc;
    return out;
}

// The number of filters (compression) on an HDF5 dataset, -1 when it cannot be opened.
inline int hdf5Filters(const std::string& path, const std::string& dataset) {
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    const hid_t f = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    if (f < 0) return -1;
    int n = -1;
    const hid_t d = H5Dopen2(f, dataset.c_str(), H5P_DEFAULT);
    if (d >= 0) {
        const hid_t p = H5Dget_create_plist(d);
        n = H5Pget_nfilters(p);
        H5Pclose(p);
        H5Dclose(d);
    }
    H5Fclose(f);
    return n;
}

// 1 when the dataset of entry/data is compressed, 0 when not, -1 when it cannot be looked
// at, for either HDF flavour (HDF4 asks the hdp tool). The file must not be open elsewhere.
inline int compressed(const std::string& path, const std::string& dataset) {
    if (H5Fis_hdf5(path.c_str()) > 0) {
        const int filters = hdf5Filters(path, "/entry/data/" + dataset);
        return filters < 0 ? -1 : filters > 0;
    }
    const std::string dump = run("hdp dumpsds -h -n " + dataset + " '" + path + "' 2>&1");
    if (dump.find("Variable Name = " + dataset) == std::string::npos) return -1;
    return dump.find("Compression method = DEFLATE") != std::string::npos;
}

// Everything written to file descriptors 1 and 2 while f runs.
template <typename F> std::string captureTerminal(F f) {
    std::fflush(stdout);
    std::fflush(stderr);
    char name[] = "/tmp/kestrel-capture-XXXXXX";
    const int fd = ::mkstemp(name);
    const int out = ::dup(1), err = ::dup(2);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    f();
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::close(out);
    ::close(err);
    ::close(fd);
    const std::string text = readAll(name);
    ::unlink(name);
    return text;
}

// Opens a NeXus file and its entry/data groups for direct inspection.
class Opened {
public:
    explicit Opened(const std::string& path, NXaccess mode = NXACC_READ) {
        kestrel::silenceNexusLibrary();
        ok = NXopen(path.c_str(), mode, &h.handle) == NX_OK &&
             NXopengroup(h, "entry", "NXentry") == NX_OK &&
             NXopengroup(h, "data", "NXdata") == NX_OK;
    }
    ~Opened() {
        if (h.handle) NXclose(&h.handle);
    }
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;

    // File-order dimensions of a dataset (empty when it is missing).
    std::vector<int> dims(const std::string& name, int* type = nullptr) {
        std::vector<int> out;
        if (NXopendata(h, name.c_str()) != NX_OK) return out;
        int rank = 0, t = 0, d[NX_MAXRANK] = {};
        NXgetinfo(h, &rank, d, &t);
        NXclosedata(h);
        if (type) *type = t;
        out.assign(d, d + rank);
        return out;
    }
    std::vector<double> values(const std::string& name) {
        std::vector<int> d = dims(name);
        std::size_t n = 1;
        for (int v : d) n *= static_cast<std::size_t>(v);
        std::vector<double> out(n);
        NXopendata(h, name.c_str());
        NXgetdata(h, out.data());
        NXclosedata(h);
        return out;
    }
    std::string text(const std::string& dataset, const std::string& attr) {
        NXopendata(h, dataset.c_str());
        char buffer[256] = {};
        int length = 255, type = NX_CHAR;
        const bool found = NXgetattr(h, attr.c_str(), buffer, &length, &type) == NX_OK;
        NXclosedata(h);
        return found ? buffer : "<none>";
    }
    long long integer(const std::string& dataset, const std::string& attr) {
        NXopendata(h, dataset.c_str());
        long long v = -999;
        kestrel::nxGetIntAttr(h, attr, v);
        NXclosedata(h);
        return v;
    }
    // A 64-bit float attribute; its stored type in *type.
    double real(const std::string& dataset, const std::string& attr, int* type) {
        NXopendata(h, dataset.c_str());
        double v = -999;
        int length = 1, t = NX_FLOAT64;
        NXgetattr(h, attr.c_str(), &v, &length, &t);
        NXclosedata(h);
        *type = t;
        return v;
    }

    kestrel::StderrNotifier messages;
    kestrel::NexusHandle h{nullptr, messages};
    bool ok = false;
};

} // namespace nexustest
