// The map window's image build on a 2400 x 2400 detector image: values to bytes (linear and
// logarithmic), bytes through a palette, and the palettes themselves; and the one pass over
// the map that a refresh (census, total, box sum, bytes) and a click (the same with the box's
// projections) make, beside the separate operations it stands for.

#include "views/mapimage.h"
#include "views/mappalette.h"
#include "views/mappooling.h"
#include "views/mapscan.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace kestrel;

namespace {

constexpr int kSide = 2400;

const spectre& detectorImage() {
    static const spectre s = [] {
        spectre m;
        m.resize(kSide, kSide, 1);
        m.reset();
        for (int i = 0; i < kSide; ++i)
            for (int j = 0; j < kSide; ++j) {
                const std::size_t k = m.index(i, j);
                m.x[k] = i;
                m.y[k] = j;
                m.z[k] =
                    1000.0 * std::exp(-((i - 1200.0) * (i - 1200.0) + (j - 900.0) * (j - 900.0)) /
                                      400000.0) +
                    (k % 17);
            }
        return m;
    }();
    return s;
}

void BM_ByteImageLinear(benchmark::State& state) {
    const spectre& s = detectorImage();
    ByteImage image;
    for (auto _ : state) {
        buildByteImage(s, 0, 1000, false, image);
        benchmark::DoNotOptimize(image.bytes.data());
    }
}
BENCHMARK(BM_ByteImageLinear)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ByteImageLog(benchmark::State& state) {
    const spectre& s = detectorImage();
    ByteImage image;
    for (auto _ : state) {
        buildByteImage(s, 1, 1000, true, image);
        benchmark::DoNotOptimize(image.bytes.data());
    }
}
BENCHMARK(BM_ByteImageLog)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PaletteMapping(benchmark::State& state) {
    ByteImage image;
    buildByteImage(detectorImage(), 0, 1000, false, image);
    const PaletteTable palettes = buildPalettes(false, {});
    std::vector<std::uint32_t> argb(image.bytes.size());
    for (auto _ : state) {
        mapThroughPalette(image, palettes.data() + 2 * kPaletteSize, argb.data());
        benchmark::DoNotOptimize(argb.data());
    }
}
BENCHMARK(BM_PaletteMapping)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole image at 25 %: 600 x 600 pixels, each from the 4 x 4 points it covers.
void BM_PoolQuarter(benchmark::State& state, ZoomOutPooling mode) {
    ByteImage image;
    buildByteImage(detectorImage(), 0, 1000, false, image);
    PointRuns columns, rows;
    pointRuns(imagePixels(kSide, 0, 0.25, 1), 0, 0.25, 1, kSide, columns);
    rows = columns;
    ByteImage out;
    for (auto _ : state) {
        poolLevels(image, nullptr, columns, rows, mode, out, nullptr);
        benchmark::DoNotOptimize(out.bytes.data());
    }
}
BENCHMARK_CAPTURE(BM_PoolQuarter, max, ZoomOutPooling::Max)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_PoolQuarter, mean, ZoomOutPooling::Mean)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A box of a few hundred points a side near the middle, as the cursors leave it.
MapScanRequest scanRequest(bool projections) {
    return MapScanRequest{MapBox{1000, 800, 1400, 1100}, projections, ByteRange{0, 1000, false}};
}

void BM_MapScanRefresh(benchmark::State& state) {
    const spectre& s = detectorImage();
    ByteImage image;
    for (auto _ : state) benchmark::DoNotOptimize(scanMap(s, scanRequest(false), &image, &image));
}
BENCHMARK(BM_MapScanRefresh)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MapScanClick(benchmark::State& state) {
    const spectre& s = detectorImage();
    ByteImage image;
    for (auto _ : state) benchmark::DoNotOptimize(scanMap(s, scanRequest(true), &image, &image));
}
BENCHMARK(BM_MapScanClick)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MapScanClickSeparately(benchmark::State& state) {
    const spectre& s = detectorImage();
    ByteImage image;
    for (auto _ : state)
        benchmark::DoNotOptimize(scanMapSeparately(s, scanRequest(true), &image, &image));
}
BENCHMARK(BM_MapScanClickSeparately)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BuildPalettes(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(buildPalettes(true, {}));
}
BENCHMARK(BM_BuildPalettes)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
