#include "script/interpreteur.h"

#include "common/encoding.h"
#include "common/errors.h"
#include "common/numbers.h"
#include "common/settings.h"
#include "common/text.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrel {

namespace {

// The comparison operators of conditions, in the order they are tried.
struct Comparison {
    std::string_view op;
    bool (*holds)(long double difference);
};
constexpr Comparison kComparisons[] = {
    {">=", [](long double d) { return d >= 0; }}, {"<>", [](long double d) { return d != 0; }},
    {"<=", [](long double d) { return d <= 0; }}, {"=", [](long double d) { return d == 0; }},
    {"<", [](long double d) { return d < 0; }},   {">", [](long double d) { return d > 0; }},
};

// Appends ";" to a line without one and drops everything after its first ";".
void normalise(std::string& line) {
    const auto semi = line.find(';');
    if (semi == std::string::npos)
        line += ';';
    else
        line.erase(semi + 1);
}

std::vector<std::string> readSequenceFile(const std::string& path) {
    const std::string text = readSequenceText(path);
    const std::vector<std::string_view> lines = splitLines(text);
    return {lines.begin(), lines.end()};
}

const char* notRegularReason(mode_t mode) {
    if (S_ISDIR(mode)) return "is a folder, not a sequence file";
    if (S_ISFIFO(mode)) return "is a named pipe, not a sequence file";
    if (S_ISSOCK(mode)) return "is a socket, not a sequence file";
    return "is a device, not a sequence file";
}

// Replaces every include line by its file's lines, depth first: the result of passes that
// each replace every include of the last pass, without holding the passes. The chain of
// files being included is kept, so that a file including itself, directly or through
// others, is reported instead of expanding without end. The program may not grow past a
// number of lines, since a file that includes another twice, which includes the next twice,
// and so on, grows it exponentially: its length is counted first, each file's once, so that
// such a program is refused at once, before any of it is built.
class IncludeExpander {
public:
    IncludeExpander(std::string folder, std::size_t maxLines)
        : folder_(std::move(folder)), maxLines_(maxLines) {}

    // lines are normalised.
    std::vector<std::string> expand(const std::vector<std::string>& lines) {
        counted_ = 0;
        count(lines);
        std::vector<std::string> out;
        out.reserve(counted_);
        build(lines, out);
        return out;
    }

private:
    // The file an include line names; a cycle through it is refused.
    std::string included(const std::string& line) const {
        std::string name = line.substr(4, line.size() - 5);
        std::replace(name.begin(), name.end(), '\\', '/');
        std::string file = name + ".seq";
        if (std::find(chain_.begin(), chain_.end(), file) != chain_.end()) {
            std::string cycle;
            for (const std::string& f : chain_) cycle += f + " -> ";
            throw EvarError("inclusion en boucle : " + cycle + file);
        }
        return file;
    }

    static bool isInclude(const std::string& line) { return line.compare(0, 4, "inc=") == 0; }

    // Adds the lines that lines expand to to counted_. A file's count, once known, stands for
    // every later include of it (a file that has been counted includes no cycle).
    void count(const std::vector<std::string>& lines) {
        for (const std::string& line : lines) {
            if (!isInclude(line)) {
                if (++counted_ > maxLines_) throw tooLong();
                continue;
            }
            const std::string file = included(line);
            const std::string path = joinPath(folder_, file);
            chain_.push_back(file);
            if (const auto known = sizes_.find(path); known != sizes_.end()) {
                counted_ += known->second;
                if (counted_ > maxLines_) throw tooLong();
            } else {
                const std::size_t before = counted_;
                count(fileLines(path));
                sizes_[path] = counted_ - before;
            }
            chain_.pop_back();
        }
    }

    void build(const std::vector<std::string>& lines, std::vector<std::string>& out) {
        for (const std::string& line : lines) {
            if (!isInclude(line)) {
                out.push_back(line);
                continue;
            }
            const std::string file = included(line);
            chain_.push_back(file);
            build(fileLines(joinPath(folder_, file)), out);
            chain_.pop_back();
        }
    }

    // Each file is read once, its lines normalised; they are copied wherever it is included.
    const std::vector<std::string>& fileLines(const std::string& path) {
        auto read = files_.find(path);
        if (read == files_.end()) {
            std::vector<std::string> lines = readSequenceFile(path);
            for (std::string& l : lines) normalise(l);
            read = files_.emplace(path, std::move(lines)).first;
        }
        return read->second;
    }

    // Names the includes being expanded when the program passed its limit.
    EvarError tooLong() const {
        std::string message =
            "programme trop long : plus de " + std::to_string(maxLines_) + " lignes";
        for (std::size_t i = 0; i < chain_.size(); ++i)
            message += (i == 0 ? " en incluant " : " -> ") + chain_[i];
        return EvarError(message);
    }

    std::string folder_;
    std::size_t maxLines_;
    std::size_t counted_ = 0;
    std::vector<std::string> chain_;
    std::map<std::string, std::vector<std::string>> files_;
    std::map<std::string, std::size_t> sizes_;
};

bool isSpectrumName(const SpectrumLists& lists, const std::string& text) {
    return lists.liste1D.indexOf(text) > 0 || lists.liste2D.indexOf(text) > 0 ||
           lists.liste3D.indexOf(text) > 0;
}

std::string at(int index, const std::string& line) {
    return std::to_string(index) + ":" + line;
}

// Keeps the argument slots of a command that is still working while a line typed in the
// command box runs in the middle of it.
struct SavedArguments {
    explicit SavedArguments(Interpreteur& it) : it(it), num(it.argnum), txt(it.argtxt) {}
    ~SavedArguments() {
        it.argnum = num;
        it.argtxt = txt;
    }
    Interpreteur& it;
    std::array<long double, Interpreteur::kArgs + 1> num;
    std::array<std::string, Interpreteur::kArgs + 1> txt;
};

} // namespace

std::string readSequenceText(const std::string& path) {
    // Opened without waiting, so that a named pipe or a device is refused rather than
    // waited on; only a regular file is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw IoError(path, std::strerror(errno));
    const std::unique_ptr<const int, void (*)(const int*)> closer(
        &fd, [](const int* f) { ::close(*f); });
    struct stat info {};
    if (::fstat(fd, &info) != 0) throw IoError(path, std::strerror(errno));
    if (!S_ISREG(info.st_mode)) throw IoError(path, notRegularReason(info.st_mode));
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            bytes.append(buffer, std::size_t(n));
        else if (n == 0)
            break;
        else if (errno != EINTR)
            throw IoError(path, std::strerror(errno));
    }
    return cp1252ToUtf8(bytes);
}

bool isVariableName(std::string_view s) {
    auto letter = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    };
    if (s.empty() || !letter(s[0])) return false;
    return std::all_of(s.begin() + 1, s.end(),
                       [&](char c) { return letter(c) || (c >= '0' && c <= '9'); });
}

bool isEmptyLine(std::string_view line) {
    return line.empty() || line[0] == ';' || (line.size() > 1 && line[1] == ';');
}

const std::array<std::string, Interpreteur::kLabels>& Interpreteur::nomsEtiquettes() {
    static const std::array<std::string, kLabels> names = [] {
        std::array<std::string, kLabels> n;
        for (int k = 0; k < kLabels; ++k) n[k] = std::string("L") + char('A' + k);
        return n;
    }();
    return names;
}

Interpreteur::Interpreteur(Workspace& workspace, ScriptHost& host)
    : workspace_(workspace), host_(host) {
    bindAllCommands(commandes);
    parser_.setErrorHandler([this](const std::string& message) {
        host_.stopTimer();
        host_.parserError(message);
    });
    parser_.setVariable("X", 10);
}

int Interpreteur::labelIndex(std::string_view twoChars) const {
    if (twoChars.size() != 2) return -1;
    const auto& names = nomsEtiquettes();
    for (int k = 0; k < kLabels; ++k)
        if (equalsNoCase(names[k], twoChars)) return k;
    return -1;
}

void Interpreteur::setSource(std::string_view text) {
    const std::vector<std::string_view> lines = splitLines(text);
    lignes.assign(lines.begin(), lines.end());
}

void Interpreteur::prepareProgram() {
    const std::string folder =
        sequencesFolder.empty() ? defaultFolder(DefaultFolder::Sequences) : sequencesFolder;
    IncludeExpander expander(folder, maxProgramLines);
    std::vector<std::string> top(lignes);
    for (std::string& l : top) normalise(l);
    programme = expander.expand(top);

    etiquettes.fill(0);
    labelDefined.fill(false);
    for (std::size_t i = 0; i < programme.size(); ++i) {
        const std::string& l = programme[i];
        if (l.size() < 3 || l[2] != ':') continue;
        const int k = labelIndex(std::string_view(l).substr(0, 2));
        if (k < 0) continue;
        etiquettes[k] = static_cast<int>(i);
        labelDefined[k] = true;
    }
}

void Interpreteur::startRun() {
    ++runGeneration_;
    ligneCourante = 0;
    enCours = 1;
    host_.startTimer();
    host_.setStatus("Running...");
}

void Interpreteur::endRun() {
    enCours = 0;
    host_.stopTimer();
    host_.setCaption("pas de séquence en cours");
    host_.setStatus("Paused");
}

void Interpreteur::stopRun() {
    endRun();
}

void Interpreteur::continueRun() {
    enCours = 1;
    host_.startTimer();
}

void Interpreteur::step() {
    if (enCours <= 0 || busy()) return;
    const int count = static_cast<int>(programme.size());
    if (ligneCourante < 0 || ligneCourante >= count) {
        endRun();
        return;
    }
    while (isEmptyLine(programme[ligneCourante]) && ligneCourante < count - 1) ++ligneCourante;
    const std::string line = programme[ligneCourante];
    host_.setCaption("séq : " + line);
    host_.lineStarting(ligneCourante, line);
    const unsigned run = runGeneration_;
    int next = 0;
    try {
        next = executeLine(line, ligneCourante);
    } catch (...) {
        // What the line changed before it failed is told too.
        workspace_.publishChanges();
        throw;
    }
    workspace_.publishChanges();
    // "Execute" pressed while a long command worked has started a new run from line 0.
    if (run == runGeneration_) ligneCourante = next;
    host_.refreshWatch();
}

int Interpreteur::executeLine(const std::string& text, int index) {
    std::unique_ptr<SavedArguments> saved;
    if (busy()) saved = std::make_unique<SavedArguments>(*this);
    ++depth_;
    try {
        const int next = executeStatement(text, index, index + 1);
        --depth_;
        return next;
    } catch (...) {
        --depth_;
        host_.stopTimer();
        throw;
    }
}

int Interpreteur::executeStatement(std::string text, int index, int result) {
    for (;;) {
        if (isEmptyLine(text)) return result;

        if (text.size() >= 3 && text[2] == ':' &&
            labelIndex(std::string_view(text).substr(0, 2)) >= 0)
            text.erase(0, 3);

        if (text.compare(0, 2, "if") == 0) {
            const auto thenPos = text.find("then");
            if (thenPos == std::string::npos) throw EvarError("if sans then" + at(index, text));
            // "if" and "then" are each set off by exactly one character.
            const std::string condition = thenPos > 4 ? text.substr(3, thenPos - 4) : std::string();
            if (!conditionHolds(condition)) return result;
            std::string rest = thenPos + 5 < text.size() ? text.substr(thenPos + 5) : std::string();
            const int k = labelIndex(std::string_view(rest).substr(0, 2));
            if (k >= 0) return labelDefined[k] ? etiquettes[k] : result;
            text = std::move(rest);
            continue;
        }

        if (text.compare(0, 4, "goto") == 0) {
            const int k = text.size() >= 7 ? labelIndex(std::string_view(text).substr(5, 2)) : -1;
            return k >= 0 && labelDefined[k] ? etiquettes[k] : result;
        }

        const auto eq = text.find('=');
        const auto bracket = text.find('[');
        if (eq != std::string::npos && bracket == std::string::npos) {
            const std::string name = text.substr(0, eq);
            const auto semi = text.find(';', eq + 1);
            const std::string expression =
                text.substr(eq + 1, semi == std::string::npos ? std::string::npos : semi - eq - 1);
            if (!isVariableName(name))
                throw EvarError("variable non valide à la ligne " + at(index, text));
            bool stored = false;
            try {
                stored = parser_.setVariable(name, static_cast<double>(evaluate(expression)));
            } catch (const std::exception&) {
                stored = false;
            }
            // A constant such as PI cannot be assigned either.
            if (!stored) throw EvarError("variable non valide à la ligne " + at(index, text));
            return result;
        }

        const std::string name =
            bracket != std::string::npos ? text.substr(0, bracket) : text.substr(0, text.find(';'));
        const CommandHandler* handler = commandes.find(name);
        if (!handler) throw EvarError("fonction non valide à la ligne " + at(index, text));
        std::string args;
        if (bracket != std::string::npos) {
            // Without a closing "]" the arguments run up to the ";" that ends the line.
            auto close = text.find(']', bracket + 1);
            if (close == std::string::npos) close = text.find(';', bracket + 1);
            args = text.substr(bracket + 1, close == std::string::npos ? std::string::npos
                                                                       : close - bracket - 1);
        }
        decodeArguments(args, index, text);
        (*handler)(*this);
        return result;
    }
}

bool Interpreteur::conditionHolds(const std::string& condition) {
    for (const Comparison& c : kComparisons) {
        const auto pos = condition.find(c.op);
        if (pos == std::string::npos) continue;
        const std::string left = condition.substr(0, pos);
        const std::string right = condition.substr(pos + c.op.size());
        return c.holds(evaluate(left + "-(" + right + ")"));
    }
    return false;
}

void Interpreteur::decodeArguments(const std::string& args, int index, const std::string& line) {
    argnum.fill(0);
    argtxt.fill(std::string());
    ignoredArguments.clear();
    // An empty list ("name;" or "name[]") passes no argument at all.
    if (args.empty()) return;
    std::size_t pos = 0;
    for (int slot = 1;; ++slot) {
        if (slot > kArgs) {
            ignoredArguments = args.substr(pos);
            return;
        }
        if (pos < args.size() && args[pos] == '"') {
            const auto close = args.find('"', pos + 1);
            if (close == std::string::npos) {
                argtxt[slot] = args.substr(pos + 1);
                return;
            }
            argtxt[slot] = args.substr(pos + 1, close - pos - 1);
            // Only a comma right after the closing quote continues the list.
            if (close + 1 >= args.size() || args[close + 1] != ',') return;
            pos = close + 2;
            continue;
        }
        const auto comma = args.find(',', pos);
        const bool last = comma == std::string::npos;
        decodeBare(slot, args.substr(pos, last ? std::string::npos : comma - pos), index, line);
        if (last) return;
        pos = comma + 1;
    }
}

void Interpreteur::decodeBare(int slot, const std::string& text, int index,
                              const std::string& line) {
    argtxt[slot] = text;
    const auto dollar = text.find('$');
    const auto hash = text.find('#');
    const bool marked = dollar != std::string::npos || hash != std::string::npos ||
                        text.find('@') != std::string::npos;
    if (!marked && !isSpectrumName(workspace_, text)) {
        const long double v = evaluate(text);
        argnum[slot] = v;
        argtxt[slot] = formatGeneral(static_cast<double>(v), workspace_.decimalSeparator);
    }
    if (dollar != std::string::npos && dollar >= 1) {
        if (const tvaripar* e = findRegistered(std::string_view(text).substr(0, dollar)))
            argtxt[slot] = e->texte;
    }
    if (!text.empty() && text[0] == '@') {
        const std::string name = text.substr(1);
        argtxt[slot] = name;
        if (!name.empty() && !findRegistered(name)) {
            try {
                registerVariable(name);
            } catch (const EvarError& e) {
                throw EvarError(std::string(e.what()) + " à la ligne " + at(index, line));
            }
        }
    }
    if (hash != std::string::npos && hash >= 1) {
        const long double v = evaluate(text.substr(hash + 1));
        const std::string name = text.substr(0, hash);
        if (const tvaripar* e = findRegistered(name)) {
            const double rounded =
                std::isfinite(static_cast<double>(v)) ? roundEvenD(static_cast<double>(v)) : -1.0;
            if (rounded < 0 || rounded >= static_cast<double>(e->tab.size()))
                throw EvarError("indice " +
                                formatGeneral(static_cast<double>(v), workspace_.decimalSeparator) +
                                " hors du tableau " + name + " (" + std::to_string(e->tab.size()) +
                                " éléments) à la ligne " + at(index, line));
            const double value = e->tab[static_cast<std::size_t>(rounded)];
            argnum[slot] = value;
            argtxt[slot] = formatGeneral(value, workspace_.decimalSeparator);
        }
    }
}

tvaripar& Interpreteur::registerVariable(const std::string& name) {
    if (registre_.size() >= static_cast<std::size_t>(kRegistry))
        throw EvarError("registre des variables plein (" + std::to_string(kRegistry) + " noms), " +
                        name + " refusé");
    // A name the parser refuses (not an identifier) still gets its text and array entry.
    parser_.setVariable(name, 0);
    registre_.push_back(name);
    return entries_[registre_.size() - 1];
}

tvaripar* Interpreteur::findRegistered(std::string_view name) {
    for (std::size_t i = 0; i < registre_.size(); ++i)
        if (equalsNoCase(registre_[i], name)) return &entries_[i];
    return nullptr;
}

long double Interpreteur::evaluate(const std::string& expression) {
    return parser_.evaluate(expression);
}

} // namespace kestrel
