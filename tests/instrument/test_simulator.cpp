#include "common/notifier.h"
#include "instrument/gpib.h"
#include "instrument/simboard.h"
#include "instrument/simdetector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

using namespace kestrel;

namespace {

struct ManualClock {
    double now = 0;
    SimulatedDetector::Clock clock() {
        return [this] { return now; };
    }
};

std::string answerTo(SimulatedDetector& d, const std::string& command) {
    d.listen(command + "\r");
    std::string a = d.talkAll();
    if (!a.empty() && a.back() == '\r') a.pop_back();
    return a;
}

std::vector<std::uint32_t> block(const std::string& bytes) {
    std::vector<std::uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

std::vector<std::uint32_t> requestBlock(SimulatedDetector& d, const std::string& request) {
    d.listen(request + "\r");
    return block(d.talkAll());
}

} // namespace

TEST(SimulatedDetector, AnswersItsCommandLanguage) {
    ManualClock t;
    SimulatedDetector d({1, true, t.clock()});
    struct Case {
        const char* command;
        const char* answer;
    };
    for (const Case c :
         {Case{"*IDN?", SimulatedDetector::kIdentification},
          Case{"*idn?", SimulatedDetector::kIdentification}, Case{"STATUS?", "STOPPED 0.000 0"},
          Case{"START", "OK"}, Case{"  start ", "OK"}, Case{"STOP", "OK"}, Case{"CLEAR", "OK"},
          Case{"FIRE", "ERR unknown command"}, Case{"T5,4", "ERR bad channel range"},
          Case{"T0,65536", "ERR bad channel range"}, Case{"T-1,3", "ERR bad channel range"},
          Case{"Tx", "ERR bad channel range"}, Case{"W3", "ERR bad channel range"}}) {
        EXPECT_EQ(answerTo(d, c.command), c.answer) << c.command;
    }
}

TEST(SimulatedDetector, DeterministicCountsFollowTheRateAndTheCountingTime) {
    ManualClock t;
    SimulatedDetector d({1, true, t.clock()});
    answerTo(d, "START");
    t.now = 1.5;
    EXPECT_EQ(answerTo(d, "STATUS?").substr(0, 13), "RUNNING 1.500");
    t.now = 2.0;
    answerTo(d, "STOP");
    t.now = 50; // stopped: nothing more is counted
    const std::vector<std::uint32_t> counts = requestBlock(d, "T0,65535");
    ASSERT_EQ(counts.size(), std::size_t(SimulatedDetector::kChannels));
    for (int c : {0, 1000, 24736, 24737, 65535})
        EXPECT_EQ(counts[c], std::uint32_t(std::floor(SimulatedDetector::rate(c) * 2.0))) << c;
    // The spot's centre is the largest pixel: word w is pixel (w div 256, w mod 256).
    const auto peak = std::max_element(counts.begin(), counts.end()) - counts.begin();
    EXPECT_EQ(peak / 256, 96);
    EXPECT_EQ(peak % 256, 160);
    EXPECT_DOUBLE_EQ(d.countingTime(), 2.0);
    answerTo(d, "CLEAR");
    EXPECT_EQ(std::accumulate(d.counts().begin(), d.counts().end(), 0ull), 0ull);
}

TEST(SimulatedDetector, PoissonNoiseIsSeededAndAveragesToTheRate) {
    auto measure = [](std::uint32_t seed) {
        ManualClock t;
        SimulatedDetector d({seed, false, t.clock()});
        answerTo(d, "START");
        t.now = 10;
        answerTo(d, "STOP");
        return d.counts();
    };
    const auto a = measure(3), b = measure(3), c = measure(4);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    double expected = 0;
    for (int ch = 0; ch < SimulatedDetector::kChannels; ++ch)
        expected += SimulatedDetector::rate(ch) * 10;
    const double total = std::accumulate(a.begin(), a.end(), 0.0);
    EXPECT_NEAR(total, expected, 5 * std::sqrt(expected));
}

TEST(SimulatedDetector, BlockRequestAnswersTheChannelRangeAndWriteStoresOne) {
    SimulatedDetector d({1, true, {}});
    std::vector<std::uint32_t> words = {0x0A0D1B2B, 0, 0xFFFFFFFF, 7};
    d.listen("W100,103\r");
    EXPECT_FALSE(d.hasOutput());
    // The block may arrive in pieces; EOI with the last byte ends it.
    const char* bytes = reinterpret_cast<const char*>(words.data());
    d.listen(bytes, 5, false);
    d.listen(bytes + 5, 11, true);
    EXPECT_EQ(requestBlock(d, "T99,104"),
              (std::vector<std::uint32_t>{0, 0x0A0D1B2B, 0, 0xFFFFFFFF, 7, 0}));
    // A short block stores its whole words only, and text commands work again after it.
    d.listen("W0,9\r");
    d.listen(bytes, 6, true);
    EXPECT_EQ(d.counts()[0], 0x0A0D1B2Bu);
    EXPECT_EQ(d.counts()[1], 0u);
    EXPECT_EQ(answerTo(d, "STOP"), "OK");
}

TEST(SimulatedDetector, TalkStopsAtTheLimitOrTheStopByte) {
    SimulatedDetector d;
    d.listen("*IDN?\r");
    char buffer[8];
    bool ended = true;
    EXPECT_EQ(d.talk(buffer, 7, '\r', ended), 7u);
    EXPECT_FALSE(ended);
    EXPECT_EQ(std::string(buffer, 7), "KESTREL");
    EXPECT_EQ(d.talkAll(), "-SIM,DETECTOR,256x256,1.0\r");
    EXPECT_FALSE(d.hasOutput());
}

namespace {

struct Board {
    explicit Board(int address = 5) {
        SimulatedBoard::Options o;
        o.address = address;
        o.detector = {1, true, clock.clock()};
        o.sleep = [this](int ms) { slept.push_back(ms); };
        auto b = std::make_unique<SimulatedBoard>(o);
        board = b.get();
        bus.setDriver(std::move(b));
    }
    void init(std::uint16_t timeout = 1000) {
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
    ManualClock clock;
    std::vector<int> slept;
    SimulatedBoard* board;
    StderrNotifier messages;
    GpibCec bus{messages};
};

} // namespace

TEST(SimulatedBoard, RefusesTransfersBeforeInitialisation) {
    Board b;
    b.bus.gpibSend(5, "START");
    EXPECT_EQ(b.bus.gpibStatus(), kGpibNotReady);
    b.bus.gpibTransmit("UNL UNT");
    EXPECT_EQ(b.bus.gpibStatus(), kGpibNotReady);
    std::int32_t received = 1, status = 0;
    char buffer[4];
    b.bus.gpibReadArray(buffer, 4, received, status);
    EXPECT_EQ(status, kGpibNotReady);
    EXPECT_EQ(received, 0);
    EXPECT_TRUE(b.slept.empty());
}

TEST(SimulatedBoard, TextExchangeStripsTheInputEndOfString) {
    Board b;
    b.init();
    EXPECT_EQ(b.exchange(5, "*IDN?"), SimulatedDetector::kIdentification);
    EXPECT_EQ(b.bus.gpibStatus(), kGpibOk);
    EXPECT_EQ(b.bus.gpibLength(), std::strlen(SimulatedDetector::kIdentification));
    EXPECT_EQ(b.exchange(5, "START"), "OK");
    EXPECT_TRUE(b.board->instrument(5)->running());
    // A maximum shorter than the answer cuts it; the rest is the next read's start.
    b.bus.gpibSend(5, "*IDN?");
    std::string part;
    b.bus.gpibEnter(5, part, 7);
    EXPECT_EQ(part, "KESTREL");
    b.bus.gpibEnter(5, part, 255);
    EXPECT_EQ(part, "-SIM,DETECTOR,256x256,1.0");
}

TEST(SimulatedBoard, AddressWithoutInstrumentTimesOutAfterTheTimeOut) {
    Board b;
    b.init(250);
    EXPECT_EQ(b.exchange(7, "START"), "");
    EXPECT_EQ(b.bus.gpibStatus(), kGpibTimeout);
    EXPECT_EQ(b.bus.gpibLength(), 0);
    EXPECT_EQ(b.slept, (std::vector<int>{250, 250}));
    // An instrument with nothing to say times out as well.
    std::string answer;
    b.bus.gpibEnter(5, answer, 255);
    EXPECT_EQ(b.bus.gpibStatus(), kGpibTimeout);
    b.bus.gpibSend(31, "START");
    EXPECT_EQ(b.bus.gpibStatus(), kGpibBadArgument);
}

TEST(SimulatedBoard, BlockReadNeedsTheInstrumentAsTalker) {
    Board b;
    b.init();
    b.exchange(5, "START");
    b.clock.now = 2;
    b.exchange(5, "STOP");
    std::vector<std::uint32_t> words(1024, 0xDEADBEEF);
    std::int32_t received = 0, status = 0;

    b.bus.gpibSend(5, "T0,1023");
    b.bus.gpibTransmit("UNL UNT");
    b.bus.gpibReadArray(words.data(), 4096, received, status);
    EXPECT_EQ(status, kGpibBadArgument) << "nobody addressed to talk";

    b.bus.gpibTransmit("UNL UNT MLA TALK05");
    EXPECT_EQ(b.bus.gpibStatus(), kGpibOk);
    b.bus.gpibReadArray(words.data(), 4096, received, status);
    EXPECT_EQ(status, kGpibOk);
    EXPECT_EQ(received, 4096);
    for (int c : {0, 500, 1023})
        EXPECT_EQ(words[c], std::uint32_t(std::floor(SimulatedDetector::rate(c) * 2)));

    // A block shorter than the maximum is the time-out, with the bytes that came, as
    // through an adapter; one longer than the maximum is not the block asked for.
    b.bus.gpibSend(5, "T10,11");
    b.bus.gpibReadArray(words.data(), 4096, received, status);
    EXPECT_EQ(received, 8);
    EXPECT_EQ(status, kGpibTimeout);
    b.bus.gpibSend(5, "T10,12");
    b.bus.gpibReadArray(words.data(), 8, received, status);
    EXPECT_EQ(received, 8);
    EXPECT_EQ(status, kGpibBadAnswer);

    b.bus.gpibTransmit("UNL UNT MLA TALK012");
    b.bus.gpibReadArray(words.data(), 4096, received, status);
    EXPECT_EQ(status, kGpibTimeout);
    EXPECT_EQ(received, 0);
    for (const char* bad : {"UNL UNT MLA TALK31", "UNL GO", "TALK", "LISTEN0x"}) {
        b.bus.gpibTransmit(bad);
        EXPECT_EQ(b.bus.gpibStatus(), kGpibBadArgument) << bad;
    }
}

TEST(SimulatedBoard, BlockWriteGoesToTheAddressedListener) {
    Board b;
    b.init();
    const std::uint32_t words[3] = {11, 22, 33};
    std::int32_t status = -1;
    b.bus.gpibSend(5, "W40,42");
    b.bus.gpibTransmit("UNL UNT MLA TALK05");
    b.bus.gpibWriteArray(words, 12, 1, status);
    EXPECT_EQ(status, kGpibBadArgument) << "the board is not the talker";
    b.bus.gpibTransmit("UNL UNT MTA LISTEN05");
    b.bus.gpibWriteArray(words, 12, 1, status);
    EXPECT_EQ(status, kGpibOk);
    const auto& counts = b.board->instrument(5)->counts();
    EXPECT_EQ(std::vector<std::uint32_t>(counts.begin() + 40, counts.begin() + 43),
              (std::vector<std::uint32_t>{11, 22, 33}));
}
