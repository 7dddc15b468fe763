#include "fitting/fitstatistics.h"

#include "common/numbers.h"

#include <gsl/gsl_linalg.h>
#include <gsl/gsl_matrix.h>
#include <gsl/gsl_vector.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

namespace kestrel {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct MatrixFree {
    void operator()(gsl_matrix* m) const { gsl_matrix_free(m); }
};
struct VectorFree {
    void operator()(gsl_vector* v) const { gsl_vector_free(v); }
};
using MatrixPtr = std::unique_ptr<gsl_matrix, MatrixFree>;
using VectorPtr = std::unique_ptr<gsl_vector, VectorFree>;

// The power of two nearest to v > 0: steps that are exact binary fractions keep p + h and
// p - h exact, so a model linear in p gets an exact difference quotient.
double binaryStep(double v) {
    return std::exp2(std::round(std::log2(v)));
}

void jacobianColumn(FitModel& model, const FitParameter& bounds, std::vector<double>& p, int k,
                    double scale, std::vector<double>& up, std::vector<double>& down,
                    std::vector<double>& centre, gsl_matrix* J, std::size_t column) {
    const double v = p[k];
    const double h = binaryStep(std::cbrt(DBL_EPSILON) * (v != 0 ? std::fabs(v) : scale));
    const bool canUp = v + h <= bounds.upper;
    const bool canDown = v - h >= bounds.lower;
    p[k] = v + h;
    model.residuals(p, up);
    p[k] = v - h;
    model.residuals(p, down);
    p[k] = v;
    for (std::size_t n = 0; n < up.size(); ++n) {
        const bool u = canUp && std::isfinite(up[n]), d = canDown && std::isfinite(down[n]);
        double slope;
        if (u && d) {
            slope = (up[n] - down[n]) / (2 * h);
        } else {
            if (centre.empty()) {
                centre.resize(up.size());
                model.residuals(p, centre);
            }
            slope = u ? (up[n] - centre[n]) / h : d ? (centre[n] - down[n]) / h : kNaN;
        }
        gsl_matrix_set(J, n, column, slope);
    }
}

std::string fixed3(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.3f", v);
    std::string s = buffer;
    if (s == "-0.000") s = "0.000";
    std::replace(s.begin(), s.end(), '.', decimalSeparator());
    return s;
}

std::string padded(std::string s, std::size_t width) {
    if (s.size() < width) s.append(width - s.size(), ' ');
    return s;
}

} // namespace

void residualJacobian(FitModel& model, const std::vector<FitParameter>& bounds,
                      const std::vector<double>& p, const std::vector<int>& free,
                      const std::vector<double>& scales, gsl_matrix* J) {
    const std::size_t count = model.pointCount();
    std::vector<double> q = p, up(count), down(count), centre;
    for (std::size_t c = 0; c < free.size(); ++c)
        jacobianColumn(model, bounds[free[c]], q, free[c], scales[c], up, down, centre, J, c);
}

void computeStatistics(FitModel& model, const std::vector<FitParameter>& parameters,
                       const std::vector<double>& p, const std::vector<int>& free,
                       const std::vector<double>& scales, bool absoluteSigma, FitResult& r) {
    const std::size_t count = model.pointCount();
    const std::size_t all = parameters.size();
    const std::size_t n = free.size();
    r.points = count;
    r.absoluteSigma = absoluteSigma;
    r.chi2 = model.chi2(p);
    r.dof = static_cast<long long>(count) - static_cast<long long>(n);
    r.reducedChi2 = r.dof > 0 ? r.chi2 / static_cast<double>(r.dof) : kNaN;
    r.covariance.assign(all * all, 0.0);
    r.correlation.assign(all * all, 0.0);
    for (std::size_t k = 0; k < all; ++k) {
        r.parameters[k].value = p[k];
        r.parameters[k].error = 0;
    }
    if (n == 0) return;

    MatrixPtr J(gsl_matrix_alloc(count, n));
    residualJacobian(model, parameters, p, free, scales, J.get());
    bool finite = true;
    for (std::size_t e = 0; e < count * n && finite; ++e) finite = std::isfinite(J->data[e]);

    // J = U S V^T; (J^T J)^-1 = V S^-2 V^T over the singular values above rounding level,
    // as a pseudo-inverse, so a parameter the data cannot fix gives no error instead of
    // a huge one.
    std::vector<double> cov(n * n, kNaN);
    if (finite) {
        MatrixPtr V(gsl_matrix_alloc(n, n));
        VectorPtr S(gsl_vector_alloc(n));
        if (gsl_linalg_SV_decomp_jacobi(J.get(), V.get(), S.get()) == GSL_SUCCESS) {
            double largest = 0;
            for (std::size_t l = 0; l < n; ++l)
                largest = std::max(largest, gsl_vector_get(S.get(), l));
            const double threshold =
                DBL_EPSILON * static_cast<double>(std::max(count, n)) * largest;
            for (std::size_t i = 0; i < n; ++i)
                for (std::size_t j = 0; j < n; ++j) {
                    double sum = 0;
                    for (std::size_t l = 0; l < n; ++l) {
                        const double s = gsl_vector_get(S.get(), l);
                        if (s > threshold)
                            sum += gsl_matrix_get(V.get(), i, l) * gsl_matrix_get(V.get(), j, l) /
                                   (s * s);
                    }
                    cov[i * n + j] = sum;
                }
        }
    }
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
        return method + ": stopped " + after + " by the iteration limit, not converged";
    case FitStatus::NoProgress:
        return method + ": stopped " + after + ", no progress (" + r.stopReason +
               "), not converged";
    case FitStatus::Cancelled:
        return method + ": cancelled " + after + "; the parameters keep their starting values";
    }
    return method;
}

std::string fitReport(const FitResult& r) {
    std::string out = statusText(r) + "\n";
    out += "chi2 = " + formatGeneral(r.chi2) + "   reduced chi2 = " + formatGeneral(r.reducedChi2) +
           "   degrees of freedom = " + std::to_string(r.dof) + "\n";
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
        out += padded(p.name, width) + " = " + formatGeneral(p.value);
        if (p.free)
            out += " +- " + formatGeneral(p.error);
        else
            out += " (fixed)";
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
                    line += " " + padded(fixed3(r.correlation[i * all + j]), cell);
            while (!line.empty() && line.back() == ' ') line.pop_back();
            out += line + "\n";
        }
    }
    return out;
}

} // namespace kestrel
