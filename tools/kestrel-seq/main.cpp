// kestrel-seq: runs a sequence without a window, through the script window's executor.
//
//   kestrel-seq [--experiment-dir DIR] [--log NAME] [--sequences DIR] [--gpib DRIVER]
//               [--pace MS] FILE.seq
//
// Exit status: 0 when the run went past its last line; 1 where the script window would
// suspend the run (the message goes to stderr); 2 for bad usage, a sequence or include
// file that cannot be read, includes that form a cycle, or a log that cannot be written.

#include "common/encoding.h"
#include "common/errors.h"
#include "common/notifier.h"
#include "common/numbers.h"
#include "common/settings.h"
#include "instrument/gpib.h"
#include "log/experimentlog.h"
#include "script/headlessrun.h"
#include "script/interpreteur.h"
#include "store/demo.h"

#include <QCoreApplication>
#include <QLocale>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

using namespace kestrel;

namespace {

constexpr const char* kUsage =
    "usage: kestrel-seq [--experiment-dir DIR] [--log NAME] [--sequences DIR] "
    "[--gpib sim[:OPTIONS]|prologix:HOST:PORT] [--pace MS] FILE.seq\n";

struct Options {
    std::optional<std::string> experimentDir;
    std::optional<std::string> logName;
    std::optional<std::string> sequences;
    std::string gpib = "sim";
    long pace = 0;
    std::string file;
};

// Log lines go to stdout as they are written to the log file.
class StdoutLog : public LogListener {
public:
    void logReloaded(const std::string&) override {}
    void lineLogged(const std::string& line) override { std::cout << line << '\n' << std::flush; }
    void logOpened(const std::string&, const std::string&, const std::string&) override {}
};

bool validGpib(const std::string& g) {
    try {
        makeGpibDriver(g);
        return true;
    } catch (const KestrelError&) {
        return false;
    }
}

std::optional<Options> parseArguments(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string(argv[++i]);
        };
        std::optional<std::string> v;
        if (a == "--experiment-dir") {
            if (!(o.experimentDir = value())) return std::nullopt;
        } else if (a == "--log") {
            if (!(o.logName = value())) return std::nullopt;
        } else if (a == "--sequences") {
            if (!(o.sequences = value())) return std::nullopt;
        } else if (a == "--gpib") {
            if (!(v = value()) || !validGpib(*v)) return std::nullopt;
            o.gpib = *v;
        } else if (a == "--pace") {
            if (!(v = value())) return std::nullopt;
            char* end = nullptr;
            errno = 0;
            o.pace = std::strtol(v->c_str(), &end, 10);
            if (errno || *end || end == v->c_str() || o.pace < 0) return std::nullopt;
        } else if (!a.empty() && a[0] == '-') {
            return std::nullopt;
        } else if (o.file.empty()) {
            o.file = a;
        } else {
            return std::nullopt;
        }
    }
    if (o.file.empty()) return std::nullopt;
    return o;
}

bool readFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream content;
    content << in.rdbuf();
    text = cp1252ToUtf8(content.str());
    return !in.bad();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    initSettingsIdentity();
    setDecimalSeparator(QLocale::system().decimalPoint().at(0).toLatin1());

    const std::optional<Options> options = parseArguments(argc, argv);
    if (!options) {
        std::cerr << kUsage;
        return 2;
    }

    std::string source;
    if (!readFile(options->file, source)) {
        std::cerr << options->file << ": " << std::strerror(errno) << '\n';
        return 2;
    }

    fillDemonstrationSpectra();
    gpib().setDriver(makeGpibDriver(options->gpib));

    StdoutLog stdoutLog;
    ExperimentLog& log = experimentLog();
    log.setListener(&stdoutLog);
    try {
        if (options->experimentDir || options->logName) {
            const std::string folder =
                options->experimentDir
                    ? *options->experimentDir
                    : settingString(QString::fromLatin1(ExperimentLog::kGroup),
                                    QString::fromLatin1(ExperimentLog::kFolderKey),
                                    defaultFolder(DefaultFolder::Boite));
            const std::string name =
                options->logName ? *options->logName
                                 : settingString(QString::fromLatin1(ExperimentLog::kGroup),
                                                 QString::fromLatin1(ExperimentLog::kFileKey),
                                                 ExperimentLog::kDefaultName);
            log.start(folder, name);
        } else {
            log.start();
        }
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 2;
    }

    HeadlessHost host;
    Interpreteur interpreteur(host);
    if (options->sequences) interpreteur.sequencesFolder = *options->sequences;
    interpreteur.setSource(source);
    try {
        interpreteur.prepareProgram();
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 2;
    }

    const RunOutcome outcome =
        runToEnd(interpreteur, host, std::chrono::milliseconds(options->pace));
    log.setListener(nullptr);
    if (outcome.ended) return 0;
    std::cerr << outcome.message << '\n';
    return 1;
}
