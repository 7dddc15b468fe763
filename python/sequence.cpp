// kestrel.run_sequence: a sequence run through the executor and commands of kestrel-seq, on a
// kestrel.Workspace.

#include "binding.h"
#include "workspace.h"

#include "common/encoding.h"
#include "common/errors.h"
#include "common/numbers.h"
#include "common/settings.h"
#include "common/text.h"
#include "files/binaryio.h"
#include "instrument/gpibdriver.h"
#include "log/experimentlog.h"
#include "script/headlessrun.h"
#include "script/interpreteur.h"
#include "workspace/workspace.h"

#include <pybind11/stl.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>

namespace kestrel::python {

namespace {

using Clock = std::chrono::steady_clock;

// A line of the program: its index (0 for the first line) and its text.
using Line = std::pair<int, std::string>;

struct Run {
    py::object workspace;
    py::list log;
    py::dict variables;
    py::list messages;
    py::list failures;
};

py::tuple stateOf(const Run& r) {
    return py::make_tuple(r.workspace, r.log, r.variables, r.messages, r.failures);
}

Run runFromState(const py::tuple& t) {
    if (t.size() != 5 || !py::isinstance<PythonWorkspace>(t[0])) throw py::cast_error();
    return Run{t[0], t[1].cast<py::list>(), t[2].cast<py::dict>(), t[3].cast<py::list>(),
               t[4].cast<py::list>()};
}

// The log lines of the run, as kestrel-seq prints them, and the lines whose command failed
// (they logged "!! echec ...").
class CollectingLog : public LogListener {
public:
    explicit CollectingLog(const HeadlessHost& host) : host_(host) {}
    void logReloaded(const std::string&) override {}
    void lineLogged(const std::string& line) override {
        lines.push_back(line);
        if (line.rfind("!! echec", 0) == 0) {
            if (failures.empty()) firstFailure = line;
            failures.emplace_back(host_.lineIndex, host_.line);
        }
    }
    void logOpened(const std::string&, const std::string&, const std::string&) override {}
    std::vector<std::string> lines;
    std::vector<Line> failures;
    std::string firstFailure;

private:
    const HeadlessHost& host_;
};

struct Options {
    std::map<std::string, double> variables;
    std::optional<std::string> folder;
    bool strict = false;
    std::optional<double> timeout; // seconds
};

// Ctrl+C: the interpreter's signal handlers run on the main thread with the GIL held, so a
// run of the main thread takes the GIL a moment every kSignalLook to let them run. What a
// handler raises (KeyboardInterrupt) stops the run and is raised once it has stopped.
class SignalLook {
public:
    static constexpr auto kSignalLook = std::chrono::milliseconds(50);
    explicit SignalLook(bool mainThread) : mainThread_(mainThread) {}
    // Without the GIL. True once a handler raised.
    bool raised() {
        if (raised_) return true;
        if (!mainThread_ || Clock::now() < next_) return false;
        py::gil_scoped_acquire gil;
        if (PyErr_CheckSignals() != 0) {
            raised_.emplace();
            what_ = py::str(raised_->type().attr("__name__")).cast<std::string>();
        }
        next_ = Clock::now() + kSignalLook;
        return raised_.has_value();
    }
    std::optional<py::error_already_set>& raisedError() { return raised_; }
    // The name of the exception raised ("KeyboardInterrupt").
    const std::string& what() const { return what_; }

private:
    bool mainThread_;
    std::string what_;
    Clock::time_point next_ = Clock::now();
    std::optional<py::error_already_set> raised_;
};

enum class Stop { None, Strict, Timeout, Signal };

struct Outcome {
    RunOutcome run;
    Stop stop = Stop::None;
    Line line{-1, {}}; // the line the run was at when it stopped or was suspended
    std::vector<std::string> log;
    std::vector<std::string> messages;
    std::vector<std::pair<std::string, double>> variables;
    std::vector<Line> failures;
    std::string firstFailure;
};

void startLog(ExperimentLog& log, const std::optional<std::string>& folder) {
    // The persisted experiment folder and log name are read, never written: a call from
    // Python does not move the program's experiment log.
    log.setPersistent(false);
    if (!folder) {
        log.start();
        return;
    }
    // As kestrel-seq --experiment-dir: the persisted log name, else the default one.
    log.start(*folder, settingString(QString::fromLatin1(ExperimentLog::kGroup),
                                     QString::fromLatin1(ExperimentLog::kFileKey),
                                     ExperimentLog::kDefaultName));
}

std::string secondsText(double seconds) {
    return formatGeneral(seconds, '.');
}

// Runs without the GIL, with the lock of the Python workspace held: its spectra are copied
// into a workspace of the core first (the program is prepared against its lists) and the
// run's changes put back at its end (each with the GIL taken). Failures before the first line (an
// include that cannot be read, an include cycle, a log that cannot be written) throw, and the
// Python workspace is left as it was.
Outcome runOn(PythonWorkspace& target, const std::string& source, const Options& options,
              SignalLook& signals) {
    Outcome out;
    MessageRecorder recorder; // outlives the workspace that tells it
    Workspace ws;
    ws.notifier.install(&recorder);
    ws.decimalSeparator = decimalSeparator();
    ws.gpib.setDriver(makeGpibDriver("sim"));
    CopiedIn given;
    {
        py::gil_scoped_acquire gil;
        given = copyInto(target, ws);
    }

    HeadlessHost host;
    CollectingLog collected(host);
    ExperimentLog& log = ws.log;
    log.setListener(&collected);

    Interpreteur interpreteur(ws, host);
    interpreteur.setSource(source);
    interpreteur.prepareProgram();
    try {
        presetVariables(interpreteur, {options.variables.begin(), options.variables.end()});
    } catch (const EvarError& e) {
        throw KestrelError(std::string("run_sequence: ") + e.what());
    }
    startLog(log, options.folder);
    const Clock::time_point start = Clock::now();
    host.stopRequest = [&]() -> std::string {
        if (signals.raised()) {
            out.stop = Stop::Signal;
            return signals.what() + " (Python)";
        }
        if (options.strict && !collected.failures.empty()) {
            out.stop = Stop::Strict;
            return "échec d'une commande (strict)";
        }
        if (options.timeout &&
            std::chrono::duration<double>(Clock::now() - start).count() > *options.timeout) {
            out.stop = Stop::Timeout;
            return "durée limite de " + secondsText(*options.timeout) + " s dépassée (timeout)";
        }
        return {};
    };
    out.run = runToEnd(interpreteur, host);
    out.line = {host.lineIndex, host.line};
    if (!out.run.stopReason.empty()) {
        // As kestrel-seq says it, in the log too.
        std::string said = "séquence arrêtée : " + out.run.stopReason;
        if (host.lineIndex >= 0)
            said += ", à la ligne " + std::to_string(host.lineIndex) + ":" + host.line;
        try {
            log.logLine(said);
        } catch (const IoError& e) {
            recorder.show(MessageKind::Warning, {}, e.what());
        }
    }

    out.log = std::move(collected.lines);
    out.failures = std::move(collected.failures);
    out.firstFailure = std::move(collected.firstFailure);
    out.messages = recorder.take();
    out.variables = interpreteur.parser().variables();
    {
        py::gil_scoped_acquire gil;
        takeBack(target, ws, given);
    }
    return out;
}

// Decides between text and file. A str needs more than four characters, no line break and the
// ending ".seq" in any case: "a.SEQ" is a path, while ".seq" alone is sequence text.
bool looksLikePath(const py::handle& arg) {
    if (!py::isinstance<py::str>(arg)) return true; // os.PathLike
    const std::string text = arg.cast<std::string>();
    if (text.find('\n') != std::string::npos || text.size() <= 4) return false;
    return equalsNoCase(std::string_view(text).substr(text.size() - 4), ".seq");
}

// The Python class of the failures of a run (never thrown as a C++ exception).
struct SequenceFailure {};

// Borrowed: the module holds the class.
py::handle& sequenceErrorType() {
    // A plain handle does no reference counting, so nothing is released when statics are
    // destroyed, which can be after the Python interpreter has ended.
    static py::handle type;
    return type;
}

// An experiment folder the caller names must exist: a mistyped name would otherwise make a
// folder tree of its own and hide the log there.
void requireFolder(const std::string& folder) {
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::status(folder, ec);
    if (std::filesystem::is_directory(st)) return;
    const bool missing = !std::filesystem::exists(st);
    throwOsError(missing ? ENOENT : ENOTDIR, missing ? "no such experiment folder" : "not a folder",
                 folder);
}

py::tuple lineTuple(const Line& line) {
    return py::make_tuple(line.first, toPython(line.second));
}

// Raises type(message) with the run (and the line when given) as attributes.
[[noreturn]] void raiseWithRun(const py::handle& type, const std::string& message,
                               const py::object& run, const std::optional<Line>& line) {
    py::object error = type(toPython(message));
    error.attr("run") = run;
    if (line) error.attr("line") = lineTuple(*line);
    PyErr_SetObject(type.ptr(), error.ptr());
    throw py::error_already_set();
}

bool onMainThread() {
    const py::module_ threading = py::module_::import("threading");
    return threading.attr("current_thread")().is(threading.attr("main_thread")());
}

py::object runSequence(const py::object& textOrPath, const std::optional<py::dict>& vars,
                       const std::optional<py::object>& experimentDir,
                       const std::optional<py::object>& workspace, bool strict,
                       const std::optional<py::object>& timeout) {
    // Only a regular file is read: a named pipe is refused rather than waited on.
    const std::string source = looksLikePath(textOrPath)
                                   ? readSequenceText(pathArgument(textOrPath))
                                   : textOrPath.cast<std::string>();
    Options options;
    options.strict = strict;
    if (vars)
        for (const auto& [key, value] : *vars) {
            const std::string name = py::str(key).cast<std::string>();
            options.variables[name] = numberArgument(value, "the variable " + name);
        }
    if (experimentDir && !experimentDir->is_none()) {
        options.folder = pathArgument(*experimentDir);
        requireFolder(*options.folder);
    }
    if (timeout && !timeout->is_none()) {
        const double seconds = numberArgument(*timeout, "timeout");
        if (!(seconds > 0))
            throwValueError("timeout: " + secondsText(seconds) +
                            " is not a number of seconds "
                            "above 0");
        options.timeout = seconds;
    }
    py::object target;
    if (workspace && !workspace->is_none()) {
        if (!py::isinstance<PythonWorkspace>(*workspace))
            throw py::type_error("workspace must be a kestrel.Workspace, not " +
                                 typeName(*workspace));
        target = *workspace;
    } else {
        target = newWorkspace(true);
    }
    PythonWorkspace& ws = target.cast<PythonWorkspace&>();

    SignalLook signals(onMainThread());
    Outcome out;
    {
        py::gil_scoped_release release;
        std::lock_guard<std::mutex> lock(ws.running);
        out = runOn(ws, source, options, signals);
    }

    Run run;
    run.workspace = target;
    for (const std::string& line : out.log) run.log.append(toPython(line));
    for (const std::string& text : out.messages) run.messages.append(toPython(text));
    for (const auto& [name, value] : out.variables) run.variables[toPython(name)] = value;
    for (const Line& line : out.failures) run.failures.append(lineTuple(line));
    py::object result = py::cast(std::move(run));

    switch (out.stop) {
    case Stop::Signal: {
        py::error_already_set& raised = *signals.raisedError();
        if (py::hasattr(raised.value(), "__dict__")) raised.value().attr("run") = result;
        throw raised;
    }
    case Stop::Strict:
        raiseWithRun(sequenceErrorType(), out.firstFailure, result, out.failures.front());
    case Stop::Timeout:
        raiseWithRun(py::handle(PyExc_TimeoutError),
                     "run_sequence: the run lasted more than " + secondsText(*options.timeout) +
                         " s (timeout); stopped at line " + std::to_string(out.line.first) + ": " +
                         out.line.second,
                     result, out.line);
    case Stop::None:
        break;
    }
    if (!out.run.ended) raiseWithRun(sequenceErrorType(), out.run.message, result, out.line);
    return result;
}

} // namespace

void bindSequences(py::module_& m) {
    py::class_<Run> run(m, "Run",
                        "What a sequence run left: its workspace, log lines and variables.");
    refuseUninitialised<Run>();
    run.def_readonly("workspace", &Run::workspace,
                     "The kestrel.Workspace the run started from and changed.")
        .def_property_readonly(
            "list1D", [](const Run& r) { return r.workspace.attr("list1D"); },
            "The 1D spectra of the workspace: a SpectrumList name -> Spectrum.")
        .def_property_readonly(
            "list2D", [](const Run& r) { return r.workspace.attr("list2D"); },
            "The 2D spectra of the workspace: a SpectrumList name -> Spectrum.")
        .def_property_readonly(
            "list3D", [](const Run& r) { return r.workspace.attr("list3D"); },
            "The 3D spectra of the workspace: a SpectrumList name -> Spectrum.")
        .def_readonly("log", &Run::log, "The lines written to the experiment log, in order.")
        .def_readonly("variables", &Run::variables,
                      "The numeric variables at the end of the run: a dict name -> value.")
        .def_readonly("messages", &Run::messages,
                      "The texts the program would have shown in message boxes.")
        .def_readonly("failures", &Run::failures,
                      "The lines whose command failed (logged \"!! echec ...\"): a list of "
                      "(index, text), index 0 for the first line of the program.")
        .def("__repr__", [](const Run& r) {
            const auto count = [&](const char* list) { return py::len(r.workspace.attr(list)); };
            return py::str("<kestrel.Run: {} log lines, {} 1D, {} 2D and {} 3D spectra, {} "
                           "variables, {} messages, {} failures>")
                .format(r.log.size(), count("list1D"), count("list2D"), count("list3D"),
                        r.variables.size(), r.messages.size(), r.failures.size());
        });
    definePickling(
        m, run, "_run_from_state",
        [](const py::object& self) { return stateOf(self.cast<const Run&>()); }, &runFromState);
    sequenceErrorType() = py::exception<SequenceFailure>(m, "SequenceError", PyExc_RuntimeError);
    m.def("run_sequence", &runSequence, py::arg("text_or_path"), py::arg("variables") = py::none(),
          py::arg("experiment_dir") = py::none(), py::kw_only(), py::arg("workspace") = py::none(),
          py::arg("strict") = false, py::arg("timeout") = py::none(),
          R"(Runs a sequence to its end through the executor and commands of kestrel-seq.

text_or_path is the sequence text, or the path of a sequence file (an os.PathLike, or a str
of one line ending in ".seq"; files are Windows-1252 text, and only a regular file is read: a
named pipe is refused). The run starts from and changes workspace, a kestrel.Workspace; by
default a new one holding the demonstration spectra (run.workspace gives it). variables (a
dict name -> number) are set before the first line. The experiment log is opened as
kestrel-seq opens it: in experiment_dir when given (a folder that must exist), else in the
persisted experiment folder; the persisted folder and log name are left as they were.

Returns a Run; run.failures lists the lines whose command failed. Raises SequenceError (with
the Run as its attribute run and the line (index, text) as line) where the script window
would suspend the run, and with strict=True at the first failed command too. timeout (in
seconds) stops a longer run with TimeoutError (with run and line). Ctrl+C stops the run at
once, during a delay too, and raises KeyboardInterrupt with run. Stops are logged as
kestrel-seq logs them ("séquence arrêtée : ..."). Raises OSError when the sequence, an
include or the log cannot be read or written (FileNotFoundError for an experiment_dir that
does not exist), and ValueError for includes that include each other or a program of more
than 10 million lines.

The GIL is released while the sequence runs. Runs on one workspace take turns; runs on
different workspaces run at the same time. The workspace's spectra that the run made or
changed are new Spectrum objects; those it did not change stay the objects they were.)");
}

} // namespace kestrel::python
