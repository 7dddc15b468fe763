#pragma once
// The three minimisers of the deviation chi2 = sum(((z - model) / sigma)^2), on GSL: the
// Nelder-Mead simplex, BFGS, and Levenberg-Marquardt nonlinear least squares on the normal
// equations of the residuals. The gradient and the Gauss-Newton matrix come from the model's
// own derivatives (by differences for a model without them). Each moves the free parameters
// (not fixed, read by the model) within their bounds, at scales of their own, and says it
// converged only at a minimum: the simplex and BFGS once a test of the gradient confirms
// their own end. The result carries the statistics of the final parameters.

#include "fitting/fitmodel.h"
#include "fitting/fitparameters.h"

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel {

enum class FitMethod { Simplex, Bfgs, Marquardt };

// "Simplex", "BFGS", "Marquardt".
const char* methodName(FitMethod method);

// The iterations a method may take when no limit is given: a number per free parameter, as
// the iterations each method needs grow with the parameters.
int iterationsPerParameter(FitMethod method);
int automaticIterationLimit(FitMethod method, int freeParameters);
// "simplex", "bfgs" or "marquardt" in any case; nothing for another text.
std::optional<FitMethod> methodFromName(std::string_view name);

struct FitOptions {
    // Relative tolerance of the convergence tests.
    double tolerance = 1e-8;
    // Iteration limit (each method's own iterations, restarts included); 0 only tests the
    // start. Without one, automaticIterationLimit.
    std::optional<int> maxIterations;
    // Standard errors from the weights as given (sigma known in absolute terms) rather than
    // scaled by the reduced chi2.
    bool absoluteSigma = false;
    // The decimal separator of the numbers in the messages of a refused fit.
    char decimalSeparator = '.';
};

enum class FitStatus {
    Converged,       // the method's convergence test passed, every free parameter counting
    NoFreeParameter, // nothing to move: the statistics of the given parameters
    IterationLimit,  // stopped by the iteration limit, not converged
    NoProgress,      // the method could not go on (see stopReason), not converged
    Cancelled,       // stopped on request: the parameters are the starting ones
};

struct FitProgress {
    int iteration = 0;
    double chi2 = 0; // the lowest met so far
};

struct FitMonitor {
    // Called after every iteration, in the thread that runs the fit.
    std::function<void(const FitProgress&)> progress;
    // A stop request ends the fit at its next model evaluation (status Cancelled).
    std::stop_token stop;
};

struct FitParameterResult {
    std::string name;
    double value = 0;
    // Standard error; 0 for a parameter that did not move, NaN when the covariance has no
    // value for it, infinite when there are no degrees of freedom to estimate it from.
    double error = 0;
    bool free = false; // moved by the fit (not fixed and read by the model)
    // Free, but the model does not change with it at the result (its standard error is NaN).
    bool noEffect = false;
    bool atLower = false;
    bool atUpper = false;
};

struct FitResult {
    FitMethod method = FitMethod::Simplex;
    FitStatus status = FitStatus::Converged;
    std::string stopReason; // for NoProgress: what the method reported
    int iterations = 0;
    int iterationLimit = 0;      // the limit it ran with
    bool automaticLimit = false; // from automaticIterationLimit, not given
    std::vector<FitParameterResult> parameters;
    double chi2 = 0;
    double reducedChi2 = 0; // chi2 / dof; NaN when dof is 0
    long long dof = 0;      // points - free parameters
    std::size_t points = 0; // points fitted
    // Points of the spectrum left out, as FitPoints counts them.
    std::size_t notFinite = 0;
    std::size_t badSigma = 0;
    std::size_t outsideRange = 0;
    bool absoluteSigma = false; // the errors are not scaled by the reduced chi2
    // Row-major, one row and column per parameter (zero for those that did not move). The
    // covariance is scaled as the errors are.
    std::vector<double> covariance;
    std::vector<double> correlation;

    bool converged() const {
        return status == FitStatus::Converged || status == FitStatus::NoFreeParameter;
    }
    std::vector<double> values() const;
    int freeCount() const;
};

// Minimises chi2 from the starting parameters, which follow model.parameterNames(). Throws
// FitError, with one message whatever the method, when the options or parameters are invalid,
// when there is no point to fit, when there are more free parameters than points, or when the
// model is not finite at the starting parameters.
FitResult minimise(FitModel& model, const std::vector<FitParameter>& start, FitMethod method,
                   const FitOptions& options, const FitMonitor& monitor = {});

} // namespace kestrel
