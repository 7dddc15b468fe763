/*
 * Compiles a formula with muparser and evaluates it for single values or whole arrays of points.
 * setExpression trims the text, checks its characters and compiles it in upper case; value runs
 * the result on the current variables. evaluateBulk translates muparser's compiled steps into its
 * own instruction list and runs that in blocks, falling back to value point by point if a step is
 * unknown. Variables live in vars_, whose element addresses muparser, the translation and
 * usedVariables all rely on. generation_ changes with each compilation or new variable, which
 * tells evaluateBulk when its kept translation is out of date.
 */
#include "expression/parser.h"

#include "common/parallel.h"
#include "common/text.h"
#include "expression/parserfunctions.h"
#include "expression/vectormath.h"

#include <muParser.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

#ifdef _OPENMP
#include <omp.h>
#endif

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

// ---- Evaluation of a compiled expression over many points ----
//
// The compiled muparser program is run block by block (a few hundred points at a time) with
// one array per stack level, so each operation is one tight loop over the block instead of
// one interpreted step per point; blocks are handed out to threads as they become free. The
// pure built-in functions and the unary minus run as block functions of vectormath. The
// translated program and its buffers are kept for the next evaluation of the same compiled
// program, so that repeated calls (the fitting window's) pay no translation.

constexpr std::size_t kBlock = 512;

enum class Step { Constant, Variable, Input, InputScaled, InputPower, Binary, Call1, Call2 };

struct Instruction {
    Step step = Step::Constant;
    mu::ECmdCode cmd = mu::cmUNKNOWN; // the muparser step of a variable, the operator of Binary
    int input = -1;
    const double* var = nullptr; // a variable that is not a per-point input, read per call
    double a = 0;                // the constant, the factor of cmVARMUL
    double b = 0;                // the offset of cmVARMUL
    mu::generic_callable_type fn{};
    vectormath::Kernel kernel = nullptr;
    bool pure = true;
};

// A stack entry: a block of values, or one value for every point.
struct Operand {
    // Null means that s holds for the whole block; otherwise p points to the block's values and s
    // is not read. Keeping constants in this form lets operations between them run once per block.
    const double* p = nullptr;
    double s = 0;
};

double powerOf(mu::ECmdCode cmd) {
    return cmd == mu::cmVARPOW2 ? 2 : cmd == mu::cmVARPOW3 ? 3 : 4;
}

// The value of a muparser variable step for the variable's value v.
double variableStep(mu::ECmdCode cmd, double v, double a, double b) {
    if (cmd == mu::cmVAR) return v;
    if (cmd == mu::cmVARMUL) return v * a + b;
    return std::pow(v, powerOf(cmd));
}

} // namespace

// The code is good only for the generation and variable addresses stored beside it. A failed
// translation is remembered as well, through translated, so an expression that needs the
// point-by-point way is not examined again on every call.
struct Parser::BulkProgram {
    std::vector<Instruction> code;
    int depth = 0;
    // What the translation was made for: the compiled program and the per-point inputs.
    std::uint64_t generation = 0;
    std::vector<const double*> bound;
    bool translated = false;
    // Kept between calls: one set of stack blocks per thread.
    std::vector<double> buffers;
    std::vector<Operand> stacks;
};

namespace {

using BulkProgram = Parser::BulkProgram;

// The functions of the parser that have block versions, by their muparser callback.
struct KernelOf {
    mu::erased_fun_type fn;
    vectormath::Kernel kernel;
};
// Built once, on the first call. Impure functions are left out, so they have no kernel and are
// called through muparser's callback for each point.
const std::vector<KernelOf>& blockFunctions() {
    static const std::vector<KernelOf> table = [] {
        std::vector<KernelOf> t;
        for (const auto& f : parserfunctions::oneArgument())
            if (f.pure)
                if (vectormath::Kernel k = vectormath::kernelFor(f.name))
                    t.push_back({reinterpret_cast<mu::erased_fun_type>(f.fn), k});
        return t;
    }();
    return table;
}

// A named function rather than a lambda, because translate recognises the sign by this address and
// replaces it with vectormath::negate.
double unaryMinus(double v) {
    return -v;
}

double unaryPlus(double v) {
    return v;
}

// Translates muparser's compiled program; false when it holds a step this evaluator does
// not know (the caller then evaluates point by point).
bool translate(const mu::ParserByteCode& rpn, const std::vector<const double*>& bound,
               BulkProgram& out) {
    // Variables are matched by address: bound holds what variableRef returned, the same pointers
    // that muparser was given. One that is not found, -1, becomes a Variable step, with one value
    // for all points.
    auto inputOf = [&](const double* var) {
        const auto it = std::find(bound.begin(), bound.end(), var);
        return it == bound.end() ? -1 : static_cast<int>(it - bound.begin());
    };
    std::vector<mu::erased_fun_type> impure;
    for (const auto& f : parserfunctions::oneArgument())
        if (!f.pure) impure.push_back(reinterpret_cast<mu::erased_fun_type>(f.fn));
    out.code.clear();
    out.depth = 0;
    // Counts the values on the stack after each step; its maximum sizes the buffers. The steps
    // variable, variable, multiply, constant, add give 1, 2, 1, 2, 1, hence a depth of 2.
    int sp = 0;
    for (const mu::SToken* t = rpn.GetBase(); t->Cmd != mu::cmEND; ++t) {
        Instruction in;
        switch (t->Cmd) {
        case mu::cmVAL:
            in.a = t->Val.data2;
            ++sp;
            break;
        case mu::cmVAR:
        case mu::cmVARMUL:
        case mu::cmVARPOW2:
        case mu::cmVARPOW3:
        case mu::cmVARPOW4: {
            const int k = inputOf(t->Val.ptr);
            in.cmd = t->Cmd;
            in.input = k;
            in.a = t->Val.data;
            in.b = t->Val.data2;
            if (k >= 0)
                in.step = t->Cmd == mu::cmVAR      ? Step::Input
                          : t->Cmd == mu::cmVARMUL ? Step::InputScaled
                                                   : Step::InputPower;
            else {
                in.step = Step::Variable;
                in.var = t->Val.ptr;
            }
            ++sp;
            break;
        }
        case mu::cmADD:
        case mu::cmSUB:
        case mu::cmMUL:
        case mu::cmDIV:
        case mu::cmPOW:
            in.step = Step::Binary;
            in.cmd = t->Cmd;
            --sp;
            break;
        case mu::cmFUNC:
            if (t->Fun.argc != 1 && t->Fun.argc != 2) return false;
            in.step = t->Fun.argc == 1 ? Step::Call1 : Step::Call2;
            in.fn = t->Fun.cb;
            // Only one-argument functions can be impure here, since the constructor registers the
            // two-argument ones as pure. runBlock needs the flag when the argument is a single
            // value.
            in.pure = std::find(impure.begin(), impure.end(), t->Fun.cb._pRawFun) == impure.end();
            if (t->Fun.argc == 1) {
                const auto raw = t->Fun.cb._pRawFun;
                if (raw == reinterpret_cast<mu::erased_fun_type>(&unaryMinus))
                    in.kernel = vectormath::negate;
                for (const KernelOf& k : blockFunctions())
                    if (k.fn == raw) in.kernel = k.kernel;
            }
            // A call takes argc values and leaves one, so one argument keeps the height and two
            // lower it by one.
            sp -= t->Fun.argc - 1;
            break;
        default:
            return false;
        }
        // Lower than 1 would make runBlock index in front of its stack, so such a program is
        // refused here and runBlock can do without checks.
        if (sp < 1) return false;
        out.depth = std::max(out.depth, sp);
        out.code.push_back(in);
    }
    return sp == 1;
}

// A single value stays single and costs one call of f. out may be the array a.p points to, because
// each element is read before the same index is written.
template <typename F> Operand apply1(const Operand& a, double* out, std::size_t n, F f) {
    if (!a.p) return {nullptr, f(a.s)};
    for (std::size_t k = 0; k < n; ++k) out[k] = f(a.p[k]);
    return {out, 0};
}

// Whether each side is a block or a single value is decided once, outside the loops, which keeps
// them simple enough to vectorise. As in apply1, out may coincide with an operand's own block.
template <typename F>
Operand apply2(const Operand& a, const Operand& b, double* out, std::size_t n, F f) {
    if (!a.p && !b.p) return {nullptr, f(a.s, b.s)};
    if (a.p && b.p) {
        for (std::size_t k = 0; k < n; ++k) out[k] = f(a.p[k], b.p[k]);
    } else if (a.p) {
        const double s = b.s;
        for (std::size_t k = 0; k < n; ++k) out[k] = f(a.p[k], s);
    } else {
        const double s = a.s;
        for (std::size_t k = 0; k < n; ++k) out[k] = f(s, b.p[k]);
    }
    return {out, 0};
}

// The default case is cmPOW: translate makes Binary steps of the five arithmetic operators only.
Operand binary(mu::ECmdCode op, const Operand& a, const Operand& b, double* out, std::size_t n) {
    switch (op) {
    case mu::cmADD:
        return apply2(a, b, out, n, [](double x, double y) { return x + y; });
    case mu::cmSUB:
        return apply2(a, b, out, n, [](double x, double y) { return x - y; });
    case mu::cmMUL:
        return apply2(a, b, out, n, [](double x, double y) { return x * y; });
    case mu::cmDIV:
        return apply2(a, b, out, n, [](double x, double y) { return x / y; });
    default:
        return apply2(a, b, out, n, [](double x, double y) { return std::pow(x, y); });
    }
}

// Runs the program over points [start, start + n) (n <= kBlock); buffers holds depth blocks.
void runBlock(const BulkProgram& prog, std::span<const Parser::BulkVariable> inputs,
              std::size_t start, std::size_t n, double* buffers, Operand* stack, double* results,
              bool stream) {
    // Index of the top entry, so -1 is empty, whereas translate counts entries. Level sp owns the
    // block at buffers + sp * kBlock, and an operation writes its result into the level of its
    // left operand.
    int sp = -1;
    auto load = [&](int k, double* buf) -> const double* {
        const Parser::BulkVariable& v = inputs[k];
        // Contiguous input is used in place, without a copy. The pointer then leads into the
        // caller's array, so later steps write to their level's buffer and not through it. With a
        // stride of 3 and start 512, the copy begins at values[1536].
        if (v.stride == 1) return v.values + start;
        for (std::size_t i = 0; i < n; ++i) buf[i] = v.values[(start + i) * v.stride];
        return buf;
    };
    for (const Instruction& in : prog.code) {
        switch (in.step) {
        case Step::Constant:
            stack[++sp] = {nullptr, in.a};
            break;
        case Step::Variable:
            // Read through the pointer at run time, so a value changed by setVariable counts in
            // the next evaluation without a new translation.
            stack[++sp] = {nullptr, variableStep(in.cmd, *in.var, in.a, in.b)};
            break;
        case Step::Input:
        case Step::InputScaled:
        case Step::InputPower: {
            ++sp;
            double* buf = buffers + sp * kBlock;
            const double* v = load(in.input, buf);
            if (in.step == Step::Input) {
                stack[sp] = {v, 0};
            } else if (in.step == Step::InputScaled) {
                const double f = in.a, o = in.b;
                for (std::size_t k = 0; k < n; ++k) buf[k] = v[k] * f + o;
                stack[sp] = {buf, 0};
            } else {
                const int power = static_cast<int>(powerOf(in.cmd));
                for (std::size_t k = 0; k < n; ++k) {
                    const double x = v[k];
                    buf[k] = power == 2 ? x * x : power == 3 ? x * x * x : x * x * x * x;
                }
                stack[sp] = {buf, 0};
            }
            break;
        }
        case Step::Binary: {
            // The right operand was pushed last and comes off first; the order matters for
            // subtraction, division and powers.
            const Operand b = stack[sp--];
            stack[sp] = binary(in.cmd, stack[sp], b, buffers + sp * kBlock, n);
            break;
        }
        case Step::Call1: {
            const Operand a = stack[sp];
            double* out = buffers + sp * kBlock;
            const auto& fn = in.fn;
            auto call = [&fn](double x) { return fn.call_fun<1>(x); };
            // An impure function may return something else on each call, so it is called once per
            // point even when its argument is constant. Going through apply1 would call it once
            // and repeat that value over the block.
            if (!a.p && !in.pure) {
                for (std::size_t k = 0; k < n; ++k) out[k] = call(a.s);
                stack[sp] = {out, 0};
            } else if (a.p && in.kernel) {
                in.kernel(a.p, out, n);
                stack[sp] = {out, 0};
            } else {
                stack[sp] = apply1(a, out, n, call);
            }
            break;
        }
        case Step::Call2: {
            const Operand b = stack[sp--];
            const auto& fn = in.fn;
            stack[sp] = apply2(stack[sp], b, buffers + sp * kBlock, n,
                               [&fn](double x, double y) { return fn.call_fun<2>(x, y); });
            break;
        }
        }
    }
    // translate accepts only programs that end with exactly one value, so the result is at the
    // bottom of the stack.
    const Operand r = stack[0];
    double* dst = results + start;
    // Happens when the expression is just an input whose array is also the destination: the values
    // are already in place.
    if (r.p == dst) return;
    if (r.p) {
        const double* p = r.p;
        storeRange(dst, 0, n, stream, [p](std::size_t k) { return p[k]; });
    } else {
        const double s = r.s;
        storeRange(dst, 0, n, stream, [s](std::size_t) { return s; });
    }
}

void runProgram(BulkProgram& prog, std::span<const Parser::BulkVariable> inputs,
                std::span<double> results) {
    const std::size_t count = results.size();
    // Rounded up, so a shorter last block takes the rest: 1000 points give 2 blocks, of 512 and
    // 488. No points give no blocks.
    const std::size_t blocks = (count + kBlock - 1) / kBlock;
    const int threads = count >= kParallelMinimum ? workerThreads() : 1;
    const std::size_t depth = static_cast<std::size_t>(prog.depth);
    const std::size_t buffers = static_cast<std::size_t>(threads) * depth * kBlock;
    // Sized before the threads start and before the pointers are taken, because a resize may move
    // the storage. Each thread gets depth blocks of its own: 4 threads at depth 3 need 4 * 3 * 512
    // = 6144 values. The vectors never shrink, so later calls of the same size allocate nothing.
    if (prog.buffers.size() < buffers) prog.buffers.resize(buffers);
    if (prog.stacks.size() < threads * depth) prog.stacks.resize(threads * depth);
    double* buffer = prog.buffers.data();
    Operand* stacks = prog.stacks.data();
    const bool stream = count >= kStreamMinimum;
#ifdef _OPENMP
#pragma omp parallel for num_threads(threads) schedule(dynamic, 16) if (threads > 1)
#endif
    for (std::size_t blk = 0; blk < blocks; ++blk) {
        int t = 0;
#ifdef _OPENMP
        t = omp_get_thread_num();
#endif
        const std::size_t start = blk * kBlock;
        // Thread t works only in its own slice of buffers and stacks, and each block writes its
        // own range of results, so the threads need no locks.
        runBlock(prog, inputs, start, std::min(kBlock, count - start), buffer + t * depth * kBlock,
                 stacks + t * depth, results.data(), stream);
    }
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
    mu_->DefineInfixOprt("-", unaryMinus);
    mu_->DefineInfixOprt("+", unaryPlus);
    mu_->DefineConst("PI", std::numbers::pi);
    for (const auto& f : parserfunctions::oneArgument()) mu_->DefineFun(f.name, f.fn, f.pure);
    for (const auto& f : parserfunctions::twoArgument()) mu_->DefineFun(f.name, f.fn, true);
    mu_->DefineOprt("DIV", parserfunctions::integerDivide, mu::prMUL_DIV, mu::oaLEFT, true);
    mu_->DefineOprt("MOD", parserfunctions::modulo, mu::prMUL_DIV, mu::oaLEFT, true);
    // These exist from the start with the value 0. The letters F to L are not among them: an
    // expression using one compiles only after setVariable, variableRef or evaluateBulk has
    // created it.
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

bool Parser::evaluateBulk(std::span<const BulkVariable> inputs, std::span<double> results) {
    std::vector<double*> refs;
    refs.reserve(inputs.size());
    // Done first, because creating a variable discards muparser's compiled program, which is
    // looked at below. A name that cannot be a variable gives null, and its input is then ignored.
    for (const BulkVariable& v : inputs) refs.push_back(variableRef(v.name));
    if (!valid_ || empty_) {
        std::fill(results.begin(), results.end(), 0.0);
        return valid_;
    }
    // A variable created just now makes muparser compile the expression again.
    if (mu_->GetByteCode().GetSize() == 0 && !compile()) {
        std::fill(results.begin(), results.end(), 0.0);
        return false;
    }
    if (!bulk_) bulk_ = std::make_unique<BulkProgram>();
    BulkProgram& prog = *bulk_;
    // Both parts are needed: the same expression with other inputs, or the same inputs in another
    // order, has different input indexes in its instructions.
    const bool same = prog.generation == generation_ && prog.bound.size() == refs.size() &&
                      std::equal(refs.begin(), refs.end(), prog.bound.begin());
    if (!same) {
        prog.generation = generation_;
        prog.bound.assign(refs.begin(), refs.end());
        prog.translated = translate(mu_->GetByteCode(), prog.bound, prog);
    }
    const std::size_t count = results.size();
    if (prog.translated) {
        runProgram(prog, inputs, results);
    } else {
        // The slow way sets the variables and evaluates for each point. If an evaluation fails and
        // a handler takes the error, value returns 0 for that point and all later ones.
        for (std::size_t n = 0; n < count; ++n) {
            for (std::size_t k = 0; k < inputs.size(); ++k)
                if (refs[k]) *refs[k] = inputs[k].values[n * inputs[k].stride];
            results[n] = value();
        }
    }
    // The block evaluation does not write the variables, so they are set here to the last point's
    // values, as the slow way leaves them. The test on count keeps count - 1 from wrapping round.
    if (count > 0)
        for (std::size_t k = 0; k < inputs.size(); ++k)
            if (refs[k]) *refs[k] = inputs[k].values[(count - 1) * inputs[k].stride];
    return valid_;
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
