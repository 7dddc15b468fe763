// The height-field mesh of the 3D view from a 2400 x 2400 map, pooled as the window does it
// and, for comparison, at full resolution.

#include "views/surface.h"

#include <benchmark/benchmark.h>

#include <cmath>

using namespace kestrel;

namespace {

constexpr int kSide = 2400;

const spectre& detectorMap() {
    static const spectre s = [] {
        spectre m;
        m.resize(kSide, kSide, 1);
        for (int i = 0; i < kSide; ++i)
            for (int j = 0; j < kSide; ++j)
                m.z[m.index(i, j)] =
                    1000 *
                    std::exp(-((i - 1200.0) * (i - 1200.0) + (j - 900.0) * (j - 900.0)) / 2e5);
        return m;
    }();
    return s;
}

void buildMesh(benchmark::State& state, int maxSide) {
    const spectre& s = detectorMap();
    const SurfaceOffsets off{kSide / 2, kSide / 2, 500};
    for (auto _ : state) {
        const SurfaceLayout l = surfaceLayout(s, zCensus(s), off);
        const SurfaceGrid g = surfaceGrid(s, l, off, maxSide);
        HeightFieldMesh m = buildHeightField(g, l.scale, colourRampOf(g));
        benchmark::DoNotOptimize(m.indices.data());
    }
}

void BM_SurfaceMesh2400(benchmark::State& state) {
    buildMesh(state, kMaxSamplesPerSide);
}
void BM_SurfaceMesh2400Full(benchmark::State& state) {
    buildMesh(state, kSide);
}

} // namespace

BENCHMARK(BM_SurfaceMesh2400)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SurfaceMesh2400Full)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
