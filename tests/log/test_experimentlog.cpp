#include "common/errors.h"
#include "common/settings.h"
#include "log/experimentlog.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

// A named pipe or a folder where the log file would be is refused at once: nothing waits
// for a reader, and nothing is written into it.
TEST_F(ExperimentLogTest, ALogThatIsNoRegularFileIsRefusedAtOnce) {
    std::filesystem::create_directories(folder + "/toto.txt");
    ASSERT_EQ(::mkfifo((folder + "/pipe.txt").c_str(), 0600), 0);
    for (const char* name : {"toto", "pipe"}) {
        SCOPED_TRACE(name);
        try {
            log.start(folder, name);
            ADD_FAILURE() << "opened";
        } catch (const IoError& e) {
            EXPECT_EQ(e.path(), folder + "/" + name + ".txt");
            EXPECT_NE(e.reason().find("not a regular file"), std::string::npos) << e.reason();
        }
        EXPECT_THROW(log.logLine("lost"), IoError);
    }
    EXPECT_TRUE(std::filesystem::is_fifo(folder + "/pipe.txt"));
}

TEST_F(ExperimentLogTest, AnOpeningEndsALineThatWasCutOff) {
    struct Case {
        std::string before; // the file as an earlier run left it
        std::string kept;   // what stands before the new date line afterwards
    };
    for (const Case& c : {Case{"a\r\nbroken", "a\r\nbroken\r\n"}, Case{"a\r\nb\r", "a\r\nb\r\n"},
                          Case{"a\r\n", "a\r\n"},
                          Case{"from another editor\n", "from another editor\n"}, Case{"", ""}}) {
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "/torn.txt", std::ios::binary) << c.before;
        log.start(folder, "torn");
        const std::string content = readAll(folder + "/torn.txt");
        const std::string date = ExperimentLog::dateTimeLine().substr(0, 4);
        EXPECT_EQ(content.substr(0, c.kept.size()), c.kept) << c.before;
        EXPECT_EQ(content.substr(c.kept.size(), 4), date) << c.before;
    }
    // The view shows the cut-off line as a line of its own.
    std::ofstream(folder + "/torn.txt", std::ios::binary) << "x\r\nhalf a li";
    log.start(folder, "torn");
    EXPECT_EQ(view.view.substr(0, 13),
              "x\nhalf a li\n" + ExperimentLog::dateTimeLine().substr(0, 1));
}

TEST_F(ExperimentLogTest, ALineThatDoesNotFitIsNotWrittenAtAll) {
    log.start();
    log.logLine("before");
    const std::string path = log.currentPath();
    const std::string before = readAll(path);
    // The disk fills up: the child process may grow the file by 8 bytes only, so a long
    // line stops short (the kernel writes what fits), and "short" CR LF still fits.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails instead of killing
        const rlim_t limit = rlim_t(before.size() + 8);
        const rlimit r{limit, limit};
        if (setrlimit(RLIMIT_FSIZE, &r) != 0) _exit(10);
        const std::string shownBefore = view.view;
        try {
            log.logLine("a line much longer than the room left on the disk");
            _exit(11);
        } catch (const IoError&) {
        }
        if (view.view != shownBefore) _exit(12);
        try {
            log.logLine("short");
        } catch (const IoError&) {
            _exit(13);
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readAll(path), before + "short\r\n");
}

TEST_F(ExperimentLogTest, ALogThatDoesNotPersistLeavesTheSettingsAlone) {
    const std::string persisted = experiments.path().toStdString() + "/persisted";
    log.start(persisted, "interactive");
    const std::string batch = experiments.path().toStdString() + "/batch";
    ExperimentLog run;
    run.setPersistent(false);
    run.start(batch, "night");
    EXPECT_EQ(run.currentPath(), batch + "/night.txt");
    run.openLog("second");
    EXPECT_EQ(run.currentPath(), batch + "/second.txt");
    EXPECT_NE(readAll(batch + "/second.txt").find("ouverture de " + batch), std::string::npos);
    EXPECT_EQ(settingString("Traitement", "RepertoireManip", ""), persisted);
    EXPECT_EQ(settingString("Traitement", "currentfile", ""), "interactive");
    // Without a folder given, the persisted one is read but not written.
    ExperimentLog reader;
    reader.setPersistent(false);
    reader.start();
    EXPECT_EQ(reader.currentPath(), persisted + "/interactive.txt");
}
