// Stopping a headless run from outside: between lines, and in the middle of a "delay".

#include "scripttestsupport.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace kestrel;
using namespace kestrel::test;

namespace {

// The time of day of a workspace, advanced only by delay's sleeps.
struct FakeDay {
    explicit FakeDay(Workspace& ws) {
        ws.delayClock = {[this] { return now.load(); },
                         [this](int ms) { now = now + ms / 1000.0; }};
    }
    std::atomic<double> now{1000};
};

} // namespace

TEST(HeadlessRun, AStopRequestEndsTheRunBetweenLines) {
    ScriptFixture f;
    f.host.stopRequest = [&]() -> std::string { return f.var("b") == 2 ? "enough" : ""; };
    const RunOutcome outcome = f.run({"a=1;", ";", "b=2;", "c=3;"});
    EXPECT_FALSE(outcome.ended);
    EXPECT_EQ(outcome.stopReason, "enough");
    EXPECT_EQ(f.var("c"), 0) << "no line runs after the stop";
    EXPECT_EQ(f.host.lineIndex, 2);
    EXPECT_EQ(f.host.line, "b=2;");
    EXPECT_EQ(f.it.enCours, 0);

    // Without a request the same host runs to the end, and the index starts afresh.
    f.host.stopRequest = nullptr;
    EXPECT_TRUE(f.run({"c=3;"}).ended);
    EXPECT_EQ(f.host.lineIndex, 0);
}

TEST(HeadlessRun, AStopRequestCutsALongDelayShort) {
    ScriptFixture f;
    FakeDay day(f.ws);
    int asked = 0;
    f.host.stopRequest = [&]() -> std::string { return ++asked > 20 ? "signal" : ""; };
    const RunOutcome outcome = f.run({"x=1;", "delay[3600];", "done=1;"});
    EXPECT_EQ(outcome.stopReason, "signal");
    EXPECT_LT(day.now, 1001.0) << "the delay went on after the stop";
    EXPECT_EQ(f.var("done"), 0);
    EXPECT_EQ(f.host.lineIndex, 1);
    EXPECT_EQ(f.host.line, "delay[3600];");
}
