#include "fitting/linearisation.h"

#include <gsl/gsl_eigen.h>
#include <gsl/gsl_matrix.h>
#include <gsl/gsl_vector.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>

namespace kestrel {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The power of two nearest to v > 0: steps that are exact binary fractions keep p + h and
// p - h exact, so a model linear in p gets an exact difference quotient.
double binaryStep(double v) {
    return std::exp2(std::round(std::log2(v)));
}

// d(residuals)/dp_k at p, whose residuals are centre: forward differences, backward at the
// upper bound or where the model is not finite ahead (NaN where it is on neither side).
void differenceColumn(FitModel& model, const FitParameter& bounds, std::vector<double>& p, int k,
                      double scale, const std::vector<double>& centre, std::vector<double>& moved,
                      std::vector<double>& other, double* column) {
    const double v = p[k];
    const double h = binaryStep(std::sqrt(DBL_EPSILON) * std::max(std::fabs(v), scale));
    const bool canUp = v + h <= bounds.upper;
    p[k] = canUp ? v + h : v - h;
    model.residuals(p, moved);
    bool backwardDone = !canUp;
    other.clear();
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
        column[n] = std::isfinite(slope) ? slope : kNaN;
    }
    p[k] = v;
}

} // namespace

NormalEquations linearise(FitModel& model, const std::vector<FitParameter>& bounds,
                          std::span<const double> p, std::span<const int> free,
                          std::span<const double> stepScale, std::span<const double> columnScale,
                          bool withMatrix, const double* u, double* residualsOut) {
    NormalEquations out;
    if (model.normalEquations(p, free, columnScale, withMatrix, u, out, residualsOut)) return out;
    // Columns of J one after the other, then the sums over them.
    const std::size_t count = model.pointCount(), m = free.size();
    std::vector<double> q(p.begin(), p.end()), r(count), moved(count), other;
    model.residuals(q, r);
    if (residualsOut) std::copy(r.begin(), r.end(), residualsOut);
    std::vector<double> J(count * m);
    for (std::size_t c = 0; c < m; ++c) {
        differenceColumn(model, bounds[free[c]], q, free[c], stepScale[c], r, moved, other,
                         J.data() + c * count);
        for (std::size_t n = 0; n < count; ++n) J[c * count + n] *= columnScale[c];
    }
    out.analytic = false;
    out.chi2 = 0;
    for (double v : r) out.chi2 += v * v;
    const double* against = u ? u : r.data();
    out.g.assign(m, 0.0);
    for (std::size_t c = 0; c < m; ++c)
        for (std::size_t n = 0; n < count; ++n) out.g[c] += J[c * count + n] * against[n];
    if (!withMatrix) return out;
    out.jtj.assign(m * m, 0.0);
    for (std::size_t i = 0; i < m; ++i)
        for (std::size_t j = 0; j <= i; ++j) {
            double sum = 0;
            for (std::size_t n = 0; n < count; ++n) sum += J[i * count + n] * J[j * count + n];
            out.jtj[i * m + j] = out.jtj[j * m + i] = sum;
        }
    return out;
}

__attribute__((target_clones("avx2", "default"))) double sumOfSquares(std::span<const double> v) {
    double s[4] = {0, 0, 0, 0};
    const std::size_t n = v.size();
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4)
        for (std::size_t l = 0; l < 4; ++l) s[l] += v[i + l] * v[i + l];
    for (; i < n; ++i) s[0] += v[i] * v[i];
    return (s[0] + s[1]) + (s[2] + s[3]);
}

std::vector<double> pseudoInverse(std::span<const double> jtj, std::size_t m, std::size_t rows,
                                  Small small) {
    std::vector<double> out(m * m, kNaN);
    if (m == 0) return out;
    std::vector<double> norm(m);
    for (std::size_t i = 0; i < m; ++i) {
        norm[i] = std::sqrt(jtj[i * m + i]);
        if (!std::isfinite(norm[i])) return out;
        if (norm[i] == 0) norm[i] = 1; // no effect at all: its eigenvalue is 0
    }
    struct MatrixFree {
        void operator()(gsl_matrix* a) const { gsl_matrix_free(a); }
    };
    struct VectorFree {
        void operator()(gsl_vector* v) const { gsl_vector_free(v); }
    };
    struct WorkFree {
        void operator()(gsl_eigen_symmv_workspace* w) const { gsl_eigen_symmv_free(w); }
    };
    std::unique_ptr<gsl_matrix, MatrixFree> A(gsl_matrix_alloc(m, m)), V(gsl_matrix_alloc(m, m));
    for (std::size_t i = 0; i < m; ++i)
        for (std::size_t j = 0; j < m; ++j) {
            const double a = jtj[i * m + j] / (norm[i] * norm[j]);
            if (!std::isfinite(a)) return out;
            gsl_matrix_set(A.get(), i, j, a);
        }
    // A = V L V^T; the inverse over the eigenvalues above the rounding of A.
    std::unique_ptr<gsl_vector, VectorFree> L(gsl_vector_alloc(m));
    std::unique_ptr<gsl_eigen_symmv_workspace, WorkFree> work(gsl_eigen_symmv_alloc(m));
    if (gsl_eigen_symmv(A.get(), L.get(), V.get(), work.get()) != GSL_SUCCESS) return out;
    double largest = 0;
    for (std::size_t l = 0; l < m; ++l) largest = std::max(largest, gsl_vector_get(L.get(), l));
    const double threshold = DBL_EPSILON * static_cast<double>(std::max(rows, m)) * largest;
    for (std::size_t i = 0; i < m; ++i)
        for (std::size_t j = 0; j < m; ++j) {
            double sum = 0;
            for (std::size_t l = 0; l < m; ++l) {
                double lambda = gsl_vector_get(L.get(), l);
                if (!(lambda > threshold)) {
                    if (small == Small::Drop || !(threshold > 0)) continue;
                    lambda = threshold;
                }
                sum += gsl_matrix_get(V.get(), i, l) * gsl_matrix_get(V.get(), j, l) / lambda;
            }
            out[i * m + j] = sum / (norm[i] * norm[j]);
        }
    return out;
}

} // namespace kestrel
