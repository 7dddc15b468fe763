// The TCP driver on loopback against the emulated adapter: a 65 536-word block read and a
// text exchange of the kind "IELaunch" makes; the same block read on the built-in
// simulated board for comparison.

#include "common/notifier.h"
#include "instrument/gpib.h"
#include "instrument/prologix.h"
#include "instrument/simadapter.h"
#include "instrument/simboard.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <thread>
#include <vector>

using namespace kestrel;

namespace {

constexpr int kWords = 65536;

struct Loopback {
    Loopback() : adapter(5, {1, true, {}}) {
        adapter.listen(0);
        thread = std::thread([this] { adapter.serve(); });
        bus.setDriver(std::make_unique<PrologixDriver>("127.0.0.1", adapter.port()));
        configure(bus);
    }
    ~Loopback() {
        adapter.stop();
        thread.join();
    }
    static void configure(GpibCec& b) {
        b.gpibSetPort(0, 5120);
        b.gpibInitialize(21, 0);
        b.gpibSetOutputEOS(13, 0);
        b.gpibSetInputEOS(13);
        b.gpibSetTimeout(1000);
    }
    SimulatedAdapter adapter;
    std::thread thread;
    StderrNotifier messages;
    GpibCec bus{messages};
};

void readBlock(benchmark::State& state, GpibCec& bus) {
    std::vector<std::uint32_t> buffer(kWords);
    for (auto _ : state) {
        bus.gpibSend(5, "T0,65535");
        bus.gpibTransmit("UNL UNT MLA TALK05");
        std::int32_t received = 0, status = 0;
        bus.gpibReadArray(buffer.data(), kWords * 4, received, status);
        bus.gpibTransmit("UNL UNT");
        if (status != kGpibOk || received != kWords * 4) state.SkipWithError("short block");
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(state.iterations() * kWords * 4);
}

void BM_TcpBlockRead65536Words(benchmark::State& state) {
    Loopback loop;
    readBlock(state, loop.bus);
}
BENCHMARK(BM_TcpBlockRead65536Words)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_TcpLaunchExchange(benchmark::State& state) {
    Loopback loop;
    std::string answer;
    for (auto _ : state) {
        loop.bus.gpibSend(5, "STATUS?");
        loop.bus.gpibEnter(5, answer, 255);
        if (loop.bus.gpibStatus() != kGpibOk) state.SkipWithError("no answer");
    }
}
BENCHMARK(BM_TcpLaunchExchange)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_SimBlockRead65536Words(benchmark::State& state) {
    StderrNotifier messages;
    GpibCec bus(messages, std::make_unique<SimulatedBoard>());
    Loopback::configure(bus);
    readBlock(state, bus);
}
BENCHMARK(BM_SimBlockRead65536Words)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
