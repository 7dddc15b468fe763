// kestrel-sim: the simulated detector electronics behind an emulated GPIB-Ethernet
// adapter on 127.0.0.1, for the TCP driver's tests and for trying sequences without
// hardware. Options and protocol: docs/instrument.md.

#include "common/errors.h"
#include "instrument/simadapter.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace kestrel;

namespace {

SimulatedAdapter* running = nullptr;

void onSignal(int) {
    if (running) running->stop();
}

int usage(const char* message) {
    std::fprintf(stderr,
                 "kestrel-sim: %s\n"
                 "usage: kestrel-sim [--port N] [--address A] [--seed S] [--deterministic]\n"
                 "                   [--delay MS] [--drop-after N] [--absent A]... [--garbage N]\n",
                 message);
    return 2;
}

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
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--deterministic") {
            detector.deterministic = true;
            continue;
        }
        if (i + 1 >= argc) return usage(("missing value after " + option).c_str());
        const char* value = argv[++i];
        long long v = 0;
        bool ok = true;
        if (option == "--port") {
            ok = number(value, 0, 65535, port);
        } else if (option == "--address") {
            ok = number(value, 0, 30, address);
        } else if (option == "--seed") {
            ok = number(value, 0, 0xFFFFFFFFLL, v);
            detector.seed = std::uint32_t(v);
        } else if (option == "--delay") {
            ok = number(value, 0, 600000, v);
            faults.answerDelayMs = int(v);
        } else if (option == "--drop-after") {
            ok = number(value, 0, 1LL << 40, v);
            faults.dropAfterBytes = v;
        } else if (option == "--absent") {
            ok = number(value, 0, 30, v);
            if (ok) faults.absent[std::size_t(v)] = true;
        } else if (option == "--garbage") {
            ok = number(value, 0, 65536, v);
            faults.garbageBytes = int(v);
        } else {
            return usage(("unknown option " + option).c_str());
        }
        if (!ok) return usage(("bad value \"" + std::string(value) + "\" for " + option).c_str());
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
