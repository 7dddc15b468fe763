#include "common/notifier.h"
#include "instrument/gpib.h"
#include "instrument/prologix.h"
#include "instrument/simadapter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace kestrel;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

namespace {

// The emulated adapter served from its own thread, with a detector counting in
// deterministic mode on a clock the test sets.
struct AdapterThread {
    explicit AdapterThread(AdapterFaults faults = {})
        : adapter(5, {1, true, [this] { return now.load(); }}, faults) {
        adapter.listen(0);
        thread = std::thread([this] { adapter.serve(); });
    }
    ~AdapterThread() {
        adapter.stop();
        thread.join();
    }
    std::atomic<double> now{0};
    SimulatedAdapter adapter;
    std::thread thread;
};

struct Bus {
    explicit Bus(int port, std::uint16_t timeout = 300) {
        bus.setDriver(std::make_unique<PrologixDriver>("127.0.0.1", port));
        bus.gpibSetPort(0, 5120);
        bus.gpibInitialize(21, 0);
        bus.gpibSetOutputEOS(13, 0);
        bus.gpibSetInputEOS(13);
        bus.gpibSetTimeout(timeout);
    }
    std::string exchange(int address, const std::string& text) {
        bus.gpibSend(address, text);
        std::string answer;
        bus.gpibEnter(address, answer, 255);
        return answer;
    }
    // Block read in the order the acquisition commands use.
    std::int32_t readBlock(int address, const std::string& request, void* buffer, int bytes,
                           std::int32_t& received) {
        bus.gpibSend(address, request);
        bus.gpibTransmit("UNL UNT MLA TALK0" + std::to_string(address));
        std::int32_t status = 0;
        bus.gpibReadArray(buffer, bytes, received, status);
        bus.gpibTransmit("UNL UNT");
        return status;
    }
    StderrNotifier messages;
    GpibCec bus{messages};
};

double secondsSince(steady_clock::time_point t) {
    return std::chrono::duration<double>(steady_clock::now() - t).count();
}

int closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

} // namespace

TEST(PrologixDriver, EscapesTheBytesTheAdapterInterprets) {
    struct Case {
        std::string in, out;
    };
    for (const Case& c :
         {Case{"START", "START"}, Case{"++addr 5", "\x1b+\x1b+addr 5"},
          Case{std::string("a\r\nb\x1b", 5), std::string("a\x1b\r\x1b\nb\x1b\x1b", 8)},
          Case{std::string("\0\xff", 2), std::string("\0\xff", 2)}}) {
        EXPECT_EQ(PrologixDriver::escape(c.in.data(), c.in.size()), c.out);
    }
}

TEST(PrologixDriver, DrivesTheInstrumentThroughTheAdapter) {
    AdapterThread sim;
    Bus b(sim.adapter.port());
    EXPECT_EQ(b.exchange(5, "*IDN?"), SimulatedDetector::kIdentification);
    EXPECT_EQ(b.bus.gpibStatus(), kGpibOk);
    EXPECT_EQ(b.exchange(5, "START"), "OK");
    sim.now = 2;
    EXPECT_EQ(b.exchange(5, "STOP"), "OK");

    std::vector<std::uint32_t> words(65536, 0xDEADBEEF);
    std::int32_t received = 0;
    EXPECT_EQ(b.readBlock(5, "T0,65535", words.data(), 262144, received), kGpibOk);
    EXPECT_EQ(received, 262144);
    for (int c : {0, 24736, 40000, 65535})
        EXPECT_EQ(words[c], std::uint32_t(std::floor(SimulatedDetector::rate(c) * 2))) << c;
}

TEST(PrologixDriver, BinaryBlockWithSpecialBytesRoundTrips) {
    AdapterThread sim;
    Bus b(sim.adapter.port());
    // CR, LF, ESC and "+" in every position of the words.
    const std::vector<std::uint32_t> words = {0x0A0D1B2B, 0x2B1B0D0A, 0x0D0D0D0D, 0x2B2B2B2B};
    b.bus.gpibSend(5, "W8,11");
    b.bus.gpibTransmit("UNL UNT MTA LISTEN05");
    std::int32_t status = -1;
    b.bus.gpibWriteArray(words.data(), 16, 1, status);
    EXPECT_EQ(status, kGpibOk);
    b.bus.gpibTransmit("UNL UNT");

    std::vector<std::uint32_t> back(4, 0);
    std::int32_t received = 0;
    EXPECT_EQ(b.readBlock(5, "T8,11", back.data(), 16, received), kGpibOk);
    EXPECT_EQ(received, 16);
    EXPECT_EQ(back, words);
}

TEST(PrologixDriver, DroppedConnectionGivesAShortCountAndTheNextCommandReconnects) {
    AdapterFaults faults;
    faults.dropAfterBytes = 1000;
    AdapterThread sim(faults);
    Bus b(sim.adapter.port(), 2000);
    std::vector<std::uint32_t> words(1024);
    std::int32_t received = 0;
    const auto start = steady_clock::now();
    EXPECT_EQ(b.readBlock(5, "T0,1023", words.data(), 4096, received), kGpibNoAdapter);
    // The request's serial poll answer ("16" CR LF: an answer waits) took 4 of the bytes.
    EXPECT_EQ(received, 996);
    EXPECT_LT(secondsSince(start), 1.0) << "a closed connection is seen at once";
    EXPECT_EQ(b.exchange(5, "*IDN?"), SimulatedDetector::kIdentification);
    EXPECT_EQ(b.bus.gpibStatus(), kGpibOk);
}

TEST(PrologixDriver, SilentAddressTimesOutWithinTheTimeOut) {
    AdapterFaults faults;
    faults.absent[5] = true;
    AdapterThread sim(faults);
    Bus b(sim.adapter.port(), 200);
    for (int address : {5, 7}) {
        const auto start = steady_clock::now();
        EXPECT_EQ(b.exchange(address, "*IDN?"), "");
        EXPECT_EQ(b.bus.gpibStatus(), kGpibTimeout);
        EXPECT_EQ(b.bus.gpibLength(), 0);
        const double elapsed = secondsSince(start);
        EXPECT_GE(elapsed, 0.19);
        EXPECT_LT(elapsed, 0.2 + 0.5);

        std::uint32_t word = 0;
        std::int32_t received = -1;
        EXPECT_EQ(b.readBlock(address, "T0,0", &word, 4, received), kGpibTimeout);
        EXPECT_EQ(received, 0);
    }
}

TEST(PrologixDriver, SlowAnswerTimesOutAndDoesNotLeakIntoTheNextOne) {
    AdapterFaults faults;
    faults.answerDelayMs = 400;
    AdapterThread sim(faults);
    Bus b(sim.adapter.port(), 150);
    const auto start = steady_clock::now();
    EXPECT_EQ(b.exchange(5, "START"), "");
    EXPECT_EQ(b.bus.gpibStatus(), kGpibTimeout);
    EXPECT_LT(secondsSince(start), 0.15 + 0.5);
    b.bus.gpibSetTimeout(2000);
    EXPECT_EQ(b.exchange(5, "*IDN?"), SimulatedDetector::kIdentification);
    EXPECT_EQ(b.bus.gpibStatus(), kGpibOk);
}

// Bytes before a block shift it: the read gets the requested count, but the answer went on
// past it, which the status says. The rest of the answer never reaches the next command.
TEST(PrologixDriver, GarbageBeforeABlockIsAWrongAnswer) {
    AdapterFaults faults;
    faults.garbageBytes = 5;
    AdapterThread sim(faults);
    Bus b(sim.adapter.port());
    b.exchange(5, "START");
    sim.now = 2;
    std::vector<std::uint32_t> words(10);
    std::int32_t received = 0;
    EXPECT_EQ(b.readBlock(5, "T24736,24745", words.data(), 40, received), kGpibBadAnswer);
    EXPECT_EQ(received, 40);
    EXPECT_EQ(b.exchange(5, "STOP").substr(5), "OK");
    EXPECT_EQ(b.bus.gpibStatus(), kGpibOk);
}

TEST(PrologixDriver, NoAdapterIsABusStatusNotAHang) {
    Bus b(closedPort(), 300);
    const auto start = steady_clock::now();
    EXPECT_EQ(b.exchange(5, "*IDN?"), "");
    EXPECT_EQ(b.bus.gpibStatus(), kGpibNoAdapter);
    std::uint32_t word = 0;
    std::int32_t received = -1;
    EXPECT_EQ(b.readBlock(5, "T0,0", &word, 4, received), kGpibNoAdapter);
    EXPECT_EQ(received, 0);
    EXPECT_LT(secondsSince(start), 4 * 0.3);
}

TEST(PrologixDriver, RefusesTransfersBeforeInitialisation) {
    StderrNotifier messages;
    GpibCec bus(messages, std::make_unique<PrologixDriver>("127.0.0.1", closedPort()));
    bus.gpibSend(5, "START");
    EXPECT_EQ(bus.gpibStatus(), kGpibNotReady);
}
