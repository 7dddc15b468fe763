#pragma once
// The statistics of fitted parameters: chi2, degrees of freedom, the covariance from the
// Jacobian of the weighted residuals, (J^T J)^-1 as a pseudo-inverse, scaled by the reduced
// chi2 unless the weights are absolute, the standard errors and the correlation matrix;
// and the fit report that shows them.

#include "fitting/minimisers.h"

#include <string>
#include <vector>

namespace kestrel {

// Fills r's chi2, reducedChi2, dof, points, the parameters' errors, covariance and
// correlation for the parameter values p. free lists the indices of the parameters that
// moved, scales a natural size of each (for the finite-difference steps where p is 0).
// Differences are taken inward at a bound. known, when given, holds the normal equations at p
// by the free parameters in their own units, already computed.
void computeStatistics(FitModel& model, const std::vector<FitParameter>& parameters,
                       const std::vector<double>& p, const std::vector<int>& free,
                       const std::vector<double>& scales, bool absoluteSigma, FitResult& r,
                       const NormalEquations* known = nullptr);

// One line on how the fit ended: "Marquardt: converged after 7 iterations",
// "BFGS: stopped after 6 iterations, no progress (...): not converged", "Simplex: stopped
// after 8000 iterations by the iteration limit (4000 per free parameter), not converged", ...
std::string statusText(const FitResult& r);

// The whole report: the status line, chi2, reduced chi2, degrees of freedom, the iterations
// and their limit, the points fitted and left out, each parameter with its standard error and
// bound marks, and the correlation matrix of the free parameters. Numbers in the program's
// number format with the decimal separator sep.
std::string fitReport(const FitResult& r, char sep);

} // namespace kestrel
