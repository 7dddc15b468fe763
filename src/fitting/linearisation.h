#pragma once
// The residuals of a fit linearised about a point, as the minimisers and the statistics need
// them: the normal equations from the model's own derivatives, else from differences of its
// values; and the pseudo-inverse of J^T J.

#include "fitting/fitmodel.h"
#include "fitting/fitparameters.h"

#include <span>
#include <vector>

namespace kestrel {

// The normal equations at the parameter values p by the parameters free (indices into p),
// column k of J being columnScale[k] times d(residuals)/dp[free[k]] (see
// FitModel::normalEquations). Where the model has no derivatives they come from forward
// differences on steps that are binary fractions of about 1.5E-8 max(|p|, stepScale[k]), so
// that a model linear in p gets exact slopes; backward at an upper bound of bounds or where the
// model is not finite ahead (NaN where it is on neither side). The residuals at p go into
// residualsOut when it is given.
NormalEquations linearise(FitModel& model, const std::vector<FitParameter>& bounds,
                          std::span<const double> p, std::span<const int> free,
                          std::span<const double> stepScale, std::span<const double> columnScale,
                          bool withMatrix, const double* u = nullptr,
                          double* residualsOut = nullptr);

// sum v[i]^2 in four running sums, which the processor adds side by side.
double sumOfSquares(std::span<const double> v);

// (J^T J)^-1 as a pseudo-inverse, row-major m x m, from J^T J of a J of `rows` rows: the
// columns are scaled to unit norm first, so that the parameters' units do not decide which
// directions count as lost in rounding. Directions whose eigenvalue is within rounding of 0
// are left out (Small::Drop: they give no error instead of a huge one), or taken at that
// rounding (Small::Floor: a step along them is then as large as the rounding allows, for
// tests that must not overlook a direction). NaN when J^T J is not finite.
enum class Small { Drop, Floor };
std::vector<double> pseudoInverse(std::span<const double> jtj, std::size_t m, std::size_t rows,
                                  Small small = Small::Drop);

} // namespace kestrel
