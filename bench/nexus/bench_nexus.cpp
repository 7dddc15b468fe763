// Writing and reading a 2048 x 2048 map as NeXus HDF5 and HDF4 files (compare.py runs h5py
// on the same array with the same compression beside it).

#include "common/notifier.h"
#include "files/nexus.h"
#include "store/spectre.h"

#include <QSettings>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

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

BENCHMARK(BM_WriteHdf5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadHdf5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadHdf5Existing)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteHdf4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadHdf4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadHdf4Existing)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
