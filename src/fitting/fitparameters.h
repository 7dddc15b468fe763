#pragma once
// The five fit parameters with their fixed flags and bounds, and the change of variables
// that lets the unconstrained minimisers work on the free parameters only while every
// parameter they try stays within its bounds.

#include "common/errors.h"
#include "fitting/fitmodel.h"

#include <limits>
#include <vector>

namespace kestrel {

// A fit that cannot start or run (bad bounds, too few points, no spectrum).
class FitError : public KestrelError {
public:
    using KestrelError::KestrelError;
};

struct FitParameter {
    double value = 1;
    bool fixed = false;
    // Infinite when the parameter has no bound on that side.
    double lower = -std::numeric_limits<double>::infinity();
    double upper = std::numeric_limits<double>::infinity();
};

using FitParameters = std::array<FitParameter, kFitParameterCount>;

// Maps the internal vector u of the free parameters to the five parameter values. A bounded
// parameter goes through a smooth, bounded function of its internal value:
// lower + (upper - lower) (sin u + 1) / 2 with two bounds, lower - 1 + sqrt(u^2 + 1) with a
// lower bound only, upper + 1 - sqrt(u^2 + 1) with an upper bound only.
class ParameterMap {
public:
    // Throws FitError when a value is not finite, a bound is NaN, the lower bound is not
    // below the upper one, or a starting value lies outside its bounds.
    explicit ParameterMap(const FitParameters& parameters);

    // Number of free parameters, the size of the internal vector.
    int freeCount() const { return static_cast<int>(free_.size()); }
    // The internal vector of the starting values.
    std::vector<double> start() const;
    // The five parameter values for internal vector u (fixed ones keep their value).
    FitVector values(const double* u) const;

private:
    struct Free {
        int index;
        double lower;
        double upper;
    };
    FitParameters parameters_;
    std::vector<Free> free_;
};

} // namespace kestrel
