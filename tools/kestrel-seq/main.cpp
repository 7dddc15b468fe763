// kestrel-seq: runs a sequence without a window, through the script window's executor.
// Options and exit status: kUsage below and the README.

#include "common/encoding.h"
#include "common/errors.h"
#include "common/numbers.h"
#include "common/settings.h"
#include "common/version.h"
#include "expression/parser.h"
#include "log/experimentlog.h"
#include "script/headlessrun.h"
#include "script/interpreteur.h"
#include "store/demo.h"
#include "workspace/session.h"
#include "workspace/workspace.h"

#include <QCoreApplication>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <clocale>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace kestrel;

namespace {

constexpr const char* kShortUsage =
    "usage: kestrel-seq [--experiment-dir DIR] [--log NAME] [--no-persist] [--sequences DIR]\n"
    "                   [--gpib sim[:OPTIONS]|prologix:HOST[:PORT]] [--set NAME=VALUE]...\n"
    "                   [--strict] [--timeout SECONDS] [--pace MS] [--session FILE]\n"
    "                   FILE.seq|-\n"
    "       kestrel-seq --help | --version\n";

constexpr const char* kHelp =
    "Runs a sequence without a window, through the script window's executor and commands.\n"
    "Log lines go to the experiment log and to stdout; messages go to stderr.\n"
    "\n"
    "  FILE.seq               the sequence (Windows-1252 text); - reads it from stdin\n"
    "  --experiment-dir DIR   folder of the experiment log (default: the persisted\n"
    "                         folder, else ~/boite)\n"
    "  --log NAME             the experiment log NAME.txt (default: the persisted name,\n"
    "                         else toto)\n"
    "  --no-persist           leave the persisted experiment folder and log name as they\n"
    "                         are (given values are otherwise kept for the next session)\n"
    "  --sequences DIR        folder of the include files (default: the sequences folder)\n"
    "  --gpib DRIVER          sim, sim:OPTIONS (deterministic, seed=N, address=A) or\n"
    "                         prologix:HOST[:PORT] (default: the setting\n"
    "                         Instrument/gpibDriver, else sim)\n"
    "  --set NAME=VALUE       registers the variable NAME with the number VALUE before the\n"
    "                         first line (repeatable)\n"
    "  --strict               stop at the first command failure (a log line \"!! echec\")\n"
    "  --timeout SECONDS      stop a run that lasts longer than SECONDS\n"
    "  --pace MS              wait MS milliseconds between lines (default 0)\n"
    "  --session FILE         start from the session FILE (its spectra, and its experiment\n"
    "                         folder and log unless given) and save the session to FILE\n"
    "                         at the end, whatever the run's status; a FILE that does not\n"
    "                         exist yet is created\n"
    "  --help                 print this help\n"
    "  --version              print the version\n"
    "\n"
    "SIGINT and SIGTERM stop the run between lines (or during a delay), as STOP does.\n"
    "\n"
    "Exit status: 0 when the run went past its last line and no command logged a failure;\n"
    "1 when a line failed, a command logged a failure, or the run was stopped (--strict,\n"
    "--timeout, a signal); 2 for bad usage, a sequence or include file that cannot be read,\n"
    "includes that form a cycle, an experiment log that cannot be written, or a session FILE\n"
    "that cannot be read (damaged, or no session: it is left as it is) or written.\n";

struct Options {
    std::optional<std::string> experimentDir;
    std::optional<std::string> logName;
    std::optional<std::string> sequences;
    std::optional<std::string> gpib;
    std::vector<std::pair<std::string, double>> variables;
    bool strict = false;
    bool persist = true;
    std::optional<double> timeout;
    long pace = 0;
    std::optional<std::string> session;
    bool help = false;
    bool version = false;
    std::string file;
};

// Bad usage; the message says which argument is wrong and why.
struct UsageError {
    std::string message;
};

// Returns the error instead of throwing it, so the throw stays visible at the call. With --timeout
// 0 the message reads: bad value "0" for --timeout: expected a number of seconds above 0.
UsageError badValue(const std::string& option, const std::string& value, const std::string& why) {
    return {"bad value \"" + value + "\" for " + option + ": " + why};
}

// A number written the C way ("2.5", "-1e3"), finite.
std::optional<double> number(const std::string& text) {
    const char* first = text.data();
    const char* last = first + text.size();
    // from_chars takes no leading plus sign, so it is skipped here: "+2.5" gives 2.5.
    if (first != last && *first == '+') ++first;
    double v = 0;
    const auto [end, error] = std::from_chars(first, last, v);
    // The end check refuses trailing text such as "2.5s", and isfinite refuses "inf" and "nan",
    // which from_chars would accept. Empty text already fails as an invalid argument.
    if (error != std::errc() || end != last || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Splits at the first equals sign, so "gain=2.5" gives the name gain and 2.5, while "a=b=3" fails
// because "b=3" is not a number.
std::pair<std::string, double> variableSetting(const std::string& text) {
    const auto eq = text.find('=');
    if (eq == std::string::npos || eq == 0) throw badValue("--set", text, "expected NAME=VALUE");
    const std::string name = text.substr(0, eq);
    if (!isVariableName(name))
        throw badValue("--set", text,
                       "\"" + name +
                           "\" is not a variable name (a letter or _, then letters, digits "
                           "and _)");
    const std::optional<double> value = number(text.substr(eq + 1));
    if (!value) throw badValue("--set", text, "\"" + text.substr(eq + 1) + "\" is not a number");
    // A throwaway parser tries the name, so a reserved one is refused during argument parsing,
    // before any file or driver is touched.
    if (Parser probe; !probe.setVariable(name, 0))
        throw badValue("--set", text, "\"" + name + "\" is a reserved name");
    return {name, *value};
}

Options parseArguments(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw UsageError{a + " needs a value"};
            return argv[++i];
        };
        if (a == "--help") {
            o.help = true;
        } else if (a == "--version") {
            o.version = true;
        } else if (a == "--experiment-dir") {
            o.experimentDir = value();
        } else if (a == "--log") {
            o.logName = value();
        } else if (a == "--sequences") {
            o.sequences = value();
        } else if (a == "--no-persist") {
            o.persist = false;
        } else if (a == "--strict") {
            o.strict = true;
        } else if (a == "--gpib") {
            const std::string v = value();
            try {
                makeGpibDriver(v);
            } catch (const KestrelError& e) {
                throw badValue(a, v, e.what());
            }
            o.gpib = v;
        } else if (a == "--session") {
            o.session = value();
        } else if (a == "--set") {
            o.variables.push_back(variableSetting(value()));
        } else if (a == "--timeout") {
            const std::string v = value();
            const std::optional<double> seconds = number(v);
            if (!seconds || *seconds <= 0)
                throw badValue(a, v, "expected a number of seconds above 0");
            o.timeout = seconds;
        } else if (a == "--pace") {
            const std::string v = value();
            char* end = nullptr;
            errno = 0;
            o.pace = std::strtol(v.c_str(), &end, 10);
            if (errno || *end || end == v.c_str() || o.pace < 0)
                throw badValue(a, v, "expected a whole number of milliseconds, 0 or more");
        } else if (a.size() > 1 && a[0] == '-') {
            throw UsageError{"unknown option " + a};
        } else if (o.file.empty()) {
            o.file = a;
        } else {
            throw UsageError{"one sequence only: \"" + o.file + "\" and \"" + a + "\" given"};
        }
    }
    if (o.file.empty() && !o.help && !o.version) throw UsageError{"no sequence file given"};
    return o;
}

// The sequence text: the file, or standard input for "-".
std::string readSource(const std::string& file) {
    if (file != "-") return readSequenceText(file);
    std::string bytes(std::istreambuf_iterator<char>(std::cin), {});
    // Reaching the end of input is normal and does not set bad(); only a real read error does.
    if (std::cin.bad()) throw IoError("(standard input)", std::strerror(errno));
    return cp1252ToUtf8(bytes);
}

// The driver named by --gpib, else by the setting, else the simulated board; says which
// on stderr. A setting that names no driver is bad usage, not a silent simulator.
std::unique_ptr<GpibDriver> chooseDriver(const Options& o) {
    // Used in messages only, to show the setting as group/key.
    const std::string key = std::string(kGpibSettingsGroup) + "/" + kGpibDriverKey;
    std::string choice = "sim";
    std::string origin = "default";
    if (o.gpib) {
        choice = *o.gpib;
        // An empty setting counts as unset and leaves "sim" in place.
        origin = "--gpib";
    } else if (const std::string persisted = settingString(QString::fromLatin1(kGpibSettingsGroup),
                                                           QString::fromLatin1(kGpibDriverKey), "");
               !persisted.empty()) {
        choice = persisted;
        origin = "setting " + key;
    }
    std::unique_ptr<GpibDriver> driver;
    try {
        driver = makeGpibDriver(choice);
    } catch (const KestrelError& e) {
        // The message blames the setting because a --gpib value was already tried in
        // parseArguments.
        throw UsageError{"the setting " + key + " names no driver: " + e.what() +
                         "; give --gpib to choose one"};
    }
    std::cerr << "kestrel-seq: GPIB driver " << choice << " (" << origin << ")\n";
    return driver;
}

// Log lines go to stdout as they are written to the log file; failures are counted.
class StdoutLog : public LogListener {
public:
    void logReloaded(const std::string&) override {}
    void lineLogged(const std::string& line) override {
        // Flushed for each line, so a program reading through a pipe sees it while the run goes
        // on.
        std::cout << line << '\n' << std::flush;
        // rfind with position 0 is a prefix test: the mark counts only at the very start of a
        // line.
        if (line.rfind("!! echec", 0) == 0) {
            if (failures == 0) firstFailure = line;
            ++failures;
        }
    }
    void logOpened(const std::string&, const std::string&, const std::string&) override {}

    int failures = 0;
    std::string firstFailure;
};

// The type that a signal handler may write and ordinary code may read. Zero means no signal yet,
// since signal numbers are positive.
volatile std::sig_atomic_t stopSignal = 0;

// Only stores the number; the run notices it the next time stopRequest is called.
void onStopSignal(int signal) {
    stopSignal = signal;
}

// SIGINT and SIGTERM ask the run to stop; a second one acts as usual (SA_RESETHAND).
void catchStopSignals() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    // The reset applies to each signal separately: after one SIGINT, a first SIGTERM still lands
    // in the handler. Without SA_RESTART, a blocking system call may return early with EINTR.
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void openLog(ExperimentLog& log, Options o, const SessionContent* session) {
    log.setPersistent(o.persist);
    if (session) {
        const std::string folder = session->stateText(sessionstate::kExperimentFolder);
        const std::string name = session->stateText(sessionstate::kLogName);
        if (!o.experimentDir && !folder.empty()) o.experimentDir = folder;
        if (!o.logName && !name.empty()) o.logName = name;
    }
    if (!o.experimentDir && !o.logName) {
        log.start();
        return;
    }
    const QString group = QString::fromLatin1(ExperimentLog::kGroup);
    const std::string folder =
        o.experimentDir ? *o.experimentDir
                        : settingString(group, QString::fromLatin1(ExperimentLog::kFolderKey),
                                        defaultFolder(DefaultFolder::Boite));
    const std::string name =
        o.logName ? *o.logName
                  : settingString(group, QString::fromLatin1(ExperimentLog::kFileKey),
                                  ExperimentLog::kDefaultName);
    log.start(folder, name);
}

// Registers the variables of --set with their values.
void presetOptionVariables(Interpreteur& it, const Options& o) {
    try {
        presetVariables(it, o.variables);
    } catch (const EvarError& e) {
        throw UsageError{std::string("--set: ") + e.what()};
    }
}

int run(int argc, char** argv) {
    const Options options = parseArguments(argc, argv);
    if (options.help) {
        std::cout << kShortUsage << '\n' << kHelp;
        return 0;
    }
    if (options.version) {
        std::cout << versionLine("kestrel-seq") << '\n';
        return 0;
    }

    // The time limit and the signals count from here: reading and preparing the sequence
    // (its includes) are part of the run.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    catchStopSignals();

    std::string source;
    try {
        source = readSource(options.file);
    } catch (const IoError& e) {
        std::cerr << e.what() << '\n';
        return 2;
    }

    // A session that cannot be read stops here, before anything could overwrite it.
    std::optional<SessionContent> session;
    if (options.session && std::filesystem::exists(*options.session)) {
        try {
            session = readSession(*options.session);
        } catch (const std::exception& e) {
            std::cerr << e.what() << '\n';
            return 2;
        }
    }

    std::unique_ptr<GpibDriver> driver = chooseDriver(options);
    Workspace ws;
    ws.decimalSeparator = localeDecimalSeparator();
    fillDemonstrationSpectra(ws);
    ws.gpib.setDriver(std::move(driver));
    // The session's texts that belong to the windows are kept as they came.
    std::vector<std::pair<std::string, std::string>> windowState;
    if (session) {
        for (const auto& entry : session->state)
            if (!isWorkspaceState(entry.first)) windowState.push_back(entry);
        applySession(ws, *session, SessionMode::Replace);
    }
    const auto saveAtEnd = [&](int status) {
        if (!options.session) return status;
        try {
            saveSession(ws, *options.session, windowState);
        } catch (const std::exception& e) {
            std::cerr << e.what() << '\n';
            return 2;
        }
        return status;
    };

    StdoutLog stdoutLog;
    ExperimentLog& log = ws.log;
    log.setListener(&stdoutLog);
    try {
        openLog(log, options, session ? &*session : nullptr);
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return saveAtEnd(2);
    }

    HeadlessHost host;
    Interpreteur interpreteur(ws, host);
    if (options.sequences) interpreteur.sequencesFolder = *options.sequences;
    interpreteur.setSource(source);
    try {
        interpreteur.prepareProgram();
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return saveAtEnd(2);
    }
    presetOptionVariables(interpreteur, options);

    host.stopRequest = [&]() -> std::string {
        if (stopSignal)
            return std::string("signal ") + (stopSignal == SIGINT ? "SIGINT" : "SIGTERM") + " reçu";
        if (options.strict && stdoutLog.failures > 0) return "échec d'une commande (--strict)";
        if (options.timeout &&
            std::chrono::duration<double>(Clock::now() - start).count() > *options.timeout)
            return "durée limite de " + formatGeneral(*options.timeout, ws.decimalSeparator) +
                   " s dépassée (--timeout)";
        return {};
    };
    const RunOutcome outcome =
        runToEnd(interpreteur, host, std::chrono::milliseconds(options.pace));

    if (!outcome.stopReason.empty()) {
        std::string line = "séquence arrêtée : " + outcome.stopReason;
        if (host.lineIndex >= 0)
            line += ", à la ligne " + std::to_string(host.lineIndex) + ":" + host.line;
        if (options.strict && stdoutLog.failures > 0) std::cerr << stdoutLog.firstFailure << '\n';
        std::cerr << line << '\n';
        try {
            log.logLine(line);
        } catch (const IoError& e) {
            std::cerr << e.what() << '\n';
        }
        return saveAtEnd(1);
    }
    if (!outcome.ended) {
        std::cerr << outcome.message << '\n';
        return saveAtEnd(1);
    }
    if (stdoutLog.failures > 0) {
        std::cerr << "kestrel-seq: " << stdoutLog.failures
                  << (stdoutLog.failures == 1 ? " command failed: "
                                              : " commands failed, the first: ")
                  << stdoutLog.firstFailure << '\n';
        return saveAtEnd(1);
    }
    return saveAtEnd(0);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    initSettingsIdentity();
    try {
        return run(argc, argv);
    } catch (const UsageError& e) {
        std::cerr << "kestrel-seq: " << e.message << '\n' << kShortUsage;
        return 2;
    }
}
