#include "fitting/minimisers.h"

#include "common/numbers.h"
#include "common/text.h"
#include "fitting/fitstatistics.h"

#include <gsl/gsl_blas.h>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_linalg.h>
#include <gsl/gsl_multifit_nlinear.h>
#include <gsl/gsl_multimin.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <span>
#include <string>

namespace kestrel {

namespace {

// GSL's default error handler aborts the process; its status codes are handled here instead.
// The handler is one for the process and fits may run in several threads at once, so it is
// switched off once and for all rather than around each fit.
void gslErrorsOff() {
    static const bool off = (gsl_set_error_handler_off(), true);
    (void)off;
}

template <typename T, void (*Free)(T*)> struct GslDeleter {
    void operator()(T* p) const { Free(p); }
};
using VectorPtr = std::unique_ptr<gsl_vector, GslDeleter<gsl_vector, gsl_vector_free>>;
using SimplexPtr =
    std::unique_ptr<gsl_multimin_fminimizer,
                    GslDeleter<gsl_multimin_fminimizer, gsl_multimin_fminimizer_free>>;
using GradientPtr =
    std::unique_ptr<gsl_multimin_fdfminimizer,
                    GslDeleter<gsl_multimin_fdfminimizer, gsl_multimin_fdfminimizer_free>>;
using LeastSquaresPtr =
    std::unique_ptr<gsl_multifit_nlinear_workspace,
                    GslDeleter<gsl_multifit_nlinear_workspace, gsl_multifit_nlinear_free>>;

VectorPtr makeVector(const std::vector<double>& values) {
    VectorPtr v(gsl_vector_alloc(values.size()));
    for (std::size_t n = 0; n < values.size(); ++n) gsl_vector_set(v.get(), n, values[n]);
    return v;
}

// GSL hands over vectors with strides (a Jacobian column, for one): copied through.
void copyOut(const gsl_vector* v, std::vector<double>& out) {
    out.resize(v->size);
    for (std::size_t k = 0; k < v->size; ++k) out[k] = gsl_vector_get(v, k);
}

// How a method ended.
struct Outcome {
    FitStatus status = FitStatus::IterationLimit;
    std::string reason;
    int iterations = 0;
    void set(FitStatus s, std::string why = {}) {
        status = s;
        reason = std::move(why);
    }
};

// One minimisation: the model, the change of variables and the best point met, which every
// method returns, so that a method that stops on an error still hands back its best point.
struct Problem {
    FitModel& model;
    const ParameterMap& map;
    const FitMonitor& monitor;
    const std::vector<FitParameter>& bounds;
    const std::vector<int>& free;
    const std::vector<double>& scales;
    std::vector<double> p;
    std::vector<double> best;
    double bestChi2 = HUGE_VAL;
    std::vector<double> residuals;
    std::vector<double> work;

    bool stopped() const { return monitor.stop.stop_requested(); }
    void record(double chi2) {
        if (chi2 < bestChi2) {
            bestChi2 = chi2;
            best = p;
        }
    }
    // chi2 at internal vector u. Minimisers compare values: a NaN or infinite chi2 (the
    // model not finite at some point) becomes the largest number. After a stop request
    // nothing is evaluated any more.
    double chi2At(const double* u) {
        if (stopped()) return DBL_MAX;
        map.values(u, p);
        const double c = model.chi2(p);
        record(c);
        return std::isfinite(c) ? c : DBL_MAX;
    }
    double chi2At(const gsl_vector* u) {
        copyOut(u, work);
        return chi2At(work.data());
    }
    void progress(int iteration) const {
        if (monitor.progress) monitor.progress({iteration, bestChi2});
    }
};

// The convergence tests. The step test is on the internal vector u, whose values are of
// the size of the parameters relative to their scales. floor is the chi2 at which the
// residuals are at the tolerance of the data themselves: below it the fit is exact.
struct Tests {
    double tolerance;
    double floor;

    bool step(const std::vector<double>& du, const std::vector<double>& u) const {
        for (std::size_t k = 0; k < u.size(); ++k)
            if (!(std::fabs(du[k]) <= tolerance * (std::fabs(u[k]) + tolerance))) return false;
        return true;
    }
    bool ecart(double before, double after) const {
        return std::fabs(before - after) <= tolerance * std::max(after, floor);
    }
    bool exact(double chi2) const { return chi2 <= floor; }
};

// The decrease of chi2 that the Gauss-Newton step from here predicts, (J^T f)^T (J^T J)^+
// (J^T f): what any change of the parameters could still gain to first order, whatever the
// units of the parameters. skip(k, dot) leaves out column k, whose product with f is dot;
// infinite when J or f is not finite.
template <typename Skip>
double predictedDecrease(const gsl_matrix* J, const gsl_vector* f, Skip skip) {
    std::vector<std::size_t> kept;
    std::vector<double> b;
    for (std::size_t k = 0; k < J->size2; ++k) {
        gsl_vector_const_view column = gsl_matrix_const_column(J, k);
        double dot = 0;
        gsl_blas_ddot(&column.vector, f, &dot);
        if (!std::isfinite(dot)) return HUGE_VAL;
        if (skip(k, dot)) continue;
        kept.push_back(k);
        b.push_back(dot);
    }
    const std::vector<double> inverse = pseudoInverse(J, kept);
    double sum = 0;
    for (std::size_t i = 0; i < kept.size(); ++i)
        for (std::size_t j = 0; j < kept.size(); ++j)
            sum += b[i] * inverse[i * kept.size() + j] * b[j];
    return std::isfinite(sum) ? sum : HUGE_VAL;
}

// Whether internal vector u is a minimum within the tolerance: no change of the parameters
// could lower chi2 by more than the tolerance times chi2 (to first order, on an accurate
// Jacobian), but for a parameter held on a bound by a slope that pushes it outward; or a fit
// exact within the tolerance.
bool stationary(Problem& pb, const Tests& tests, const std::vector<double>& u) {
    const std::size_t count = pb.model.pointCount(), n = pb.free.size();
    std::vector<double> p;
    pb.map.values(u.data(), p);
    VectorPtr f(gsl_vector_alloc(count));
    std::vector<double> r(count);
    pb.model.residuals(p, r);
    double chi2 = 0;
    for (std::size_t k = 0; k < count; ++k) {
        gsl_vector_set(f.get(), k, r[k]);
        chi2 += r[k] * r[k];
    }
    if (!std::isfinite(chi2)) return false;
    if (tests.exact(chi2)) return true;
    std::unique_ptr<gsl_matrix, GslDeleter<gsl_matrix, gsl_matrix_free>> J(
        gsl_matrix_alloc(count, n));
    residualJacobian(pb.model, pb.bounds, p, pb.free, pb.scales, r, J.get());
    // chi2 rises inward from a bound when its slope 2 J^T f points outward.
    auto held = [&](std::size_t k, double dot) {
        const double v = p[pb.free[k]];
        const int m = static_cast<int>(k);
        return (pb.map.atLower(m, v) && dot >= 0) || (pb.map.atUpper(m, v) && dot <= 0);
    };
    return predictedDecrease(J.get(), f.get(), held) <= tests.tolerance * chi2;
}

// ---- Nelder-Mead simplex

double simplexCost(const gsl_vector* u, void* data) {
    return static_cast<Problem*>(data)->chi2At(u);
}

double largest(const gsl_vector* v) {
    double m = 0;
    for (std::size_t k = 0; k < v->size; ++k) m = std::max(m, std::fabs(gsl_vector_get(v, k)));
    return m;
}

void runSimplex(Problem& pb, const std::vector<double>& u0, const FitOptions& opt, Outcome& out) {
    const std::size_t n = u0.size();
    VectorPtr x = makeVector(u0);
    // A first simplex of a tenth of each parameter's scale.
    VectorPtr step(gsl_vector_alloc(n));
    gsl_vector_set_all(step.get(), 0.1);
    SimplexPtr s(gsl_multimin_fminimizer_alloc(gsl_multimin_fminimizer_nmsimplex2, n));
    gsl_multimin_function f{&simplexCost, n, &pb};
    if (const int status = gsl_multimin_fminimizer_set(s.get(), &f, x.get(), step.get());
        status != GSL_SUCCESS) {
        out.set(FitStatus::NoProgress, gsl_strerror(status));
        return;
    }
    while (out.iterations < opt.maxIterations) {
        ++out.iterations;
        const int status = gsl_multimin_fminimizer_iterate(s.get());
        if (pb.stopped()) return out.set(FitStatus::Cancelled);
        if (status != GSL_SUCCESS) return out.set(FitStatus::NoProgress, gsl_strerror(status));
        pb.progress(out.iterations);
        // The simplex has shrunk to the tolerance, relative to the parameters' scales.
        if (gsl_multimin_fminimizer_size(s.get()) <= opt.tolerance * std::max(1.0, largest(s->x)))
            return out.set(FitStatus::Converged);
    }
    out.set(FitStatus::IterationLimit);
}

// ---- BFGS
// It works on t = c u: each internal parameter multiplied by the size of its effect on the
// residuals at the start, so that the problem it sees is well conditioned (its first steps
// go along the gradient as if the curvature were alike in every direction).

struct Conditioned {
    Problem& pb;
    std::vector<double> c;
    std::vector<double> u;
    std::vector<double> t;
    std::vector<double> r0, r1;

    double at(const std::vector<double>& tt) {
        u.resize(tt.size());
        for (std::size_t k = 0; k < tt.size(); ++k) u[k] = tt[k] / c[k];
        return pb.chi2At(u.data());
    }
    // The gradient of chi2 = sum r^2 as 2 J^T r, J by forward differences of the residuals:
    // n + 1 evaluations, and near the minimum much more accurate than differences of chi2
    // itself, whose curvature does not enter. Backward next to a point where the model is
    // not finite ahead.
    double gradient(const gsl_vector* x, gsl_vector* g) {
        if (pb.stopped()) {
            gsl_vector_set_zero(g);
            return DBL_MAX;
        }
        copyOut(x, t);
        const std::size_t count = pb.model.pointCount();
        r0.resize(count);
        r1.resize(count);
        residualsAt(t, r0);
        double chi2 = 0;
        for (double v : r0) chi2 += v * v;
        pb.record(chi2);
        for (std::size_t k = 0; k < t.size(); ++k) {
            const double t0 = t[k];
            // t is well scaled: a step of the same size in every direction, but one that still
            // changes a large t by much more than its rounding.
            const double h = std::sqrt(DBL_EPSILON) * std::max(1.0, std::fabs(t0));
            double d = 0;
            for (const double step : {h, -h}) {
                const volatile double moved = t0 + step;
                t[k] = moved;
                residualsAt(t, r1);
                t[k] = t0;
                double sum = 0;
                for (std::size_t n = 0; n < count; ++n) sum += r0[n] * (r1[n] - r0[n]);
                d = 2 * sum / (moved - t0);
                if (std::isfinite(d)) break;
            }
            gsl_vector_set(g, k, std::isfinite(d) ? d : 0.0);
        }
        return std::isfinite(chi2) ? chi2 : DBL_MAX;
    }
    void residualsAt(const std::vector<double>& tt, std::vector<double>& out) {
        u.resize(tt.size());
        for (std::size_t k = 0; k < tt.size(); ++k) u[k] = tt[k] / c[k];
        pb.map.values(u.data(), pb.p);
        pb.model.residuals(pb.p, out);
    }
    // The gradient with respect to u, and u, for the tests.
    void internal(const gsl_vector* tv, const gsl_vector* gv, std::vector<double>& uu,
                  std::vector<double>& gu) const {
        uu.resize(c.size());
        gu.resize(c.size());
        for (std::size_t k = 0; k < c.size(); ++k) {
            uu[k] = gsl_vector_get(tv, k) / c[k];
            gu[k] = gsl_vector_get(gv, k) * c[k];
        }
    }
};

double conditionedCost(const gsl_vector* t, void* data) {
    auto* cd = static_cast<Conditioned*>(data);
    copyOut(t, cd->t);
    return cd->at(cd->t);
}
void conditionedGradient(const gsl_vector* t, void* data, gsl_vector* g) {
    static_cast<Conditioned*>(data)->gradient(t, g);
}
void conditionedBoth(const gsl_vector* t, void* data, double* f, gsl_vector* g) {
    *f = static_cast<Conditioned*>(data)->gradient(t, g);
}

// The size of each internal parameter's effect on the residuals at u0, relative to the
// residuals themselves; 1 where it cannot be told.
std::vector<double> conditioning(Problem& pb, const std::vector<double>& u0, double chi2) {
    const std::size_t count = pb.model.pointCount();
    std::vector<double> base(count), moved(count), u = u0, c(u0.size(), 1.0);
    pb.map.values(u.data(), pb.p);
    pb.model.residuals(pb.p, base);
    const double norm = std::sqrt(std::max(chi2, DBL_MIN));
    for (std::size_t k = 0; k < u.size(); ++k) {
        const double h = std::sqrt(DBL_EPSILON) * std::max(std::fabs(u0[k]), 1.0);
        u[k] = u0[k] + h;
        pb.map.values(u.data(), pb.p);
        pb.model.residuals(pb.p, moved);
        u[k] = u0[k];
        double sum = 0;
        for (std::size_t n = 0; n < count; ++n) sum += (moved[n] - base[n]) * (moved[n] - base[n]);
        const double v = std::sqrt(sum) / h / norm;
        if (std::isfinite(v) && v > 0) c[k] = v;
    }
    return c;
}

// Whether the conditioning has drifted by more than ten times for some parameter.
bool drifted(const std::vector<double>& was, const std::vector<double>& now) {
    for (std::size_t k = 0; k < was.size(); ++k)
        if (!(now[k] < 10 * was[k] && was[k] < 10 * now[k])) return true;
    return false;
}

// BFGS starts again from where it stands, conditioned for that point, when the sizes of the
// parameters' effects have changed much since it started (its estimate of the curvature
// then lags far behind) and when its line search fails away from a minimum after some
// progress.
void runBfgs(Problem& pb, const Tests& tests, const std::vector<double>& u0, double chi2,
             const std::vector<double>& effect, const FitOptions& opt, Outcome& out) {
    const std::size_t n = u0.size();
    std::vector<double> u = u0, g, previousU, du(n);
    if (stationary(pb, tests, u)) return out.set(FitStatus::Converged);
    double f = chi2;
    // At the start the parameters' effects are known: dr/du = dr/dp dp/du.
    std::vector<double> c(n, 1.0);
    for (std::size_t k = 0; k < n; ++k) {
        const double v = effect[k] * std::fabs(pb.map.slope(static_cast<int>(k), u0[k])) /
                         std::sqrt(std::max(chi2, DBL_MIN));
        if (std::isfinite(v) && v > 0) c[k] = v;
    }
    for (bool first = true;; first = false) {
        Conditioned cd{pb, first ? c : conditioning(pb, u, f), {}, {}, {}, {}};
        std::vector<double> t0(n);
        for (std::size_t k = 0; k < n; ++k) t0[k] = u[k] * cd.c[k];
        VectorPtr x = makeVector(t0);
        GradientPtr s(gsl_multimin_fdfminimizer_alloc(gsl_multimin_fdfminimizer_vector_bfgs2, n));
        gsl_multimin_function_fdf fdf{&conditionedCost, &conditionedGradient, &conditionedBoth, n,
                                      &cd};
        const int set = gsl_multimin_fdfminimizer_set(s.get(), &fdf, x.get(), 0.1, 0.1);
        if (pb.stopped()) return out.set(FitStatus::Cancelled);
        if (set != GSL_SUCCESS) return out.set(FitStatus::NoProgress, gsl_strerror(set));
        const double atRestart = s->f;
        double previous = s->f;
        for (int sinceCheck = 1;; ++sinceCheck) {
            if (out.iterations >= opt.maxIterations) return out.set(FitStatus::IterationLimit);
            ++out.iterations;
            previousU = u;
            const int status = gsl_multimin_fdfminimizer_iterate(s.get());
            if (pb.stopped()) return out.set(FitStatus::Cancelled);
            cd.internal(s->x, s->gradient, u, g);
            f = s->f;
            if (status == GSL_ENOPROG) {
                // No lower point along the search line: a minimum only if the test says so.
                if (stationary(pb, tests, u)) return out.set(FitStatus::Converged);
                if (f < atRestart) break;
                return out.set(FitStatus::NoProgress, "the line search found no lower point");
            }
            if (status != GSL_SUCCESS) return out.set(FitStatus::NoProgress, gsl_strerror(status));
            pb.progress(out.iterations);
            for (std::size_t k = 0; k < n; ++k) du[k] = u[k] - previousU[k];
            // It goes on while it makes progress; a step and a change of chi2 below the
            // tolerance end it once the minimum is confirmed.
            if (tests.step(du, u) && tests.ecart(previous, f) && stationary(pb, tests, u))
                return out.set(FitStatus::Converged);
            previous = f;
            if (sinceCheck % 10 == 0 && drifted(cd.c, conditioning(pb, u, f))) break;
        }
    }
}

// ---- Levenberg-Marquardt

struct LeastSquares {
    Problem& pb;
    std::vector<double> u;
};

int residualsOf(const gsl_vector* x, void* data, gsl_vector* f) {
    auto* ls = static_cast<LeastSquares*>(data);
    Problem& pb = ls->pb;
    if (pb.stopped()) return GSL_EBADFUNC;
    copyOut(x, ls->u);
    pb.map.values(ls->u.data(), pb.p);
    // Straight into GSL's vector when it is contiguous, as it is for the whole residual.
    const bool direct = f->stride == 1;
    std::vector<double>& buffer = pb.residuals;
    if (!direct) buffer.resize(f->size);
    const std::span<double> r = direct ? std::span<double>(f->data, f->size) : std::span(buffer);
    pb.model.residuals(pb.p, r);
    double sum = 0;
    for (double d : r) sum += d * d;
    pb.record(sum);
    if (!std::isfinite(sum)) {
        // A large but finite sum of squares: the trust region rejects the step.
        const double big = 1e100 / std::sqrt(static_cast<double>(r.size()));
        std::fill(r.begin(), r.end(), big);
    }
    if (!direct)
        for (std::size_t n = 0; n < r.size(); ++n) gsl_vector_set(f, n, r[n]);
    return GSL_SUCCESS;
}

void runMarquardt(Problem& pb, const Tests& tests, const std::vector<double>& u0,
                  const FitOptions& opt, Outcome& out) {
    const std::size_t p = u0.size();
    const std::size_t count = pb.model.pointCount();
    gsl_multifit_nlinear_parameters params = gsl_multifit_nlinear_default_parameters();
    params.trs = gsl_multifit_nlinear_trs_lm;
    // The normal equations, factored once per iteration, are far cheaper than a QR of the
    // tall Jacobian; the modified Cholesky factorisation copes with a nearly singular one.
    params.solver = gsl_multifit_nlinear_solver_mcholesky;
    LeastSquaresPtr w(gsl_multifit_nlinear_alloc(gsl_multifit_nlinear_trust, &params, count, p));
    if (!w)
        throw FitError("not enough memory for a least-squares fit of " + std::to_string(count) +
                       " points");
    LeastSquares ls{pb, {}};
    gsl_multifit_nlinear_fdf fdf{};
    fdf.f = &residualsOf;
    fdf.df = nullptr; // forward-difference Jacobian
    fdf.n = count;
    fdf.p = p;
    fdf.params = &ls;
    VectorPtr x = makeVector(u0);
    const int init = gsl_multifit_nlinear_init(x.get(), &fdf, w.get());
    if (pb.stopped()) return out.set(FitStatus::Cancelled);
    if (init != GSL_SUCCESS) return out.set(FitStatus::NoProgress, gsl_strerror(init));
    auto chi2Of = [](const gsl_vector* f) {
        double sum = 0;
        gsl_blas_ddot(f, f, &sum);
        return sum;
    };
    std::vector<double> u, du(p);
    double chi2 = chi2Of(w->f);
    // A start that is already a minimum within the tolerance stays as it is.
    const auto none = [](std::size_t, double) { return false; };
    if (predictedDecrease(w->J, w->f, none) <= tests.tolerance * chi2)
        return out.set(FitStatus::Converged);
    while (out.iterations < opt.maxIterations) {
        ++out.iterations;
        const double previous = chi2;
        const int status = gsl_multifit_nlinear_iterate(w.get());
        if (pb.stopped()) return out.set(FitStatus::Cancelled);
        copyOut(w->x, u);
        chi2 = chi2Of(w->f);
        if (status == GSL_ENOPROG) {
            // No step within the trust region lowered chi2: a minimum only if the test
            // says so.
            if (stationary(pb, tests, u)) return out.set(FitStatus::Converged);
            return out.set(FitStatus::NoProgress, "no step lowered chi2");
        }
        if (status != GSL_SUCCESS) return out.set(FitStatus::NoProgress, gsl_strerror(status));
        pb.progress(out.iterations);
        copyOut(w->dx, du);
        if (tests.step(du, u) && tests.ecart(previous, chi2)) return out.set(FitStatus::Converged);
    }
    out.set(FitStatus::IterationLimit);
}

// ---- Set-up

std::string noPointMessage(const FitPoints& pts) {
    if (pts.candidates == 0) return "there is no point to fit: the spectrum has no point";
    std::string why;
    auto add = [&why](std::size_t count, const char* what) {
        if (count == 0) return;
        why += (why.empty() ? "" : ", ") + std::to_string(count) + " " + what;
    };
    add(pts.outsideRange, "outside the range");
    add(pts.notFinite, "NaN or infinite");
    add(pts.badSigma, "without a valid sigma");
    return "there is no point to fit: of the " + std::to_string(pts.candidates) +
           " points of the spectrum, " + why;
}

std::string notFiniteMessage(FitModel& model, const std::vector<double>& p, char sep) {
    const FitPoints& pts = model.points();
    std::vector<double> m(model.pointCount());
    model.values(p, m);
    std::size_t bad = 0, first = 0;
    for (std::size_t n = 0; n < m.size(); ++n)
        if (!std::isfinite(m[n]) && bad++ == 0) first = n;
    if (bad == 0) return "chi2 at the starting parameters is not a finite number";
    std::string where = "x = " + formatGeneral(pts.x[first], sep);
    if (pts.dimension >= 2) where += ", y = " + formatGeneral(pts.y[first], sep);
    if (pts.dimension >= 3) where += ", lt = " + formatGeneral(pts.lt[first], sep);
    return "the model is not a finite number at the starting parameters on " + std::to_string(bad) +
           " of the " + std::to_string(m.size()) + " points (the first at " + where + ")";
}

// Each free parameter's natural size, and the size of its effect on the residuals at the
// start (the norm of its Jacobian column). The size is its starting value, unless that is
// negligible for the model (0, or 1E-15 for a background slope): it is then a thousandth of
// the change that would move the residuals by the size of the data themselves.
struct Scales {
    std::vector<double> size;
    std::vector<double> effect;
};

Scales naturalScales(FitModel& model, const std::vector<FitParameter>& start,
                     const std::vector<int>& free, const std::vector<double>& base) {
    Scales out;
    std::vector<double> p;
    for (const FitParameter& q : start) p.push_back(q.value);
    std::vector<double> moved(model.pointCount());
    const double data = std::sqrt(model.dataNorm2());
    for (int k : free) {
        const FitParameter& f = start[k];
        const double v = f.value;
        const double span = f.upper - f.lower;
        double h = v != 0                ? std::sqrt(DBL_EPSILON) * std::fabs(v)
                   : std::isfinite(span) ? 1e-6 * span
                                         : 1e-6;
        double effect = 0;
        // A step too small for the model to notice is taken again, larger.
        for (int attempt = 0; attempt < 4 && effect == 0; ++attempt, h *= 1e4) {
            p[k] = v + h <= f.upper ? v + h : v - h;
            model.residuals(p, moved);
            double sum = 0;
            for (std::size_t n = 0; n < base.size(); ++n)
                sum += (moved[n] - base[n]) * (moved[n] - base[n]);
            effect = std::sqrt(sum) / h;
            if (!std::isfinite(effect)) effect = 0;
        }
        p[k] = v;
        // A start negligible for the model: a change of 100 % of it moves the residuals by
        // less than 1E-8 of the data.
        const bool negligible = effect > 0 && std::fabs(v) * effect < 1e-8 * data;
        const double size = negligible ? 1e-3 * data / effect : v != 0 ? std::fabs(v) : 1.0;
        out.size.push_back(std::isfinite(size) && size > 0 ? size : 1.0);
        out.effect.push_back(effect);
    }
    return out;
}

} // namespace

const char* methodName(FitMethod method) {
    switch (method) {
    case FitMethod::Simplex:
        return "Simplex";
    case FitMethod::Bfgs:
        return "BFGS";
    case FitMethod::Marquardt:
        return "Marquardt";
    }
    return "";
}

std::optional<FitMethod> methodFromName(std::string_view name) {
    for (FitMethod m : {FitMethod::Simplex, FitMethod::Bfgs, FitMethod::Marquardt})
        if (equalsNoCase(name, methodName(m))) return m;
    return std::nullopt;
}

std::vector<double> FitResult::values() const {
    std::vector<double> v;
    for (const FitParameterResult& p : parameters) v.push_back(p.value);
    return v;
}

int FitResult::freeCount() const {
    return static_cast<int>(
        std::count_if(parameters.begin(), parameters.end(), [](const auto& p) { return p.free; }));
}

FitResult minimise(FitModel& model, const std::vector<FitParameter>& start, FitMethod method,
                   const FitOptions& options, const FitMonitor& monitor) {
    if (!(options.tolerance > 0) || !std::isfinite(options.tolerance))
        throw FitError("the tolerance must be a positive number, not " +
                       formatGeneral(options.tolerance, options.decimalSeparator));
    if (options.maxIterations < 0)
        throw FitError("the maximum number of iterations cannot be negative (" +
                       std::to_string(options.maxIterations) + ")");
    if (start.size() != model.parameterCount())
        throw FitError("the fit was given " + std::to_string(start.size()) +
                       " parameters for a model of " + std::to_string(model.parameterCount()));
    checkParameters(start, options.decimalSeparator);

    const FitPoints& pts = model.points();
    FitResult r;
    r.method = method;
    r.notFinite = pts.notFinite;
    r.badSigma = pts.badSigma;
    r.outsideRange = pts.outsideRange;
    // A parameter the model does not read cannot change chi2: it stays as it is.
    std::vector<int> free;
    for (std::size_t k = 0; k < start.size(); ++k) {
        const bool moves = !start[k].fixed && model.usedParameters()[k];
        r.parameters.push_back({start[k].name, start[k].value, 0, moves, false, false});
        if (moves) free.push_back(static_cast<int>(k));
    }
    if (pts.size() == 0) throw FitError(noPointMessage(pts));
    if (free.size() > pts.size())
        throw FitError("the fit has " + std::to_string(free.size()) + " free parameters and only " +
                       std::to_string(pts.size()) + (pts.size() == 1 ? " point" : " points") +
                       ": it needs at least as many points as free parameters");
    std::vector<double> p0;
    for (const FitParameter& q : start) p0.push_back(q.value);
    std::vector<double> r0(pts.size());
    model.residuals(p0, r0);
    double chi2 = 0;
    for (double v : r0) chi2 += v * v;
    if (!std::isfinite(chi2)) throw FitError(notFiniteMessage(model, p0, options.decimalSeparator));

    gslErrorsOff();
    const Scales natural = naturalScales(model, start, free, r0);
    const std::vector<double>& scales = natural.size;
    const ParameterMap map(start, free, scales);
    Problem pb{model, map, monitor, start, free, scales, {}, p0, chi2, {}, {}};
    Outcome out;
    if (free.empty()) {
        out.set(FitStatus::NoFreeParameter);
    } else {
        const Tests tests{options.tolerance,
                          options.tolerance * options.tolerance * model.dataNorm2()};
        const std::vector<double> u0 = map.start();
        if (method == FitMethod::Simplex)
            runSimplex(pb, u0, options, out);
        else if (method == FitMethod::Bfgs)
            runBfgs(pb, tests, u0, chi2, natural.effect, options, out);
        else
            runMarquardt(pb, tests, u0, options, out);
    }
    r.status = out.status;
    r.stopReason = out.reason;
    r.iterations = out.iterations;
    if (r.status == FitStatus::Cancelled) {
        r.points = pts.size();
        r.chi2 = chi2;
        r.dof = static_cast<long long>(pts.size()) - static_cast<long long>(free.size());
        r.reducedChi2 = r.dof > 0 ? chi2 / static_cast<double>(r.dof) : NAN;
        r.absoluteSigma = options.absoluteSigma;
        for (FitParameterResult& q : r.parameters) q.error = q.free ? NAN : 0;
        return r;
    }
    computeStatistics(model, start, pb.best, free, scales, options.absoluteSigma, r);
    // A parameter the model no longer depends on (a peak moved out of the data, say) makes
    // any stop a plateau, not a minimum.
    std::string lost;
    for (const FitParameterResult& q : r.parameters)
        if (q.noEffect) lost += (lost.empty() ? "" : ", ") + q.name;
    if (!lost.empty() && r.status == FitStatus::Converged) {
        r.status = FitStatus::NoProgress;
        r.stopReason = "the model does not depend on " + lost + " at the result";
    }
    for (std::size_t n = 0; n < free.size(); ++n) {
        FitParameterResult& q = r.parameters[free[n]];
        q.atLower = map.atLower(static_cast<int>(n), q.value);
        q.atUpper = map.atUpper(static_cast<int>(n), q.value);
    }
    return r;
}

} // namespace kestrel
