// Spectrum computing on maps of detector size (2048 x 2048) and on small ones (512 x 512,
// 64 x 64). Each case works on the same maps that compare.py builds in numpy: x = i and y = j
// held as axes (the grid every file and detector read gives), z = 2 + sin(0.001 k) and a
// monitor per point, 1 + k % 7. Cases that make a result take a mode argument (see Mode);
// every case takes the size of its maps.

#include "expression/parser.h"
#include "store/arithmetic.h"
#include "store/binindex.h"
#include "store/reductions.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <map>
#include <thread>

using namespace kestrel;

namespace {

constexpr int kCurve = 1 << 20;
constexpr int kSizes[] = {2048, 512, 64};

spectlist& maps(int n) {
    static std::map<int, spectlist> lists;
    auto [it, added] = lists.try_emplace(n);
    spectlist& l = it->second;
    if (!added) return l;
    for (const char* name : {"ACUP", "ACDOWN"}) {
        spectre* s = l.at(l.create(name, n, n, 1));
        const double shift = name[2] == 'U' ? 0.0 : 0.5;
        s->x.indexAxis();
        s->y.indexAxis();
        double* z = s->z.write();
        double* mon = s->mon.overwrite();
        for (std::size_t k = 0; k < s->size(); ++k) {
            z[k] = 2.0 + std::sin(0.001 * static_cast<double>(k) + shift);
            mon[k] = 1.0 + static_cast<double>(k % 7);
        }
        s->typX = "raw";
    }
    return l;
}

// How an operation meets its result: "existing" overwrites a result made before (a repeated
// sequence), "new" makes it under a new name each time (the result is removed, untimed,
// before each call), "idle" is "new" after a pause in which the threads go to sleep (a
// one-off call from a window or a sequence line).
enum Mode { Existing, New, Idle };

void pause(benchmark::State& state, spectlist& l, Mode mode) {
    state.PauseTiming();
    l.removeByName("RES");
    if (mode == Idle) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    state.ResumeTiming();
}

template <typename Op> void run(benchmark::State& state, Op op) {
    const Mode mode = static_cast<Mode>(state.range(0));
    spectlist& l = maps(static_cast<int>(state.range(1)));
    op(l);
    for (auto _ : state) {
        if (mode != Existing) pause(state, l, mode);
        op(l);
    }
    l.removeByName("RES");
}

void BM_Add(benchmark::State& s) {
    run(s, [](spectlist& l) { add(l, "ACUP", "ACDOWN", "RES"); });
}
void BM_Subtract(benchmark::State& s) {
    run(s, [](spectlist& l) { subtract(l, "ACUP", "ACDOWN", "RES"); });
}
void BM_Multiply(benchmark::State& s) {
    run(s, [](spectlist& l) { multiply(l, "ACUP", "ACDOWN", "RES"); });
}
void BM_Divide(benchmark::State& s) {
    run(s, [](spectlist& l) { divide(l, "ACUP", "ACDOWN", "RES"); });
}
void BM_ScalarAdd(benchmark::State& s) {
    run(s, [](spectlist& l) { scalarAdd(l, "ACUP", "RES", 2.5); });
}
void BM_ScalarSubtract(benchmark::State& s) {
    run(s, [](spectlist& l) { scalarSubtract(l, "ACUP", "RES", 2.5); });
}
void BM_ScalarMultiply(benchmark::State& s) {
    run(s, [](spectlist& l) { scalarMultiply(l, "ACUP", "RES", 2.5); });
}
void BM_ScalarDivide(benchmark::State& s) {
    run(s, [](spectlist& l) { scalarDivide(l, "ACUP", "RES", 2.5); });
}
void BM_SquareRoot(benchmark::State& s) {
    run(s, [](spectlist& l) { squareRoot(l, "ACUP", "RES"); });
}

void BM_Evaluate(benchmark::State& s, const char* text) {
    Parser parser;
    run(s, [&](spectlist& l) { evaluate(l, parser, text); });
}

// Each case at every size in the modes given; "idle" calls, each after its pause, are few.
void withModes(benchmark::internal::Benchmark* b, std::initializer_list<int> modes) {
    b->ArgNames({"mode", "size"});
    for (int n : kSizes)
        for (int mode : modes) b->Args({mode, n});
}
void modesAndSizes(benchmark::internal::Benchmark* b) {
    withModes(b, {Existing, New});
}
void sizes(benchmark::internal::Benchmark* b) {
    withModes(b, {New});
}
void idleSizes(benchmark::internal::Benchmark* b) {
    withModes(b, {Idle});
    b->Iterations(5);
}

#define EVALUATE(name, text)                                                                       \
    BENCHMARK_CAPTURE(BM_Evaluate, name, text)                                                     \
        ->Apply(modesAndSizes)                                                                     \
        ->Unit(benchmark::kMillisecond)                                                            \
        ->UseRealTime();                                                                           \
    BENCHMARK_CAPTURE(BM_Evaluate, name, text)                                                     \
        ->Apply(idleSizes)                                                                         \
        ->Unit(benchmark::kMillisecond)                                                            \
        ->UseRealTime()
EVALUATE(linear, "RES=2*ACUP+50");
EVALUATE(two_maps, "RES=ACUP-ACDOWN*ACDOWNmon");
EVALUATE(functions, "RES=SQRT(ABS(ACUP))+EXP(-ACDOWN)");

// The reductions always build a new spectrum; "idle" pauses before each call.
template <typename F> void reduce(benchmark::State& state, F f) {
    const spectre& a = *maps(static_cast<int>(state.range(1))).find("ACUP");
    const bool idle = state.range(0) == Idle;
    f(a);
    for (auto _ : state) {
        if (idle) {
            state.PauseTiming();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(f(a));
    }
}

int size(const spectre& a) {
    return a.nx;
}

void BM_ProjectOnX(benchmark::State& s) {
    reduce(s, [](const spectre& a) { return projectOnX(a, "PH", size(a) / 4, size(a) * 3 / 4); });
}
void BM_ProjectOnY(benchmark::State& s) {
    reduce(s, [](const spectre& a) { return projectOnY(a, "PV", size(a) / 4, size(a) * 3 / 4); });
}
void BM_Integral2D(benchmark::State& s) {
    reduce(s, [](const spectre& a) {
        const int n = size(a);
        return integral2D(a, n / 20, n / 10, n - n / 8, n - n / 16);
    });
}
// The rings and bins of q are kept between calls, as the workspace keeps them for the map
// window's repeated circular sums and for sequences that reduce many images.
ReductionCache& cache() {
    static ReductionCache c;
    return c;
}
void BM_CircularAverage(benchmark::State& s) {
    reduce(s, [](const spectre& a) {
        return circularAverage(a, "C", size(a) / 2, size(a) / 2, 1, &cache());
    });
}
void BM_SmallAngleSum(benchmark::State& s) {
    spectlist none;
    reduce(s, [&](const spectre& a) {
        return smallAngleSum(a, "S", "", size(a) / 2, size(a) / 2, 200, 6, 0.5, 3000, none,
                             &cache());
    });
}
// A geometry seen for the first time: the rings are made as well.
void BM_CircularAverageFirst(benchmark::State& s) {
    reduce(s,
           [](const spectre& a) { return circularAverage(a, "C", size(a) / 2, size(a) / 2, 1); });
}
void BM_MaskExcludeDisc(benchmark::State& s) {
    reduce(s, [](const spectre& a) {
        const int c = size(a) / 2;
        return maskExcludeDisc(a, "M", c, c, c, c + size(a) / 4);
    });
}
void BM_MaskSector(benchmark::State& state) {
    spectre a = *maps(static_cast<int>(state.range(1))).find("ACUP");
    const int c = a.nx / 2;
    for (auto _ : state) maskSector(a, c, c, 350, 40);
}

void BM_MinMax(benchmark::State& s) {
    reduce(s, [](const spectre& a) { return a.minMax(); });
}
void BM_Total(benchmark::State& s) {
    reduce(s, [](const spectre& a) { return a.total(); });
}

void BM_Fft(benchmark::State& state) {
    spectlist l;
    spectre* a = l.at(l.create("CURVE", kCurve, 1, 1));
    for (int t = 0; t < kCurve; ++t) {
        a->z[t] = std::sin(0.01 * t);
        a->mon[t] = std::cos(0.003 * t);
    }
    for (auto _ : state) fftSpectrum(l, "CURVE", 0, kCurve, "F");
}

} // namespace

#define CASE(name) BENCHMARK(name)->Unit(benchmark::kMillisecond)->UseRealTime()
#define RESULT(name)                                                                               \
    CASE(name)->Apply(modesAndSizes);                                                              \
    CASE(name)->Apply(idleSizes)
#define REDUCTION(name)                                                                            \
    CASE(name)->Apply(sizes);                                                                      \
    CASE(name)->Apply(idleSizes)
RESULT(BM_Add);
RESULT(BM_Subtract);
RESULT(BM_Multiply);
RESULT(BM_Divide);
RESULT(BM_ScalarAdd);
RESULT(BM_ScalarSubtract);
RESULT(BM_ScalarMultiply);
RESULT(BM_ScalarDivide);
RESULT(BM_SquareRoot);
REDUCTION(BM_ProjectOnX);
REDUCTION(BM_ProjectOnY);
REDUCTION(BM_Integral2D);
REDUCTION(BM_MinMax);
REDUCTION(BM_Total);
REDUCTION(BM_CircularAverage);
REDUCTION(BM_CircularAverageFirst);
REDUCTION(BM_SmallAngleSum);
REDUCTION(BM_MaskExcludeDisc);
CASE(BM_MaskSector)
    ->ArgNames({"mode", "size"})
    ->Args({New, 2048})
    ->Args({New, 512})
    ->Args({New, 64});
CASE(BM_Fft);

BENCHMARK_MAIN();
