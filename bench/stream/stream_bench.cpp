// The streaming kernel the benchmarks measure their floors with: a = b + s * c over arrays of
// 4M doubles (32 MB each, far beyond the caches), on one thread and on the threads the spectrum
// loops use. bytes_per_second counts the bytes of the arrays read and written (24 per point),
// the same way the floors count the bytes of a case, with ordinary (not streaming) stores.

#include "common/parallel.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

namespace {

constexpr std::size_t kPoints = std::size_t{1} << 22;

struct Arrays {
    std::vector<double> a = std::vector<double>(kPoints, 0.0);
    std::vector<double> b = std::vector<double>(kPoints, 1.0);
    std::vector<double> c = std::vector<double>(kPoints, 2.0);
};

Arrays& arrays() {
    static Arrays data;
    return data;
}

void triad(double* a, const double* b, const double* c, std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) a[k] = b[k] + 0.5 * c[k];
}

void BM_Triad(benchmark::State& state) {
    Arrays& d = arrays();
    const bool threads = state.range(0) != 0;
    for (auto _ : state) {
        if (threads)
            kestrel::parallelRanges(kPoints, [&](std::size_t b, std::size_t e) {
                triad(d.a.data(), d.b.data(), d.c.data(), b, e);
            });
        else
            triad(d.a.data(), d.b.data(), d.c.data(), 0, kPoints);
        benchmark::DoNotOptimize(d.a.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 3 * 8 * kPoints);
}

} // namespace

BENCHMARK(BM_Triad)
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_MAIN();
