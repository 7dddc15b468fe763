#pragma once
// The statistics of fitted parameters: chi2, degrees of freedom, the covariance from the
// Jacobian of the weighted residuals, (J^T J)^-1 as a pseudo-inverse, scaled by the reduced
// chi2 unless the weights are absolute, the standard errors and the correlation matrix;
// and the fit report that shows them.

#include "fitting/minimisers.h"

#include <gsl/gsl_matrix.h>

#include <string>
#include <vector>

namespace kestrel {

// d(residuals)/dp of the free parameters (indices free into p) at p, whose residuals are
// given, into J (points x free): forward differences on steps that are binary fractions of
// about 1.5E-8 max(|p|, scale), so that a model linear in p gets exact slopes;
// backward at an upper bound of bounds or where the model is not finite ahead (NaN where it
// is on neither side).
void residualJacobian(FitModel& model, const std::vector<FitParameter>& bounds,
                      const std::vector<double>& p, const std::vector<int>& free,
                      const std::vector<double>& scales, const std::vector<double>& residuals,
                      gsl_matrix* J);

// (J^T J)^-1 over the given columns of J (points x parameters) as a pseudo-inverse, row-major
// with one row and column per given column; NaN when those columns are not finite.
std::vector<double> pseudoInverse(const gsl_matrix* J, const std::vector<std::size_t>& columns);

// Fills r's chi2, reducedChi2, dof, points, the parameters' errors, covariance and
// correlation for the parameter values p. free lists the indices of the parameters that
// moved, scales a natural size of each (for the finite-difference steps where p is 0).
// Differences are taken inward at a bound.
void computeStatistics(FitModel& model, const std::vector<FitParameter>& parameters,
                       const std::vector<double>& p, const std::vector<int>& free,
                       const std::vector<double>& scales, bool absoluteSigma, FitResult& r);

// One line on how the fit ended: "Marquardt: converged after 7 iterations",
// "BFGS: stopped after 6 iterations, no progress (...): not converged", ...
std::string statusText(const FitResult& r);

// The whole report: the status line, chi2, reduced chi2, degrees of freedom, the points
// fitted and left out, each parameter with its standard error and bound marks, and the
// correlation matrix of the free parameters. Numbers in the program's number format with the
// decimal separator sep.
std::string fitReport(const FitResult& r, char sep);

} // namespace kestrel
