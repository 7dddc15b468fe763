#pragma once
// The uncertainty of spectra: the variance of z per point (spectre::variance), carried through
// the operations by first-order propagation.
//
// varianceRules() is the one table of the rules: the manual's page on uncertainties shows it
// row for row, the log names its operations when one drops a variance, and the operations
// compute what it says with the per-point formulas below. Values are independent from point
// to point (the variance of a sum is the sum of the variances); numbers given to an operation
// (a scalar, a monitor value, a fitted model) are exact.

#include "store/spectre.h"

#include <cmath>
#include <limits>
#include <span>
#include <string_view>

namespace kestrel {

struct VarianceRule {
    std::string_view operation; // as the log and the manual name it
    std::string_view where;     // the commands, windows and Python calls that run it
    std::string_view rule;      // the variance of the result, or how it is carried
    bool propagated;            // false: the result has no variance (unknown)
};

// Every rule, in the order of the manual's table.
std::span<const VarianceRule> varianceRules();
// The rule of the operation of that name (exactly as in the table); nullptr for another name.
const VarianceRule* varianceRule(std::string_view operation);

// The Poisson variance of counts: max(z, 1) at every point (a NaN z gives NaN). A count of 0
// still has the uncertainty of one count, as in the fits' Poisson weights, so no point of a
// detector image has a zero sigma (which a fit could not weight).
void setPoissonVariance(spectre& s);

// The variance of the result of one point, for each rule (a, b: the operands' values; va, vb:
// their variances).
namespace propagate {

constexpr double kUnknown = std::numeric_limits<double>::quiet_NaN();

inline double sum(double va, double vb) {
    return va + vb;
}
// Relative variances add: (v / c^2) = va / a^2 + vb / b^2, written without dividing by a or b.
inline double product(double a, double va, double b, double vb) {
    return b * b * va + a * a * vb;
}
// NaN where the quotient is the placeholder 0 of a division by 0 or NaN.
inline double quotient(double a, double va, double b, double vb) {
    if (b == 0 || std::isnan(b)) return kUnknown;
    const double c = a / b;
    return (va + c * c * vb) / (b * b);
}
inline double scaled(double s, double v) {
    return s * s * v;
}
// d sqrt(a) / da = 1 / (2 sqrt(a)); NaN for a < 0, where the root is NaN.
inline double squareRoot(double a, double va) {
    return a >= 0 ? va / (4 * a) : kUnknown;
}
// The variance of a mean of n values whose variances add up to sumOfVariances; NaN for an
// empty bin.
inline double mean(double sumOfVariances, double n) {
    return n > 0 ? sumOfVariances / (n * n) : kUnknown;
}

} // namespace propagate

} // namespace kestrel
