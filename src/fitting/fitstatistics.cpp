#include "fitting/fitstatistics.h"

#include "common/numbers.h"

#include <gsl/gsl_blas.h>
#include <gsl/gsl_eigen.h>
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

// Column of J = d(residuals)/dp_k: forward differences, backward at the upper bound or where
// the model is not finite ahead (NaN where it is on neither side).
void jacobianColumn(FitModel& model, const FitParameter& bounds, std::vector<double>& p, int k,
                    double scale, const std::vector<double>& centre, std::vector<double>& moved,
                    std::vector<double>& other, gsl_matrix* J, std::size_t column) {
    const double v = p[k];
    const double h = binaryStep(std::sqrt(DBL_EPSILON) * std::max(std::fabs(v), scale));
    const bool canUp = v + h <= bounds.upper;
    p[k] = canUp ? v + h : v - h;
    model.residuals(p, moved);
    bool backwardDone = !canUp;
    for (std::size_t n = 0; n < moved.size(); ++n) {
        double slope = canUp ? (moved[n] - centre[n]) / h : (centre[n] - moved[n]) / h;
        if (!std::isfinite(slope) && !backwardDone && v - h >= bounds.lower) {
            if (other.empty()) {
                other.resize(moved.size());
                p[k] = v - h;
                model.residuals(p, other);
            }
            slope = (centre[n] - other[n]) / h;
        }
        gsl_matrix_set(J, n, column, std::isfinite(slope) ? slope : kNaN);
    }
    p[k] = v;
}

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

std::vector<double> pseudoInverse(const gsl_matrix* J, const std::vector<std::size_t>& columns) {
    const std::size_t n = columns.size();
    std::vector<double> out(n * n, kNaN);
    if (n == 0) return out;
    // The columns are scaled to unit norm first, so that the parameters' units do not
    // decide which directions count as lost in rounding.
    std::vector<double> norm(n);
    for (std::size_t i = 0; i < n; ++i) {
        gsl_vector_const_view c = gsl_matrix_const_column(J, columns[i]);
        norm[i] = gsl_blas_dnrm2(&c.vector);
        if (!std::isfinite(norm[i])) return out;
        if (norm[i] == 0) norm[i] = 1; // no effect at all: its eigenvalue is 0
    }
    MatrixPtr A(gsl_matrix_alloc(n, n)), V(gsl_matrix_alloc(n, n));
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j <= i; ++j) {
            gsl_vector_const_view ci = gsl_matrix_const_column(J, columns[i]);
            gsl_vector_const_view cj = gsl_matrix_const_column(J, columns[j]);
            double dot = 0;
            gsl_blas_ddot(&ci.vector, &cj.vector, &dot);
            dot /= norm[i] * norm[j];
            gsl_matrix_set(A.get(), i, j, dot);
            gsl_matrix_set(A.get(), j, i, dot);
        }
    // A = V L V^T; the inverse over the eigenvalues above the rounding of A, so that a
    // direction the data cannot fix gives no error instead of a huge one.
    VectorPtr L(gsl_vector_alloc(n));
    std::unique_ptr<gsl_eigen_symmv_workspace, void (*)(gsl_eigen_symmv_workspace*)> work(
        gsl_eigen_symmv_alloc(n), gsl_eigen_symmv_free);
    if (gsl_eigen_symmv(A.get(), L.get(), V.get(), work.get()) != GSL_SUCCESS) return out;
    double largest = 0;
    for (std::size_t l = 0; l < n; ++l) largest = std::max(largest, gsl_vector_get(L.get(), l));
    const double threshold = DBL_EPSILON * static_cast<double>(std::max(J->size1, n)) * largest;
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            double sum = 0;
            for (std::size_t l = 0; l < n; ++l) {
                const double lambda = gsl_vector_get(L.get(), l);
                if (lambda > threshold)
                    sum += gsl_matrix_get(V.get(), i, l) * gsl_matrix_get(V.get(), j, l) / lambda;
            }
            out[i * n + j] = sum / (norm[i] * norm[j]);
        }
    return out;
}

void residualJacobian(FitModel& model, const std::vector<FitParameter>& bounds,
                      const std::vector<double>& p, const std::vector<int>& free,
                      const std::vector<double>& scales, const std::vector<double>& residuals,
                      gsl_matrix* J) {
    std::vector<double> q = p, moved(model.pointCount()), other;
    for (std::size_t c = 0; c < free.size(); ++c) {
        other.clear();
        jacobianColumn(model, bounds[free[c]], q, free[c], scales[c], residuals, moved, other, J,
                       c);
    }
}

void computeStatistics(FitModel& model, const std::vector<FitParameter>& parameters,
                       const std::vector<double>& p, const std::vector<int>& free,
                       const std::vector<double>& scales, bool absoluteSigma, FitResult& r) {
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

    MatrixPtr J(gsl_matrix_alloc(count, n));
    residualJacobian(model, parameters, p, free, scales, residuals, J.get());
    std::vector<std::size_t> columns(n);
    for (std::size_t c = 0; c < n; ++c) columns[c] = c;
    const std::vector<double> cov = pseudoInverse(J.get(), columns);
    for (std::size_t c = 0; c < n; ++c) {
        gsl_vector_const_view column = gsl_matrix_const_column(J.get(), c);
        r.parameters[free[c]].noEffect = gsl_blas_dnrm2(&column.vector) == 0;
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

std::string fitReport(const FitResult& r, char sep) {
    std::string out = statusText(r) + "\n";
    out += "chi2 = " + formatGeneral(r.chi2, sep) +
           "   reduced chi2 = " + formatGeneral(r.reducedChi2, sep) +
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
