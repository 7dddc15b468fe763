// The built-in simulated board and the TCP driver (through the emulated adapter, with the
// instrument switched off as kestrel-sim --absent does) give the same status for the same
// situation at every entry point.

#include "common/notifier.h"
#include "instrument/gpib.h"
#include "instrument/prologix.h"
#include "instrument/simadapter.h"
#include "instrument/simboard.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

using namespace kestrel;

namespace {

constexpr int kAddress = 5;
constexpr std::uint16_t kTimeoutMs = 100;

struct AdapterThread {
    explicit AdapterThread(AdapterFaults faults) : adapter(kAddress, {1, true}, faults) {
        adapter.listen(0);
        thread = std::thread([this] { adapter.serve(); });
    }
    ~AdapterThread() {
        adapter.stop();
        thread.join();
    }
    SimulatedAdapter adapter;
    std::thread thread;
};

void configure(GpibCec& bus) {
    bus.gpibSetPort(0, 5120);
    bus.gpibInitialize(21, 0);
    bus.gpibSetOutputEOS(13, 0);
    bus.gpibSetInputEOS(13);
    bus.gpibSetTimeout(kTimeoutMs);
}

using Steps = std::function<std::int32_t(GpibCec&)>;

std::int32_t readArray(GpibCec& bus, int bytes, const std::string& request = "T0,3") {
    bus.gpibSend(kAddress, request);
    bus.gpibTransmit("UNL UNT MLA TALK05");
    std::uint32_t words[8] = {};
    std::int32_t received = 0;
    std::int32_t status = -1;
    bus.gpibReadArray(words, bytes, received, status);
    return status;
}

std::int32_t writeArray(GpibCec& bus, const std::string& addressing) {
    bus.gpibSend(kAddress, "W0,3");
    bus.gpibTransmit(addressing);
    const std::uint32_t words[4] = {1, 2, 3, 4};
    std::int32_t status = -1;
    bus.gpibWriteArray(words, 16, 1, status);
    return status;
}

std::int32_t enter(GpibCec& bus, std::uint16_t maximum) {
    std::string answer;
    bus.gpibEnter(kAddress, answer, maximum);
    return bus.gpibStatus();
}

struct Case {
    const char* name;
    bool present;     // whether the detector electronics answer at kAddress
    bool initialised; // IEInit's configuration ran
    Steps steps;
    std::int32_t expected;
};

const std::vector<Case>& cases() {
    static const std::vector<Case> table = {
        {"send", true, true,
         [](GpibCec& b) {
             b.gpibSend(kAddress, "*IDN?");
             return b.gpibStatus();
         },
         kGpibOk},
        {"send to an absent instrument", false, true,
         [](GpibCec& b) {
             b.gpibSend(kAddress, "*IDN?");
             return b.gpibStatus();
         },
         kGpibTimeout},
        {"enter after a query", true, true,
         [](GpibCec& b) {
             b.gpibSend(kAddress, "*IDN?");
             return enter(b, 255);
         },
         kGpibOk},
        {"enter with nothing to say", true, true, [](GpibCec& b) { return enter(b, 255); },
         kGpibTimeout},
        {"enter from an absent instrument", false, true, [](GpibCec& b) { return enter(b, 255); },
         kGpibTimeout},
        {"enter of no character", true, true, [](GpibCec& b) { return enter(b, 0); }, kGpibOk},
        {"enter of no character from an absent instrument", false, true,
         [](GpibCec& b) { return enter(b, 0); }, kGpibTimeout},
        {"array read", true, true, [](GpibCec& b) { return readArray(b, 16); }, kGpibOk},
        {"array read from an absent instrument", false, true,
         [](GpibCec& b) { return readArray(b, 16); }, kGpibTimeout},
        {"array read of no byte", true, true, [](GpibCec& b) { return readArray(b, 0); }, kGpibOk},
        {"array read of a block shorter than asked for", true, true,
         [](GpibCec& b) { return readArray(b, 16, "T0,2"); }, kGpibTimeout},
        {"array read of a block longer than asked for", true, true,
         [](GpibCec& b) { return readArray(b, 16, "T0,4"); }, kGpibBadAnswer},
        {"array read of no byte from an absent instrument", false, true,
         [](GpibCec& b) { return readArray(b, 0); }, kGpibTimeout},
        {"array write", true, true,
         [](GpibCec& b) { return writeArray(b, "UNL UNT MTA LISTEN05"); }, kGpibOk},
        {"array write to an absent instrument", false, true,
         [](GpibCec& b) { return writeArray(b, "UNL UNT MTA LISTEN05"); }, kGpibTimeout},
        {"array write addressed as a read", true, true,
         [](GpibCec& b) { return writeArray(b, "UNL UNT MLA TALK05"); }, kGpibBadArgument},
        {"array read without addressing", true, true,
         [](GpibCec& b) {
             std::uint32_t word = 0;
             std::int32_t received = 0, status = -1;
             b.gpibReadArray(&word, 4, received, status);
             return status;
         },
         kGpibBadArgument},
        {"unknown addressing word", true, true,
         [](GpibCec& b) {
             b.gpibTransmit("UNL LISTENX");
             return b.gpibStatus();
         },
         kGpibBadArgument},
        {"address outside 0..30", true, true,
         [](GpibCec& b) {
             b.gpibSend(31, "*IDN?");
             return b.gpibStatus();
         },
         kGpibBadArgument},
        {"send before initialisation", true, false,
         [](GpibCec& b) {
             b.gpibSend(kAddress, "*IDN?");
             return b.gpibStatus();
         },
         kGpibNotReady},
    };
    return table;
}

} // namespace

TEST(DriverStatus, BothDriversGiveTheSameStatusForTheSameSituation) {
    for (const Case& c : cases()) {
        // Fresh instruments for every case, so that no answer is left over from the last.
        SimulatedBoard::Options elsewhere;
        elsewhere.address = 9;
        StderrNotifier messages;
        GpibCec board(messages, c.present ? std::make_unique<SimulatedBoard>()
                                          : std::make_unique<SimulatedBoard>(elsewhere));
        AdapterFaults faults;
        faults.absent[kAddress] = !c.present;
        AdapterThread adapter(faults);
        GpibCec tcp(messages,
                    std::make_unique<PrologixDriver>("127.0.0.1", adapter.adapter.port()));
        for (auto [driver, bus] : {std::pair{"simulated board", &board}, std::pair{"TCP", &tcp}}) {
            if (c.initialised) configure(*bus);
            EXPECT_EQ(c.steps(*bus), c.expected) << c.name << " through the " << driver;
        }
    }
}
