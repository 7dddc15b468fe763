// The streaming kernel the benchmarks measure their floors with: a = b + s * c over arrays of
// 4M doubles (32 MB each, far beyond the caches, on huge pages as spectra's are), written with
// streaming stores as the spectrum loops write large results, on one thread and on the
// threads the spectrum loops use; and a memcpy of one such array beside it. bytes_per_second
// counts the bytes of the arrays read and written (24 a point for the kernel, 16 for the
// copy), the same way the floors count the bytes of a case.

#include "common/parallel.h"
#include "store/fields.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kPoints = std::size_t{1} << 22;

std::vector<double> array(double value) {
    std::vector<double> v;
    kestrel::reserveValues(v, kPoints);
    v.assign(kPoints, value);
    return v;
}

struct Arrays {
    std::vector<double> a = array(0.0);
    std::vector<double> b = array(1.0);
    std::vector<double> c = array(2.0);
};

Arrays& arrays() {
    static Arrays data;
    return data;
}

void triad(double* a, const double* b, const double* c, std::size_t begin, std::size_t end) {
    kestrel::storeRange(a, begin, end, true, [=](std::size_t k) { return b[k] + 0.5 * c[k]; });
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

void BM_Memcpy(benchmark::State& state) {
    Arrays& d = arrays();
    const bool threads = state.range(0) != 0;
    for (auto _ : state) {
        if (threads)
            kestrel::parallelRanges(kPoints, [&](std::size_t b, std::size_t e) {
                std::memcpy(d.a.data() + b, d.b.data() + b, (e - b) * sizeof(double));
            });
        else
            std::memcpy(d.a.data(), d.b.data(), kPoints * sizeof(double));
        benchmark::DoNotOptimize(d.a.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * 8 * kPoints);
}

} // namespace

BENCHMARK(BM_Triad)
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Memcpy)
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_MAIN();
