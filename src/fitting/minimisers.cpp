#include "fitting/minimisers.h"

#include "common/numbers.h"
#include "common/text.h"
#include "fitting/fitstatistics.h"
#include "fitting/linearisation.h"

#include <gsl/gsl_errno.h>
#include <gsl/gsl_multilarge_nlinear.h>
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
    std::unique_ptr<gsl_multilarge_nlinear_workspace,
                    GslDeleter<gsl_multilarge_nlinear_workspace, gsl_multilarge_nlinear_free>>;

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
    int limit = 0;
    void set(FitStatus s, std::string why = {}) {
        status = s;
        reason = std::move(why);
    }
    bool exhausted() const { return iterations >= limit; }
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
    std::vector<double> columnScale;
    // The normal equations of the last test of a minimum, in the parameters' units, and
    // where: the statistics of that point need them again.
    std::vector<double> checkedAt;
    NormalEquations checked;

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
        const double c = model.chi2InRunningSums(p);
        record(c);
        return std::isfinite(c) ? c : DBL_MAX;
    }
    double chi2At(const gsl_vector* u) {
        copyOut(u, work);
        return chi2At(work.data());
    }
    // The normal equations at internal vector u, J = dr/du (each column also times
    // factor[k] when given); g = J^T against when that is given.
    NormalEquations linearise(const double* u, bool withMatrix, const double* factor = nullptr,
                              const double* against = nullptr, double* residualsOut = nullptr) {
        map.values(u, p);
        columnScale.resize(free.size());
        for (std::size_t k = 0; k < free.size(); ++k)
            columnScale[k] = map.slope(static_cast<int>(k), u[k]) * (factor ? factor[k] : 1.0);
        NormalEquations ne = kestrel::linearise(model, bounds, p, free, scales, columnScale,
                                                withMatrix, against, residualsOut);
        record(ne.chi2);
        return ne;
    }
    void progress(int iteration) const {
        if (monitor.progress) monitor.progress({iteration, bestChi2});
    }
};

// The convergence tests. The step test is on the internal vector u, whose values are of
// the size of the parameters relative to their scales. floor is the chi2 at which the
// residuals are at the tolerance of the data themselves: a change of chi2 below it no longer
// counts. Near an exact fit the rounding of the model's values (a few units in the last place
// each) is all that is left: residuals within about a hundred roundings of the data make an
// exact fit, which no method could tell from a better one; and a decrease of chi2 that only
// the rounding promises is none.
struct Tests {
    double tolerance;
    double floor;
    double exactFloor;
    double roundingFloor;

    bool step(const std::vector<double>& du, const std::vector<double>& u) const {
        for (std::size_t k = 0; k < u.size(); ++k)
            if (!(std::fabs(du[k]) <= tolerance * (std::fabs(u[k]) + tolerance))) return false;
        return true;
    }
    bool ecart(double before, double after) const {
        return std::fabs(before - after) <= tolerance * std::max(after, floor);
    }
    bool exact(double chi2) const { return chi2 <= exactFloor; }
    bool negligible(double decrease, double chi2) const {
        return decrease <= std::max(tolerance * chi2, roundingFloor);
    }
};

// The Gauss-Newton step delta = -(J^T J)^+ g, g = J^T r, over the columns that skip(k, g_k)
// does not leave out (0 for those), and the decrease of chi2 it predicts, g^T (J^T J)^+ g:
// what any change of the parameters could still gain to first order, whatever the units of
// the parameters. Directions that J^T J determines only to its rounding count with that
// rounding, so that a long flat valley, where the gradient still points somewhere, does not
// pass for a minimum. The decrease is infinite when the equations are not finite.
struct GaussNewton {
    double decrease = HUGE_VAL;
    std::vector<double> step;
};

template <typename Skip>
GaussNewton gaussNewton(const NormalEquations& ne, std::size_t rows, Skip skip) {
    const std::size_t m = ne.g.size();
    GaussNewton out;
    out.step.assign(m, 0.0);
    std::vector<std::size_t> kept;
    for (std::size_t k = 0; k < m; ++k) {
        if (!std::isfinite(ne.g[k])) return out;
        if (!skip(k, ne.g[k])) kept.push_back(k);
    }
    const std::size_t q = kept.size();
    std::vector<double> sub(q * q);
    for (std::size_t i = 0; i < q; ++i)
        for (std::size_t j = 0; j < q; ++j) sub[i * q + j] = ne.jtj[kept[i] * m + kept[j]];
    const std::vector<double> inverse = pseudoInverse(sub, q, rows, Small::Floor);
    double sum = 0;
    for (std::size_t i = 0; i < q; ++i) {
        double d = 0;
        for (std::size_t j = 0; j < q; ++j) d -= inverse[i * q + j] * ne.g[kept[j]];
        out.step[kept[i]] = d;
        sum -= ne.g[kept[i]] * d;
    }
    if (std::isfinite(sum)) out.decrease = sum;
    return out;
}

// Whether internal vector u is a minimum within the tolerance: no change of the parameters
// could lower chi2 by more than the tolerance times chi2 (to first order, on exact
// derivatives), but for a parameter held on a bound by a slope that pushes it outward; or a
// fit exact to the rounding of the data. The test is made in the parameters' own units
// (J = dr/dp), where a bound is a bound. step is the Gauss-Newton step in u, the distance a
// method still has to go.
struct Stationarity {
    bool minimum = false;
    std::vector<double> step;
};

Stationarity stationary(Problem& pb, const Tests& tests, const std::vector<double>& u) {
    Stationarity out;
    out.step.assign(u.size(), HUGE_VAL);
    pb.map.values(u.data(), pb.p);
    const std::vector<double> ones(pb.free.size(), 1.0);
    const NormalEquations ne = linearise(pb.model, pb.bounds, pb.p, pb.free, pb.scales, ones, true);
    pb.record(ne.chi2);
    if (!std::isfinite(ne.chi2)) return out;
    // chi2 rises inward from a bound when its slope 2 J^T r points outward.
    auto held = [&](std::size_t k, double g) {
        const double v = pb.p[pb.free[k]];
        const int m = static_cast<int>(k);
        return (pb.map.atLower(m, v) && g >= 0) || (pb.map.atUpper(m, v) && g <= 0);
    };
    const GaussNewton gn = gaussNewton(ne, pb.model.pointCount(), held);
    for (std::size_t k = 0; k < u.size(); ++k)
        out.step[k] = gn.step[k] / pb.map.slope(static_cast<int>(k), u[k]);
    out.minimum = tests.exact(ne.chi2) || tests.negligible(gn.decrease, ne.chi2);
    return out;
}

// ---- Nelder-Mead simplex
// Its own test (the simplex has shrunk to the tolerance) ends a run; the point is a minimum
// when the gradient test confirms it. Otherwise the simplex had collapsed, or stalled on a
// slope too gentle for its size, or the fit is exact and needs more digits: a fresh simplex
// the size of the distance still to go (the Gauss-Newton step) starts from the point found,
// and goes a hundred times deeper, as long as the runs still lower chi2.

double simplexCost(const gsl_vector* u, void* data) {
    return static_cast<Problem*>(data)->chi2At(u);
}

double largest(const gsl_vector* v) {
    double m = 0;
    for (std::size_t k = 0; k < v->size; ++k) m = std::max(m, std::fabs(gsl_vector_get(v, k)));
    return m;
}

void runSimplex(Problem& pb, const Tests& tests, const std::vector<double>& u0, Outcome& out) {
    const std::size_t n = u0.size();
    std::vector<double> u = u0;
    // A first simplex of a tenth of each parameter's scale.
    std::vector<double> size(n, 0.1);
    double tolerance = tests.tolerance;
    double previous = HUGE_VAL; // chi2 where the run before ended
    for (;;) {
        VectorPtr x = makeVector(u), step = makeVector(size);
        SimplexPtr s(gsl_multimin_fminimizer_alloc(gsl_multimin_fminimizer_nmsimplex2, n));
        gsl_multimin_function f{&simplexCost, n, &pb};
        if (const int status = gsl_multimin_fminimizer_set(s.get(), &f, x.get(), step.get());
            status != GSL_SUCCESS)
            return out.set(FitStatus::NoProgress, gsl_strerror(status));
        bool shrunk = false;
        while (!shrunk) {
            if (out.exhausted()) return out.set(FitStatus::IterationLimit);
            ++out.iterations;
            const int status = gsl_multimin_fminimizer_iterate(s.get());
            if (pb.stopped()) return out.set(FitStatus::Cancelled);
            if (status != GSL_SUCCESS) return out.set(FitStatus::NoProgress, gsl_strerror(status));
            pb.progress(out.iterations);
            // The simplex has shrunk to the tolerance, relative to the parameters' scales.
            shrunk =
                gsl_multimin_fminimizer_size(s.get()) <= tolerance * std::max(1.0, largest(s->x));
        }
        copyOut(s->x, u);
        const double found = s->fval;
        const Stationarity st = stationary(pb, tests, u);
        if (st.minimum) return out.set(FitStatus::Converged);
        if (!(found < previous * (1 - tests.tolerance)))
            return out.set(FitStatus::NoProgress,
                           "a fresh simplex found no lower point, but this is not a minimum");
        previous = found;
        tolerance = std::max(tolerance / 100, 4 * DBL_EPSILON);
        for (std::size_t k = 0; k < n; ++k) {
            const double least = 10 * tolerance * std::max(1.0, std::fabs(u[k]));
            const double want = 4 * std::fabs(st.step[k]);
            size[k] = std::isfinite(want) ? std::clamp(want, least, 0.1) : 0.1;
        }
    }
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
    std::vector<double> inverse; // 1 / c

    double at(const std::vector<double>& tt) {
        u.resize(tt.size());
        for (std::size_t k = 0; k < tt.size(); ++k) u[k] = tt[k] / c[k];
        return pb.chi2At(u.data());
    }
    // The gradient of chi2 = sum r^2, 2 J^T r with J = dr/dt.
    double gradient(const gsl_vector* x, gsl_vector* g) {
        if (pb.stopped()) {
            gsl_vector_set_zero(g);
            return DBL_MAX;
        }
        copyOut(x, t);
        u.resize(t.size());
        inverse.resize(t.size());
        for (std::size_t k = 0; k < t.size(); ++k) {
            u[k] = t[k] / c[k];
            inverse[k] = 1 / c[k];
        }
        const NormalEquations ne = pb.linearise(u.data(), false, inverse.data());
        for (std::size_t k = 0; k < t.size(); ++k) {
            const double d = 2 * ne.g[k];
            gsl_vector_set(g, k, std::isfinite(d) ? d : 0.0);
        }
        return std::isfinite(ne.chi2) ? ne.chi2 : DBL_MAX;
    }
    // u, for the tests.
    void internal(const gsl_vector* tv, std::vector<double>& uu) const {
        uu.resize(c.size());
        for (std::size_t k = 0; k < c.size(); ++k) uu[k] = gsl_vector_get(tv, k) / c[k];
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

// The size of each internal parameter's effect on the residuals at u, relative to the
// residuals themselves; 1 where it cannot be told.
std::vector<double> conditioning(Problem& pb, const std::vector<double>& u) {
    const NormalEquations ne = pb.linearise(u.data(), true);
    const std::size_t n = u.size();
    const double norm = std::sqrt(std::max(ne.chi2, DBL_MIN));
    std::vector<double> c(n, 1.0);
    for (std::size_t k = 0; k < n; ++k) {
        const double v = std::sqrt(ne.jtj[k * n + k]) / norm;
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
// progress. Its own test (a step and a change of chi2 below the tolerance) ends it only
// when the gradient test confirms a minimum.
void runBfgs(Problem& pb, const Tests& tests, const std::vector<double>& u0, Outcome& out) {
    const std::size_t n = u0.size();
    std::vector<double> u = u0, previousU, du(n);
    Stationarity st = stationary(pb, tests, u);
    if (st.minimum) return out.set(FitStatus::Converged);
    // The first trial step of each run, in t: a tenth at first, then the distance to go. The
    // first run's line searches are precise (as GSL advises); the later ones, which finish a
    // fit whose chi2 may be at its rounding, take any sufficient decrease.
    double firstStep = 0.1;
    for (bool first = true;; first = false) {
        Conditioned cd{pb, conditioning(pb, u), {}, {}, {}};
        std::vector<double> t0(n);
        for (std::size_t k = 0; k < n; ++k) t0[k] = u[k] * cd.c[k];
        VectorPtr x = makeVector(t0);
        GradientPtr s(gsl_multimin_fdfminimizer_alloc(gsl_multimin_fdfminimizer_vector_bfgs2, n));
        gsl_multimin_function_fdf fdf{&conditionedCost, &conditionedGradient, &conditionedBoth, n,
                                      &cd};
        const int set =
            gsl_multimin_fdfminimizer_set(s.get(), &fdf, x.get(), firstStep, first ? 0.1 : 0.9);
        if (pb.stopped()) return out.set(FitStatus::Cancelled);
        if (set != GSL_SUCCESS) return out.set(FitStatus::NoProgress, gsl_strerror(set));
        const double atRestart = s->f;
        double previous = s->f;
        auto distanceToGo = [&] {
            double sum = 0;
            for (std::size_t k = 0; k < n; ++k) sum += std::pow(st.step[k] * cd.c[k], 2);
            const double d = std::sqrt(sum);
            return std::isfinite(d) && d > 0 ? std::min(d, 0.1) : 0.1;
        };
        for (int sinceCheck = 1;; ++sinceCheck) {
            if (out.exhausted()) return out.set(FitStatus::IterationLimit);
            ++out.iterations;
            previousU = u;
            const int status = gsl_multimin_fdfminimizer_iterate(s.get());
            if (pb.stopped()) return out.set(FitStatus::Cancelled);
            cd.internal(s->x, u);
            const double f = s->f;
            if (status == GSL_ENOPROG) {
                // No lower point along the search line: a minimum only if the test says so.
                st = stationary(pb, tests, u);
                if (st.minimum) return out.set(FitStatus::Converged);
                if (f < atRestart) {
                    firstStep = distanceToGo();
                    break;
                }
                return out.set(FitStatus::NoProgress, "the line search found no lower point");
            }
            if (status != GSL_SUCCESS) return out.set(FitStatus::NoProgress, gsl_strerror(status));
            pb.progress(out.iterations);
            for (std::size_t k = 0; k < n; ++k) du[k] = u[k] - previousU[k];
            // It goes on while it makes progress; a step and a change of chi2 below the
            // tolerance end it once the minimum is confirmed.
            if (tests.step(du, u) && tests.ecart(previous, f)) {
                st = stationary(pb, tests, u);
                if (st.minimum) return out.set(FitStatus::Converged);
            }
            previous = f;
            if (sinceCheck % 10 == 0 && drifted(cd.c, conditioning(pb, u))) {
                firstStep = 0.1;
                break;
            }
        }
    }
}

// ---- Levenberg-Marquardt
// GSL's trust-region Levenberg-Marquardt on the normal equations: each accepted step asks
// for J^T J and J^T f, which one pass over the points gives, the Jacobian never being
// stored.

// The callbacks of GSL's Levenberg-Marquardt. Where the model has derivatives, a trial point's
// residuals come with its normal equations, in the same pass: GSL asks for these right after
// it accepts the point, which most trials are; they are kept for that call.
struct LeastSquares {
    Problem& pb;
    bool eager = false;
    std::vector<double> u;
    std::vector<double> against;
    // The normal equations of the last point evaluated, its u and residuals.
    bool kept = false;
    std::vector<double> keptU, keptResiduals;
    NormalEquations keptEquations;
};

int residualsOf(const gsl_vector* x, void* data, gsl_vector* f) {
    auto* ls = static_cast<LeastSquares*>(data);
    Problem& pb = ls->pb;
    if (pb.stopped()) return GSL_EBADFUNC;
    copyOut(x, ls->u);
    // Straight into GSL's vector when it is contiguous, as it is for the whole residual.
    const bool direct = f->stride == 1;
    std::vector<double>& buffer = pb.residuals;
    if (!direct) buffer.resize(f->size);
    const std::span<double> r = direct ? std::span<double>(f->data, f->size) : std::span(buffer);
    double sum;
    if (ls->eager) {
        ls->keptEquations = pb.linearise(ls->u.data(), true, nullptr, nullptr, r.data());
        sum = ls->keptEquations.chi2;
        ls->kept = ls->keptEquations.finite();
        if (ls->kept) {
            ls->keptU = ls->u;
            ls->keptResiduals.assign(r.begin(), r.end());
        }
    } else {
        pb.map.values(ls->u.data(), pb.p);
        pb.model.residuals(pb.p, r);
        sum = sumOfSquares(r);
        pb.record(sum);
    }
    if (!std::isfinite(sum)) {
        // A large but finite sum of squares: the trust region rejects the step.
        const double big = 1e100 / std::sqrt(static_cast<double>(r.size()));
        std::fill(r.begin(), r.end(), big);
    }
    if (!direct)
        for (std::size_t n = 0; n < r.size(); ++n) gsl_vector_set(f, n, r[n]);
    return GSL_SUCCESS;
}

// v = J^T u and J^T J at x. The Levenberg-Marquardt step never asks for J u.
int normalEquationsOf(CBLAS_TRANSPOSE_t trans, const gsl_vector* x, const gsl_vector* u, void* data,
                      gsl_vector* v, gsl_matrix* JTJ) {
    if (trans != CblasTrans) return GSL_EINVAL;
    auto* ls = static_cast<LeastSquares*>(data);
    Problem& pb = ls->pb;
    if (pb.stopped()) return GSL_EBADFUNC;
    copyOut(x, ls->u);
    const double* against = u->data;
    if (u->stride != 1) {
        copyOut(u, ls->against);
        against = ls->against.data();
    }
    NormalEquations computed;
    const bool same = ls->kept && ls->u == ls->keptU &&
                      std::equal(ls->keptResiduals.begin(), ls->keptResiduals.end(), against);
    if (!same) computed = pb.linearise(ls->u.data(), JTJ != nullptr, nullptr, against);
    const NormalEquations& ne = same ? ls->keptEquations : computed;
    if (!ne.finite()) return GSL_EBADFUNC;
    const std::size_t m = ne.g.size();
    for (std::size_t k = 0; k < m; ++k) gsl_vector_set(v, k, ne.g[k]);
    if (JTJ)
        for (std::size_t i = 0; i < m; ++i)
            for (std::size_t j = 0; j < m; ++j) gsl_matrix_set(JTJ, i, j, ne.jtj[i * m + j]);
    return GSL_SUCCESS;
}

std::string lmFailure(int status) {
    return status == GSL_EBADFUNC ? "the derivatives of the model are not finite numbers here"
                                  : gsl_strerror(status);
}

double sumOfSquares(const gsl_vector* f) {
    if (f->stride == 1) return kestrel::sumOfSquares(std::span<const double>(f->data, f->size));
    double sum = 0;
    for (std::size_t k = 0; k < f->size; ++k) {
        const double v = f->data[k * f->stride];
        sum += v * v;
    }
    return sum;
}

// Levenberg-Marquardt scaled by the curvature (Moré's scaling, as MINPACK's) is the quicker
// on peaks, but along the long curved valleys of exponential models it creeps, and it may
// settle on a plateau where a parameter has run off to infinity. With the internal
// parameters as they are (already of one size, by the start) it finds its way there. So a
// second run, scaled so, starts from the start when the first has not converged within some
// iterations; then the one at the lower chi2 goes on, each keeping its own state, until one
// converges or neither makes progress.
struct Lane {
    LeastSquaresPtr w;
    bool alive = true;
    int iterations = 0;
    double chi2 = HUGE_VAL;
    std::string ended;
};

void runMarquardt(Problem& pb, const Tests& tests, const std::vector<double>& u0, Outcome& out) {
    const std::size_t p = u0.size();
    const std::size_t count = pb.model.pointCount();
    LeastSquares ls{pb};
    ls.eager = pb.model.hasDerivatives();
    gsl_multilarge_nlinear_fdf fdf{};
    fdf.f = &residualsOf;
    fdf.df = &normalEquationsOf;
    fdf.n = count;
    fdf.p = p;
    fdf.params = &ls;
    auto open = [&](bool curvature, Lane& lane) {
        gsl_multilarge_nlinear_parameters params = gsl_multilarge_nlinear_default_parameters();
        params.trs = gsl_multilarge_nlinear_trs_lm;
        params.scale =
            curvature ? gsl_multilarge_nlinear_scale_more : gsl_multilarge_nlinear_scale_levenberg;
        // The modified Cholesky factorisation copes with nearly singular normal equations.
        params.solver = gsl_multilarge_nlinear_solver_mcholesky;
        lane.w.reset(gsl_multilarge_nlinear_alloc(gsl_multilarge_nlinear_trust, &params, count, p));
        if (!lane.w)
            throw FitError("not enough memory for a least-squares fit of " + std::to_string(count) +
                           " points");
        VectorPtr x = makeVector(u0);
        const int init = gsl_multilarge_nlinear_init(x.get(), &fdf, lane.w.get());
        lane.chi2 = sumOfSquares(lane.w->f);
        return init;
    };
    Lane lanes[2];
    if (const int init = open(true, lanes[0]); init != GSL_SUCCESS || pb.stopped()) {
        if (pb.stopped()) return out.set(FitStatus::Cancelled);
        return out.set(FitStatus::NoProgress, lmFailure(init));
    }
    {
        // A start that is already a minimum within the tolerance stays as it is.
        gsl_multilarge_nlinear_workspace* w = lanes[0].w.get();
        NormalEquations start;
        copyOut(w->g, start.g);
        start.jtj.assign(w->JTJ->data, w->JTJ->data + p * p);
        const auto none = [](std::size_t, double) { return false; };
        const double chi2 = lanes[0].chi2;
        if (tests.exact(chi2) || tests.negligible(gaussNewton(start, count, none).decrease, chi2))
            return out.set(FitStatus::Converged);
    }
    const int runLength = 50 + 20 * static_cast<int>(p);
    std::vector<double> u, du(p);
    bool secondOpened = false;
    for (int current = 0;;) {
        Lane& lane = lanes[current];
        gsl_multilarge_nlinear_workspace* w = lane.w.get();
        for (int step = 0; step < runLength && lane.alive; ++step) {
            if (out.exhausted()) return out.set(FitStatus::IterationLimit);
            ++out.iterations;
            ++lane.iterations;
            const double previous = lane.chi2;
            const int status = gsl_multilarge_nlinear_iterate(w);
            if (pb.stopped()) return out.set(FitStatus::Cancelled);
            copyOut(w->x, u);
            lane.chi2 = sumOfSquares(w->f);
            if (status == GSL_ENOPROG) {
                // No step within the trust region lowered chi2: a minimum only if the test
                // says so.
                if (stationary(pb, tests, u).minimum) return out.set(FitStatus::Converged);
                lane.alive = false;
                lane.ended = "no step lowered chi2";
                break;
            }
            if (status != GSL_SUCCESS) return out.set(FitStatus::NoProgress, lmFailure(status));
            pb.progress(out.iterations);
            copyOut(w->dx, du);
            // Its own test (a step and a change of chi2 below the tolerance) also passes where
            // it creeps, or in its first steps, while it finds its damping: the minimum is
            // confirmed, or the run has come to a stop.
            if (tests.step(du, u) && tests.ecart(previous, lane.chi2)) {
                if (stationary(pb, tests, u).minimum) return out.set(FitStatus::Converged);
                if (lane.iterations >= 10) {
                    lane.alive = false;
                    lane.ended = "its steps no longer lower chi2";
                }
            }
        }
        if (!secondOpened) {
            secondOpened = true;
            const int init = open(false, lanes[1]);
            if (pb.stopped()) return out.set(FitStatus::Cancelled);
            if (init != GSL_SUCCESS) lanes[1].alive = false;
            current = 1;
            if (lanes[1].alive) continue;
        }
        const bool first = lanes[0].alive, second = lanes[1].alive;
        if (!first && !second) return out.set(FitStatus::NoProgress, lane.ended);
        current = first && second ? (lanes[1].chi2 < lanes[0].chi2 ? 1 : 0) : (second ? 1 : 0);
        // A run that has stopped keeps no memory.
        for (Lane& l : lanes)
            if (!l.alive) l.w.reset();
    }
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

// Each free parameter's natural size: its starting value, unless that is negligible for the
// model (0, or 1E-15 for a background slope): it is then a thousandth of the change that
// would move the residuals by the size of the data themselves, by the size of its effect on
// the residuals at the start (the norm of its Jacobian column).
std::vector<double> naturalScales(FitModel& model, const std::vector<FitParameter>& start,
                                  const std::vector<int>& free, const std::vector<double>& base) {
    std::vector<double> out;
    std::vector<double> p;
    for (const FitParameter& q : start) p.push_back(q.value);
    // The effects from the model's derivatives where it has them.
    NormalEquations ne;
    const std::vector<double> ones(free.size(), 1.0);
    const bool analytic = model.normalEquations(p, free, ones, true, nullptr, ne);
    std::vector<double> moved(model.pointCount());
    const double data = std::sqrt(model.dataNorm2());
    for (std::size_t c = 0; c < free.size(); ++c) {
        const int k = free[c];
        const FitParameter& f = start[k];
        const double v = f.value;
        double effect = analytic ? std::sqrt(ne.jtj[c * free.size() + c]) : 0;
        if (!std::isfinite(effect)) effect = 0;
        const double span = f.upper - f.lower;
        double h = v != 0                ? std::sqrt(DBL_EPSILON) * std::fabs(v)
                   : std::isfinite(span) ? 1e-6 * span
                                         : 1e-6;
        // Differences where there is no derivative, or none at this very point (a peak far
        // outside the data); a step too small for the model to notice is taken again, larger.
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
        out.push_back(std::isfinite(size) && size > 0 ? size : 1.0);
    }
    return out;
}

} // namespace

int iterationsPerParameter(FitMethod method) {
    switch (method) {
    case FitMethod::Simplex:
        return 4000;
    case FitMethod::Bfgs:
        return 1000;
    case FitMethod::Marquardt:
        return 500;
    }
    return 0;
}

int automaticIterationLimit(FitMethod method, int freeParameters) {
    return iterationsPerParameter(method) * std::max(1, freeParameters);
}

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
    if (options.maxIterations && *options.maxIterations < 0)
        throw FitError("the maximum number of iterations cannot be negative (" +
                       std::to_string(*options.maxIterations) + ")");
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
    const std::vector<double> scales = naturalScales(model, start, free, r0);
    const ParameterMap map(start, free, scales);
    Problem pb{model, map, monitor, start, free, scales, {}, p0, chi2, {}, {}, {}};
    Outcome out;
    const int freeCount = static_cast<int>(free.size());
    out.limit =
        options.maxIterations ? *options.maxIterations : automaticIterationLimit(method, freeCount);
    if (free.empty()) {
        out.set(FitStatus::NoFreeParameter);
    } else {
        const double exact = 128 * DBL_EPSILON, rounding = 16 * DBL_EPSILON;
        const double norm2 = model.dataNorm2();
        const Tests tests{options.tolerance, options.tolerance * options.tolerance * norm2,
                          exact * exact * norm2, rounding * rounding * norm2};
        const std::vector<double> u0 = map.start();
        if (method == FitMethod::Simplex)
            runSimplex(pb, tests, u0, out);
        else if (method == FitMethod::Bfgs)
            runBfgs(pb, tests, u0, out);
        else
            runMarquardt(pb, tests, u0, out);
    }
    r.status = out.status;
    r.stopReason = out.reason;
    r.iterations = out.iterations;
    r.iterationLimit = out.limit;
    r.automaticLimit = !options.maxIterations;
    if (r.status == FitStatus::Cancelled) {
        r.points = pts.size();
        r.chi2 = chi2;
        r.dof = static_cast<long long>(pts.size()) - static_cast<long long>(free.size());
        r.reducedChi2 = r.dof > 0 ? chi2 / static_cast<double>(r.dof) : NAN;
        r.absoluteSigma = options.absoluteSigma;
        for (FitParameterResult& q : r.parameters) q.error = q.free ? NAN : 0;
        return r;
    }
    computeStatistics(model, start, pb.best, free, scales, options.absoluteSigma, r,
                      pb.checkedAt == pb.best ? &pb.checked : nullptr);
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
