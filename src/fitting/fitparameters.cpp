#include "fitting/fitparameters.h"

#include <cmath>
#include <string>

#include "common/numbers.h"

namespace kestrel {

namespace {

std::string describe(int k) {
    return std::string("parameter ") + kFitParameterNames[k];
}

} // namespace

ParameterMap::ParameterMap(const FitParameters& parameters) : parameters_(parameters) {
    for (int k = 0; k < kFitParameterCount; ++k) {
        const FitParameter& p = parameters[k];
        if (!std::isfinite(p.value))
            throw FitError(describe(k) + ": the starting value " + formatGeneral(p.value) +
                           " is not a finite number");
        if (p.fixed) continue;
        if (std::isnan(p.lower) || std::isnan(p.upper))
            throw FitError(describe(k) + ": a bound is not a number");
        if (!(p.lower < p.upper))
            throw FitError(describe(k) + ": the lower bound " + formatGeneral(p.lower) +
                           " is not below the upper bound " + formatGeneral(p.upper));
        if (p.value < p.lower || p.value > p.upper)
            throw FitError(describe(k) + ": the starting value " + formatGeneral(p.value) +
                           " lies outside its bounds [" + formatGeneral(p.lower) + ", " +
                           formatGeneral(p.upper) + "]");
        free_.push_back({k, p.lower, p.upper});
    }
}

std::vector<double> ParameterMap::start() const {
    std::vector<double> u;
    u.reserve(free_.size());
    for (const Free& f : free_) {
        const double v = parameters_[f.index].value;
        const bool low = std::isfinite(f.lower), high = std::isfinite(f.upper);
        if (low && high)
            u.push_back(
                std::asin(std::clamp(2 * (v - f.lower) / (f.upper - f.lower) - 1, -1.0, 1.0)));
        else if (low)
            u.push_back(std::sqrt(std::max(0.0, (v - f.lower + 1) * (v - f.lower + 1) - 1)));
        else if (high)
            u.push_back(std::sqrt(std::max(0.0, (f.upper - v + 1) * (f.upper - v + 1) - 1)));
        else
            u.push_back(v);
    }
    return u;
}

FitVector ParameterMap::values(const double* u) const {
    FitVector p;
    for (int k = 0; k < kFitParameterCount; ++k) p[k] = parameters_[k].value;
    for (std::size_t n = 0; n < free_.size(); ++n) {
        const Free& f = free_[n];
        const bool low = std::isfinite(f.lower), high = std::isfinite(f.upper);
        double v = u[n];
        if (low && high)
            v = std::clamp(f.lower + (f.upper - f.lower) * (std::sin(v) + 1) / 2, f.lower, f.upper);
        else if (low)
            v = f.lower - 1 + std::sqrt(v * v + 1);
        else if (high)
            v = f.upper + 1 - std::sqrt(v * v + 1);
        p[f.index] = v;
    }
    return p;
}

} // namespace kestrel
