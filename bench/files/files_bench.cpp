// Reading image-plate files and saving/reading large spectrum files. The files are made
// by compare.py in the folder named by KESTREL_BENCH_DATA (the same bytes numpy reads);
// without it they are made here in a temporary folder.

#include "common/notifier.h"
#include "files/mzo.h"
#include "files/spectrumfile.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

using namespace kestrel;

namespace {

std::string dataFolder() {
    static const std::string folder = [] {
        if (const char* d = std::getenv("KESTREL_BENCH_DATA")) return std::string(d);
        const auto p = std::filesystem::temp_directory_path() / "kestrel-files-bench";
        std::filesystem::create_directories(p);
        return p.string();
    }();
    return folder;
}

std::string imagePath(int n) {
    const std::string path = dataFolder() + "/plate" + std::to_string(n) + ".image";
    if (!std::filesystem::exists(path)) {
        std::vector<std::uint16_t> pixels(static_cast<std::size_t>(n) * (n + 1));
        for (std::size_t p = 0; p < pixels.size(); ++p)
            pixels[p] = static_cast<std::uint16_t>(p * 7);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(pixels.data()),
                   static_cast<std::streamsize>(pixels.size() * 2));
    }
    return path;
}

spectre bigSpectrum() {
    spectre s;
    s.nom = "big";
    s.resize(2048, 2048, 1);
    s.reset();
    for (std::size_t n = 0; n < s.z.size(); ++n) s.z[n] = static_cast<double>(n % 1000);
    for (int i = 0; i < 2048; ++i) s.x[s.index(i, 0)] = i;
    for (int j = 0; j < 2048; ++j) s.y[s.index(0, j)] = j * 0.5;
    return s;
}

void readMzo(benchmark::State& state, int size, int sampling) {
    const std::string path = imagePath(size);
    const MzoOptions o{1, size, 1, size, sampling, size};
    StderrNotifier messages;
    for (auto _ : state) {
        auto s = readMzoImage(path, "plate", o, messages);
        benchmark::DoNotOptimize(s->z.data());
    }
}

void BM_mzo_2300_sampling4(benchmark::State& state) {
    readMzo(state, 2300, 4);
}
void BM_mzo_2400_sampling1(benchmark::State& state) {
    readMzo(state, 2400, 1);
}

void BM_spectre_save_2048(benchmark::State& state) {
    const spectre s = bigSpectrum();
    const std::string path = dataFolder() + "/saved.2D";
    for (auto _ : state) saveSpectre(s, path);
}

void BM_spectre_read_2048(benchmark::State& state) {
    const std::string path = dataFolder() + "/big.2D";
    if (!std::filesystem::exists(path)) saveSpectre(bigSpectrum(), path);
    for (auto _ : state) {
        spectre s; // as the windows do: a new spectrum of one point, then the read
        s.resize(1, 1, 1);
        s.reset();
        openSpectre(s, path);
        benchmark::DoNotOptimize(s.z.data());
    }
}

} // namespace

BENCHMARK(BM_mzo_2300_sampling4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_mzo_2400_sampling1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_spectre_save_2048)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_spectre_read_2048)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
