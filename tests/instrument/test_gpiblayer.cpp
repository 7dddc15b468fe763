#include "common/errors.h"
#include "common/notifier.h"
#include "common/settings.h"
#include "instrument/gpib.h"
#include "instrument/prologix.h"
#include "instrument/simboard.h"
#include "probedriver.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

#include <vector>

using namespace kestrel;
using kestrel::test::ProbeDriver;

namespace {

struct Layer {
    Layer() {
        auto d = std::make_unique<ProbeDriver>();
        probe = d.get();
        bus.setDriver(std::move(d));
    }
    StderrNotifier messages;
    GpibCec bus{messages};
    ProbeDriver* probe;
};

} // namespace

TEST(GpibLayer, StartsEmpty) {
    StderrNotifier messages;
    GpibCec bus{messages};
    EXPECT_EQ(bus.gpibStatus(), 0);
    EXPECT_EQ(bus.gpibLength(), 0);
    EXPECT_EQ(bus.gpibCommande(), "");
}

TEST(GpibLayer, EnterHandsLongerBlankBufferAndKeepsReceivedLength) {
    struct Case {
        std::uint16_t maximum;
        std::size_t blanks;
    };
    for (const Case c :
         {Case{255, 270}, Case{0, 20}, Case{9, 20}, Case{10, 30}, Case{65535, 65550}}) {
        Layer l;
        l.probe->nextReceived = 0;
        std::string text = "old";
        l.bus.gpibEnter(5, text, c.maximum);
        EXPECT_EQ(l.probe->enterBlanks, c.blanks) << c.maximum;
        EXPECT_EQ(l.probe->enterMaximum, c.maximum);
        EXPECT_EQ(GpibCec::enterBufferSize(c.maximum), c.blanks);
        EXPECT_EQ(text, "");
    }
    Layer l;
    l.probe->answer = "STOPPED";
    l.probe->nextReceived = 7;
    l.probe->nextStatus = 0;
    std::string text;
    l.bus.gpibEnter(5, text, 255);
    EXPECT_EQ(text, "STOPPED");
    EXPECT_EQ(l.bus.gpibLength(), 7);
    // The received length is taken as an unsigned 16-bit number.
    l.probe->nextReceived = 65536 + 3;
    l.bus.gpibEnter(5, text, 255);
    EXPECT_EQ(l.bus.gpibLength(), 3);
    EXPECT_EQ(text, "STO");
}

TEST(GpibLayer, StatusFollowsTextTransfersOnlyAndCommandIsReplaced) {
    Layer l;
    l.probe->nextStatus = 1;
    l.bus.gpibTransmit("UNL UNT MLA TALK05");
    EXPECT_EQ(l.bus.gpibStatus(), 1);
    EXPECT_EQ(l.bus.gpibCommande(), "UNL UNT MLA TALK05");

    std::int32_t received = -1, status = -1;
    char buffer[16];
    l.probe->nextStatus = 2;
    l.probe->nextReceived = 12;
    l.bus.gpibReadArray(buffer, 16, received, status);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(received, 12);
    std::uint32_t words[2] = {1, 2};
    l.probe->nextStatus = 4;
    l.bus.gpibWriteArray(words, 8, 1, status);
    EXPECT_EQ(status, 4);
    EXPECT_EQ(l.bus.gpibStatus(), 1) << "array transfers never set gpibStatus";

    l.probe->nextStatus = 0;
    l.bus.gpibTransmit("UNL UNT");
    EXPECT_EQ(l.bus.gpibCommande(), "UNL UNT");
    EXPECT_EQ(l.bus.gpibStatus(), 0);
    l.probe->nextStatus = 3;
    l.bus.gpibSend(5, "START");
    EXPECT_EQ(l.bus.gpibStatus(), 3);
    EXPECT_EQ(l.bus.gpibCommande(), "UNL UNT");
}

TEST(GpibLayer, ConfigurationWidensItsArguments) {
    Layer l;
    l.bus.gpibSetPort(0, 5120);
    l.bus.gpibInitialize(21, 0);
    l.bus.gpibSetOutputEOS(13, 0);
    l.bus.gpibSetInputEOS(255);
    l.bus.gpibSetTimeout(65535);
    EXPECT_EQ(l.probe->calls,
              (std::vector<std::string>{"setPort 0 5120", "initialize 21 0", "setOutputEos 13 0",
                                        "setInputEos 255", "setTimeout 65535"}));
}

TEST(GpibDriverChoice, NamesDrivers) {
    EXPECT_NE(dynamic_cast<SimulatedBoard*>(makeGpibDriver("sim").get()), nullptr);
    EXPECT_NE(
        dynamic_cast<SimulatedBoard*>(makeGpibDriver("sim:deterministic,seed=7,address=9").get()),
        nullptr);
    EXPECT_NE(dynamic_cast<PrologixDriver*>(makeGpibDriver("prologix:10.0.0.7:1234").get()),
              nullptr);
    EXPECT_NE(dynamic_cast<PrologixDriver*>(makeGpibDriver("prologix:adapter.lab").get()), nullptr);
    for (const char* bad :
         {"", "gpib", "prologix:", "prologix:host:", "prologix:host:0", "prologix:host:65536",
          "prologix:host:12a", "sim:seed=x", "sim:address=31", "sim:fast"}) {
        EXPECT_THROW(makeGpibDriver(bad), KestrelError) << bad;
    }
}

TEST(GpibDriverChoice, SimOptionsReachTheBoard) {
    const auto o = SimulatedBoard::parseOptions("deterministic,seed=7,address=9");
    EXPECT_TRUE(o.detector.deterministic);
    EXPECT_EQ(o.detector.seed, 7u);
    EXPECT_EQ(o.address, 9);
}

TEST(GpibDriverChoice, PersistedSettingIsUsedAndABadOneFallsBackToTheSimulator) {
    QTemporaryDir config;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config.path());
    EXPECT_EQ(persistedGpibDriver(), "sim");
    persistGpibDriver("prologix:127.0.0.1:1");
    EXPECT_EQ(openSettings()->value("Instrument/gpibDriver").toString(), "prologix:127.0.0.1:1");
    RecordingNotifier messages;
    {
        GpibCec bus{messages};
        EXPECT_NE(dynamic_cast<PrologixDriver*>(&bus.driver()), nullptr);
    }
    persistGpibDriver("serial:COM1");
    GpibCec bus{messages};
    EXPECT_NE(dynamic_cast<SimulatedBoard*>(&bus.driver()), nullptr);
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_NE(messages.messages[0].text.find("serial:COM1"), std::string::npos);
}
