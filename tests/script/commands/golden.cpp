#include "golden.h"

#include "common/notifier.h"
#include "common/numbers.h"
#include "common/settings.h"
#include "files/kora.h"
#include "files/nexus.h"
#include "files/oldversion.h"
#include "files/spectrumfile.h"
#include "files/textspectra.h"
#include "log/experimentlog.h"
#include "script/headlessrun.h"
#include "script/interpreteur.h"
#include "store/demo.h"
#include "workspace/workspace.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kestrel::golden {

namespace {

namespace fs = std::filesystem;

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
    for (std::size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
        s.replace(p, from.size(), to);
    return s;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Words of a directive; "rest" gives the text after a number of words.
struct Words {
    std::vector<std::string> w;
    std::string line;
    std::vector<std::size_t> starts;

    explicit Words(const std::string& text) : line(text) {
        std::size_t p = 0;
        while (p < text.size()) {
            while (p < text.size() && text[p] == ' ') ++p;
            if (p >= text.size()) break;
            const std::size_t b = p;
            while (p < text.size() && text[p] != ' ') ++p;
            starts.push_back(b);
            w.push_back(text.substr(b, p - b));
        }
    }
    std::string rest(std::size_t from) const {
        return from < starts.size() ? line.substr(starts[from]) : std::string();
    }
};

double number(const std::string& t) {
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    if (end == t.c_str() || *end != '\0') throw std::runtime_error("not a number: " + t);
    return v;
}

bool sameNumber(const std::string& expected, double actual) {
    if (expected == "*") return true;
    if (expected[0] == '~') {
        const double e = number(expected.substr(1));
        return std::abs(actual - e) <= 1e-9 * std::max(1.0, std::abs(e));
    }
    const double e = number(expected);
    return (std::isnan(e) && std::isnan(actual)) || e == actual;
}

// "1D", "2D", "3D" (or the bare digit).
spectlist& listOf(Workspace& ws, const std::string& dim) {
    const bool valid =
        (dim.size() == 1 || (dim.size() == 2 && dim[1] == 'D')) && dim[0] >= '1' && dim[0] <= '3';
    spectlist* l = valid ? ws.listOfDimension(dim[0] - '0') : nullptr;
    if (!l) throw std::runtime_error("no list of dimension " + dim);
    return *l;
}

// A field of a spectrum named in a description.
struct NamedField {
    Field* field = nullptr;
    Values* values = nullptr;
    explicit operator bool() const { return field || values; }
    std::size_t size() const { return field ? field->size() : values->size(); }
    double get(std::size_t n) const {
        return field ? std::as_const(*field)[n] : std::as_const(*values)[n];
    }
    void set(std::size_t n, double v) {
        if (field)
            field->set(n, v);
        else
            values->write()[n] = v;
    }
};

NamedField fieldOf(spectre& s, const std::string& name) {
    if (name == "x") return {&s.x};
    if (name == "y") return {&s.y};
    if (name == "z") return {nullptr, &s.z};
    if (name == "lt") return {&s.lt};
    if (name == "mon") return {&s.mon};
    return {};
}

std::string* textOf(spectre& s, const std::string& name) {
    if (name == "typX") return &s.typX;
    if (name == "typY") return &s.typY;
    if (name == "typZ") return &s.typZ;
    return nullptr;
}

bool isDescriptionKeyword(const std::string& w) {
    static const char* const words[] = {"grid", "moniteur", "com", "cond", "nocond", "zall", "at"};
    return std::find(std::begin(words), std::end(words), w) != std::end(words);
}

// Applies (given) or checks (expect) the description words starting at from.
void applyDescription(spectre& s, const Words& d, std::size_t from, bool check,
                      std::vector<std::string>& errors) {
    const std::string who = s.nom + ": ";
    for (std::size_t k = from; k < d.w.size();) {
        const std::string& key = d.w[k];
        if (NamedField f = fieldOf(s, key)) {
            std::size_t n = 0;
            for (++k;
                 k < d.w.size() && !fieldOf(s, d.w[k]) && !textOf(s, d.w[k]) && d.w[k] != "grid" &&
                 d.w[k] != "moniteur" && d.w[k] != "com" && d.w[k] != "cond";
                 ++k, ++n) {
                if (n >= f.size()) {
                    errors.push_back(who + key + " has only " + std::to_string(f.size()) +
                                     " points");
                    break;
                }
                if (!check)
                    f.set(n, number(d.w[k]));
                else if (!sameNumber(d.w[k], f.get(n)))
                    errors.push_back(who + key + "[" + std::to_string(n) + "] is " +
                                     formatGeneral(f.get(n), '.') + ", expected " + d.w[k]);
            }
            if (n != f.size() && n < f.size())
                errors.push_back(who + key + ": " + std::to_string(n) + " values for " +
                                 std::to_string(f.size()) + " points");
        } else if (key == "grid") {
            if (s.size() > 0) {
                double* x = s.x.overwriteAxis();
                for (int i = 0; i < s.nx; ++i) x[i] = i;
                double* y = s.y.overwriteAxis();
                for (int j = 0; j < s.ny; ++j) y[j] = j;
            }
            ++k;
        } else if (key == "moniteur" && k + 1 < d.w.size()) {
            if (!check)
                s.moniteur = number(d.w[k + 1]);
            else if (!sameNumber(d.w[k + 1], s.moniteur))
                errors.push_back(who + "moniteur is " + formatGeneral(s.moniteur, '.') +
                                 ", expected " + d.w[k + 1]);
            k += 2;
        } else if (std::string* t = textOf(s, key); t && k + 1 < d.w.size()) {
            if (!check)
                *t = d.w[k + 1];
            else if (*t != d.w[k + 1])
                errors.push_back(who + key + " is \"" + *t + "\", expected " + d.w[k + 1]);
            k += 2;
        } else if (key == "cond" && k + 2 < d.w.size()) {
            if (!check) {
                s.setCondition(d.w[k + 1], number(d.w[k + 2]));
            } else {
                const int c = s.conditionIndex(d.w[k + 1]);
                if (c < 0)
                    errors.push_back(who + "no condition " + d.w[k + 1]);
                else if (!sameNumber(d.w[k + 2], s.conds[c].value))
                    errors.push_back(who + "condition " + d.w[k + 1] + " is " +
                                     formatGeneral(s.conds[c].value, '.'));
            }
            k += 3;
        } else if (key == "nocond" && k + 1 < d.w.size()) {
            if (check && s.conditionIndex(d.w[k + 1]) >= 0)
                errors.push_back(who + "has the condition " + d.w[k + 1]);
            k += 2;
        } else if (key == "zall" && k + 1 < d.w.size()) {
            std::size_t wrong = 0;
            if (!check)
                s.z.assign(s.size(), number(d.w[k + 1]));
            else
                for (double v : std::as_const(s.z))
                    if (!sameNumber(d.w[k + 1], v)) ++wrong;
            if (wrong)
                errors.push_back(who + std::to_string(wrong) + " z differ from " + d.w[k + 1]);
            k += 2;
        } else if (key == "at" && k + 4 < d.w.size()) {
            const int i = static_cast<int>(number(d.w[k + 1])),
                      j = static_cast<int>(number(d.w[k + 2]));
            NamedField f = fieldOf(s, d.w[k + 3]);
            if (!f || !s.contains(i, j, 0)) {
                errors.push_back(who + "no point or field for: at " + d.w[k + 1] + " " +
                                 d.w[k + 2] + " " + d.w[k + 3]);
            } else {
                const std::size_t at = s.index(i, j, 0);
                const double v = f.get(at);
                if (!check)
                    f.set(at, number(d.w[k + 4]));
                else if (!sameNumber(d.w[k + 4], v))
                    errors.push_back(who + d.w[k + 3] + "(" + d.w[k + 1] + "," + d.w[k + 2] +
                                     ") is " + formatGeneral(v, '.') + ", expected " + d.w[k + 4]);
            }
            k += 5;
        } else if (key == "com") {
            const std::string text = d.rest(k + 1);
            if (!check)
                s.com = text;
            else if (s.com != text)
                errors.push_back(who + "com is \"" + s.com + "\", expected \"" + text + "\"");
            break;
        } else {
            errors.push_back("unknown description word " + key + " in: " + d.line);
            ++k;
        }
    }
}

class Recorder : public LogListener {
public:
    void logReloaded(const std::string&) override {}
    void lineLogged(const std::string& line) override {
        if (recording) lines.push_back(line);
    }
    void logOpened(const std::string&, const std::string&, const std::string&) override {}
    bool recording = false;
    std::vector<std::string> lines;
};

template <typename T>
void compareLists(const char* what, const std::vector<T>& expected, const std::vector<T>& actual,
                  std::vector<std::string>& errors) {
    if (expected == actual) return;
    std::string text = std::string(what) + " differ; got:";
    for (const T& a : actual) text += "\n    " + a;
    text += "\n  expected:";
    for (const T& e : expected) text += "\n    " + e;
    errors.push_back(text);
}

// The directives and the number of words each takes (its keyword included); max 0: any
// number from min on.
struct DirectiveShape {
    const char* keyword;
    std::size_t min;
    std::size_t max;
};
constexpr DirectiveShape kDirectives[] = {
    {"demo", 1, 1},      {"given", 6, 0},   {"expect", 3, 0}, {"absent", 3, 3},
    {"log", 1, 0},       {"message", 1, 0}, {"var", 3, 3},    {"fails", 1, 0},
    {"file", 2, 0},      {"|", 1, 0},       {"nofile", 2, 0}, {"write", 5, 0},
    {"separator", 2, 2}, {"fill", 3, 3},    {"hadas", 3, 3},  {"d17", 2, 2},
};

const DirectiveShape* directiveShape(const std::string& keyword) {
    for (const DirectiveShape& d : kDirectives)
        if (keyword == d.keyword) return &d;
    return nullptr;
}

// Why a comment line cannot be read as the directive it is, or empty when it can. Prose
// lines (a blank after the ";", or nothing at all) are left alone, unless they begin with
// a directive's keyword, which is then taken for a mistyped directive.
std::string directiveFault(const std::string& comment, const Words& d,
                           const std::string& previousCheck) {
    if (d.w.empty()) return {};
    const DirectiveShape* shape = directiveShape(d.w[0]);
    if (comment[0] == ' ' || comment[0] == '\t')
        return shape ? "a blank before the directive \"" + d.w[0] + "\"" : std::string();
    if (!shape) return "unknown directive \"" + d.w[0] + "\"";
    if (d.w.size() < shape->min || (shape->max && d.w.size() > shape->max))
        return "\"" + d.w[0] + "\" takes " +
               (shape->max == shape->min ? std::to_string(shape->min - 1)
                                         : "at least " + std::to_string(shape->min - 1)) +
               " words, not " + std::to_string(d.w.size() - 1);
    if (d.w[0] == "|" && previousCheck != "file" && previousCheck != "|")
        return "a \"|\" line outside a file's lines";
    if (d.w[0] == "separator" && d.w[1].size() != 1) return "a separator is one character";
    return {};
}

void writeHadas(const std::string& path, const std::string& value) {
    std::string text;
    for (int n = 0; n < 256 * 256; ++n) text += value + "\n";
    std::ofstream(path, std::ios::binary) << text;
}

void writeD17(const std::string& path) {
    std::string text = "D17 run\n  143500\n";
    for (int l = 0; l < 14350; ++l) {
        for (int k = 0; k < 10; ++k) text += " " + std::to_string((l * 10 + k) % 1000);
        text += "\n";
    }
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace

std::vector<Case> casesIn(const std::string& folder) {
    std::vector<Case> cases;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().extension() == ".seq")
            cases.push_back({e.path().stem().string(), e.path().string()});
    std::sort(cases.begin(), cases.end(),
              [](const Case& a, const Case& b) { return a.name < b.name; });
    return cases;
}

std::vector<std::string> runCase(const std::string& path, const std::string& tempDir) {
    const std::string text = replaceAll(readAll(path), "$DIR", tempDir);
    std::vector<std::string> errors;

    Workspace ws;
    Recorder recorder;
    ws.log.setListener(&recorder);
    ws.log.start(tempDir, "golden");
    setDefaultFolder(DefaultFolder::Temp, tempDir + "/");

    std::vector<std::string> expectedLog, expectedMessages, checks;
    std::string expectedFailure;
    bool expectFailure = false;
    char separator = '.';
    std::istringstream lines(text);
    std::string previousCheck;
    int lineNumber = 0;
    for (std::string line; std::getline(lines, line);) {
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() < 2 || line[0] != ';') continue;
        const Words d(line.substr(1));
        if (const std::string fault = directiveFault(line.substr(1), d, previousCheck);
            !fault.empty()) {
            errors.push_back("line " + std::to_string(lineNumber) + ": " + fault + ": " + line);
            continue;
        }
        if (d.w.empty() || line[1] == ' ' || line[1] == '\t') continue;
        const std::string& key = d.w[0];
        if (key == "demo") {
            fillDemonstrationSpectra(ws);
        } else if (key == "given") {
            spectlist& l = listOf(ws, d.w[1]);
            spectre* s =
                l.at(l.create(d.w[2], static_cast<int>(number(d.w[3])),
                              static_cast<int>(number(d.w[4])), static_cast<int>(number(d.w[5]))));
            if (!s) throw std::runtime_error("cannot create " + d.w[2]);
            applyDescription(*s, d, 6, false, errors);
        } else if (key == "write") {
            const spectre* s = listOf(ws, d.w[2]).find(d.w[3]);
            if (!s) throw std::runtime_error("no spectrum " + d.w[3] + " to write");
            const std::string& format = d.w[1];
            const std::string target = d.rest(4);
            if (format == "spectre")
                saveSpectre(*s, target);
            else if (format == "kora")
                saveKora(*s, target);
            else if (format == "old")
                saveOldVersion(*s, target);
            else if (format == "ascii")
                saveAscii(*s, target, ws.decimalSeparator);
            else if (format == "nexus")
                saveNexus(*s, target, ws.nexusSave());
            else
                throw std::runtime_error("unknown format " + format);
        } else if (key == "separator") {
            separator = d.w[1][0];
        } else if (key == "fill") {
            spectlist& l = listOf(ws, d.w[1]);
            for (int n = 1; n <= static_cast<int>(number(d.w[2])); ++n)
                l.create("fill" + std::to_string(n), 1, 1, 1);
        } else if (key == "hadas") {
            writeHadas(d.w[1], d.w[2]);
        } else if (key == "d17") {
            writeD17(d.w[1]);
        } else if (key == "log") {
            expectedLog.push_back(d.rest(1));
        } else if (key == "message") {
            expectedMessages.push_back(d.rest(1));
        } else if (key == "fails") {
            expectFailure = true;
            expectedFailure = d.rest(1);
        } else { // expect, absent, var, file, |, nofile: checked after the run
            checks.push_back(line.substr(1));
            previousCheck = key;
        }
    }
    // A case that cannot be read as written is not run: its checks would not be the ones
    // meant.
    if (!errors.empty()) return errors;

    HeadlessHost host;
    Interpreteur it(ws, host);
    it.sequencesFolder = tempDir + "/";
    it.setSource(text);
    it.prepareProgram();
    RecordingNotifier notes;
    RunOutcome outcome;
    {
        ScopedNotifier scope(ws.notifier, notes);
        ws.decimalSeparator = separator;
        recorder.recording = true;
        outcome = runToEnd(it, host);
        recorder.recording = false;
        ws.decimalSeparator = '.';
    }
    ws.log.setListener(nullptr);

    if (expectFailure) {
        if (outcome.ended)
            errors.push_back("the run ended; expected it to fail with: " + expectedFailure);
        else if (outcome.message.compare(0, expectedFailure.size(), expectedFailure) != 0)
            errors.push_back("the run failed with \"" + outcome.message +
                             "\", expected it to begin with \"" + expectedFailure + "\"");
    } else if (!outcome.ended) {
        errors.push_back("the run was suspended: " + outcome.message);
    }
    compareLists("log lines", expectedLog, recorder.lines, errors);
    std::vector<std::string> messages;
    for (const auto& m : notes.messages) messages.push_back(m.text);
    compareLists("messages", expectedMessages, messages, errors);

    for (std::size_t c = 0; c < checks.size(); ++c) {
        const Words d(checks[c]);
        const std::string& key = d.w[0];
        if (key == "expect") {
            spectre* s = listOf(ws, d.w[1]).find(d.w[2]);
            if (!s) {
                errors.push_back("no spectrum " + d.w[2] + " in list " + d.w[1]);
                continue;
            }
            std::size_t from = 3;
            if (d.w.size() >= 6 && !fieldOf(*s, d.w[3]) && !textOf(*s, d.w[3]) &&
                d.w[3] != "moniteur" && d.w[3] != "com" && d.w[3] != "cond") {
                const std::string sizes = std::to_string(s->nx) + " " + std::to_string(s->ny) +
                                          " " + std::to_string(s->nz);
                const std::string expected = d.w[3] + " " + d.w[4] + " " + d.w[5];
                if (sizes != expected) {
                    errors.push_back(d.w[2] + " is " + sizes + ", expected " + expected);
                    continue;
                }
                from = 6;
            }
            applyDescription(*s, d, from, true, errors);
        } else if (key == "absent") {
            if (listOf(ws, d.w[1]).indexOf(d.w[2]) >= 0)
                errors.push_back(d.w[2] + " should not be in list " + d.w[1]);
        } else if (key == "var") {
            const double v = it.parser().variable(d.w[1]);
            if (!sameNumber(d.w[2], v))
                errors.push_back("variable " + d.w[1] + " is " + formatGeneral(v, '.') +
                                 ", expected " + d.w[2]);
        } else if (key == "nofile") {
            if (fs::exists(d.rest(1))) errors.push_back("file " + d.rest(1) + " exists");
        } else if (key == "file") {
            std::string expected;
            while (c + 1 < checks.size() && checks[c + 1].compare(0, 1, "|") == 0) {
                ++c;
                const std::string& l = checks[c];
                expected += (l.size() > 2 ? l.substr(2) : std::string()) + "\r\n";
            }
            const std::string actual = readAll(d.rest(1));
            if (actual != expected)
                errors.push_back("file " + d.rest(1) + " holds:\n" + actual + "expected:\n" +
                                 expected);
        }
    }
    return errors;
}

} // namespace kestrel::golden
