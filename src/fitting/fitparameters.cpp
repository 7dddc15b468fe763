#include "fitting/fitparameters.h"

#include "common/numbers.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrel {

namespace {

// Internal distance kept from the flat points of the bound transforms at the start.
constexpr double kInside = 0.1;
// A value this close to a bound (relative to the scale) lies on it.
constexpr double kOnBound = 1e-6;

std::string describe(const FitParameter& p) {
    return "parameter " + p.name;
}

} // namespace

void checkParameters(const std::vector<FitParameter>& parameters, char sep) {
    for (const FitParameter& p : parameters) {
        if (!std::isfinite(p.value))
            throw FitError(describe(p) + ": the starting value " + formatGeneral(p.value, sep) +
                           " is not a finite number");
        if (p.fixed) continue;
        if (std::isnan(p.lower) || std::isnan(p.upper))
            throw FitError(describe(p) + ": a bound is not a number");
        if (!(p.lower < p.upper))
            throw FitError(describe(p) + ": the lower bound " + formatGeneral(p.lower, sep) +
                           " is not below the upper bound " + formatGeneral(p.upper, sep));
        if (p.value < p.lower || p.value > p.upper)
            throw FitError(describe(p) + ": the starting value " + formatGeneral(p.value, sep) +
                           " lies outside its bounds [" + formatGeneral(p.lower, sep) + ", " +
                           formatGeneral(p.upper, sep) + "]");
    }
}

bool ParameterMap::Free::low() const {
    return std::isfinite(lower);
}
bool ParameterMap::Free::high() const {
    return std::isfinite(upper);
}
double ParameterMap::Free::span() const {
    return low() && high() ? upper - lower : scale;
}

ParameterMap::ParameterMap(const std::vector<FitParameter>& parameters, std::vector<int> free,
                           std::vector<double> scales)
    : parameters_(parameters) {
    for (std::size_t n = 0; n < free.size(); ++n) {
        const FitParameter& p = parameters[free[n]];
        free_.push_back({free[n], p.lower, p.upper, scales[n]});
    }
}

std::vector<double> ParameterMap::start() const {
    std::vector<double> u;
    u.reserve(free_.size());
    for (const Free& f : free_) {
        const double v = parameters_[f.index].value;
        if (f.low() && f.high()) {
            const double s = std::clamp(2 * (v - f.lower) / (f.upper - f.lower) - 1, -1.0, 1.0);
            const double limit = std::numbers::pi / 2 - kInside;
            u.push_back(std::clamp(std::asin(s), -limit, limit));
        } else if (f.low() || f.high()) {
            const double d = (f.low() ? v - f.lower : f.upper - v) / f.scale + 1;
            u.push_back(std::max(kInside, std::sqrt(std::max(0.0, d * d - 1))));
        } else {
            u.push_back(v / f.scale);
        }
    }
    return u;
}

void ParameterMap::values(const double* u, std::vector<double>& p) const {
    p.resize(parameters_.size());
    for (std::size_t k = 0; k < parameters_.size(); ++k) p[k] = parameters_[k].value;
    for (std::size_t n = 0; n < free_.size(); ++n) {
        const Free& f = free_[n];
        const double w = u[n];
        double v;
        if (f.low() && f.high())
            v = std::clamp(f.lower + (f.upper - f.lower) * (std::sin(w) + 1) / 2, f.lower, f.upper);
        else if (f.low())
            v = f.lower + f.scale * (std::hypot(w, 1.0) - 1);
        else if (f.high())
            v = f.upper - f.scale * (std::hypot(w, 1.0) - 1);
        else
            v = f.scale * w;
        p[f.index] = v;
    }
}

double ParameterMap::slope(int n, double u) const {
    const Free& f = free_[n];
    if (f.low() && f.high()) return (f.upper - f.lower) * std::cos(u) / 2;
    if (f.low()) return f.scale * u / std::hypot(u, 1.0);
    if (f.high()) return -f.scale * u / std::hypot(u, 1.0);
    return f.scale;
}

bool ParameterMap::atLower(int n, double v) const {
    const Free& f = free_[n];
    return f.low() && v - f.lower <= kOnBound * f.span();
}

bool ParameterMap::atUpper(int n, double v) const {
    const Free& f = free_[n];
    return f.high() && f.upper - v <= kOnBound * f.span();
}

} // namespace kestrel
