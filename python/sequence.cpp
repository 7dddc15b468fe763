// kestrel.run_sequence: a sequence run through the executor and commands of kestrel-seq, on
// a workspace of its own filled with the demonstration spectra.

#include "binding.h"

#include "common/encoding.h"
#include "common/errors.h"
#include "common/settings.h"
#include "common/text.h"
#include "files/binaryio.h"
#include "instrument/gpibdriver.h"
#include "log/experimentlog.h"
#include "script/headlessrun.h"
#include "script/interpreteur.h"
#include "store/demo.h"
#include "workspace/workspace.h"

#include <pybind11/stl.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <optional>

namespace kestrel::python {

namespace {

struct Run {
    py::dict list1D, list2D, list3D;
    py::list log;
    py::dict variables;
    py::list messages;
};

py::tuple stateOf(const Run& r) {
    return py::make_tuple(r.list1D, r.list2D, r.list3D, r.log, r.variables, r.messages);
}

Run runFromState(const py::tuple& t) {
    if (t.size() != 6) throw py::cast_error();
    return Run{t[0].cast<py::dict>(), t[1].cast<py::dict>(), t[2].cast<py::dict>(),
               t[3].cast<py::list>(), t[4].cast<py::dict>(), t[5].cast<py::list>()};
}

// The log lines of the run, as kestrel-seq prints them.
class CollectingLog : public LogListener {
public:
    void logReloaded(const std::string&) override {}
    void lineLogged(const std::string& line) override { lines.push_back(line); }
    void logOpened(const std::string&, const std::string&, const std::string&) override {}
    std::vector<std::string> lines;
};

// The persisted experiment folder and log name, put back after the run: opening a log
// persists them, and a call from Python should not move the program's experiment log.
class KeptLogSettings {
public:
    KeptLogSettings() {
        auto s = openSettings();
        s->beginGroup(QString::fromLatin1(ExperimentLog::kGroup));
        for (const char* key : {ExperimentLog::kFolderKey, ExperimentLog::kFileKey}) {
            const QString k = QString::fromLatin1(key);
            if (s->contains(k))
                values_[k] = s->value(k);
            else
                values_[k] = std::nullopt;
        }
    }
    ~KeptLogSettings() {
        auto s = openSettings();
        s->beginGroup(QString::fromLatin1(ExperimentLog::kGroup));
        for (const auto& [key, value] : values_) {
            if (value)
                s->setValue(key, *value);
            else
                s->remove(key);
        }
    }
    KeptLogSettings(const KeptLogSettings&) = delete;
    KeptLogSettings& operator=(const KeptLogSettings&) = delete;

private:
    std::map<QString, std::optional<QVariant>> values_;
};

struct Outcome {
    RunOutcome run;
    std::vector<std::string> log;
    std::vector<std::string> messages;
    std::vector<std::pair<std::string, double>> variables;
    std::vector<SpectrumPtr> lists[3];
};

// Moves every spectrum out of the list (no copy) and empties it.
std::vector<SpectrumPtr> emptied(spectlist& list) {
    std::vector<SpectrumPtr> out;
    for (int slot = 1; slot <= spectlist::kSlots; ++slot)
        if (spectre* s = list.at(slot)) out.push_back(std::make_shared<spectre>(std::move(*s)));
    list.clear();
    return out;
}

void startLog(ExperimentLog& log, const std::optional<std::string>& folder) {
    if (!folder) {
        log.start();
        return;
    }
    // As kestrel-seq --experiment-dir: the persisted log name, else the default one.
    log.start(*folder, settingString(QString::fromLatin1(ExperimentLog::kGroup),
                                     QString::fromLatin1(ExperimentLog::kFileKey),
                                     ExperimentLog::kDefaultName));
}

// Runs under coreMutex, without the GIL. Failures before the first line (an include that
// cannot be read, an include cycle, a log that cannot be written) throw.
Outcome runLocked(const std::string& source, const std::map<std::string, double>& variables,
                  const std::optional<std::string>& folder) {
    Outcome out;
    KeptLogSettings keptSettings;
    Workspace ws;
    ws.notifier.install(&threadMessages());
    ws.decimalSeparator = decimalSeparator();
    fillDemonstrationSpectra(ws);
    ws.gpib.setDriver(makeGpibDriver("sim"));

    CollectingLog collected;
    ExperimentLog& log = ws.log;
    log.setListener(&collected);
    clearMessages();
    startLog(log, folder);

    HeadlessHost host;
    Interpreteur interpreteur(ws, host);
    interpreteur.setSource(source);
    interpreteur.prepareProgram();
    try {
        presetVariables(interpreteur, {variables.begin(), variables.end()});
    } catch (const EvarError& e) {
        throw KestrelError(std::string("run_sequence: ") + e.what());
    }
    out.run = runToEnd(interpreteur, host);

    out.log = std::move(collected.lines);
    out.messages = takeMessages();
    out.variables = interpreteur.parser().variables();
    out.lists[0] = emptied(ws.liste1D);
    out.lists[1] = emptied(ws.liste2D);
    out.lists[2] = emptied(ws.liste3D);
    return out;
}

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

py::object runSequence(const py::object& textOrPath, const std::optional<py::dict>& vars,
                       const std::optional<py::object>& experimentDir) {
    // Only a regular file is read: a named pipe is refused rather than waited on.
    const std::string source = looksLikePath(textOrPath)
                                   ? readSequenceText(pathArgument(textOrPath))
                                   : textOrPath.cast<std::string>();
    std::map<std::string, double> variables;
    if (vars)
        for (const auto& [key, value] : *vars) {
            const std::string name = py::str(key).cast<std::string>();
            variables[name] = numberArgument(value, "the variable " + name);
        }
    std::optional<std::string> folder;
    if (experimentDir && !experimentDir->is_none()) {
        folder = pathArgument(*experimentDir);
        requireFolder(*folder);
    }

    Outcome out = withoutGilLocked([&] { return runLocked(source, variables, folder); });

    Run run;
    for (const std::string& line : out.log) run.log.append(toPython(line));
    for (const std::string& text : out.messages) run.messages.append(toPython(text));
    for (const auto& [name, value] : out.variables) run.variables[toPython(name)] = value;
    py::dict* dicts[] = {&run.list1D, &run.list2D, &run.list3D};
    for (int d = 0; d < 3; ++d)
        for (SpectrumPtr& s : out.lists[d]) {
            const py::str name = toPython(s->nom);
            (*dicts[d])[name] = wrap(std::move(s));
        }
    py::object result = py::cast(std::move(run));
    if (!out.run.ended) {
        const py::handle type = sequenceErrorType();
        py::object error = type(toPython(out.run.message));
        error.attr("run") = result;
        PyErr_SetObject(type.ptr(), error.ptr());
        throw py::error_already_set();
    }
    return result;
}

} // namespace

void bindSequences(py::module_& m) {
    py::class_<Run> run(m, "Run",
                        "What a sequence run left: its spectra, log lines and variables.");
    run.def_readonly("list1D", &Run::list1D, "The 1D spectra: a dict name -> Spectrum.")
        .def_readonly("list2D", &Run::list2D, "The 2D spectra: a dict name -> Spectrum.")
        .def_readonly("list3D", &Run::list3D, "The 3D spectra: a dict name -> Spectrum.")
        .def_readonly("log", &Run::log, "The lines written to the experiment log, in order.")
        .def_readonly("variables", &Run::variables,
                      "The numeric variables at the end of the run: a dict name -> value.")
        .def_readonly("messages", &Run::messages,
                      "The texts the program would have shown in message boxes.")
        .def("__repr__", [](const Run& r) {
            return py::str("<kestrel.Run: {} log lines, {} 1D, {} 2D and {} 3D spectra, {} "
                           "variables, {} messages>")
                .format(r.log.size(), r.list1D.size(), r.list2D.size(), r.list3D.size(),
                        r.variables.size(), r.messages.size());
        });
    definePickling(
        m, run, "_run_from_state",
        [](const py::object& self) { return stateOf(self.cast<const Run&>()); }, &runFromState);
    sequenceErrorType() = py::exception<SequenceFailure>(m, "SequenceError", PyExc_RuntimeError);
    m.def("run_sequence", &runSequence, py::arg("text_or_path"), py::arg("variables") = py::none(),
          py::arg("experiment_dir") = py::none(),
          R"(Runs a sequence to its end through the executor and commands of kestrel-seq.

text_or_path is the sequence text, or the path of a sequence file (an os.PathLike, or a str
of one line ending in ".seq"; files are Windows-1252 text). The spectrum lists start with the
demonstration spectra. variables (a dict name -> number) are set before the first line. The
experiment log is opened as kestrel-seq opens it: in experiment_dir when given (a folder
that must exist), else in the persisted experiment folder; the persisted folder and log name
are left as they were.

Returns a Run. Raises SequenceError (with the Run as its attribute run) where the script
window would suspend the run, OSError when the sequence, an include or the log cannot be
read or written (FileNotFoundError for an experiment_dir that does not exist), and
ValueError for includes that include each other or a program of more than 10 million
lines.

Runs of several threads take turns; the other operations of the module run meanwhile.)");
}

} // namespace kestrel::python
