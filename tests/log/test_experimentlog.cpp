#include "common/errors.h"
#include "common/settings.h"
#include "log/experimentlog.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

#include <fstream>
#include <sstream>

using namespace kestrel;

namespace {

struct RecordingListener : LogListener {
    std::string view;
    std::string caption;
    void logReloaded(const std::string& text) override { view = text; }
    void lineLogged(const std::string& line) override { view += (view.empty() ? "" : "\n") + line; }
    void logOpened(const std::string& path, const std::string&, const std::string&) override {
        caption = path;
    }
};

std::string readAll(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class ExperimentLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(config.isValid() && experiments.isValid());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config.path());
        folder = experiments.path().toStdString() + "/boite";
        setDefaultFolder(DefaultFolder::Boite, folder);
        log.setListener(&view);
    }
    QTemporaryDir config;
    QTemporaryDir experiments;
    std::string folder;
    ExperimentLog log;
    RecordingListener view;
};

} // namespace

TEST_F(ExperimentLogTest, FirstStartCreatesTotoWithDateAndOpeningLines) {
    log.start();
    const std::string path = folder + "/toto.txt";
    EXPECT_EQ(log.currentPath(), path);
    const std::string content = readAll(path);
    const std::string date = content.substr(0, content.find("\r\n"));
    EXPECT_FALSE(date.empty());
    EXPECT_NE(date.find("  "), std::string::npos); // date, two blanks, time
    EXPECT_EQ(content.substr(date.size()), "\r\nouverture de " + path + "\r\n");
    EXPECT_EQ(settingString("Traitement", "currentfile", ""), "toto");
    EXPECT_EQ(view.caption, path);
    EXPECT_EQ(view.view, date + "\nouverture de " + path);
}

TEST_F(ExperimentLogTest, ReopeningShowsThePreviousContentThenTheNewLines) {
    log.start();
    log.logLine("first comment é");
    log.openLog("run12");
    log.logLine("in run12");
    log.openLog("toto");
    EXPECT_EQ(view.view.find(log.dateTimeLine().substr(0, 2)), 0u);
    EXPECT_NE(view.view.find("first comment é\n"), std::string::npos);
    EXPECT_EQ(view.view.find("in run12"), std::string::npos);
    // Four opening lines and the comment, in Windows-1252 with CR LF.
    const std::string content = readAll(folder + "/toto.txt");
    EXPECT_NE(content.find("first comment \xE9\r\n"), std::string::npos);
    EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), 5);
    EXPECT_EQ(settingString("Traitement", "currentfile", ""), "toto");
}

TEST_F(ExperimentLogTest, PersistedFolderAndNameAreUsedAtTheNextStart) {
    const std::string other = experiments.path().toStdString() + "/exp";
    log.start(other, "march");
    ExperimentLog second;
    second.start();
    EXPECT_EQ(second.currentPath(), other + "/march.txt");
    EXPECT_EQ(settingString("Traitement", "RepertoireManip", ""), other);
}

TEST_F(ExperimentLogTest, AnUnwritableLogIsAnErrorAndTheLineIsNotShown) {
    log.start();
    // A folder that cannot be created: its parent is a plain file.
    const std::string blocked = experiments.path().toStdString() + "/plainfile";
    std::ofstream(blocked) << "x";
    log.saveFolder(blocked + "/sub");
    EXPECT_THROW(log.openLog("nowhere"), IoError);
    const std::string before = view.view;
    EXPECT_THROW(log.logLine("lost"), IoError);
    EXPECT_EQ(view.view, before);
}
