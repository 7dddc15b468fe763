/*
 * Computes parser functions over whole arrays, in steps of four doubles with AVX2 or two with SSE.
 * Templates wrap the libmvec functions in loops that also handle leftover values, while simple
 * arithmetic uses plain loops built twice. A table ties each parser name to its two builds, and
 * kernelFor picks one by asking the processor. Code built for AVX2 must be reached only through
 * that check, since it would stop the program with an illegal instruction elsewhere.
 */
#include "expression/vectormath.h"

#include <cmath>
#include <cstring>
#include <immintrin.h>

// libmvec's vector variants, named as the vector function ABI names them: b = SSE (2 doubles),
// d = AVX2 (4 doubles).
#define KESTREL_MVEC(f)                                                                            \
    __m128d _ZGVbN2v_##f(__m128d);                                                                 \
    __attribute__((target("avx2,fma"))) __m256d _ZGVdN4v_##f(__m256d);
extern "C" {
// Each line declares the two-lane and four-lane variants of one function. C linkage keeps the
// names unmangled, as the library exports them.
KESTREL_MVEC(exp)
KESTREL_MVEC(log)
KESTREL_MVEC(log10)
KESTREL_MVEC(log2)
KESTREL_MVEC(sin)
KESTREL_MVEC(cos)
KESTREL_MVEC(tan)
KESTREL_MVEC(sinh)
KESTREL_MVEC(cosh)
KESTREL_MVEC(tanh)
KESTREL_MVEC(asin)
KESTREL_MVEC(acos)
KESTREL_MVEC(atan)
KESTREL_MVEC(asinh)
KESTREL_MVEC(acosh)
KESTREL_MVEC(atanh)
}
#undef KESTREL_MVEC

namespace kestrel::vectormath {

namespace {

// Both features are required because the AVX builds are compiled with "avx2,fma" and may contain
// either kind of instruction. The answer is found once and kept.
bool hasAvx2() {
    static const bool yes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return yes;
}

using Sse = __m128d (*)(__m128d);
using Avx = __m256d (*)(__m256d);

// F is a template argument, so each function gets its own loop with the call fixed at compile
// time. Every pair is loaded before its result is stored, which is what allows in and out to be
// the same array. The unaligned loads and stores put no demand on the pointers.
template <Sse F> void sseBlock(const double* in, double* out, std::size_t n) {
    std::size_t k = 0;
    for (; k + 2 <= n; k += 2) _mm_storeu_pd(out + k, F(_mm_loadu_pd(in + k)));
    if (k < n) {
        // The last value alone: computed in a vector of its own, as every other value is.
        double t[2] = {in[k], in[k]};
        _mm_storeu_pd(t, F(_mm_loadu_pd(t)));
        out[k] = t[0];
    }
}

// The four-lane counterpart of sseBlock. With n = 7 the main loop handles 0 to 3 and the remainder
// handles 4 to 6.
template <Avx F>
__attribute__((target("avx2,fma"))) void avxBlock(const double* in, double* out, std::size_t n) {
    std::size_t k = 0;
    for (; k + 4 <= n; k += 4) _mm256_storeu_pd(out + k, F(_mm256_loadu_pd(in + k)));
    if (k < n) {
        // Spare lanes repeat a real value of the block, so the function never sees an input the
        // caller did not supply. For three leftovers t holds in[4], in[5], in[6], in[4], and only
        // the first three results are copied out.
        double t[4] = {in[k], in[k], in[k], in[k]};
        for (std::size_t l = 0; k + l < n; ++l) t[l] = in[k + l];
        _mm256_storeu_pd(t, F(_mm256_loadu_pd(t)));
        for (std::size_t l = 0; k + l < n; ++l) out[k + l] = t[l];
    }
}

// exp of a value below this is +0. libmvec computes such lanes, which fill the tails of every
// peak model, one at a time through the scalar exp; they are settled here first.
constexpr double kExpIsZero = -745.2;

// The mask is applied twice: before the call it turns the settled lanes into 0, a cheap input, and
// afterwards it clears the 1 that exp returned for them. Lanes {-1000, 1} go in as {0, 1}, come
// back as {1, e} and leave as {0, e}. A NaN compares false, so it passes through to exp.
__m128d expSse(__m128d v) {
    const __m128d zero = _mm_cmplt_pd(v, _mm_set1_pd(kExpIsZero));
    return _mm_andnot_pd(zero, _ZGVbN2v_exp(_mm_andnot_pd(zero, v)));
}

// The same two-step masking as expSse; the ordered comparison likewise leaves NaN lanes to exp.
__attribute__((target("avx2,fma"))) __m256d expAvx(__m256d v) {
    const __m256d zero = _mm256_cmp_pd(v, _mm256_set1_pd(kExpIsZero), _CMP_LT_OQ);
    return _mm256_andnot_pd(zero, _ZGVdN4v_exp(_mm256_andnot_pd(zero, v)));
}

// Loops the compiler vectorises itself, built for AVX2 and for the baseline.
#define KESTREL_SIMPLE(name, expr)                                                                 \
    __attribute__((target("avx2,fma"))) void name##Avx(const double* in, double* out,              \
                                                       std::size_t n) {                            \
        for (std::size_t k = 0; k < n; ++k) {                                                      \
            const double v = in[k];                                                                \
            out[k] = (expr);                                                                       \
        }                                                                                          \
    }                                                                                              \
    void name##Base(const double* in, double* out, std::size_t n) {                                \
        for (std::size_t k = 0; k < n; ++k) {                                                      \
            const double v = in[k];                                                                \
            out[k] = (expr);                                                                       \
        }                                                                                          \
    }
// Each line defines a pair of functions, such as sqrtOfAvx and sqrtOfBase, from one expression, so
// the two builds cannot drift apart.
KESTREL_SIMPLE(sqrtOf, std::sqrt(v))
KESTREL_SIMPLE(absOf, std::fabs(v))
KESTREL_SIMPLE(squareOf, v* v)
KESTREL_SIMPLE(inverseOf, 1.0 / v)
KESTREL_SIMPLE(negated, -v)
#undef KESTREL_SIMPLE

struct Entry {
    // Must match the spelling in the parser's function table exactly, since kernelFor compares
    // case-sensitively.
    const char* name;
    Kernel avx;
    Kernel base;
};

#define KESTREL_MVEC_ENTRY(name, f)                                                                \
    { name, avxBlock<_ZGVdN4v_##f>, sseBlock<_ZGVbN2v_##f> }
// Only the radian forms of sine, cosine and tangent belong here: the degree forms depend on the
// exact quadrant reduction of the scalar code. EXP goes through the masking wrappers instead of
// calling libmvec directly.
const Entry kEntries[] = {
    {"EXP", avxBlock<expAvx>, sseBlock<expSse>},
    KESTREL_MVEC_ENTRY("LN", log),
    KESTREL_MVEC_ENTRY("LOG", log10),
    KESTREL_MVEC_ENTRY("LOG2", log2),
    KESTREL_MVEC_ENTRY("SINRAD", sin),
    KESTREL_MVEC_ENTRY("COSRAD", cos),
    KESTREL_MVEC_ENTRY("TANRAD", tan),
    KESTREL_MVEC_ENTRY("SINH", sinh),
    KESTREL_MVEC_ENTRY("COSH", cosh),
    KESTREL_MVEC_ENTRY("TANH", tanh),
    KESTREL_MVEC_ENTRY("ASIN", asin),
    KESTREL_MVEC_ENTRY("ACOS", acos),
    KESTREL_MVEC_ENTRY("ATAN", atan),
    KESTREL_MVEC_ENTRY("ASINH", asinh),
    KESTREL_MVEC_ENTRY("ACOSH", acosh),
    KESTREL_MVEC_ENTRY("ATANH", atanh),
    {"SQRT", sqrtOfAvx, sqrtOfBase},
    {"ABS", absOfAvx, absOfBase},
    {"SQR", squareOfAvx, squareOfBase},
    {"INV", inverseOfAvx, inverseOfBase},
};
#undef KESTREL_MVEC_ENTRY

} // namespace

Kernel kernelFor(const char* name) {
    for (const Entry& e : kEntries)
        if (std::strcmp(e.name, name) == 0) return hasAvx2() ? e.avx : e.base;
    // No block version exists under this name, so the caller has to apply the scalar function
    // point by point.
    return nullptr;
}

// Kept out of the table because minus is an operator without a function name; the processor check
// is made here instead.
void negate(const double* in, double* out, std::size_t n) {
    (hasAvx2() ? negatedAvx : negatedBase)(in, out, n);
}

} // namespace kestrel::vectormath
