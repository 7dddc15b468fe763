#pragma once
// The three minimisers of the fitting window, on GSL: the Nelder-Mead simplex, BFGS on a
// finite-difference gradient, and Levenberg-Marquardt nonlinear least squares on the
// residuals z - model. Each works on the free parameters (not fixed, used by the model)
// within their bounds, and returns the best parameters it met.

#include "fitting/fitmodel.h"
#include "fitting/fitparameters.h"

namespace kestrel {

enum class FitMethod { Simplex, Bfgs, Marquardt };

struct FitOptions {
    // Relative tolerance of the stopping tests (simplex size, step, gradient, cost change).
    double tolerance = 1e-8;
    // Iteration limit; 0 only evaluates the starting parameters.
    int maxIterations = 100;
};

struct FitResult {
    FitVector parameters{};
    double cost = 0;
    int iterations = 0;
    // The parameters the method could move: not fixed and read by the model.
    int freeParameters = 0;
    // False when the iteration limit was reached or the method could not go on (the result
    // is then the best point met so far).
    bool converged = false;
};

// Throws FitError when the options or parameters are invalid, when the model gives no
// finite deviation at the starting parameters, or when there are fewer points than free
// parameters. On return the parser's A..E hold the result's parameters.
FitResult minimise(FitModel& model, const FitParameters& start, FitMethod method,
                   const FitOptions& options);

// "Simplex", "BFGS", "Marquardt".
const char* methodName(FitMethod method);

} // namespace kestrel
