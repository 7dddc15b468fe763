#pragma once
// The sequence executor: prepares a program (includes, labels), runs it one line per
// timer tick, executes single lines (conditions, jumps, assignments, command calls) and
// decodes command arguments into ten numeric and ten text slots. It owns the expression
// parser whose variables are the numeric variables of sequences, and the registry of text
// and array variables. It works on one workspace (lists, log, bus, ...) and knows no window:
// the timer, event processing and the parser's error box are reached through a ScriptHost.

#include "expression/parser.h"
#include "script/commandtable.h"
#include "script/scripthost.h"
#include "workspace/workspace.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel {

// One registry entry: the text and array value of a registered name.
struct tvaripar {
    std::string texte;
    std::vector<double> tab;
};

class Interpreteur {
public:
    static constexpr int kArgs = 10;
    static constexpr int kRegistry = 201;
    static constexpr int kLabels = 26;

    Interpreteur(Workspace& workspace, ScriptHost& host);
    Interpreteur(const Interpreteur&) = delete;
    Interpreteur& operator=(const Interpreteur&) = delete;

    // --- run state
    std::vector<std::string> lignes;    // source lines of the run
    std::vector<std::string> programme; // prepared program, zero-based
    int ligneCourante = 0;              // next line to execute
    int enCours = 0;                    // > 0 while a run may advance
    // Label positions of LA..LZ; 0 when undefined (labelDefined tells a label on line 0
    // from an undefined one).
    std::array<int, kLabels> etiquettes{};
    std::array<bool, kLabels> labelDefined{};
    static const std::array<std::string, kLabels>& nomsEtiquettes();

    CommandTable commandes;

    // Arguments of the command being executed, slots 1 to 10 (slot 0 is unused).
    std::array<long double, kArgs + 1> argnum{};
    std::array<std::string, kArgs + 1> argtxt;
    // The text of the arguments past the tenth of the command being executed, which no slot
    // holds (empty when there were at most ten).
    std::string ignoredArguments;

    // --- text and array variables
    // Registers name: parser variable name := 0, name bound to the next free entry.
    // Throws EvarError when all 201 entries are taken.
    tvaripar& registerVariable(const std::string& name);
    // The entry of a registered name (ASCII case ignored), or nullptr.
    tvaripar* findRegistered(std::string_view name);
    const std::vector<std::string>& registeredNames() const { return registre_; }

    Parser& parser() { return parser_; }
    ScriptHost& host() { return host_; }
    Workspace& workspace() { return workspace_; }
    const Workspace& workspace() const { return workspace_; }

    // Folder of the include files ("inc=name;" reads folder + name + ".seq"); the
    // sequences default folder unless set.
    std::string sequencesFolder;

    // --- operations
    // lignes := text split into lines (LF or CR LF).
    void setSource(std::string_view text);
    // Builds programme and etiquettes from lignes. Throws IoError when an include cannot
    // be read, and EvarError for an include cycle or a program longer than
    // maxProgramLines; programme is then left unchanged.
    void prepareProgram();
    // Includes may include others several times over, which grows the program
    // exponentially: past this many lines preparation stops with an error.
    static constexpr std::size_t kMaxProgramLines = 10'000'000;
    std::size_t maxProgramLines = kMaxProgramLines;
    // Line 0, running, timer on, "Running...".
    void startRun();
    // The "STOP" button: not running, timer off, "pas de séquence en cours", "Paused".
    void stopRun();
    // The "Continue" button: resumes at ligneCourante.
    void continueRun();
    // One timer tick: runs at most one line, then publishes the workspace's changes. Any
    // failure stops the timer and is rethrown.
    void step();
    // Executes one line and returns the index of the next line. index is the default
    // continuation (index + 1) and the line number of error messages.
    int executeLine(const std::string& text, int index);

    // True while a line is being executed (a long command processing events); ticks do
    // nothing meanwhile, so "Continue" cannot start a line before the command returns.
    bool busy() const { return depth_ > 0; }

private:
    void endRun();
    int labelIndex(std::string_view twoChars) const;
    int executeStatement(std::string text, int index, int result);
    bool conditionHolds(const std::string& condition);
    void decodeArguments(const std::string& args, int index, const std::string& line);
    void decodeBare(int slot, const std::string& text, int index, const std::string& line);
    long double evaluate(const std::string& expression);

    Workspace& workspace_;
    ScriptHost& host_;
    Parser parser_;
    std::vector<std::string> registre_;
    std::array<tvaripar, kRegistry> entries_;
    int depth_ = 0;
    unsigned runGeneration_ = 0;
};

// True for a name an assignment accepts: a letter or "_", then letters, digits and "_".
bool isVariableName(std::string_view name);

// True for a line that a run skips: ";" as its first or second character.
bool isEmptyLine(std::string_view line);

// The text of a sequence file (Windows-1252, returned as UTF-8). Throws IoError naming the
// file when it cannot be read or is not a regular file (a folder, a named pipe, a device).
std::string readSequenceText(const std::string& path);

} // namespace kestrel
