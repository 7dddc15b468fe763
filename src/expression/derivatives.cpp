// Derivatives of a compiled expression by some of its variables, by forward differentiation of
// the translated program: every stack entry carries, beside its block of values, one block of
// derivatives per variable. A derivative that is 0 or the same at every point stays a single
// number (most of them: a parameter's own derivative is 1), so that only the terms that vary
// from point to point cost a loop.

#include "expression/bulkprogram.h"

#include "common/parallel.h"
#include "expression/parserfunctions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace kestrel::bulk {

using BulkProgram = Parser::BulkProgram;

namespace {

constexpr std::size_t kChunk = Parser::kDerivativeChunk;
constexpr double kDegree = std::numbers::pi / 180;

bool isZero(const Operand& a) {
    return !a.p && a.s == 0;
}

template <bool A, bool B, bool C, typename F>
[[gnu::always_inline]] inline void loop3(const Operand& a, const Operand& b, const Operand& c,
                                         double* out, std::size_t n, F f) {
    for (std::size_t k = 0; k < n; ++k)
        out[k] = f(A ? a.p[k] : a.s, B ? b.p[k] : b.s, C ? c.p[k] : c.s);
}

// out[k] = f(a[k], b[k], c[k]), a scalar when every operand is one.
template <typename F>
[[gnu::always_inline]] inline Operand apply3(const Operand& a, const Operand& b, const Operand& c,
                                             double* out, std::size_t n, F f) {
    switch ((a.p ? 4 : 0) | (b.p ? 2 : 0) | (c.p ? 1 : 0)) {
    case 0:
        return {nullptr, f(a.s, b.s, c.s)};
    case 1:
        loop3<false, false, true>(a, b, c, out, n, f);
        break;
    case 2:
        loop3<false, true, false>(a, b, c, out, n, f);
        break;
    case 3:
        loop3<false, true, true>(a, b, c, out, n, f);
        break;
    case 4:
        loop3<true, false, false>(a, b, c, out, n, f);
        break;
    case 5:
        loop3<true, false, true>(a, b, c, out, n, f);
        break;
    case 6:
        loop3<true, true, false>(a, b, c, out, n, f);
        break;
    default:
        loop3<true, true, true>(a, b, c, out, n, f);
        break;
    }
    return {out, 0};
}

// ---- The derivative rules of the functions

// The parser's trigonometric functions of an angle in degrees, for their derivatives.
struct DegreeFunctions {
    double (*sin)(double) = nullptr;
    double (*cos)(double) = nullptr;
    double (*tan)(double) = nullptr;
};
const DegreeFunctions& degreeFunctions() {
    static const DegreeFunctions d = [] {
        DegreeFunctions f;
        for (const auto& g : parserfunctions::oneArgument()) {
            if (std::strcmp(g.name, "SIN") == 0) f.sin = g.fn;
            if (std::strcmp(g.name, "COS") == 0) f.cos = g.fn;
            if (std::strcmp(g.name, "TAN") == 0) f.tan = g.fn;
        }
        return f;
    }();
    return d;
}

// Value: the derivative is the value itself (EXP); Slope: f'(u) from u and c = f(u), by the
// kind of derivative.
enum class Rule { None, Zero, Identity, Negate, Value, Slope };

enum class Slope {
    None,
    Log,
    Log10,
    Log2,
    Sqrt,
    Square,
    Inverse,
    Abs,
    SinRad,
    CosRad,
    TanRad,
    CotRad,
    SecRad,
    CosecRad,
    SinDeg,
    CosDeg,
    TanDeg,
    CotDeg,
    SecDeg,
    CosecDeg,
    Sinh,
    Cosh,
    Tanh,
    Sech,
    Cosech,
    Asin,
    Acos,
    Atan,
    Acot,
    Asinh,
    Acosh,
    Atanh,
};

struct Rule1 {
    const char* name;
    Rule rule;
    Slope slope = Slope::None;
};

// The steps (INT, SIGN, ...) have the derivative 0 wherever they have one at all.
const Rule1 kRules1[] = {
    {"EXP", Rule::Value},
    {"LN", Rule::Slope, Slope::Log},
    {"LOG", Rule::Slope, Slope::Log10},
    {"LOG2", Rule::Slope, Slope::Log2},
    {"SQRT", Rule::Slope, Slope::Sqrt},
    {"SQR", Rule::Slope, Slope::Square},
    {"INV", Rule::Slope, Slope::Inverse},
    {"ABS", Rule::Slope, Slope::Abs},
    {"SINRAD", Rule::Slope, Slope::SinRad},
    {"COSRAD", Rule::Slope, Slope::CosRad},
    {"TANRAD", Rule::Slope, Slope::TanRad},
    {"COTRAD", Rule::Slope, Slope::CotRad},
    {"SECRAD", Rule::Slope, Slope::SecRad},
    {"COSECRAD", Rule::Slope, Slope::CosecRad},
    {"SIN", Rule::Slope, Slope::SinDeg},
    {"COS", Rule::Slope, Slope::CosDeg},
    {"TAN", Rule::Slope, Slope::TanDeg},
    {"COT", Rule::Slope, Slope::CotDeg},
    {"SEC", Rule::Slope, Slope::SecDeg},
    {"COSEC", Rule::Slope, Slope::CosecDeg},
    {"SINH", Rule::Slope, Slope::Sinh},
    {"COSH", Rule::Slope, Slope::Cosh},
    {"TANH", Rule::Slope, Slope::Tanh},
    {"COTH", Rule::Slope, Slope::Tanh},
    {"SECH", Rule::Slope, Slope::Sech},
    {"COSECH", Rule::Slope, Slope::Cosech},
    {"ASIN", Rule::Slope, Slope::Asin},
    {"ACOS", Rule::Slope, Slope::Acos},
    {"ATAN", Rule::Slope, Slope::Atan},
    {"ACOT", Rule::Slope, Slope::Acot},
    {"ASINH", Rule::Slope, Slope::Asinh},
    {"ACOSH", Rule::Slope, Slope::Acosh},
    {"ATANH", Rule::Slope, Slope::Atanh},
    {"BLANC", Rule::Identity},
    {"DIFF", Rule::Identity},
    {"PH", Rule::Identity},
    {"F", Rule::Identity},
    {"G", Rule::Identity},
    {"H", Rule::Identity},
    {"I", Rule::Identity},
    {"J", Rule::Identity},
    {"K", Rule::Identity},
    {"L", Rule::Identity},
    {"INT", Rule::Zero},
    {"TRUNC", Rule::Zero},
    {"CEIL", Rule::Zero},
    {"FLOOR", Rule::Zero},
    {"INTEG", Rule::Zero},
    {"HEAV", Rule::Zero},
    {"SIGN", Rule::Zero},
    {"ZERO", Rule::Zero},
    {"ARG", Rule::Zero},
};

// f'(u) for every point, from u and c = f(u); each kind its own loop.
__attribute__((target_clones("avx2", "default"))) Operand
slopeOf(Slope slope, const Operand& u, const Operand& c, double* out, std::size_t n) {
    using std::cos, std::sin, std::tan, std::sqrt;
    auto by = [&](auto f) { return apply2(u, c, out, n, f); };
    switch (slope) {
    case Slope::Log:
        return by([](double x, double) { return 1 / x; });
    case Slope::Log10:
        return by([](double x, double) { return 1 / (x * std::numbers::ln10); });
    case Slope::Log2:
        return by([](double x, double) { return 1 / (x * std::numbers::ln2); });
    case Slope::Sqrt:
        return by([](double, double v) { return 0.5 / v; });
    case Slope::Square:
        return by([](double x, double) { return 2 * x; });
    case Slope::Inverse:
        return by([](double, double v) { return -v * v; });
    case Slope::Abs:
        return by([](double x, double) {
            return std::isnan(x) ? x : x > 0 ? 1.0 : x < 0 ? -1.0 : 0.0;
        });
    case Slope::SinRad:
        return by([](double x, double) { return cos(x); });
    case Slope::CosRad:
        return by([](double x, double) { return -sin(x); });
    case Slope::TanRad:
        return by([](double, double v) { return 1 + v * v; });
    case Slope::CotRad:
        return by([](double, double v) { return -(1 + v * v); });
    case Slope::SecRad:
        return by([](double x, double v) { return v * tan(x); });
    case Slope::CosecRad:
        return by([](double x, double v) { return -v / tan(x); });
    case Slope::SinDeg:
        return by([](double x, double) { return kDegree * degreeFunctions().cos(x); });
    case Slope::CosDeg:
        return by([](double x, double) { return -kDegree * degreeFunctions().sin(x); });
    case Slope::TanDeg:
        return by([](double, double v) { return kDegree * (1 + v * v); });
    case Slope::CotDeg:
        return by([](double, double v) { return -kDegree * (1 + v * v); });
    case Slope::SecDeg:
        return by([](double x, double v) { return kDegree * v * degreeFunctions().tan(x); });
    case Slope::CosecDeg:
        return by([](double x, double v) { return -kDegree * v / degreeFunctions().tan(x); });
    case Slope::Sinh:
        return by([](double x, double) { return std::cosh(x); });
    case Slope::Cosh:
        return by([](double x, double) { return std::sinh(x); });
    case Slope::Tanh:
        return by([](double, double v) { return 1 - v * v; });
    case Slope::Sech:
        return by([](double x, double v) { return -v * std::tanh(x); });
    case Slope::Cosech:
        return by([](double x, double v) { return -v / std::tanh(x); });
    case Slope::Asin:
        return by([](double x, double) { return 1 / sqrt(1 - x * x); });
    case Slope::Acos:
        return by([](double x, double) { return -1 / sqrt(1 - x * x); });
    case Slope::Atan:
        return by([](double x, double) { return 1 / (1 + x * x); });
    case Slope::Acot:
        return by([](double x, double) { return -1 / (1 + x * x); });
    case Slope::Asinh:
        return by([](double x, double) { return 1 / sqrt(x * x + 1); });
    case Slope::Acosh:
        return by([](double x, double) { return 1 / sqrt(x * x - 1); });
    case Slope::Atanh:
        return by([](double x, double) { return 1 / (1 - x * x); });
    case Slope::None:
        break;
    }
    return {nullptr, 0};
}

enum class Rule2 { None, Power, Max, Min, IntPower, LogN, IntegerDivide, Modulo };

struct Rules {
    std::vector<std::pair<mu::erased_fun_type, const Rule1*>> one;
    std::vector<std::pair<mu::erased_fun_type, Rule2>> two;
};

const Rules& rules() {
    static const Rules r = [] {
        Rules t;
        for (const auto& f : parserfunctions::oneArgument()) {
            if (!f.pure) continue;
            for (const Rule1& rule : kRules1)
                if (std::strcmp(rule.name, f.name) == 0)
                    t.one.emplace_back(reinterpret_cast<mu::erased_fun_type>(f.fn), &rule);
        }
        static const std::pair<const char*, Rule2> names[] = {{"POWER", Rule2::Power},
                                                              {"MAX", Rule2::Max},
                                                              {"MIN", Rule2::Min},
                                                              {"INTPOWER", Rule2::IntPower},
                                                              {"LOGN", Rule2::LogN}};
        for (const auto& f : parserfunctions::twoArgument())
            for (const auto& [name, rule] : names)
                if (std::strcmp(name, f.name) == 0)
                    t.two.emplace_back(reinterpret_cast<mu::erased_fun_type>(f.fn), rule);
        t.two.emplace_back(reinterpret_cast<mu::erased_fun_type>(&parserfunctions::integerDivide),
                           Rule2::IntegerDivide);
        t.two.emplace_back(reinterpret_cast<mu::erased_fun_type>(&parserfunctions::modulo),
                           Rule2::Modulo);
        return t;
    }();
    return r;
}

Rule1 ruleOf1(mu::erased_fun_type raw) {
    if (raw == reinterpret_cast<mu::erased_fun_type>(&unaryMinus)) return {"-", Rule::Negate};
    if (raw == reinterpret_cast<mu::erased_fun_type>(&unaryPlus)) return {"+", Rule::Identity};
    for (const auto& [fn, rule] : rules().one)
        if (fn == raw) return *rule;
    return {"", Rule::None};
}

Rule2 ruleOf2(mu::erased_fun_type raw) {
    for (const auto& [fn, rule] : rules().two)
        if (fn == raw) return rule;
    return Rule2::None;
}

bool differentiable(const BulkProgram& prog) {
    for (const Instruction& in : prog.code) {
        if (in.step == Step::Call1 && (!in.pure || ruleOf1(in.raw).rule == Rule::None))
            return false;
        if (in.step == Step::Call2 && ruleOf2(in.raw) == Rule2::None) return false;
    }
    return true;
}

// d(variable step)/d(variable) for the variable's value v.
double variableSlope(mu::ECmdCode cmd, double v, double a) {
    switch (cmd) {
    case mu::cmVAR:
        return 1;
    case mu::cmVARMUL:
        return a;
    case mu::cmVARPOW2:
        return 2 * v;
    case mu::cmVARPOW3:
        return 3 * v * v;
    default:
        return 4 * v * v * v;
    }
}

// ---- The evaluation

// One thread's stack: per slot a block of values and one block of derivatives per variable;
// three more value blocks to compute a result beside its operands. The value blocks are
// swapped, not copied, into place.
struct Frame {
    std::size_t vars = 0;
    double* values[3] = {};    // scratch blocks
    std::vector<double*> slot; // the value block of each slot
    double* derivativeBlocks = nullptr;
    Operand* val = nullptr;
    Operand* der = nullptr;
    std::vector<const double*> out; // the derivatives handed to the sink

    double* block(int s, std::size_t k) const {
        return derivativeBlocks + (static_cast<std::size_t>(s) * vars + k) * kBlock;
    }
    Operand& d(int s, std::size_t k) const { return der[static_cast<std::size_t>(s) * vars + k]; }
    void clear(int s) const {
        for (std::size_t k = 0; k < vars; ++k) d(s, k) = {};
    }
    bool any(int s) const {
        for (std::size_t k = 0; k < vars; ++k)
            if (!isZero(d(s, k))) return true;
        return false;
    }
    // The value computed into scratch block i becomes slot s's.
    void settle(int s, const Operand& c, int i) {
        if (c.p == values[i]) {
            std::swap(slot[s], values[i]);
            val[s] = {slot[s], 0};
        } else {
            val[s] = c;
        }
    }
};

// d(out) = t1 * da + t2 * db for every variable of slot a (b = a + 1); a null factor stands for
// a term known to be 0.
__attribute__((target_clones("avx2", "default"))) void combine(Frame& f, int a, const Operand* t1,
                                                               const Operand* t2, std::size_t n) {
    const int b = a + 1;
    for (std::size_t k = 0; k < f.vars; ++k) {
        const Operand da = t1 && !isZero(f.d(a, k)) ? f.d(a, k) : Operand{};
        const Operand db = t2 && !isZero(f.d(b, k)) ? f.d(b, k) : Operand{};
        double* out = f.block(a, k);
        if (isZero(db) && !isZero(da) && !t1->p && t1->s == 1)
            f.d(a, k) = da;
        else if (isZero(db))
            f.d(a, k) = isZero(da)
                            ? Operand{}
                            : apply2(*t1, da, out, n, [](double x, double y) { return x * y; });
        else if (isZero(da))
            f.d(a, k) = apply2(*t2, db, out, n, [](double x, double y) { return x * y; });
        else {
            const Operand first = apply2(*t1, da, out, n, [](double x, double y) { return x * y; });
            f.d(a, k) = apply3(first, *t2, db, out, n,
                               [](double x, double y, double z) { return x + y * z; });
        }
    }
}

// c = a^b: t1 = b a^(b-1) and t2 = c ln a, each only where its operand moves.
void powerDerivatives(Frame& f, int a, const Operand& c, std::size_t n) {
    const Operand va = f.val[a], vb = f.val[a + 1];
    Operand t1, t2;
    const bool anyA = f.any(a), anyB = f.any(a + 1);
    if (anyA)
        t1 = apply2(va, vb, f.values[1], n,
                    [](double x, double y) { return y * std::pow(x, y - 1); });
    if (anyB)
        t2 = apply2(c, va, f.values[2], n,
                    [](double p, double x) { return p == 0 ? 0.0 : p * std::log(x); });
    combine(f, a, anyA ? &t1 : nullptr, anyB ? &t2 : nullptr, n);
}

void binaryStep(Frame& f, mu::ECmdCode op, int a, std::size_t n) {
    const int b = a + 1;
    const Operand va = f.val[a], vb = f.val[b];
    const Operand one{nullptr, 1}, minusOne{nullptr, -1};
    switch (op) {
    case mu::cmADD:
    case mu::cmSUB:
        combine(f, a, &one, op == mu::cmADD ? &one : &minusOne, n);
        f.val[a] = binary(op, va, vb, f.slot[a], n);
        return;
    case mu::cmMUL:
        combine(f, a, &vb, &va, n);
        f.val[a] = binary(op, va, vb, f.slot[a], n);
        return;
    case mu::cmDIV: {
        // dc = (da - c db) / b
        const Operand c = binary(op, va, vb, f.values[0], n);
        const Operand inv = apply1(vb, f.values[1], n, [](double y) { return 1 / y; });
        const Operand minusQ =
            apply2(c, inv, f.values[2], n, [](double q, double i) { return -q * i; });
        combine(f, a, &inv, &minusQ, n);
        f.settle(a, c, 0);
        return;
    }
    default: { // cmPOW
        const Operand c = binary(op, va, vb, f.values[0], n);
        powerDerivatives(f, a, c, n);
        f.settle(a, c, 0);
        return;
    }
    }
}

void call2Step(Frame& f, const Instruction& in, int a, std::size_t n) {
    const int b = a + 1;
    const Operand va = f.val[a], vb = f.val[b];
    const auto& fn = in.fn;
    const Operand c =
        apply2(va, vb, f.values[0], n, [&fn](double x, double y) { return fn.call_fun<2>(x, y); });
    switch (ruleOf2(in.raw)) {
    case Rule2::Power:
        powerDerivatives(f, a, c, n);
        break;
    case Rule2::Max:
    case Rule2::Min: {
        // The derivative of the argument the function returns.
        const bool max = ruleOf2(in.raw) == Rule2::Max;
        const Operand first = apply2(va, vb, f.values[1], n, [max](double x, double y) {
            return std::isnan(x) || (max ? x >= y : x <= y) ? 1.0 : 0.0;
        });
        for (std::size_t k = 0; k < f.vars; ++k)
            if (!isZero(f.d(a, k)) || !isZero(f.d(b, k)))
                f.d(a, k) = apply3(first, f.d(a, k), f.d(b, k), f.block(a, k), n,
                                   [](double m, double x, double y) { return m != 0 ? x : y; });
        break;
    }
    case Rule2::IntPower: {
        const Operand t1 = apply2(va, vb, f.values[1], n, [](double x, double y) {
            const double e = std::trunc(y);
            return e * std::pow(x, e - 1);
        });
        combine(f, a, &t1, nullptr, n);
        break;
    }
    case Rule2::LogN: {
        // LOGN(base, v) = ln v / ln base
        const Operand t1 = apply2(c, va, f.values[1], n,
                                  [](double l, double x) { return -l / (x * std::log(x)); });
        const Operand t2 = apply2(va, vb, f.values[2], n,
                                  [](double x, double y) { return 1 / (y * std::log(x)); });
        combine(f, a, &t1, &t2, n);
        break;
    }
    case Rule2::IntegerDivide:
        f.clear(a);
        break;
    case Rule2::Modulo: {
        const Operand one{nullptr, 1};
        const Operand t2 =
            apply2(va, vb, f.values[1], n, [](double x, double y) { return -std::trunc(x / y); });
        combine(f, a, &one, &t2, n);
        break;
    }
    case Rule2::None:
        break;
    }
    f.settle(a, c, 0);
}

void call1Step(Frame& f, const Instruction& in, int a, std::size_t n) {
    const Operand u = f.val[a];
    const auto& fn = in.fn;
    auto call = [&fn](double x) { return fn.call_fun<1>(x); };
    Operand c;
    if (!u.p && !in.pure) {
        for (std::size_t k = 0; k < n; ++k) f.values[0][k] = call(u.s);
        c = {f.values[0], 0};
    } else if (u.p && in.kernel) {
        in.kernel(u.p, f.values[0], n);
        c = {f.values[0], 0};
    } else {
        c = apply1(u, f.values[0], n, call);
    }
    if (f.any(a)) {
        const Rule1 rule = ruleOf1(in.raw);
        switch (rule.rule) {
        case Rule::Zero:
            f.clear(a);
            break;
        case Rule::Negate:
            for (std::size_t k = 0; k < f.vars; ++k)
                if (!isZero(f.d(a, k)))
                    f.d(a, k) = apply1(f.d(a, k), f.block(a, k), n, [](double x) { return -x; });
            break;
        case Rule::Value:
            combine(f, a, &c, nullptr, n);
            break;
        case Rule::Slope: {
            const Operand g = slopeOf(rule.slope, u, c, f.values[1], n);
            combine(f, a, &g, nullptr, n);
            break;
        }
        case Rule::Identity:
        case Rule::None:
            break;
        }
    }
    f.settle(a, c, 0);
}

void runBlockWithDerivatives(const BulkProgram& prog, std::span<const Parser::BulkVariable> inputs,
                             std::span<double* const> wrt, std::size_t index, std::size_t start,
                             std::size_t n, Frame& f, const Parser::DerivativeSink& sink) {
    int sp = -1;
    for (const Instruction& in : prog.code) {
        switch (in.step) {
        case Step::Constant:
            f.val[++sp] = {nullptr, in.a};
            f.clear(sp);
            break;
        case Step::Variable: {
            const double v = *in.var;
            f.val[++sp] = {nullptr, variableStep(in.cmd, v, in.a, in.b)};
            f.clear(sp);
            for (std::size_t k = 0; k < f.vars; ++k)
                if (wrt[k] == in.var) f.d(sp, k) = {nullptr, variableSlope(in.cmd, v, in.a)};
            break;
        }
        case Step::Input:
        case Step::InputScaled:
        case Step::InputPower: {
            ++sp;
            f.clear(sp);
            double* buf = f.slot[sp];
            const Parser::BulkVariable& var = inputs[in.input];
            const double* v = var.values + start;
            if (var.stride != 1) {
                for (std::size_t i = 0; i < n; ++i) buf[i] = var.values[(start + i) * var.stride];
                v = buf;
            }
            if (in.step == Step::Input) {
                f.val[sp] = {v, 0};
            } else if (in.step == Step::InputScaled) {
                const double m = in.a, o = in.b;
                for (std::size_t k = 0; k < n; ++k) buf[k] = v[k] * m + o;
                f.val[sp] = {buf, 0};
            } else {
                const int power = static_cast<int>(powerOf(in.cmd));
                for (std::size_t k = 0; k < n; ++k) {
                    const double x = v[k];
                    buf[k] = power == 2 ? x * x : power == 3 ? x * x * x : x * x * x * x;
                }
                f.val[sp] = {buf, 0};
            }
            break;
        }
        case Step::Binary:
            --sp;
            binaryStep(f, in.cmd, sp, n);
            break;
        case Step::Call1:
            call1Step(f, in, sp, n);
            break;
        case Step::Call2:
            --sp;
            call2Step(f, in, sp, n);
            break;
        }
    }
    // Numbers that stand for a whole block are written out for the sink.
    const Operand r = f.val[0];
    const double* values = r.p;
    if (!values) {
        std::fill_n(f.slot[0], n, r.s);
        values = f.slot[0];
    }
    for (std::size_t k = 0; k < f.vars; ++k) {
        const Operand d = f.d(0, k);
        if (!d.p) std::fill_n(f.block(0, k), n, d.s);
        f.out[k] = d.p ? d.p : f.block(0, k);
    }
    sink({index, start, n, values, f.out.data()});
}

} // namespace

bool runDerivatives(BulkProgram& prog, std::span<const Parser::BulkVariable> inputs,
                    std::span<double* const> wrt, std::size_t count,
                    const Parser::DerivativeSink& sink) {
    if (!differentiable(prog)) return false;
    const std::size_t vars = wrt.size();
    const std::size_t blocks = (count + kBlock - 1) / kBlock;
    const int threads = count * (vars + 1) >= kParallelMinimum ? workerThreads() : 1;
    const std::size_t depth = static_cast<std::size_t>(prog.depth);
    const std::size_t perThread = (depth + 3 + depth * vars) * kBlock;
    if (prog.derivativeBuffers.size() < threads * perThread)
        prog.derivativeBuffers.resize(threads * perThread);
    if (prog.derivativeStacks.size() < threads * depth * (vars + 1))
        prog.derivativeStacks.resize(threads * depth * (vars + 1));
    auto frameOf = [&](int t) {
        Frame f;
        f.vars = vars;
        double* base = prog.derivativeBuffers.data() + t * perThread;
        for (double*& v : f.values) {
            v = base;
            base += kBlock;
        }
        for (std::size_t s = 0; s < depth; ++s, base += kBlock) f.slot.push_back(base);
        f.derivativeBlocks = base;
        f.val = prog.derivativeStacks.data() + t * depth * (vars + 1);
        f.der = f.val + depth;
        f.out.resize(vars);
        return f;
    };
    // Whole chunks to a thread, their blocks in order.
    const std::size_t chunks = (blocks + kChunk - 1) / kChunk;
    auto runChunk = [&](Frame& f, std::size_t chunk) {
        for (std::size_t blk = chunk * kChunk; blk < std::min(blocks, (chunk + 1) * kChunk);
             ++blk) {
            const std::size_t start = blk * kBlock;
            runBlockWithDerivatives(prog, inputs, wrt, blk, start, std::min(kBlock, count - start),
                                    f, sink);
        }
    };
    // One thread runs the loop itself: a team of one still costs its start.
    if (threads == 1) {
        Frame f = frameOf(0);
        for (std::size_t chunk = 0; chunk < chunks; ++chunk) runChunk(f, chunk);
        return true;
    }
#ifdef _OPENMP
#pragma omp parallel num_threads(threads)
    {
        Frame f = frameOf(omp_get_thread_num());
#pragma omp for schedule(dynamic, 1)
        for (std::size_t chunk = 0; chunk < chunks; ++chunk) runChunk(f, chunk);
    }
#endif
    return true;
}

} // namespace kestrel::bulk
