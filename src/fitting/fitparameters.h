#pragma once
// Fit parameters with their fixed flags and bounds, and the change of variables that lets
// the unconstrained minimisers work on the free parameters only, each at its own scale,
// while every value they try stays within its bounds.

#include "fitting/fiterror.h"

#include <limits>
#include <string>
#include <vector>

namespace kestrel {

struct FitParameter {
    std::string name;
    double value = 1;
    bool fixed = false;
    // Infinite when the parameter has no bound on that side.
    double lower = -std::numeric_limits<double>::infinity();
    double upper = std::numeric_limits<double>::infinity();
};

// Throws FitError naming the parameter when a value is not finite, or, for a parameter that
// is not fixed, a bound is NaN, the lower bound is not below the upper one, or the value lies
// outside its bounds; numbers in the message have the decimal separator sep.
void checkParameters(const std::vector<FitParameter>& parameters, char sep);

// Maps the internal vector u of the free parameters to all parameter values. Each free
// parameter k has a scale s > 0, its natural size, so that the internal values of all
// parameters are of one size whatever their units. A bounded parameter goes through a
// smooth function of its internal value that never leaves the bounds:
//   no bound        p = s u
//   lower only      p = lower + s (sqrt(u^2 + 1) - 1)
//   upper only      p = upper - s (sqrt(u^2 + 1) - 1)
//   both            p = lower + (upper - lower) (sin u + 1) / 2
// The bounds are reached where these functions are flat (u = 0, sin u = -1 or 1): a start
// there could not move, so a start on or next to a bound begins just inside it (at most
// 0.5 % of s, or 0.25 % of upper - lower, away from the bound).
class ParameterMap {
public:
    // free lists the indices of the parameters that move; scales their scales, in order.
    ParameterMap(const std::vector<FitParameter>& parameters, std::vector<int> free,
                 std::vector<double> scales);

    int freeCount() const { return static_cast<int>(free_.size()); }
    // The parameter index of free parameter n.
    int index(int n) const { return free_[n].index; }
    // The internal vector of the starting values.
    std::vector<double> start() const;
    // All parameter values for internal vector u (fixed ones keep their value).
    void values(const double* u, std::vector<double>& p) const;
    // dp / du of free parameter n at internal value u.
    double slope(int n, double u) const;
    // Whether free parameter n with value v lies on (within a millionth of its scale of)
    // its lower or upper bound.
    bool atLower(int n, double v) const;
    bool atUpper(int n, double v) const;

private:
    struct Free {
        int index;
        double lower;
        double upper;
        double scale;
        bool low() const;
        bool high() const;
        double span() const;
    };
    std::vector<FitParameter> parameters_;
    std::vector<Free> free_;
};

} // namespace kestrel
