// Twenty 2048 x 2048 maps: the user-interface thread's share of a crash-recovery snapshot
// (finding what changed and handing copies that share the spectra's memory to the writer
// thread, which writes them meanwhile), and the memory undo holds for them.

#include "store/spectre.h"
#include "workspace/recovery.h"
#include "workspace/undo.h"
#include "workspace/workspace.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

using namespace kestrel;

namespace {

constexpr int kMaps = 20;

void fillMaps(Workspace& ws, int side) {
    for (int m = 0; m < kMaps; ++m) {
        spectre* s = ws.liste2D.at(ws.liste2D.create("map" + std::to_string(m), side, side, 1));
        double* z = s->z.write();
        for (std::size_t n = 0; n < s->size(); ++n) z[n] = static_cast<double>(n % 977);
    }
}

void SnapshotOfChangedMaps(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    Workspace ws;
    fillMaps(ws, side);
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

// The undo memory (MiB) after steps on the maps: a text change of all (shares every array),
// a change of one value in each (the old arrays are kept), then deleting them all.
void UndoMemoryOfMaps(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    constexpr double kMiB = 1024.0 * 1024.0;
    double texts = 0, values = 0, deleted = 0, steps = 0;
    for (auto _ : state) {
        Workspace ws;
        fillMaps(ws, side);
        ws.publishChanges();
        UndoHistory undo(ws);
        for (int m = 1; m <= kMaps; ++m) {
            ws.liste2D.at(m)->com = "renamed";
            ws.liste2D.at(m)->touch();
        }
        ws.publishChanges();
        texts = static_cast<double>(undo.heldBytes()) / kMiB;
        for (int m = 1; m <= kMaps; ++m) ws.liste2D.at(m)->z[0] = -1;
        ws.publishChanges();
        values = static_cast<double>(undo.heldBytes()) / kMiB;
        for (int m = 1; m <= kMaps; ++m) ws.liste2D.removeAt(m);
        ws.publishChanges();
        deleted = static_cast<double>(undo.heldBytes()) / kMiB;
        steps = static_cast<double>(undo.steps());
    }
    state.counters["MiB_after_texts"] = texts;
    state.counters["MiB_after_values"] = values;
    state.counters["MiB_after_delete"] = deleted;
    state.counters["steps_kept_1GiB"] = steps;
}

} // namespace

BENCHMARK(UndoMemoryOfMaps)->Arg(2048)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(SnapshotOfChangedMaps)->Arg(2048)->Unit(benchmark::kMillisecond)->MinTime(0.5);

BENCHMARK_MAIN();
