#pragma once
// The evaluation of a compiled expression over many points, for Parser::evaluateBulk and
// Parser::evaluateDerivatives. The compiled muparser program is translated into steps that
// each run over a block of a few hundred points with one array per stack level, so that each
// operation is one tight loop over the block instead of one interpreted step per point;
// blocks are handed out to threads as they become free. The pure built-in functions and the
// unary minus run as block functions of vectormath. The translated program and its buffers
// are kept for the next evaluation of the same compiled program, so that repeated calls (the
// fitting window's, a fit's) pay no translation. Only the parser's own sources include this.

#include "expression/parser.h"
#include "expression/vectormath.h"

#include <muParser.h>

#include <cstdint>
#include <span>
#include <vector>

namespace kestrel {

namespace bulk {

inline constexpr std::size_t kBlock = Parser::kDerivativeBlock;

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
    // The callback of a call step, to tell which function it is.
    mu::erased_fun_type raw = nullptr;
};

// A stack entry: a block of values, or one value for every point.
struct Operand {
    const double* p = nullptr;
    double s = 0;
};

// The parser's signs, defined here so that the translation recognises them.
double unaryMinus(double v);
double unaryPlus(double v);

// The power of a cmVARPOW2..4 step, and the value of a muparser variable step for the
// variable's value v.
double powerOf(mu::ECmdCode cmd);
double variableStep(mu::ECmdCode cmd, double v, double a, double b);

// out[k] = f(a[k], b[k]) over a block of n values, where a scalar operand stands for n
// copies of itself; a scalar when every operand is one. Always inlined, so that the loops
// take the instruction set of the function that calls them (see binary).
template <bool A, bool B, typename F>
[[gnu::always_inline]] inline void loop2(const Operand& a, const Operand& b, double* out,
                                         std::size_t n, F f) {
    for (std::size_t k = 0; k < n; ++k) out[k] = f(A ? a.p[k] : a.s, B ? b.p[k] : b.s);
}
template <typename F>
[[gnu::always_inline]] inline Operand apply1(const Operand& a, double* out, std::size_t n, F f) {
    if (!a.p) return {nullptr, f(a.s)};
    for (std::size_t k = 0; k < n; ++k) out[k] = f(a.p[k]);
    return {out, 0};
}
template <typename F>
[[gnu::always_inline]] inline Operand apply2(const Operand& a, const Operand& b, double* out,
                                             std::size_t n, F f) {
    if (!a.p && !b.p) return {nullptr, f(a.s, b.s)};
    if (a.p && b.p)
        loop2<true, true>(a, b, out, n, f);
    else if (a.p)
        loop2<true, false>(a, b, out, n, f);
    else
        loop2<false, true>(a, b, out, n, f);
    return {out, 0};
}

// The operator of a Binary step.
Operand binary(mu::ECmdCode op, const Operand& a, const Operand& b, double* out, std::size_t n);

} // namespace bulk

struct Parser::BulkProgram {
    std::vector<bulk::Instruction> code;
    int depth = 0;
    // The work of one point, in points of a loop that only moves memory (see threadsFor): one
    // for the point's values, and more for each maths function.
    std::size_t cost = 1;
    // What the translation was made for: the compiled program and the per-point inputs.
    std::uint64_t generation = 0;
    std::vector<const double*> bound;
    bool translated = false;
    // Kept between calls: one set of stack blocks per thread, and the same for derivatives.
    std::vector<double> buffers;
    std::vector<bulk::Operand> stacks;
    std::vector<double> derivativeBuffers;
    std::vector<bulk::Operand> derivativeStacks;
};

namespace bulk {

// Translates muparser's compiled program; false when it holds a step this evaluator does
// not know (the caller then evaluates point by point).
bool translate(const mu::ParserByteCode& rpn, const std::vector<const double*>& bound,
               Parser::BulkProgram& out);

// Runs the translated program over every point, results[n] for point n.
void runProgram(Parser::BulkProgram& prog, std::span<const Parser::BulkVariable> inputs,
                std::span<double> results);

// Runs it with the derivatives by the variables at wrt (see Parser::evaluateDerivatives);
// false, running nothing, when a step has no derivative rule.
bool runDerivatives(Parser::BulkProgram& prog, std::span<const Parser::BulkVariable> inputs,
                    std::span<double* const> wrt, std::size_t count,
                    const Parser::DerivativeSink& sink);

} // namespace bulk

} // namespace kestrel
