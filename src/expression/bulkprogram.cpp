#include "expression/bulkprogram.h"

#include "common/parallel.h"
#include "expression/parserfunctions.h"

#include <algorithm>
#include <cmath>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace kestrel::bulk {

using BulkProgram = Parser::BulkProgram;

double unaryMinus(double v) {
    return -v;
}

double unaryPlus(double v) {
    return v;
}

double powerOf(mu::ECmdCode cmd) {
    return cmd == mu::cmVARPOW2 ? 2 : cmd == mu::cmVARPOW3 ? 3 : 4;
}

double variableStep(mu::ECmdCode cmd, double v, double a, double b) {
    if (cmd == mu::cmVAR) return v;
    if (cmd == mu::cmVARMUL) return v * a + b;
    return std::pow(v, powerOf(cmd));
}

namespace {

// The functions of the parser that have block versions, by their muparser callback.
struct KernelOf {
    mu::erased_fun_type fn;
    vectormath::Kernel kernel;
};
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

// The work of a step a point beyond the point's own memory traffic, which the program's cost
// starts with: the arithmetic of a block runs on buffers in the cache and costs next to
// nothing; a power or a block function (a square root, an exponential) about as much as
// kFunctionCost points of a loop that only moves memory, a muparser callback several times
// that.
constexpr std::size_t kFunctionCost = 8;

std::size_t costOf(const Instruction& in) {
    if (in.step == Step::Binary) return in.cmd == mu::cmPOW ? kFunctionCost : 0;
    if (in.step != Step::Call1 && in.step != Step::Call2) return 0;
    if (in.kernel == vectormath::negate) return 0;
    return in.kernel ? kFunctionCost : 4 * kFunctionCost;
}

} // namespace

bool translate(const mu::ParserByteCode& rpn, const std::vector<const double*>& bound,
               BulkProgram& out) {
    auto inputOf = [&](const double* var) {
        const auto it = std::find(bound.begin(), bound.end(), var);
        return it == bound.end() ? -1 : static_cast<int>(it - bound.begin());
    };
    std::vector<mu::erased_fun_type> impure;
    for (const auto& f : parserfunctions::oneArgument())
        if (!f.pure) impure.push_back(reinterpret_cast<mu::erased_fun_type>(f.fn));
    out.code.clear();
    out.depth = 0;
    out.cost = 1;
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
            in.raw = t->Fun.cb._pRawFun;
            in.pure = std::find(impure.begin(), impure.end(), t->Fun.cb._pRawFun) == impure.end();
            if (t->Fun.argc == 1) {
                const auto raw = t->Fun.cb._pRawFun;
                if (raw == reinterpret_cast<mu::erased_fun_type>(&unaryMinus))
                    in.kernel = vectormath::negate;
                for (const KernelOf& k : blockFunctions())
                    if (k.fn == raw) in.kernel = k.kernel;
            }
            sp -= t->Fun.argc - 1;
            break;
        default:
            return false;
        }
        if (sp < 1) return false;
        out.depth = std::max(out.depth, sp);
        out.cost += costOf(in);
        out.code.push_back(in);
    }
    return sp == 1;
}

// The loops of the operators, built for AVX2 too: each operation rounds alike in both.
__attribute__((target_clones("avx2", "default"))) Operand
binary(mu::ECmdCode op, const Operand& a, const Operand& b, double* out, std::size_t n) {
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

namespace {

// Runs the program over points [start, start + n) (n <= kBlock); buffers holds depth blocks.
void runBlock(const BulkProgram& prog, std::span<const Parser::BulkVariable> inputs,
              std::size_t start, std::size_t n, double* buffers, Operand* stack, double* results,
              bool stream) {
    int sp = -1;
    auto load = [&](int k, double* buf) -> const double* {
        const Parser::BulkVariable& v = inputs[k];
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
            const Operand b = stack[sp--];
            stack[sp] = binary(in.cmd, stack[sp], b, buffers + sp * kBlock, n);
            break;
        }
        case Step::Call1: {
            const Operand a = stack[sp];
            double* out = buffers + sp * kBlock;
            const auto& fn = in.fn;
            auto call = [&fn](double x) { return fn.call_fun<1>(x); };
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
    const Operand r = stack[0];
    double* dst = results + start;
    if (r.p == dst) return;
    if (r.p) {
        const double* p = r.p;
        storeRange(dst, 0, n, stream, [p](std::size_t k) { return p[k]; });
    } else {
        const double s = r.s;
        storeRange(dst, 0, n, stream, [s](std::size_t) { return s; });
    }
}

} // namespace

void runProgram(BulkProgram& prog, std::span<const Parser::BulkVariable> inputs,
                std::span<double> results) {
    const std::size_t count = results.size();
    const std::size_t blocks = (count + kBlock - 1) / kBlock;
    const int threads = threadsFor(count * prog.cost);
    const std::size_t depth = static_cast<std::size_t>(prog.depth);
    const std::size_t buffers = static_cast<std::size_t>(threads) * depth * kBlock;
    if (prog.buffers.size() < buffers) prog.buffers.resize(buffers);
    if (prog.stacks.size() < threads * depth) prog.stacks.resize(threads * depth);
    double* buffer = prog.buffers.data();
    Operand* stacks = prog.stacks.data();
    const bool stream = count >= kStreamMinimum;
    auto run = [&](std::size_t blk, int t) {
        const std::size_t start = blk * kBlock;
        runBlock(prog, inputs, start, std::min(kBlock, count - start), buffer + t * depth * kBlock,
                 stacks + t * depth, results.data(), stream);
    };
    // One thread runs the loop itself: a team of one still costs its start.
    if (threads == 1) {
        for (std::size_t blk = 0; blk < blocks; ++blk) run(blk, 0);
        return;
    }
#ifdef _OPENMP
#pragma omp parallel for num_threads(threads) schedule(dynamic, 16)
    for (std::size_t blk = 0; blk < blocks; ++blk) run(blk, omp_get_thread_num());
#endif
}

} // namespace kestrel::bulk
