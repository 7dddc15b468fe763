#include "fitting/minimisers.h"

#include "common/numbers.h"

#include <gsl/gsl_blas.h>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_multifit_nlinear.h>
#include <gsl/gsl_multimin.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <string>

namespace kestrel {

namespace {

// GSL's default handler aborts the process; its status codes are handled here instead.
class GslErrorsOff {
public:
    GslErrorsOff() : previous_(gsl_set_error_handler_off()) {}
    ~GslErrorsOff() { gsl_set_error_handler(previous_); }
    GslErrorsOff(const GslErrorsOff&) = delete;
    GslErrorsOff& operator=(const GslErrorsOff&) = delete;

private:
    gsl_error_handler_t* previous_;
};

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

// The cost on the internal vector, remembering the best point met: every method returns
// it, so a method that stops on an error still hands back its best parameters.
struct Objective {
    FitModel& model;
    const ParameterMap& map;
    FitVector best{};
    double bestCost = HUGE_VAL;
    std::vector<double> work;

    double cost(const double* u) {
        const FitVector p = map.values(u);
        const double c = model.cost(p);
        if (c < bestCost) {
            bestCost = c;
            best = p;
        }
        return c;
    }
    // Minimisers compare values: a NaN or infinite deviation becomes the largest number.
    double finiteCost(const double* u) {
        const double c = cost(u);
        return std::isfinite(c) ? c : DBL_MAX;
    }
    double finiteCost(const gsl_vector* u) {
        work.resize(u->size);
        for (std::size_t k = 0; k < u->size; ++k) work[k] = gsl_vector_get(u, k);
        return finiteCost(work.data());
    }
    void gradient(const gsl_vector* u, double f, gsl_vector* g) {
        const std::size_t n = u->size;
        std::vector<double> w(n);
        for (std::size_t k = 0; k < n; ++k) w[k] = gsl_vector_get(u, k);
        for (std::size_t k = 0; k < n; ++k) {
            const double u0 = w[k];
            const double h = std::cbrt(DBL_EPSILON) * std::max(1.0, std::fabs(u0));
            w[k] = u0 + h;
            const double up = finiteCost(w.data());
            w[k] = u0 - h;
            const double down = finiteCost(w.data());
            w[k] = u0;
            double d = (up - down) / (2 * h);
            // Near a region where the model is not finite, fall back to a one-sided slope.
            if (!std::isfinite(d)) d = up < DBL_MAX ? (up - f) / h : (f - down) / h;
            gsl_vector_set(g, k, std::isfinite(d) ? d : 0.0);
        }
    }
};

double objectiveCost(const gsl_vector* u, void* data) {
    return static_cast<Objective*>(data)->finiteCost(u);
}
void gradientOnly(const gsl_vector* u, void* data, gsl_vector* g) {
    auto* o = static_cast<Objective*>(data);
    o->gradient(u, o->finiteCost(u), g);
}
void costAndGradient(const gsl_vector* u, void* data, double* f, gsl_vector* g) {
    auto* o = static_cast<Objective*>(data);
    *f = o->finiteCost(u);
    o->gradient(u, *f, g);
}

double largest(const gsl_vector* v) {
    double m = 0;
    for (std::size_t k = 0; k < v->size; ++k) m = std::max(m, std::fabs(gsl_vector_get(v, k)));
    return m;
}

void runSimplex(Objective& o, const std::vector<double>& u0, const FitOptions& opt, FitResult& r) {
    const std::size_t n = u0.size();
    VectorPtr x = makeVector(u0);
    VectorPtr step(gsl_vector_alloc(n));
    for (std::size_t k = 0; k < n; ++k)
        gsl_vector_set(step.get(), k, u0[k] != 0 ? 0.1 * std::fabs(u0[k]) : 0.1);
    SimplexPtr s(gsl_multimin_fminimizer_alloc(gsl_multimin_fminimizer_nmsimplex2, n));
    gsl_multimin_function f{&objectiveCost, n, &o};
    if (gsl_multimin_fminimizer_set(s.get(), &f, x.get(), step.get()) != GSL_SUCCESS) return;
    while (r.iterations < opt.maxIterations) {
        ++r.iterations;
        if (gsl_multimin_fminimizer_iterate(s.get()) != GSL_SUCCESS) return;
        const double size = gsl_multimin_fminimizer_size(s.get());
        if (size <= opt.tolerance * std::max(1.0, largest(s->x))) {
            r.converged = true;
            return;
        }
    }
}

void runBfgs(Objective& o, const std::vector<double>& u0, const FitOptions& opt, FitResult& r) {
    const std::size_t n = u0.size();
    VectorPtr x = makeVector(u0);
    GradientPtr s(gsl_multimin_fdfminimizer_alloc(gsl_multimin_fdfminimizer_vector_bfgs2, n));
    gsl_multimin_function_fdf f{&objectiveCost, &gradientOnly, &costAndGradient, n, &o};
    const double firstStep = 0.01 * std::max(1.0, gsl_blas_dnrm2(x.get()));
    if (gsl_multimin_fdfminimizer_set(s.get(), &f, x.get(), firstStep, 0.1) != GSL_SUCCESS) return;
    double previous = s->f;
    while (r.iterations < opt.maxIterations) {
        ++r.iterations;
        const int status = gsl_multimin_fdfminimizer_iterate(s.get());
        if (status == GSL_ENOPROG) {
            // No lower point along the search line: a minimum within the gradient's precision.
            r.converged = true;
            return;
        }
        if (status != GSL_SUCCESS) return;
        const double cost = s->f;
        if (gsl_multimin_test_gradient(s->gradient, opt.tolerance * (1 + std::fabs(cost))) ==
                GSL_SUCCESS ||
            std::fabs(previous - cost) <= opt.tolerance * std::fabs(cost)) {
            r.converged = true;
            return;
        }
        previous = cost;
    }
}

struct LeastSquares {
    Objective& objective;
    FitModel& model;
    std::vector<double> work;
    std::vector<double> residuals;
};

int residualsOf(const gsl_vector* u, void* data, gsl_vector* f) {
    auto* ls = static_cast<LeastSquares*>(data);
    // GSL hands over vectors with strides (a Jacobian column, for one): copy through.
    std::vector<double>& w = ls->work;
    w.resize(u->size);
    for (std::size_t k = 0; k < u->size; ++k) w[k] = gsl_vector_get(u, k);
    const FitVector p = ls->objective.map.values(w.data());
    std::vector<double>& r = ls->residuals;
    r.resize(f->size);
    ls->model.residuals(p, r);
    double sum = 0;
    for (double d : r) sum += d * d;
    if (sum < ls->objective.bestCost) {
        ls->objective.bestCost = sum;
        ls->objective.best = p;
    }
    if (!std::isfinite(sum)) {
        // A large but finite sum of squares: the trust region rejects the step.
        const double big = 1e100 / std::sqrt(static_cast<double>(r.size()));
        std::fill(r.begin(), r.end(), big);
    }
    for (std::size_t n = 0; n < r.size(); ++n) gsl_vector_set(f, n, r[n]);
    return GSL_SUCCESS;
}

void runMarquardt(Objective& o, FitModel& model, const std::vector<double>& u0,
                  const FitOptions& opt, FitResult& r) {
    const std::size_t p = u0.size();
    gsl_multifit_nlinear_parameters params = gsl_multifit_nlinear_default_parameters();
    params.trs = gsl_multifit_nlinear_trs_lm;
    LeastSquaresPtr w(
        gsl_multifit_nlinear_alloc(gsl_multifit_nlinear_trust, &params, model.pointCount(), p));
    if (!w) throw FitError("not enough memory for a least-squares fit of this spectrum");
    LeastSquares ls{o, model, {}, {}};
    gsl_multifit_nlinear_fdf fdf{};
    fdf.f = &residualsOf;
    fdf.df = nullptr; // forward-difference Jacobian
    fdf.n = model.pointCount();
    fdf.p = p;
    fdf.params = &ls;
    VectorPtr x = makeVector(u0);
    if (gsl_multifit_nlinear_init(x.get(), &fdf, w.get()) != GSL_SUCCESS) return;
    while (r.iterations < opt.maxIterations) {
        ++r.iterations;
        const int status = gsl_multifit_nlinear_iterate(w.get());
        if (status == GSL_ENOPROG) {
            // The trust region found no better step: the minimum within rounding.
            r.converged = true;
            return;
        }
        if (status != GSL_SUCCESS) return;
        int info = 0;
        if (gsl_multifit_nlinear_test(opt.tolerance, opt.tolerance, 0.0, &info, w.get()) ==
            GSL_SUCCESS) {
            r.converged = true;
            return;
        }
    }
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

FitResult minimise(FitModel& model, const FitParameters& start, FitMethod method,
                   const FitOptions& options) {
    if (!(options.tolerance > 0) || !std::isfinite(options.tolerance))
        throw FitError("the tolerance must be a positive number, not " +
                       formatGeneral(options.tolerance));
    if (options.maxIterations < 0)
        throw FitError("the maximum number of iterations cannot be negative (" +
                       std::to_string(options.maxIterations) + ")");

    // A parameter the model does not read cannot change the deviation: it stays as it is.
    FitParameters effective = start;
    const std::array<bool, kFitParameterCount> used = model.usedParameters();
    for (int k = 0; k < kFitParameterCount; ++k)
        if (!used[k]) effective[k].fixed = true;
    const ParameterMap map(effective);

    GslErrorsOff quiet;
    Objective objective{model, map, {}, HUGE_VAL, {}};
    const std::vector<double> u0 = map.start();
    FitResult r;
    r.freeParameters = map.freeCount();
    const double first = objective.cost(u0.data());
    if (!std::isfinite(first))
        throw FitError("the model gives no finite deviation at the starting parameters (" +
                       formatGeneral(first) + ")");
    if (model.pointCount() == 0) throw FitError("the spectrum has no point to fit");
    if (map.freeCount() == 0) {
        r.converged = true;
    } else if (options.maxIterations == 0) {
        // Only the starting point, without the minimisers' first trial points.
    } else if (method == FitMethod::Simplex) {
        runSimplex(objective, u0, options, r);
    } else if (method == FitMethod::Bfgs) {
        runBfgs(objective, u0, options, r);
    } else {
        if (model.pointCount() < static_cast<std::size_t>(map.freeCount()))
            throw FitError("a least-squares fit of " + std::to_string(map.freeCount()) +
                           " free parameters needs at least as many points; the spectrum has " +
                           std::to_string(model.pointCount()));
        runMarquardt(objective, model, u0, options, r);
    }
    r.parameters = objective.best;
    // Leaves the parser's A..E at the result, for the model spectra built next.
    r.cost = model.cost(r.parameters);
    return r;
}

} // namespace kestrel
