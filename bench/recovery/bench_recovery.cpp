// The user-interface thread's share of a crash-recovery snapshot: finding what changed and
// handing copies that share the spectra's memory to the writer thread. Twenty 2048 x 2048
// maps changed since the last snapshot; the writer writes them meanwhile.

#include "store/spectre.h"
#include "workspace/recovery.h"
#include "workspace/workspace.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

using namespace kestrel;

namespace {

void SnapshotOfChangedMaps(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    constexpr int kMaps = 20;
    Workspace ws;
    for (int m = 0; m < kMaps; ++m) {
        spectre* s = ws.liste2D.at(ws.liste2D.create("map" + std::to_string(m), side, side, 1));
        double* z = s->z.write();
        for (std::size_t n = 0; n < s->size(); ++n) z[n] = static_cast<double>(n % 977);
    }
    QTemporaryDir dir;
    RecoveryWriter writer(dir.path().toStdString() + "/recovery.nxs");
    RecoveryTracker tracker;
    writer.post(tracker.take(ws));
    for (auto _ : state) {
        state.PauseTiming();
        // Every map changes (its version), as a sequence line over all of them would.
        for (int m = 0; m < kMaps; ++m) ws.liste2D.at(m + 1)->touch();
        state.ResumeTiming();
        RecoverySnapshot s = tracker.take(ws);
        benchmark::DoNotOptimize(s.changed.data());
        writer.post(std::move(s));
    }
    state.counters["maps"] = kMaps;
    writer.flush();
}

} // namespace

BENCHMARK(SnapshotOfChangedMaps)->Arg(2048)->Unit(benchmark::kMillisecond)->MinTime(0.5);

BENCHMARK_MAIN();
