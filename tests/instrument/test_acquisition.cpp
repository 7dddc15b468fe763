#include "common/numbers.h"
#include "instrument/gpib.h"
#include "instrument/prologix.h"
#include "instrument/simadapter.h"
#include "instrument/simboard.h"
#include "probedriver.h"
#include "script/commands_acquisition.h"

#include "../script/scripttestsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

using namespace kestrel;
using kestrel::test::ProbeDriver;
using kestrel::test::ScriptFixture;

namespace {

std::string wordsAsBytes(const std::vector<std::uint32_t>& words) {
    return std::string(reinterpret_cast<const char*>(words.data()), words.size() * 4);
}

// A script fixture whose bus is a recording driver.
struct AcquisitionTest : ::testing::Test {
    AcquisitionTest() {
        auto d = std::make_unique<ProbeDriver>();
        probe = d.get();
        f.ws.gpib.setDriver(std::move(d));
    }
    // Log lines written by the run, without the opening lines of the log.
    std::vector<std::string> runLines(const std::vector<std::string>& lines) {
        f.log.lines.clear();
        outcome = f.run(lines);
        return f.log.lines;
    }
    ScriptFixture f;
    ProbeDriver* probe;
    RunOutcome outcome;
};

} // namespace

TEST_F(AcquisitionTest, IEInitConfiguresTheBoardInOrder) {
    runLines({"IEInit;"});
    EXPECT_TRUE(outcome.ended);
    EXPECT_EQ(probe->calls,
              (std::vector<std::string>{"setPort 0 5120", "initialize 21 0", "setOutputEos 13 0",
                                        "setInputEos 13", "setTimeout 1000"}));
}

TEST_F(AcquisitionTest, IELaunchLogsTheAnswerAndStoresTheStatus) {
    probe->answer = "RUNNING";
    probe->nextReceived = 7;
    EXPECT_EQ(runLines({"IELaunch[5,\"START\"];"}),
              (std::vector<std::string>{"IEAnswer = RUNNING", "IEStatus = 0"}));
    EXPECT_EQ(probe->calls, (std::vector<std::string>{"send 5 START", "enter 5 255"}));
    EXPECT_EQ(probe->enterBlanks, 270u);

    probe->nextStatus = kGpibTimeout;
    probe->nextReceived = 0;
    EXPECT_EQ(runLines({"IELaunch[12,\"START\"];"}),
              (std::vector<std::string>{"IEAnswer = ", "IEStatus = 1"}));
    EXPECT_EQ(f.var("IEStatus"), 1);
}

// A message lost on its way (the connection dropped on it) is a failure even when an answer
// is read afterwards: the first failure of the send and the enter is reported.
TEST_F(AcquisitionTest, IELaunchReportsTheFirstFailureOfTheSendAndTheEnter) {
    struct Case {
        std::map<std::string, std::int32_t> statuses;
        std::int32_t reported;
    };
    probe->answer = "OK";
    probe->nextReceived = 2;
    for (const Case& c : {Case{{{"send", kGpibNoAdapter}}, kGpibNoAdapter},
                          Case{{{"send", kGpibTimeout}, {"enter", kGpibNoAdapter}}, kGpibTimeout},
                          Case{{{"enter", kGpibNoAdapter}}, kGpibNoAdapter}}) {
        probe->statusOf = c.statuses;
        EXPECT_EQ(runLines({"IELaunch[5,\"START\"];"}),
                  (std::vector<std::string>{"IEAnswer = OK",
                                            "IEStatus = " + std::to_string(c.reported)}));
        EXPECT_EQ(f.var("IEStatus"), c.reported);
    }
}

TEST_F(AcquisitionTest, IEGetArray1DReadsTheBlockInTheBusOrder) {
    std::vector<std::uint32_t> words(1024);
    for (std::uint32_t w = 0; w < 1024; ++w) words[w] = 3 * w + 0xFFFF0000u;
    probe->answer = wordsAsBytes(words);
    probe->nextReceived = 4096;
    f.it.parser().setVariable("IEStatus", 9);
    EXPECT_EQ(runLines({"IEGetArray1D[5,0,1023,\"C\"];"}),
              (std::vector<std::string>{"4096", "T0,1023", "IElength = 4096", "IEstatus = 0"}));
    EXPECT_EQ(probe->calls,
              (std::vector<std::string>{"send 5 T0,1023", "transmit UNL UNT MLA TALK05",
                                        "rarray 4096", "transmit UNL UNT"}));
    EXPECT_EQ(f.var("IEStatus"), 0);
    const spectre* c = f.ws.liste1D.find("C");
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->nx, 1024);
    ASSERT_TRUE(c->hasVariance());
    for (int i : {0, 1, 1023}) {
        EXPECT_EQ(c->x[i], i);
        EXPECT_EQ(c->z[i], double(words[i])) << "words are unsigned";
        EXPECT_EQ(c->variance[i], c->z[i]) << "the counts' Poisson variance";
    }
}

TEST_F(AcquisitionTest, IEGetLongArrayKeepsWholeWordsOfAShortBlock) {
    probe->answer = wordsAsBytes({10, 20, 30});
    probe->nextReceived = 10; // two words and half of a third
    probe->statusOf["rarray"] = kGpibTimeout;
    EXPECT_EQ(runLines({"IEGetLongArray[12,\"R\",4000,\"L\"];"}),
              (std::vector<std::string>{"IElength = 10", "IEstatus = 1"}));
    EXPECT_EQ(probe->calls, (std::vector<std::string>{"send 12 R", "transmit UNL UNT MLA TALK012",
                                                      "rarray 4000", "transmit UNL UNT"}));
    const spectre* l = f.ws.liste1D.find("L");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->nx, 2);
    EXPECT_EQ(l->z[1], 20);
    EXPECT_FALSE(l->hasVariance()) << "a block of words is not known to hold counts";
}

TEST_F(AcquisitionTest, ReportedStatusIsTheFirstFailureWhenTheFinalCommandSucceeds) {
    struct Case {
        std::map<std::string, std::int32_t> statuses;
        const char* logged;
    };
    for (const Case& c : {Case{{}, "IEstatus = 0"}, Case{{{"rarray", 2}}, "IEstatus = 2"},
                          Case{{{"send", 1}, {"rarray", 2}}, "IEstatus = 1"},
                          Case{{{"transmit", 4}}, "IEstatus = 4"}}) {
        probe->statusOf = c.statuses;
        probe->nextReceived = 0;
        const auto lines = runLines({"IEGetLongArray[5,\"R\",16,\"L\"];"});
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[1], c.logged);
        EXPECT_EQ(f.var("IEStatus"), std::stoi(std::string(c.logged).substr(11)));
    }
}

// An answer that went on past the block (bytes before it, a longer block) gives its status
// and a failure line: the block stored is not the one asked for.
TEST_F(AcquisitionTest, AnAnswerLongerThanTheBlockIsAFailure) {
    struct Case {
        const char* line;
        std::vector<std::string> log;
    };
    const std::string tail = " octets demandés, ou mal formée";
    probe->statusOf["rarray"] = kGpibBadAnswer;
    probe->nextReceived = 16;
    for (const Case& c :
         {Case{"IEGetLongArray[5,\"R\",16,\"L\"];",
               {"IElength = 16", "IEstatus = 5",
                "!! echec IEGetLongArray : réponse de l'instrument plus longue que les 16" + tail}},
          Case{"IEGetArray1D[5,0,3,\"L\"];",
               {"16", "T0,3", "IElength = 16", "IEstatus = 5",
                "!! echec IEGetArray1D : réponse de l'instrument plus longue que les 16" + tail}},
          Case{
              "IEGetArray2D[5,0,3,2,2,\"M\"];",
              {"16", "T0,3", "IElength = 16", "IEstatus = 5",
               "!! echec IEGetArray2D : réponse de l'instrument plus longue que les 16" + tail}}}) {
        EXPECT_EQ(runLines({c.line}), c.log) << c.line;
        EXPECT_EQ(f.var("IEStatus"), kGpibBadAnswer);
    }
}

TEST_F(AcquisitionTest, IEGetArray2DPlacesWordWAtWDivNyWModNy) {
    std::vector<std::uint32_t> words(12);
    for (std::uint32_t w = 0; w < 12; ++w) words[w] = 100 + w;
    probe->answer = wordsAsBytes(words);
    probe->nextReceived = 12 * 4 - 2; // the last word arrives incomplete
    EXPECT_EQ(runLines({"IEGetArray2D[5,0,11,3,5,\"M\"];"}),
              (std::vector<std::string>{"48", "T0,11", "IElength = 46", "IEstatus = 0"}));
    const spectre* m = f.ws.liste2D.find("M");
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->nx, 3);
    ASSERT_EQ(m->ny, 5);
    for (int w = 0; w < 15; ++w) {
        const std::size_t p = m->index(w / 5, w % 5);
        EXPECT_EQ(m->x[p], w / 5);
        EXPECT_EQ(m->y[p], w % 5);
        // Words not received completely give 0.
        EXPECT_EQ(m->z[p], w < 11 ? 100 + w : 0) << w;
        // The counts' Poisson variance, max(z, 1).
        ASSERT_TRUE(m->hasVariance());
        EXPECT_EQ(m->variance[p], w < 11 ? 100 + w : 1) << w;
    }
}

TEST_F(AcquisitionTest, RequestsBeyondTheBufferAreRefused) {
    struct Case {
        const char* line;
        std::vector<std::string> log;
    };
    const std::string beyond = "octets demandés, le tampon en contient 262144";
    for (const Case& c :
         {Case{"IEGetArray1D[5,0,65536,\"C\"];",
               {"262148", "!! echec IEGetArray1D : 262148 " + beyond}},
          Case{"IEGetArray1D[5,10,8,\"C\"];", {"-4", "!! echec IEGetArray1D : -4 " + beyond}},
          Case{"IEGetLongArray[5,\"R\",262145,\"C\"];",
               {"!! echec IEGetLongArray : 262145 " + beyond}},
          Case{"IEGetArray2D[5,0,65535,257,256,\"C\"];",
               {"262144",
                "!! echec IEGetArray2D : 257 x 256 points demandés, le tampon en contient 65536"}},
          Case{"IESendLongArray[5,\"W0,9\",65536,\"S\"];",
               {"!! echec IESendLongArray : 65536 octets demandés, 65535 au plus"}},
          Case{"IESendLongArray[5,\"W0,9\",40,\"absent\"];",
               {"!! echec IESendLongArray : absent non trouvé"}}}) {
        f.ws.liste1D.create("S", 4, 1, 1);
        probe->calls.clear();
        EXPECT_EQ(runLines({c.line}), c.log) << c.line;
        EXPECT_TRUE(outcome.ended);
        EXPECT_TRUE(probe->calls.empty()) << c.line;
        EXPECT_EQ(f.ws.liste1D.indexOf("C"), -1);
    }
    // Exactly the whole buffer is accepted.
    probe->nextReceived = 262144;
    runLines({"IEGetArray2D[5,0,65535,256,256,\"M\"];"});
    EXPECT_NE(f.ws.liste2D.find("M"), nullptr);
}

TEST_F(AcquisitionTest, IESendLongArrayConvertsNoMorePointsThanItHas) {
    f.ws.liste1D.create("S", 5, 1, 1);
    spectre* s = f.ws.liste1D.find("S");
    const double z[5] = {1.5, 2.5, -1, std::nan(""), 5e9};
    s->z.assign(z, 5);
    EXPECT_EQ(runLines({"IESendLongArray[5,\"W0,9\",40,\"S\"];"}),
              (std::vector<std::string>{"IElength = 5", "IEstatus = 0"}));
    EXPECT_EQ(probe->calls,
              (std::vector<std::string>{"send 5 W0,9", "transmit UNL UNT MTA LISTEN05",
                                        "tarray 20 1", "transmit UNL UNT"}));
    EXPECT_EQ(probe->written, (std::vector<std::uint32_t>{2, 2, 0xFFFFFFFF, 0, 0xFFFFFFFF}));
    // A count below the spectrum's size sends that many whole words.
    probe->calls.clear();
    runLines({"IESendLongArray[5,\"W0,9\",9,\"S\"];"});
    EXPECT_EQ(probe->calls[2], "tarray 8 1");
    EXPECT_EQ(f.log.lines[0], "IElength = 2");
}

TEST_F(AcquisitionTest, IntegerArgumentThatIsNotOneSuspendsTheRun) {
    for (const char* line : {"IELaunch[\"abc\",\"START\"];", "IEGetArray1D[5,\"0.5\",3,\"C\"];",
                             "IEGetArray2D[5,0,3,\"2x\",2,\"C\"];",
                             "IEGetLongArray[\"99999999999\",\"R\",4,\"C\"];"}) {
        runLines({line, "addcomment[\"after\"];"});
        EXPECT_FALSE(outcome.ended) << line;
        EXPECT_NE(outcome.message.find("n'est pas une valeur entière correcte"), std::string::npos)
            << outcome.message;
        EXPECT_TRUE(f.log.lines.empty() || f.log.lines.back() != "after");
    }
}

TEST_F(AcquisitionTest, SettabGrowsTheArrayAndHashReadsIt) {
    EXPECT_EQ(runLines({"Settab[@tb,2,10,20];", "addcomment[tb#3];"}),
              (std::vector<std::string>{"20"}));
    EXPECT_TRUE(outcome.ended) << outcome.message;
    EXPECT_EQ(f.it.findRegistered("tb")->tab, (std::vector<double>{0, 0, 10, 20}));
    // Left-out arguments leave their elements; an existing array is not shortened.
    runLines({"Settab[@tb,0.5,7];"});
    EXPECT_EQ(f.it.findRegistered("tb")->tab, (std::vector<double>{7, 0, 10, 20}));
    runLines({"Settab[@tb,-1,7];"});
    EXPECT_EQ(f.log.lines, (std::vector<std::string>{
                               "!! echec Settab : indice de départ -1 hors de 0..16777208"}));
    EXPECT_EQ(f.it.findRegistered("tb")->tab.size(), 4u);
    // A name that is not registered does nothing.
    runLines({"Settab[tb$,0,1];"});
    EXPECT_EQ(f.it.findRegistered("tb")->tab[0], 7);
}

TEST_F(AcquisitionTest, PointCommandsStoreAtTheNextCursorPosition) {
    f.ws.liste1D.create("P", 4, 1, 1);
    runLines({"addpt[1,P,5,6,7,100,1];", "addpoint1D[P,8,200];", "addpt[4,P,1,1,1,1,1];"});
    EXPECT_TRUE(outcome.ended) << outcome.message;
    const spectre* p = f.ws.liste1D.find("P");
    const pointspectre first = p->point(1, 0);
    EXPECT_EQ(first.x, 5);
    EXPECT_EQ(first.y, 6);
    EXPECT_EQ(first.lt, 7);
    EXPECT_EQ(first.z, 100);
    EXPECT_EQ(first.mon, 1);
    const pointspectre second = p->point(2, 0);
    EXPECT_EQ(second.x, 8);
    EXPECT_EQ(second.y, 0);
    EXPECT_EQ(second.z, 200);
    EXPECT_EQ(second.mon, 0);
    EXPECT_EQ(p->point(3, 0).z, 0) << "dim 4 selects no list";
}

TEST_F(AcquisitionTest, AddcommentUsesTheDecimalSeparator) {
    f.ws.decimalSeparator = ',';
    const auto lines = runLines({"t=4.2;", "addcomment[\"T = \",t,\" K\"];"});
    f.ws.decimalSeparator = '.';
    EXPECT_EQ(lines, (std::vector<std::string>{"T = 4,2 K"}));
}

namespace {

// A host that counts event processing and can press "STOP" after some of them.
struct CountingHost : HeadlessHost {
    int events = 0;
    int stopAfter = -1;
    Interpreteur* it = nullptr;
    void processEvents() override {
        if (++events == stopAfter) it->stopRun();
    }
};

// The time of day advanced only by delay's sleeps.
struct FakeDay {
    FakeDay(Workspace& ws, double start) : now(start) {
        ws.delayClock = {[this] { return now.load(); },
                         [this](int ms) {
                             longestSleep = std::max(longestSleep, ms);
                             double t = now + ms / 1000.0;
                             now = t >= 86400 ? t - 86400 : t;
                         }};
    }
    std::atomic<double> now;
    int longestSleep = 0;
};

} // namespace

TEST(Delay, SpansMidnightInShortSlicesWhileHandlingEvents) {
    Workspace ws;
    FakeDay day(ws, 86399.0); // 23:59:59
    CountingHost host;
    Interpreteur it(ws, host);
    host.it = &it;
    it.lignes = {"delay[2];", "done=1;"};
    it.prepareProgram();
    const RunOutcome outcome = runToEnd(it, host);
    EXPECT_TRUE(outcome.ended);
    EXPECT_GT(day.now, 1.0); // 00:00:01
    EXPECT_LT(day.now, 1.05);
    EXPECT_LE(day.longestSleep, 10);
    EXPECT_GE(host.events, 100);
    EXPECT_EQ(it.parser().variable("done"), 1);
}

TEST(Delay, StopDuringTheWaitEndsTheRun) {
    Workspace ws;
    FakeDay day(ws, 1000);
    CountingHost host;
    Interpreteur it(ws, host);
    host.it = &it;
    host.stopAfter = 5;
    it.lignes = {"delay[100];", "done=1;"};
    it.prepareProgram();
    const RunOutcome outcome = runToEnd(it, host);
    EXPECT_TRUE(outcome.ended);
    EXPECT_LT(day.now, 1001);
    EXPECT_EQ(it.parser().variable("done"), 0) << "no line runs after STOP";
}

namespace {

const std::vector<std::string> kAcquisition = {
    "IEInit;",   "IELaunch[5,\"CLEAR\"];",         "IELaunch[5,\"START\"];",
    "delay[2];", "IELaunch[5,\"STOP\"];",          "IEGetArray2D[5,0,65535,256,256,\"map\"];",
    "t=4.2;",    "addcomment[\"T = \",t,\" K\"];",
};

// The map shows the beam spot at pixel (96, 160) over a flat background.
void expectBeamSpot(const spectre& map) {
    ASSERT_EQ(map.nx, 256);
    ASSERT_EQ(map.ny, 256);
    const auto peak = std::max_element(map.z.begin(), map.z.end()) - map.z.begin();
    EXPECT_NEAR(map.x[peak], 96, 2);
    EXPECT_NEAR(map.y[peak], 160, 2);
    EXPECT_GT(map.z[peak], 800);
    double corner = 0;
    for (int i = 0; i < 32; ++i)
        for (int j = 0; j < 32; ++j) corner += map.z[map.index(i, j)];
    EXPECT_NEAR(corner / 1024, 1.0, 0.3);
}

} // namespace

TEST_F(AcquisitionTest, AcquisitionOnTheBuiltInSimulator) {
    FakeDay day(f.ws, 1000);
    SimulatedBoard::Options o;
    o.detector = {1, true, [&day] { return day.now.load(); }};
    auto board = std::make_unique<SimulatedBoard>(o);
    SimulatedBoard* b = board.get();
    f.ws.gpib.setDriver(std::move(board));
    const auto lines = runLines(kAcquisition);
    EXPECT_TRUE(outcome.ended) << outcome.message;
    EXPECT_EQ(lines, (std::vector<std::string>{"IEAnswer = OK", "IEStatus = 0", "IEAnswer = OK",
                                               "IEStatus = 0", "IEAnswer = OK", "IEStatus = 0",
                                               "262144", "T0,65535", "IElength = 262144",
                                               "IEstatus = 0", "T = 4.2 K"}));
    const spectre* map = f.ws.liste2D.find("map");
    ASSERT_NE(map, nullptr);
    expectBeamSpot(*map);
    const double t = b->instrument(5)->countingTime();
    EXPECT_GT(t, 2.0);
    for (int c : {0, 24736, 30000})
        EXPECT_EQ(map->z[c], std::floor(SimulatedDetector::rate(c) * t + 1e-9)) << c;
}

TEST_F(AcquisitionTest, AcquisitionThroughTheAdapterWithPoissonNoise) {
    FakeDay day(f.ws, 1000);
    SimulatedAdapter adapter(5, {7, false, [&day] { return day.now.load(); }});
    adapter.listen(0);
    std::thread server([&] { adapter.serve(); });
    f.ws.gpib.setDriver(std::make_unique<PrologixDriver>("127.0.0.1", adapter.port()));
    const auto lines = runLines(kAcquisition);
    adapter.stop();
    server.join();
    EXPECT_TRUE(outcome.ended) << outcome.message;
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[8], "IElength = 262144");
    EXPECT_EQ(lines[9], "IEstatus = 0");
    const spectre* map = f.ws.liste2D.find("map");
    ASSERT_NE(map, nullptr);
    expectBeamSpot(*map);
}
