#include "store/spectre.h"
#include "workspace/undo.h"
#include "workspace/workspace.h"

#include "sessioncompare.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kestrel;
using namespace kestrel::test;

namespace {

class UndoTest : public ::testing::Test {
protected:
    void SetUp() override {
        spectre* s = ws.liste2D.at(ws.liste2D.create("sample", 64, 64, 1));
        for (std::size_t n = 0; n < s->size(); ++n) s->z[n] = std::sqrt(n);
        s->com = "original";
        s->setCondition("T", 2.0);
        ws.liste2D.create("other", 4, 4, 1);
        ws.liste1D.create("cut", 64, 1, 1);
        ws.publishChanges();
        history = std::make_unique<UndoHistory>(ws);
        copy = *ws.liste2D.find("sample");
    }
    // What the program does after every user action.
    void act(const std::function<void()>& f) {
        f();
        ws.publishChanges();
    }
    Workspace ws;
    std::unique_ptr<UndoHistory> history;
    spectre copy;
};

TEST_F(UndoTest, DeleteIsUndoneExactlyInItsSlotAndRedone) {
    act([&] { ws.liste2D.removeByName("sample"); });
    EXPECT_EQ(history->undoName(), "delete sample");
    EXPECT_EQ(history->heldBytes(), UndoHistory::bytesOf(copy));
    ASSERT_TRUE(history->undo());
    ws.publishChanges();
    ASSERT_EQ(ws.liste2D.indexOf("sample"), 1);
    expectSameSpectrum(copy, *ws.liste2D.find("sample"));
    EXPECT_EQ(history->undoName(), "");
    EXPECT_EQ(history->redoName(), "delete sample");
    ASSERT_TRUE(history->redo());
    EXPECT_FALSE(ws.liste2D.find("sample"));
    EXPECT_EQ(history->undoName(), "delete sample");
    // The undo and redo made no steps of their own.
    ws.publishChanges();
    EXPECT_EQ(history->steps(), 1u);
}

struct Action {
    const char* name;
    std::function<void(Workspace&)> change;
    const char* step;
};

class UndoActions : public UndoTest, public ::testing::WithParamInterface<Action> {};

TEST_P(UndoActions, AreNamedAndPutBack) {
    act([&] { GetParam().change(ws); });
    EXPECT_EQ(history->undoName(), GetParam().step);
    ASSERT_TRUE(history->undo());
    expectSameSpectrum(copy, *ws.liste2D.find("sample"));
    EXPECT_EQ(ws.liste2D.indexOf("sample"), 1);
    EXPECT_EQ(ws.liste2D.indexOf("other"), 2);
    EXPECT_FALSE(ws.liste2D.find("new"));
}

INSTANTIATE_TEST_SUITE_P(
    Changes, UndoActions,
    ::testing::Values(Action{"Points", [](Workspace& w) { w.liste2D.find("sample")->z[5] = NAN; },
                             "change sample"},
                      Action{"Text",
                             [](Workspace& w) {
                                 w.liste2D.find("sample")->com = "edited";
                                 w.liste2D.find("sample")->touch();
                             },
                             "change sample"},
                      Action{"ReplacedByARead",
                             [](Workspace& w) { w.liste2D.create("sample", 2, 2, 1); },
                             "change sample"},
                      Action{"Several",
                             [](Workspace& w) {
                                 w.liste2D.removeByName("sample");
                                 w.liste2D.create("new", 3, 3, 1);
                                 w.liste2D.removeByName("other");
                                 w.liste2D.create("other", 4, 4, 1);
                             },
                             "changes to 2 spectra"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UndoTest, NewSpectrumIsUndoneByRemovingIt) {
    act([&] { ws.liste2D.create("new", 3, 3, 1); });
    EXPECT_EQ(history->undoName(), "new new");
    history->undo();
    EXPECT_FALSE(ws.liste2D.find("new"));
}

TEST_F(UndoTest, ARunIsOneStepNamedAfterItsSequence) {
    history->beginRun();
    act([&] { ws.liste2D.find("sample")->z[0] = 1; });
    act([&] { ws.liste2D.removeByName("other"); });
    act([&] { ws.liste1D.find("cut")->z[0] = 2; });
    EXPECT_EQ(history->steps(), 0u);
    EXPECT_FALSE(history->undo()); // not while it runs
    history->endRun("reduction.seq");
    EXPECT_EQ(history->steps(), 1u);
    EXPECT_EQ(history->undoName(), "sequence reduction.seq");
    history->undo();
    expectSameSpectrum(copy, *ws.liste2D.find("sample"));
    EXPECT_TRUE(ws.liste2D.find("other"));
    EXPECT_EQ(ws.liste1D.find("cut")->z[0], 0.0);
}

TEST_F(UndoTest, ChangesOfTheSameSpectraInARowAreOneStep) {
    // As the map's cursors write their cuts at every click.
    for (int k = 1; k <= 5; ++k) act([&] { ws.liste1D.find("cut")->z[0] = k; });
    act([&] { ws.liste2D.removeByName("other"); });
    EXPECT_EQ(history->steps(), 2u);
    history->undo();
    EXPECT_EQ(history->undoName(), "change cut");
    history->undo();
    EXPECT_EQ(ws.liste1D.find("cut")->z[0], 0.0);
}

TEST_F(UndoTest, ANewChangeForgetsTheRedo) {
    act([&] { ws.liste2D.removeByName("other"); });
    history->undo();
    act([&] { ws.liste2D.find("sample")->z[0] = 9; });
    EXPECT_EQ(history->redoName(), "");
    EXPECT_FALSE(history->redo());
}

TEST_F(UndoTest, MemoryIsSpentOnlyOnWhatIsRewrittenAndBoundedOldestFirst) {
    const std::size_t map = copy.z.heldBytes();
    // A text change shares every array.
    act([&] {
        ws.liste2D.find("sample")->typZ = "counts";
        ws.liste2D.find("sample")->touch();
    });
    EXPECT_EQ(history->heldBytes(), 0u);
    // A change of points holds the old values once.
    act([&] { ws.liste2D.find("other")->z[0] = 1; });
    act([&] { ws.liste2D.find("sample")->z[0] = 1; });
    EXPECT_GE(history->heldBytes(), map);
    EXPECT_LT(history->heldBytes(), map + 4096);
    // A bound below what the steps hold forgets the oldest.
    history->setLimit(map + 64);
    EXPECT_LE(history->heldBytes(), map + 64);
    EXPECT_EQ(history->steps(), 1u);
    EXPECT_EQ(history->undoName(), "change sample");
}

} // namespace
