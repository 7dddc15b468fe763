// The cost of executing one sequence line: an assignment, a condition (false, and true
// with a jump), and a command call with a spectrum name, a number and a quoted text.

#include "script/headlessrun.h"
#include "script/interpreteur.h"
#include "store/demo.h"
#include "workspace/workspace.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace kestrel;

namespace {

struct Setup {
    Setup() {
        fillDemo1D(ws.liste1D);
        it.parser().setVariable("x", 3);
        it.lignes = {"LB:;"};
        it.prepareProgram();
        // A handler that does nothing, so the executor's own work is measured.
        it.commandes.bind({"Module"},
                          [](Interpreteur& i) { benchmark::DoNotOptimize(i.argnum[2]); });
    }
    Workspace ws;
    HeadlessHost host;
    Interpreteur it{ws, host};
};

void runLine(benchmark::State& state, const std::string& line) {
    Setup s;
    for (auto _ : state) benchmark::DoNotOptimize(s.it.executeLine(line, 1));
    state.SetItemsProcessed(state.iterations());
}

void BM_Assignment(benchmark::State& state) {
    runLine(state, "y=x*2+1;");
}
void BM_ConditionFalse(benchmark::State& state) {
    runLine(state, "if x>=5 then LB;");
}
void BM_ConditionJump(benchmark::State& state) {
    runLine(state, "if x<5 then LB;");
}
void BM_CommandCall(benchmark::State& state) {
    runLine(state, "Module[C1H,x+1,\"text\"];");
}

} // namespace

BENCHMARK(BM_Assignment)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConditionFalse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConditionJump)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CommandCall)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
