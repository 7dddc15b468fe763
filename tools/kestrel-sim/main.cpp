// kestrel-sim: the simulated detector electronics behind an emulated GPIB-Ethernet
// adapter on 127.0.0.1, for the TCP driver's tests and for trying sequences without
// hardware. Options and protocol: docs/instrument.md.

#include "common/errors.h"
#include "common/version.h"
#include "instrument/simadapter.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>

using namespace kestrel;

namespace {

// Serves a simulated detector on a local TCP port until a signal arrives. The arguments are
// checked against a table whose setters fill the port, the address, the detector options and the
// faults to inject. An adapter built from them then listens and serves, blocking main. This
// pointer is the only link between the signal handler and that adapter, which is a local of main,
// so it is set once the adapter listens and cleared when serving ends.
SimulatedAdapter* running = nullptr;

// stop() makes serve() return in main, which then ends with status 0.
void onSignal(int) {
    if (running) running->stop();
}

constexpr const char* kUsage =
    "usage: kestrel-sim [--port N] [--address A] [--seed S] [--deterministic]\n"
    "                   [--delay MS] [--drop-after N] [--absent A]... [--garbage N]\n"
    "       kestrel-sim --help | --version\n";

constexpr const char* kHelp =
    "Serves the simulated detector electronics behind an emulated GPIB-Ethernet adapter on\n"
    "127.0.0.1 until SIGINT or SIGTERM (protocol and faults: docs/instrument.md).\n"
    "\n"
    "  --port N         TCP port, 0 to 65535 (default 1234; 0 picks a free one)\n"
    "  --address A      GPIB address of the detector, 0 to 30 (default 5)\n"
    "  --seed S         seed of the Poisson noise, 0 to 4294967295 (default 1)\n"
    "  --deterministic  counts without noise\n"
    "  --delay MS       every answer to ++read comes MS milliseconds late (0 to 600000)\n"
    "  --drop-after N   close a connection once it has been sent N bytes\n"
    "  --absent A       no instrument answers at address A, 0 to 30 (repeatable)\n"
    "  --garbage N      N random bytes (0 to 65536) before every answer\n"
    "  --help           print this help\n"
    "  --version        print the version\n"
    "\n"
    "Exit status: 0 after a signal, 1 when the port cannot be opened, 2 for bad usage.\n";

// Returns the status so that callers can write "return usage(...)" and leave main in one step.
int usage(const std::string& message) {
    std::fprintf(stderr, "kestrel-sim: %s\n%s", message.c_str(), kUsage);
    return 2;
}

// Both limits are inclusive, and out is written only on success. For --address, "30" passes, "31"
// is out of range and "5x" leaves a character unread. errno is cleared first because strtoll sets
// it on overflow but never resets it.
bool number(const char* text, long long low, long long high, long long& out) {
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text, &end, 10);
    if (errno || end == text || *end || v < low || v > high) return false;
    out = v;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    long long port = 1234;
    long long address = 5;
    SimulatedDetector::Options detector;
    AdapterFaults faults;
    struct ValueOption {
        const char* name;
        long long high; // values run from 0 to high
        std::function<void(long long)> set;
    };
    const ValueOption valueOptions[] = {
        {"--port", 65535, [&](long long v) { port = v; }},
        {"--address", 30, [&](long long v) { address = v; }},
        {"--seed", 0xFFFFFFFFLL, [&](long long v) { detector.seed = std::uint32_t(v); }},
        {"--delay", 600000, [&](long long v) { faults.answerDelayMs = int(v); }},
        {"--drop-after", 1LL << 40, [&](long long v) { faults.dropAfterBytes = v; }},
        {"--absent", 30, [&](long long v) { faults.absent[std::size_t(v)] = true; }},
        {"--garbage", 65536, [&](long long v) { faults.garbageBytes = int(v); }},
    };
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help") {
            std::printf("%s\n%s", kUsage, kHelp);
            return 0;
        }
        if (option == "--version") {
            std::printf("%s\n", versionLine("kestrel-sim").c_str());
            return 0;
        }
        if (option == "--deterministic") {
            detector.deterministic = true;
            continue;
        }
        const auto o = std::find_if(std::begin(valueOptions), std::end(valueOptions),
                                    [&](const ValueOption& vo) { return option == vo.name; });
        if (o == std::end(valueOptions)) return usage("unknown option " + option);
        if (i + 1 >= argc) return usage(option + " needs a value");
        const char* value = argv[++i];
        long long v = 0;
        if (!number(value, 0, o->high, v))
            return usage("bad value \"" + std::string(value) + "\" for " + option +
                         ": expected a whole number from 0 to " + std::to_string(o->high));
        o->set(v);
    }
    try {
        SimulatedAdapter adapter(int(address), detector, faults);
        adapter.listen(int(port));
        running = &adapter;
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
        std::printf("kestrel-sim listening on 127.0.0.1:%d, instrument at address %lld\n",
                    adapter.port(), address);
        std::fflush(stdout);
        adapter.serve();
        running = nullptr;
    } catch (const KestrelError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
