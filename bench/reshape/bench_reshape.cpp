// Reshaping operations on detector-sized maps.

#include "store/reshape.h"
#include "store/spectlist.h"

#include <benchmark/benchmark.h>

#include <cmath>

using namespace kestrel;

namespace {

// A map with z = sin(n) and x, y as angles in degrees from 0.1 in steps of 0.01.
void fillMap(spectlist& l, const char* name, int n) {
    spectre* s = l.at(l.create(name, n, n, 1));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const std::size_t k = s->index(i, j);
            s->x[k] = 0.1 + 0.01 * i;
            s->y[k] = 0.1 + 0.01 * j;
            s->z[k] = std::sin(static_cast<double>(k));
        }
}

void Smooth2D(benchmark::State& state) {
    spectlist l;
    const int n = static_cast<int>(state.range(0));
    fillMap(l, "M", n);
    for (auto _ : state) benchmark::DoNotOptimize(smooth2D(l, "M", 5, "R"));
}
BENCHMARK(Smooth2D)->Arg(2400)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void RemapToQ(benchmark::State& state) {
    spectlist l;
    const int n = static_cast<int>(state.range(0));
    fillMap(l, "M", n);
    const QGrid grid{0, 0.001, 0.5, -0.1, 0.001, 0.1};
    for (auto _ : state) benchmark::DoNotOptimize(remapAnglesToQ(l, "M", 5, grid, "Q"));
}
BENCHMARK(RemapToQ)->Arg(1024)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

BENCHMARK_MAIN();
