#include "expression/parser.h"

#include "common/text.h"
#include "expression/bulkprogram.h"
#include "expression/parserfunctions.h"

#include <muParser.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

namespace kestrel {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Characters an expression may hold: names, numbers, the operators and brackets.
bool inVocabulary(char c) {
    return isLetter(c) || isDigit(c) || std::strchr(".+-*/^(),", c) != nullptr;
}

bool isIdentifier(std::string_view s) {
    if (s.empty() || !isLetter(s[0])) return false;
    return std::all_of(s.begin(), s.end(), [](char c) { return isLetter(c) || isDigit(c); });
}

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Checks the rules muparser does not enforce itself: it skips blanks between tokens, takes a
// top-level "," as a separator of several expressions and "=" as an assignment.
std::string vocabularyError(std::string_view s) {
    // Counts the open brackets, so a comma passes only inside some pair: in "SIN(1),2" depth is
    // back to 0 at the comma, which is reported at position 6, counted from 0 in the trimmed text.
    // Unbalanced brackets are left for muparser to refuse.
    int depth = 0;
    for (std::size_t p = 0; p < s.size(); ++p) {
        const char c = s[p];
        const std::string at = " at position " + std::to_string(p);
        if (isBlank(c)) return "Blank inside the expression" + at;
        if (!inVocabulary(c)) return "Unexpected character \"" + std::string(1, c) + "\"" + at;
        if (c == '(') ++depth;
        if (c == ')') --depth;
        if (c == ',' && depth <= 0)
            return "Unexpected \",\" outside the brackets of a function" + at;
    }
    return {};
}

// The names no variable may take: the constant and the two word operators.
bool isReservedName(std::string_view upper) {
    return upper == "PI" || upper == "DIV" || upper == "MOD";
}

} // namespace

Parser::Parser() : mu_(std::make_unique<mu::Parser>()) {
    // muparser's own lower-case functions and constants give way to the program's vocabulary;
    // its unary "-" and "+" stay.
    mu_->ClearFun();
    mu_->ClearConst();
    mu_->ClearPostfixOprt();
    mu_->ClearOprt();
    // The signs as muparser defines them, with functions the bulk evaluation recognises.
    mu_->ClearInfixOprt();
    mu_->DefineInfixOprt("-", bulk::unaryMinus);
    mu_->DefineInfixOprt("+", bulk::unaryPlus);
    mu_->DefineConst("PI", std::numbers::pi);
    for (const auto& f : parserfunctions::oneArgument()) mu_->DefineFun(f.name, f.fn, f.pure);
    for (const auto& f : parserfunctions::twoArgument()) mu_->DefineFun(f.name, f.fn, true);
    mu_->DefineOprt("DIV", parserfunctions::integerDivide, mu::prMUL_DIV, mu::oaLEFT, true);
    mu_->DefineOprt("MOD", parserfunctions::modulo, mu::prMUL_DIV, mu::oaLEFT, true);
    for (const char* name : {"A", "B", "C", "D", "E", "M", "N", "O", "P", "Q", "R", "S", "T", "U",
                             "V", "W", "X", "Y", "Z"})
        setVariable(name, 0);
}

Parser::~Parser() = default;

void Parser::reportError(const std::string& message) const {
    if (onError_) {
        onError_(message);
        return;
    }
    throw ExpressionError(message);
}

// The flag is cleared before reporting because reportError throws when no handler is set. Callers
// thus see false only with a handler; without one the ExpressionError passes through them, and the
// parser is already marked invalid.
bool Parser::fail(const std::string& message) {
    valid_ = false;
    reportError(message);
    return false;
}

bool Parser::setExpression(std::string_view text) {
    text = trimBlanks(text);
    // Unchanged valid text is not compiled again. Text that failed is tried anew, so its error is
    // reported once more, or it succeeds if a missing variable has been created since.
    if (valid_ && text == text_) return true;
    text_ = std::string(text);
    empty_ = text_.empty();
    valid_ = true;
    if (empty_) return true;
    if (std::string error = vocabularyError(text_); !error.empty()) return fail(error);
    return compile();
}

bool Parser::compile() {
    ++generation_;
    try {
        mu_->SetExpr(toUpperAscii(text_));
        // SetExpr only stores the text; muparser compiles it on the first evaluation, so syntax
        // errors and unknown names appear here. The value is dropped, but the expression's
        // functions have run once.
        mu_->Eval();
        return true;
    } catch (const mu::ParserError& e) {
        return fail(e.GetMsg());
    }
}

double Parser::value() {
    if (!valid_ || empty_) return 0;
    try {
        return mu_->Eval();
    } catch (const mu::ParserError& e) {
        // Marks the expression invalid, so later calls return 0 without reporting again, until
        // setExpression is called.
        fail(e.GetMsg());
        return 0;
    }
}

double Parser::evaluate(std::string_view text) {
    return setExpression(text) ? value() : 0;
}

Parser::BulkProgram* Parser::bulkProgram(std::span<double* const> refs) {
    // A variable created just now makes muparser compile the expression again.
    if (mu_->GetByteCode().GetSize() == 0 && !compile()) return nullptr;
    if (!bulk_) bulk_ = std::make_unique<BulkProgram>();
    BulkProgram& prog = *bulk_;
    const bool same = prog.generation == generation_ && prog.bound.size() == refs.size() &&
                      std::equal(refs.begin(), refs.end(), prog.bound.begin());
    if (!same) {
        prog.generation = generation_;
        prog.bound.assign(refs.begin(), refs.end());
        prog.translated = bulk::translate(mu_->GetByteCode(), prog.bound, prog);
    }
    return &prog;
}

std::vector<double*> Parser::inputRefs(std::span<const BulkVariable> inputs) {
    std::vector<double*> refs;
    refs.reserve(inputs.size());
    for (const BulkVariable& v : inputs) refs.push_back(variableRef(v.name));
    return refs;
}

void Parser::keepLastPoint(std::span<const BulkVariable> inputs, std::span<double* const> refs,
                           std::size_t count) {
    if (count > 0)
        for (std::size_t k = 0; k < inputs.size(); ++k)
            if (refs[k]) *refs[k] = inputs[k].values[(count - 1) * inputs[k].stride];
}

bool Parser::evaluateBulk(std::span<const BulkVariable> inputs, std::span<double> results) {
    const std::vector<double*> refs = inputRefs(inputs);
    BulkProgram* prog = valid_ && !empty_ ? bulkProgram(refs) : nullptr;
    if (!prog) {
        std::fill(results.begin(), results.end(), 0.0);
        return valid_;
    }
    const std::size_t count = results.size();
    if (prog->translated) {
        bulk::runProgram(*prog, inputs, results);
    } else {
        for (std::size_t n = 0; n < count; ++n) {
            for (std::size_t k = 0; k < inputs.size(); ++k)
                if (refs[k]) *refs[k] = inputs[k].values[n * inputs[k].stride];
            results[n] = value();
        }
    }
    keepLastPoint(inputs, refs, count);
    return valid_;
}

bool Parser::evaluateDerivatives(std::span<const BulkVariable> inputs, std::span<double* const> wrt,
                                 std::size_t count, const DerivativeSink& sink) {
    const std::vector<double*> refs = inputRefs(inputs);
    BulkProgram* prog = valid_ && !empty_ ? bulkProgram(refs) : nullptr;
    if (!prog || !prog->translated) return false;
    if (!bulk::runDerivatives(*prog, inputs, wrt, count, sink)) return false;
    keepLastPoint(inputs, refs, count);
    return true;
}

bool Parser::setVariable(std::string_view name, double value) {
    double* ref = variableRef(name);
    if (!ref) return false;
    *ref = value;
    return true;
}

double* Parser::variableRef(std::string_view name) {
    std::string key = toUpperAscii(name);
    if (const auto it = vars_.find(key); it != vars_.end()) return &it->second;
    if (!isIdentifier(key) || isReservedName(key)) return nullptr;
    const auto it = vars_.emplace(key, 0.0).first;
    ++generation_; // muparser compiles its expression again
    try {
        // muparser keeps this address and reads the value through it, so the element must stay in
        // place as long as the variable is defined. If the name is refused, the element is removed
        // again and hasVariable does not report it.
        mu_->DefineVar(key, &it->second);
    } catch (const mu::ParserError&) {
        vars_.erase(it);
        return nullptr;
    }
    return &it->second;
}

double Parser::variable(std::string_view name) const {
    // An unknown name reads as 0, just like a variable holding 0; hasVariable tells them apart.
    const auto it = vars_.find(toUpperAscii(name));
    return it == vars_.end() ? 0.0 : it->second;
}

bool Parser::hasVariable(std::string_view name) const {
    return vars_.count(toUpperAscii(name)) > 0;
}

std::vector<std::pair<std::string, double>> Parser::variables() const {
    return {vars_.begin(), vars_.end()};
}

std::vector<std::string> Parser::usedVariables() {
    std::vector<std::string> names;
    if (!valid_ || empty_) return names;
    // An empty program means that a variable was created since the last compilation, so the
    // expression is compiled again before its steps are walked.
    if (mu_->GetByteCode().GetSize() == 0 && !compile()) return names;
    for (const mu::SToken* t = mu_->GetByteCode().GetBase(); t->Cmd != mu::cmEND; ++t) {
        if (t->Cmd != mu::cmVAR && t->Cmd != mu::cmVARMUL && t->Cmd != mu::cmVARPOW2 &&
            t->Cmd != mu::cmVARPOW3 && t->Cmd != mu::cmVARPOW4)
            continue;
        for (const auto& [name, v] : vars_)
            if (&v == t->Val.ptr) names.push_back(name);
    }
    // A variable occurs once for each step that reads it, and unique drops only neighbours, hence
    // the sort: "X*Y+X" yields X and Y.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

const std::vector<std::string>& Parser::oneArgumentFunctions() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> v;
        for (const auto& f : parserfunctions::oneArgument()) v.emplace_back(f.name);
        return v;
    }();
    return names;
}

const std::vector<std::string>& Parser::twoArgumentFunctions() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> v;
        for (const auto& f : parserfunctions::twoArgument()) v.emplace_back(f.name);
        return v;
    }();
    return names;
}

} // namespace kestrel
