// Writing and reading a 2048 x 2048 map as NeXus HDF5 and HDF4 files (compare.py runs h5py
// on the same array with the same compression beside it), and reading a curve from a group
// of 3000 members (h5py lists the same group and reads the same attributes), and a small map
// read while the program holds 4 GiB beside the same read holding nothing.

#include "common/notifier.h"
#include "files/nexus.h"
#include "store/spectre.h"

#include <QSettings>
#include <benchmark/benchmark.h>
#include <hdf5.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
constexpr int kSize = 2048;

// The same counts-like map as compare.py builds with numpy.
kestrel::spectre benchMap() {
    kestrel::spectre s;
    s.resize(kSize, kSize, 1);
    s.typX = "raw";
    s.typY = "raw";
    for (int i = 0; i < kSize; ++i)
        for (int j = 0; j < kSize; ++j) {
            const std::size_t n = s.index(i, j);
            const double di = i - 1024.0, dj = j - 700.0;
            s.x[n] = i;
            s.y[n] = j;
            s.z[n] = std::floor(1000.0 * std::exp(-(di * di + dj * dj) / (2 * 300.0 * 300.0))) +
                     (i * 7 + j * 13) % 5;
        }
    return s;
}

const kestrel::spectre& map() {
    static const kestrel::spectre s = benchMap();
    return s;
}

// The folder of KESTREL_BENCH_DIR, else a folder of our own removed at exit.
class ScratchFolder {
public:
    ScratchFolder() {
        if (const char* dir = std::getenv("KESTREL_BENCH_DIR")) {
            path_ = dir;
            return;
        }
        std::string pattern = (fs::temp_directory_path() / "kestrel-bench-nexus-XXXXXX").string();
        if (::mkdtemp(pattern.data())) {
            path_ = pattern;
            owned_ = true;
        }
    }
    ~ScratchFolder() {
        std::error_code ec;
        if (owned_) fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
    bool owned_ = false;
};

std::string scratch(const char* name) {
    static const ScratchFolder folder;
    return (folder.path() / name).string();
}

// The benchmark's settings live in its scratch folder, never in the user's.
void useFormat(kestrel::NexusFileFormat f) {
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                       QString::fromStdString(scratch("config")));
    kestrel::setNewNexusFileFormat(f);
}

kestrel::Notifier& messages() {
    static kestrel::StderrNotifier n;
    return n;
}

// The compression of the saves, switched on by the first 2D save as in the program.
kestrel::NexusCompression& compression() {
    static kestrel::NexusCompression c;
    return c;
}

void write(benchmark::State& state, kestrel::NexusFileFormat f, const char* name) {
    useFormat(f);
    const std::string path = scratch(name);
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(path);
        state.ResumeTiming();
        kestrel::saveNexus(map(), path, {messages(), nullptr, compression()});
    }
}

// Into a new spectrum (which allocates its five fields) or into one of that size already.
void read(benchmark::State& state, kestrel::NexusFileFormat f, const char* name, bool fresh) {
    useFormat(f);
    const std::string path = scratch(name);
    fs::remove(path);
    kestrel::saveNexus(map(), path, {messages(), nullptr, compression()});
    kestrel::spectre existing;
    existing.resize(kSize, kSize, 1);
    for (auto _ : state) {
        if (fresh) {
            kestrel::spectre s;
            kestrel::readNexus(s, path, messages());
            benchmark::DoNotOptimize(s.z.data());
        } else {
            kestrel::readNexus(existing, path, messages());
            benchmark::DoNotOptimize(existing.z.data());
        }
    }
    fs::remove(path);
}

void BM_WriteHdf5(benchmark::State& s) {
    write(s, kestrel::NexusFileFormat::Hdf5, "w5.nxs");
}
void BM_ReadHdf5(benchmark::State& s) {
    read(s, kestrel::NexusFileFormat::Hdf5, "r5.nxs", true);
}
void BM_ReadHdf5Existing(benchmark::State& s) {
    read(s, kestrel::NexusFileFormat::Hdf5, "e5.nxs", false);
}
void BM_WriteHdf4(benchmark::State& s) {
    write(s, kestrel::NexusFileFormat::Hdf4, "w4.nxs");
}
void BM_ReadHdf4(benchmark::State& s) {
    read(s, kestrel::NexusFileFormat::Hdf4, "r4.nxs", true);
}
void BM_ReadHdf4Existing(benchmark::State& s) {
    read(s, kestrel::NexusFileFormat::Hdf4, "e4.nxs", false);
}

// entry/data holding kMembers datasets of 3 values beside the curve's xaxis and z, as
// files of instruments that keep every sensor of a scan next to the data.
constexpr int kMembers = 3000;

void writeManyMembers(const std::string& path) {
    const hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    auto group = [](hid_t parent, const char* name, const char* nxclass) {
        const hid_t g = H5Gcreate2(parent, name, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
        const hid_t type = H5Tcopy(H5T_C_S1);
        H5Tset_size(type, std::strlen(nxclass));
        const hid_t space = H5Screate(H5S_SCALAR);
        const hid_t a = H5Acreate2(g, "NX_class", type, space, H5P_DEFAULT, H5P_DEFAULT);
        H5Awrite(a, type, nxclass);
        H5Aclose(a);
        H5Sclose(space);
        H5Tclose(type);
        return g;
    };
    const hid_t entry = group(file, "entry", "NXentry");
    const hid_t data = group(entry, "data", "NXdata");
    const hsize_t three = 3;
    const hid_t space = H5Screate_simple(1, &three, nullptr);
    const double values[3] = {0.5, 1.5, 2.5};
    auto dataset = [&](const std::string& name, std::initializer_list<const char*> marks) {
        const hid_t d = H5Dcreate2(data, name.c_str(), H5T_IEEE_F64LE, space, H5P_DEFAULT,
                                   H5P_DEFAULT, H5P_DEFAULT);
        H5Dwrite(d, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values);
        const hid_t scalar = H5Screate(H5S_SCALAR);
        const int one = 1;
        for (const char* mark : marks) {
            const hid_t a = H5Acreate2(d, mark, H5T_STD_I32LE, scalar, H5P_DEFAULT, H5P_DEFAULT);
            H5Awrite(a, H5T_NATIVE_INT, &one);
            H5Aclose(a);
        }
        H5Sclose(scalar);
        H5Dclose(d);
    };
    char name[16];
    for (int k = 0; k < kMembers; ++k) {
        std::snprintf(name, sizeof name, "m%05d", k);
        dataset(name, {});
    }
    dataset("xaxis", {"axis", "primary"});
    dataset("z", {"signal"});
    H5Sclose(space);
    H5Gclose(data);
    H5Gclose(entry);
    H5Fclose(file);
}

void BM_ReadManyMembersHdf5(benchmark::State& state) {
    const std::string path = scratch("many3000.nxs");
    writeManyMembers(path);
    for (auto _ : state) {
        kestrel::spectre s;
        kestrel::readNexus(s, path, messages());
        benchmark::DoNotOptimize(s.z.data());
    }
}

// A 64 x 64 map read while the program holds nothing, and while it holds 4 GiB of spectra:
// the helper is started without copying the program, so the two should cost the same.
void read64(benchmark::State& state, std::size_t heldBytes) {
    useFormat(kestrel::NexusFileFormat::Hdf5);
    const std::string path = scratch("m64.nxs");
    fs::remove(path);
    kestrel::spectre small;
    small.resize(64, 64, 1);
    for (std::size_t n = 0; n < small.size(); ++n) small.z[n] = static_cast<double>(n % 97);
    kestrel::saveNexus(small, path, {messages(), nullptr, compression()});
    // Touched, so that the memory is really the process's.
    std::vector<char> held(heldBytes, 1);
    benchmark::DoNotOptimize(held.data());
    for (auto _ : state) {
        kestrel::spectre s;
        kestrel::readNexus(s, path, messages());
        benchmark::DoNotOptimize(s.z.data());
    }
}

void BM_Read64(benchmark::State& s) {
    read64(s, 0);
}
void BM_Read64Holding4GiB(benchmark::State& s) {
    read64(s, std::size_t{4} << 30);
}

BENCHMARK(BM_WriteHdf5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadHdf5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadHdf5Existing)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteHdf4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadHdf4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadHdf4Existing)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadManyMembersHdf5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Read64)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Read64Holding4GiB)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
