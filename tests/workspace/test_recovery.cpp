#include "files/session.h"
#include "store/spectre.h"
#include "workspace/recovery.h"
#include "workspace/session.h"
#include "workspace/workspace.h"

#include "sessioncompare.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

using namespace kestrel;
using namespace kestrel::test;

namespace {

// The spectra as "1D name" words, for comparing what a snapshot holds.
std::string names(const RecoverySnapshot& s) {
    std::string out;
    for (const SessionSpectrum& e : s.changed)
        out += std::to_string(e.dimension) + "D" + std::to_string(e.slot) + " " + e.s.nom + "; ";
    for (const auto& [d, slot] : s.removed)
        out += "-" + std::to_string(d) + "D" + std::to_string(slot) + "; ";
    return out;
}

class RecoveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ws.liste1D.create("a", 4, 1, 1);
        ws.liste1D.create("b", 4, 1, 1);
        ws.liste2D.create("m", 8, 8, 1);
    }
    std::string file() const { return dir.path().toStdString() + "/recovery.nxs"; }
    Workspace ws;
    QTemporaryDir dir;
};

TEST_F(RecoveryTest, SnapshotsHoldWhatChangedSinceTheLast) {
    RecoveryTracker tracker;
    EXPECT_EQ(names(tracker.take(ws)), "1D1 a; 1D2 b; 2D1 m; ");
    EXPECT_EQ(names(tracker.take(ws)), "");

    ws.liste1D.find("b")->z[2] = 5;    // points
    ws.liste2D.find("m")->com = "new"; // a text only
    ws.liste1D.removeByName("a");      // gone
    ws.liste1D.create("c", 2, 1, 1);   // takes a's slot
    EXPECT_EQ(names(tracker.take(ws)), "1D1 c; 1D2 b; 2D1 m; ");
    ws.liste1D.removeByName("c");
    EXPECT_EQ(names(tracker.take(ws)), "-1D1; ");

    tracker.forget();
    EXPECT_EQ(names(tracker.take(ws)), "1D2 b; 2D1 m; ");
}

TEST_F(RecoveryTest, SnapshotsShareTheSpectraMemory) {
    RecoveryTracker tracker;
    const RecoverySnapshot s = tracker.take(ws);
    EXPECT_TRUE(s.changed[2].s.z.sharesMemoryWith(ws.liste2D.find("m")->z));
    // A later write copies the array it writes, not the snapshot.
    ws.liste2D.find("m")->z[0] = 1;
    EXPECT_EQ(s.changed[2].s.z[0], 0.0);
}

TEST_F(RecoveryTest, WriterKeepsTheFileEqualToTheLists) {
    RecoveryTracker tracker;
    RecoveryWriter writer(file());
    writer.post(tracker.take(ws));
    ws.liste1D.find("a")->z[1] = std::numeric_limits<double>::quiet_NaN();
    ws.liste1D.find("a")->moniteur = -0.0;
    ws.liste1D.removeByName("b");
    ws.liste2D.find("m")->x.indexAxis();
    writer.post(tracker.take(ws));
    writer.flush();
    EXPECT_EQ(writer.lastError(), "");
    EXPECT_GE(writer.written(), 1u);

    Workspace back;
    applySession(back, readSession(file()), SessionMode::Replace);
    expectSameLists(ws, back);
}

TEST_F(RecoveryTest, WriteFailureIsKeptAndTheNextWriteSucceeds) {
    RecoveryTracker tracker;
    std::filesystem::create_directory(file()); // a folder where the file goes
    {
        RecoveryWriter writer(file());
        writer.post(tracker.take(ws));
        writer.flush();
        EXPECT_NE(writer.lastError().find(file()), std::string::npos) << writer.lastError();
    }
    std::filesystem::remove(file());
    RecoveryWriter writer(file());
    tracker.forget();
    writer.post(tracker.take(ws));
    writer.flush();
    EXPECT_EQ(writer.lastError(), "");
    EXPECT_TRUE(std::filesystem::is_regular_file(file()));
}

TEST_F(RecoveryTest, LeftFilesAreThoseOfProgramsThatAreGone) {
    const std::string folder = dir.path().toStdString() + "/state/kestrel";
    std::string path;
    {
        RecoveryClaim claim(folder);
        path = claim.path();
        RecoveryWriter writer(path);
        RecoveryTracker tracker;
        writer.post(tracker.take(ws));
        writer.flush();
        // Ours while we hold it.
        EXPECT_TRUE(leftRecoveries(folder).empty());
    } // an unclean end: the file stays, the lock goes
    const std::vector<LeftRecovery> left = leftRecoveries(folder);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].path, path);
    EXPECT_GT(left[0].ended, 0);
    EXPECT_EQ(readSession(path).spectra.size(), 3u);
    removeLeftRecovery(left[0]);
    EXPECT_TRUE(leftRecoveries(folder).empty());

    // A clean end leaves nothing.
    RecoveryClaim claim(folder);
    RecoveryWriter writer(claim.path());
    RecoveryTracker tracker;
    writer.post(tracker.take(ws));
    writer.flush();
    claim.remove();
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST(RecoveryFolder, FollowsTheStateHome) {
    const char* old = std::getenv("XDG_STATE_HOME");
    const std::string kept = old ? old : "";
    setenv("XDG_STATE_HOME", "/tmp/st", 1);
    EXPECT_EQ(recoveryFolder(), "/tmp/st/kestrel");
    unsetenv("XDG_STATE_HOME");
    setenv("HOME", std::getenv("HOME"), 1);
    EXPECT_EQ(recoveryFolder(), std::string(std::getenv("HOME")) + "/.local/state/kestrel");
    if (old) setenv("XDG_STATE_HOME", kept.c_str(), 1);
}

} // namespace
