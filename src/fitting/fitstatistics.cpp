#include "fitting/fitstatistics.h"

#include "common/numbers.h"
#include "fitting/linearisation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace kestrel {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string fixed3(double v, char sep) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.3f", v);
    std::string s = buffer;
    if (s == "-0.000") s = "0.000";
    std::replace(s.begin(), s.end(), '.', sep);
    return s;
}

std::string padded(std::string s, std::size_t width) {
    if (s.size() < width) s.append(width - s.size(), ' ');
    return s;
}

} // namespace

void computeStatistics(FitModel& model, const std::vector<FitParameter>& parameters,
                       const std::vector<double>& p, const std::vector<int>& free,
                       const std::vector<double>& scales, bool absoluteSigma, FitResult& r,
                       const NormalEquations* known) {
    const std::size_t count = model.pointCount();
    const std::size_t all = parameters.size();
    const std::size_t n = free.size();
    r.points = count;
    r.absoluteSigma = absoluteSigma;
    std::vector<double> residuals(count);
    model.residuals(p, residuals);
    r.chi2 = 0;
    for (double v : residuals) r.chi2 += v * v;
    r.dof = static_cast<long long>(count) - static_cast<long long>(n);
    r.reducedChi2 = r.dof > 0 ? r.chi2 / static_cast<double>(r.dof) : kNaN;
    r.covariance.assign(all * all, 0.0);
    r.correlation.assign(all * all, 0.0);
    for (std::size_t k = 0; k < all; ++k) {
        r.parameters[k].value = p[k];
        r.parameters[k].error = 0;
    }
    if (n == 0) return;

    const std::vector<double> ones(n, 1.0);
    const NormalEquations ne =
        known ? *known : linearise(model, parameters, p, free, scales, ones, true);
    const std::vector<double> cov = pseudoInverse(ne.jtj, n, count);
    for (std::size_t c = 0; c < n; ++c) r.parameters[free[c]].noEffect = ne.jtj[c * n + c] == 0;
    const double factor = absoluteSigma ? 1.0
                          : r.dof > 0   ? r.reducedChi2
                                        : std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < n; ++i) {
        const double vi = cov[i * n + i];
        r.parameters[free[i]].error = vi > 0 ? std::sqrt(vi * factor) : kNaN;
        for (std::size_t j = 0; j < n; ++j) {
            const double vij = cov[i * n + j];
            const double vj = cov[j * n + j];
            r.covariance[free[i] * all + free[j]] = vij * factor;
            r.correlation[free[i] * all + free[j]] =
                vi > 0 && vj > 0 ? vij / std::sqrt(vi * vj) : kNaN;
        }
    }
}

std::string statusText(const FitResult& r) {
    const std::string method = methodName(r.method);
    const std::string after = "after " + std::to_string(r.iterations) +
                              (r.iterations == 1 ? " iteration" : " iterations");
    switch (r.status) {
    case FitStatus::Converged:
        return method + ": converged " + after;
    case FitStatus::NoFreeParameter:
        return method + ": no free parameter";
    case FitStatus::IterationLimit:
        return method + ": stopped " + after + " by the iteration limit" +
               (r.automaticLimit ? " (" + std::to_string(iterationsPerParameter(r.method)) +
                                       " per free parameter)"
                                 : std::string()) +
               ", not converged";
    case FitStatus::NoProgress:
        return method + ": stopped " + after + ", no progress (" + r.stopReason +
               "), not converged";
    case FitStatus::Cancelled:
        return method + ": cancelled " + after + "; the parameters keep their starting values";
    }
    return method;
}

std::string fitReport(const FitResult& r, char sep) {
    std::string out = statusText(r) + "\n";
    out += "chi2 = " + formatGeneral(r.chi2, sep) +
           "   reduced chi2 = " + formatGeneral(r.reducedChi2, sep) +
           "   degrees of freedom = " + std::to_string(r.dof) + "\n";
    out += "iterations: " + std::to_string(r.iterations) + " of at most " +
           std::to_string(r.iterationLimit) +
           (r.automaticLimit
                ? " (" + std::to_string(iterationsPerParameter(r.method)) + " per free parameter)"
                : std::string()) +
           "\n";
    out += "points fitted: " + std::to_string(r.points);
    std::string left;
    auto add = [&left](std::size_t count, const char* what) {
        if (count == 0) return;
        left += (left.empty() ? "" : ", ") + std::to_string(count) + " " + what;
    };
    add(r.notFinite, "NaN or infinite");
    add(r.outsideRange, "outside the range");
    add(r.badSigma, "without a valid sigma");
    if (!left.empty()) out += " (left out: " + left + ")";
    out += "\n";
    if (r.status == FitStatus::Cancelled) return out;
    std::size_t width = 0;
    for (const FitParameterResult& p : r.parameters) width = std::max(width, p.name.size());
    for (const FitParameterResult& p : r.parameters) {
        out += padded(p.name, width) + " = " + formatGeneral(p.value, sep);
        if (p.free)
            out += " +- " + formatGeneral(p.error, sep);
        else
            out += " (fixed)";
        if (p.noEffect) out += " (the model does not depend on it here)";
        if (p.atLower) out += " (at its lower bound)";
        if (p.atUpper) out += " (at its upper bound)";
        out += "\n";
    }
    if (r.freeCount() > 0)
        out += std::string("standard errors ") +
               (r.absoluteSigma ? "from the sigma of the points as given"
                : r.dof > 0     ? "scaled by the reduced chi2"
                                : "undetermined: no degree of freedom") +
               "\n";
    if (r.freeCount() > 1) {
        out += "correlation:\n";
        const std::size_t all = r.parameters.size();
        const std::size_t cell = 7;
        std::string line = padded("", width);
        for (const FitParameterResult& p : r.parameters)
            if (p.free) line += " " + padded(p.name, cell);
        out += line + "\n";
        for (std::size_t i = 0; i < all; ++i) {
            if (!r.parameters[i].free) continue;
            line = padded(r.parameters[i].name, width);
            for (std::size_t j = 0; j < all; ++j)
                if (r.parameters[j].free)
                    line += " " + padded(fixed3(r.correlation[i * all + j], sep), cell);
            while (!line.empty() && line.back() == ' ') line.pop_back();
            out += line + "\n";
        }
    }
    return out;
}

} // namespace kestrel
