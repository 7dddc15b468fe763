#include "script/interpreteur.h"
#include "script/scripthost.h"
#include "store/arithmetic.h"
#include "store/demo.h"
#include "workspace/changes.h"
#include "workspace/workspace.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace kestrel;

namespace {

struct Recorder : WorkspaceObserver {
    std::vector<std::vector<SpectrumChangeEvent>> heard;
    std::function<void()> onChange;
    void spectraChanged(const std::vector<SpectrumChangeEvent>& changes) override {
        heard.push_back(changes);
        if (onChange) onChange();
    }
};

std::string text(const std::vector<SpectrumChangeEvent>& events) {
    std::string out;
    static const char* kinds[] = {"inserted", "replaced", "removed", "modified"};
    for (const SpectrumChangeEvent& e : events) {
        if (!out.empty()) out += ", ";
        out +=
            std::to_string(e.dimension) + "D " + e.name + " " + kinds[static_cast<int>(e.change)];
    }
    return out;
}

class ChangesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ws.liste1D.create("A", 4, 1, 1);
        ws.liste1D.create("B", 4, 1, 1);
        ws.liste2D.create("M", 3, 3, 1);
        ws.publishChanges();
    }
    Workspace ws;
};

struct Case {
    const char* name;
    std::function<void(Workspace&)> change;
    const char* expected;
};

class ChangeCases : public ChangesTest, public ::testing::WithParamInterface<Case> {};

TEST_P(ChangeCases, AreToldOnceAsTheyHappened) {
    Recorder r;
    ws.addObserver(r);
    GetParam().change(ws);
    EXPECT_EQ(text(ws.publishChanges()), GetParam().expected);
    ASSERT_EQ(r.heard.size(), std::string(GetParam().expected).empty() ? 0u : 1u);
    // Told once: the next publication has nothing new.
    EXPECT_EQ(text(ws.publishChanges()), "");
    ws.removeObserver(r);
}

INSTANTIATE_TEST_SUITE_P(
    Store, ChangeCases,
    ::testing::Values(
        Case{"Nothing", [](Workspace&) {}, ""},
        Case{"Insert", [](Workspace& w) { w.liste2D.create("N", 2, 2, 1); }, "2D N inserted"},
        Case{"ReplaceBySameName", [](Workspace& w) { w.liste1D.create("A", 8, 1, 1); },
             "1D A replaced"},
        Case{"Remove", [](Workspace& w) { w.liste1D.removeByName("B"); }, "1D B removed"},
        Case{"PointsThroughTheStore", [](Workspace& w) { w.liste1D.addPoint("A", 1, 0, 0, 2, 1); },
             "1D A modified"},
        Case{"ArithmeticInPlace", [](Workspace& w) { scalarMultiply(w.liste1D, "A", "A", 3); },
             "1D A modified"},
        Case{"ArithmeticIntoAnother", [](Workspace& w) { scalarMultiply(w.liste1D, "A", "B", 3); },
             "1D B modified"},
        Case{"Formula", [](Workspace& w) { evaluate(w.liste1D, w.evaluationParser, "B=A+1"); },
             "1D B modified"},
        Case{"Resize", [](Workspace& w) { w.liste2D.find("M")->resize(4, 4, 1); }, "2D M modified"},
        Case{"Text", [](Workspace& w) { w.liste2D.find("M")->com = "note"; }, "2D M modified"},
        Case{"Monitor", [](Workspace& w) { w.liste2D.find("M")->moniteur = 2; }, "2D M modified"},
        Case{"Condition", [](Workspace& w) { w.liste2D.find("M")->setCondition("T", 4.2); },
             "2D M modified"},
        Case{"TouchAfterADirectWrite",
             [](Workspace& w) {
                 w.liste1D.find("A")->z[0] = 9;
                 w.liste1D.find("A")->touch();
             },
             "1D A modified"},
        Case{"Rename", [](Workspace& w) { w.liste1D.find("A")->nom = "C"; },
             "1D C inserted, 1D A removed"},
        Case{"TwoLists",
             [](Workspace& w) {
                 w.liste2D.removeByName("M");
                 w.liste1D.create("N", 1, 1, 1);
                 w.liste3D.create("V", 2, 2, 2);
             },
             "1D N inserted, 2D M removed, 3D V inserted"}),
    [](const auto& info) { return std::string(info.param.name); });

// A name taken again after its spectrum was removed is a replacement, not a removal.
TEST_F(ChangesTest, RemovedThenCreatedAgainIsAReplacement) {
    ws.liste1D.removeByName("A");
    ws.liste1D.create("A", 4, 1, 1);
    EXPECT_EQ(text(ws.publishChanges()), "1D A replaced");
}

// Case does not make another spectrum: the lists find names without it.
TEST_F(ChangesTest, ANameTakenAgainInAnotherCaseIsAReplacement) {
    ws.liste2D.removeByName("M");
    ws.liste2D.create("m", 3, 3, 1);
    EXPECT_EQ(text(ws.publishChanges()), "2D m replaced");
}

TEST_F(ChangesTest, AnObserverThatPublishesOrLeavesWhileToldBreaksNothing) {
    Recorder first, second;
    first.onChange = [&] {
        ws.liste1D.create("X", 1, 1, 1); // a change made while told waits for the next round
        EXPECT_TRUE(ws.publishChanges().empty());
        ws.removeObserver(second);
    };
    ws.addObserver(first);
    ws.addObserver(second);
    ws.addObserver(first); // added once
    ws.liste1D.create("W", 1, 1, 1);
    EXPECT_EQ(text(ws.publishChanges()), "1D W inserted");
    EXPECT_EQ(first.heard.size(), 1u);
    EXPECT_TRUE(second.heard.empty());
    first.onChange = nullptr;
    EXPECT_EQ(text(ws.publishChanges()), "1D X inserted");
    EXPECT_EQ(first.heard.size(), 2u);
    ws.removeObserver(first);
}

TEST(SpectrumStamp, FollowsTheSlotsOccupantAndItsVersion) {
    spectlist list;
    const int slot = list.create("S", 2, 1, 1);
    const SpectrumStamp a = stampOf(list, slot);
    EXPECT_NE(a.serial, 0u);
    EXPECT_EQ(stampOf(list, "s"), a);
    EXPECT_EQ(stampOf(list, "missing"), SpectrumStamp{});
    list.at(slot)->setPoint(0, 0, 0, {1, 2, 3, 4, 5});
    const SpectrumStamp b = stampOf(list, slot);
    EXPECT_EQ(b.serial, a.serial);
    EXPECT_NE(b.version, a.version);
    EXPECT_EQ(list.create("S", 2, 1, 1), slot);
    EXPECT_NE(stampOf(list, slot).serial, a.serial);
}

// The executor publishes after every line.
struct QuietHost : ScriptHost {
    void startTimer() override {}
    void stopTimer() override {}
    bool timerActive() const override { return false; }
    void processEvents() override {}
    void parserError(const std::string&) override {}
    void setCaption(const std::string&) override {}
    void setStatus(const std::string&) override {}
    void refreshWatch() override {}
};

TEST_F(ChangesTest, EverySequenceLineIsPublishedAsItEnds) {
    QuietHost host;
    Interpreteur it(ws, host);
    Recorder r;
    ws.addObserver(r);
    it.setSource("scalMult1D[2,A,A];\naddSpectre1D[A,A,\"N\"];\nx=1;\ndelSpectre1D[B];\n");
    it.prepareProgram();
    it.startRun();
    std::vector<std::string> perLine;
    for (int n = 0; n < 4 && it.enCours > 0; ++n) {
        const std::size_t before = r.heard.size();
        try {
            it.step();
        } catch (...) {
        }
        perLine.push_back(r.heard.size() > before ? text(r.heard.back()) : "");
    }
    EXPECT_EQ(perLine,
              (std::vector<std::string>{"1D A modified", "1D N inserted", "", "1D B removed"}));
    ws.removeObserver(r);
}

} // namespace
