#pragma once
// Block versions of the parser's pure one-argument functions, for its bulk evaluation: one
// call computes a whole block of values with the vector maths of glibc (libmvec), on AVX2
// where the processor has it and with SSE2 elsewhere.
//
// libmvec's functions are accurate to a few units in the last place (glibc documents at most
// 4 ulp); they may differ in the last place from the scalar functions that value() uses.

#include <cstddef>

namespace kestrel::vectormath {

// out[k] = f(in[k]) for k < n; in and out may be the same array.
using Kernel = void (*)(const double* in, double* out, std::size_t n);

// The block version of the parser function of that name (upper case), or nullptr.
Kernel kernelFor(const char* name);

// Unary minus, for the parser's own "-" operator.
void negate(const double* in, double* out, std::size_t n);

} // namespace kestrel::vectormath
