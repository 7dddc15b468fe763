#pragma once
// A recording host, a temporary sequences folder and a captured experiment log for the
// executor tests.

#include "common/settings.h"
#include "log/experimentlog.h"
#include "script/headlessrun.h"
#include "script/interpreteur.h"
#include "workspace/workspace.h"

#include <QSettings>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kestrel::test {

struct CapturedLog : LogListener {
    std::vector<std::string> lines;
    void logReloaded(const std::string&) override {}
    void lineLogged(const std::string& line) override { lines.push_back(line); }
    void logOpened(const std::string&, const std::string&, const std::string&) override {}
};

// Settings and folders in a temporary directory, a workspace whose experiment log is open and
// whose later lines are captured, and an interpreter on a headless host.
struct ScriptFixture {
    ScriptFixture() {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
        sequences = dir.path().toStdString() + "/sequences/";
        std::filesystem::create_directories(sequences);
        setDefaultFolder(DefaultFolder::Sequences, sequences);
        ws.log.start(dir.path().toStdString() + "/boite", "test");
        ws.log.setListener(&log);
    }

    void writeSequence(const std::string& name, const std::string& text) const {
        std::ofstream(sequences + name + ".seq", std::ios::binary) << text;
    }

    // Prepares lines and runs them to their end or their suspension.
    RunOutcome run(const std::vector<std::string>& lines) {
        it.lignes = lines;
        it.prepareProgram();
        return runToEnd(it, host);
    }

    long double var(const std::string& name) { return it.parser().variable(name); }

    QTemporaryDir dir;
    std::string sequences;
    CapturedLog log;
    Workspace ws;
    HeadlessHost host;
    Interpreteur it{ws, host};
};

} // namespace kestrel::test
