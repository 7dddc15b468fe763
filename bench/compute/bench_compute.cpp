// Spectrum computing on detector-sized maps. Each case works on the same 2048 x 2048 spectra
// (x = i, y = j) that compare.py builds in numpy. Cases that make a result take a mode
// argument (see Mode); /mode:0 is the old back-to-back overwrite of an existing result.

#include "expression/parser.h"
#include "store/arithmetic.h"
#include "store/reductions.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <thread>

using namespace kestrel;

namespace {

constexpr int kSize = 2048;
constexpr int kCurve = 1 << 20;

spectlist& maps() {
    static spectlist list = [] {
        spectlist l;
        for (const char* name : {"ACUP", "ACDOWN"}) {
            spectre* s = l.at(l.create(name, kSize, kSize, 1));
            const double shift = name[2] == 'U' ? 0.0 : 0.5;
            for (int i = 0; i < kSize; ++i)
                for (int j = 0; j < kSize; ++j) {
                    const std::size_t k = s->index(i, j);
                    s->x[k] = i;
                    s->y[k] = j;
                    s->z[k] = 2.0 + std::sin(0.001 * static_cast<double>(k) + shift);
                    s->mon[k] = 1.0 + static_cast<double>(k % 7);
                }
            s->typX = "raw";
        }
        return l;
    }();
    return list;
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
    spectlist& l = maps();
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
#define MODES ArgName("mode")->Arg(Existing)->Arg(New)->Arg(Idle)
BENCHMARK_CAPTURE(BM_Evaluate, linear, "RES=2*ACUP+50")
    ->MODES->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Evaluate, two_maps, "RES=ACUP-ACDOWN*ACDOWNmon")
    ->MODES->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Evaluate, functions, "RES=SQRT(ABS(ACUP))+EXP(-ACDOWN)")
    ->MODES->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The reductions always build a new spectrum; "idle" pauses before each call.
template <typename F> void reduce(benchmark::State& state, F f) {
    const spectre& a = *maps().find("ACUP");
    const bool idle = state.range(0) == Idle;
    for (auto _ : state) {
        if (idle) {
            state.PauseTiming();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(f(a));
    }
}

void BM_ProjectOnX(benchmark::State& s) {
    reduce(s, [](const spectre& a) { return projectOnX(a, "PH", 500, 1500); });
}
void BM_ProjectOnY(benchmark::State& s) {
    reduce(s, [](const spectre& a) { return projectOnY(a, "PV", 500, 1500); });
}
void BM_Integral2D(benchmark::State& s) {
    reduce(s, [](const spectre& a) { return integral2D(a, 100, 200, 1800, 1900); });
}
void BM_CircularAverage(benchmark::State& s) {
    reduce(s, [](const spectre& a) { return circularAverage(a, "C", 1024, 1024, 1); });
}
void BM_SmallAngleSum(benchmark::State& s) {
    spectlist none;
    reduce(s, [&](const spectre& a) {
        return smallAngleSum(a, "S", "", 1024, 1024, 200, 6, 0.5, 3000, none);
    });
}
void BM_MaskExcludeDisc(benchmark::State& s) {
    reduce(s, [](const spectre& a) { return maskExcludeDisc(a, "M", 1024, 1024, 1024, 1524); });
}
void BM_MaskSector(benchmark::State& state) {
    spectre a = *maps().find("ACUP");
    for (auto _ : state) maskSector(a, 1024, 1024, 350, 40);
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
#define RESULT(name) CASE(name)->MODES
#define REDUCTION(name) CASE(name)->ArgName("mode")->Arg(New)->Arg(Idle)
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
REDUCTION(BM_SmallAngleSum);
REDUCTION(BM_MaskExcludeDisc);
CASE(BM_MaskSector);
CASE(BM_Fft);

BENCHMARK_MAIN();
