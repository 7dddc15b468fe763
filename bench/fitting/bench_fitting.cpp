// Fits of the cases that compare.py writes into the folder $KESTREL_BENCH_DATA, each by
// every method (BM_Fit/<case>/<method>, with the final chi2 as a counter), and the deviation
// of the fitting window's default model over an n x n map.
//
// A case is <case>.txt, lines "dimension D", "nx N", "ny N", "model EXPRESSION",
// "names P1 P2 ...", "start V1 V2 ...", and the points' coordinates and values as raw
// little-endian doubles in <case>.x, <case>.y (maps) and <case>.z, in the spectrum's order.

#include "fitting/fitjob.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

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
    const FitPoints points = selectFitPoints(data, 2);
    FitModel model(kDefaultModel, {}, points);
    double sum = 0;
    for (auto _ : state) benchmark::DoNotOptimize(sum += model.chi2({}));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(model.pointCount()));
}
BENCHMARK(BM_DefaultModelCost)->Arg(128)->Arg(2048)->Unit(benchmark::kMicrosecond)->UseRealTime();

struct Case {
    int dimension = 1;
    std::string model;
    std::vector<FitParameter> start;
    spectre data;
};

std::vector<double> readDoubles(const std::filesystem::path& path, std::size_t count) {
    std::vector<double> v(count);
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(v.data()),
            static_cast<std::streamsize>(count * sizeof(double)));
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return v;
}

std::shared_ptr<Case> readCase(const std::filesystem::path& description) {
    auto c = std::make_shared<Case>();
    std::ifstream in(description);
    int nx = 0, ny = 1;
    std::vector<std::string> names;
    std::vector<double> start;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "dimension") words >> c->dimension;
        if (key == "nx") words >> nx;
        if (key == "ny") words >> ny;
        if (key == "model") std::getline(words >> std::ws, c->model);
        for (std::string w; key == "names" && words >> w;) names.push_back(w);
        for (double v; key == "start" && words >> v;) start.push_back(v);
    }
    for (std::size_t k = 0; k < names.size(); ++k) c->start.push_back({names[k], start.at(k)});
    c->data.resize(nx, ny, 1);
    const std::size_t n = static_cast<std::size_t>(nx) * ny;
    std::filesystem::path base = description;
    c->data.x = readDoubles(base.replace_extension(".x"), n);
    if (c->dimension == 2) c->data.y = readDoubles(base.replace_extension(".y"), n);
    c->data.z = readDoubles(base.replace_extension(".z"), n);
    return c;
}

// With the default options, as users fit.
void fitCase(benchmark::State& state, const std::shared_ptr<Case>& c, FitMethod method) {
    const FitOptions options;
    FitResult r;
    for (auto _ : state)
        r = fitSpectrum(c->data, c->dimension, c->model, c->start, method, options);
    state.counters["chi2"] = r.chi2;
    state.counters["iterations"] = r.iterations;
    state.counters["converged"] = r.converged() ? 1 : 0;
}

void registerCases(const std::filesystem::path& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".txt") continue;
        const std::shared_ptr<Case> c = readCase(entry.path());
        const std::string name = entry.path().stem().string();
        for (FitMethod m : {FitMethod::Simplex, FitMethod::Bfgs, FitMethod::Marquardt}) {
            std::string method = methodName(m);
            for (char& ch : method) ch = static_cast<char>(std::tolower(ch));
            benchmark::RegisterBenchmark(("BM_Fit/" + name + "/" + method).c_str(),
                                         [c, m](benchmark::State& s) { fitCase(s, c, m); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (const char* folder = std::getenv("KESTREL_BENCH_DATA")) registerCases(folder);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
