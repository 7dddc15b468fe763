// Evaluations per second of the fitting window's default model (its deviation over an
// n x n map, one model evaluation per point), and fits of a 512-point peak on background.

#include "fitting/minimisers.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

using namespace kestrel;

namespace {

constexpr const char* kDefaultModel = "100*exp(-sqr(X-64)/10000)*exp(-sqr(Y-64)/10000)";

spectre map(int n) {
    spectre s;
    s.resize(n, n, 1);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const std::size_t k = s.index(i, j);
            s.x[k] = i;
            s.y[k] = j;
            s.z[k] = 100 * std::exp(-(i - 60.0) * (i - 60.0) / 9000) *
                     std::exp(-(j - 70.0) * (j - 70.0) / 11000);
        }
    return s;
}

void BM_DefaultModelCost(benchmark::State& state) {
    const spectre data = map(static_cast<int>(state.range(0)));
    Parser parser;
    parser.setExpression(kDefaultModel);
    FitModel model(parser, data, 2);
    double sum = 0;
    for (auto _ : state) benchmark::DoNotOptimize(sum += model.cost({1, 1, 1, 1, 1}));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(model.pointCount()));
}
BENCHMARK(BM_DefaultModelCost)
    ->Arg(32)
    ->Arg(128)
    ->Arg(2048)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

spectre curve() {
    spectre s;
    s.resize(512, 1, 1);
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0, 0.5);
    for (int i = 0; i < 512; ++i) {
        s.x[i] = i;
        s.z[i] = 80 * std::exp(-(i - 250.0) * (i - 250.0) / 1800) + 5 + noise(random);
    }
    return s;
}

void BM_Fit512(benchmark::State& state) {
    const auto method = static_cast<FitMethod>(state.range(0));
    state.SetLabel(methodName(method));
    const spectre data = curve();
    Parser parser;
    parser.setExpression("A*exp(-sqr(X-B)/C)+D");
    FitModel model(parser, data, 1);
    FitParameters start;
    const double values[] = {60, 230, 3000, 0, 0};
    for (int k = 0; k < kFitParameterCount; ++k) start[k].value = values[k];
    FitOptions options;
    options.maxIterations = method == FitMethod::Simplex ? 5000 : 500;
    int iterations = 0;
    for (auto _ : state) {
        const FitResult r = minimise(model, start, method, options);
        iterations = r.iterations;
        if (!r.converged) state.SkipWithError("the fit did not converge");
    }
    state.counters["iterations"] = iterations;
}
BENCHMARK(BM_Fit512)
    ->Arg(static_cast<int>(FitMethod::Simplex))
    ->Arg(static_cast<int>(FitMethod::Bfgs))
    ->Arg(static_cast<int>(FitMethod::Marquardt))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
