// kestrel.fit: a model expression fitted to a spectrum by the fitting core, as the sequence
// command Fit fits one, with the bounds, fixed parameters, weights and range of the fitting
// window.

#include "binding.h"

#include "common/errors.h"
#include "common/numbers.h"
#include "common/text.h"
#include "fitting/fitjob.h"
#include "fitting/fitstatistics.h"
#include "store/spectlist.h"

#include <pybind11/stl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <stop_token>

namespace kestrel::python {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// What a FitResult shows, and what its model spectrum is built from.
struct PythonFitResult {
    py::list names;
    py::dict values, errors, free, atLower, atUpper, noEffect;
    double chi2 = 0;
    double reducedChi2 = 0;
    long long dof = 0;
    std::size_t points = 0, notFinite = 0, badSigma = 0, outsideRange = 0;
    bool converged = false;
    bool absoluteSigma = false;
    std::string status, message, stopReason, report, method;
    int iterations = 0;
    int iterationLimit = 0;
    py::array covariance, correlation;

    SpectrumPtr data;
    int dimension = 1;
    std::string expression;
    std::vector<std::string> parameterNames;
    std::vector<double> fitted;
};

// Calls f on every member of r, in one fixed order: the state of a pickled result. A member
// added to PythonFitResult must be added here (the pickling test compares every attribute).
template <typename R, typename F> void forEachMember(R& r, F&& f) {
    f(r.names), f(r.values), f(r.errors), f(r.free), f(r.atLower), f(r.atUpper), f(r.noEffect);
    f(r.chi2), f(r.reducedChi2), f(r.dof), f(r.points), f(r.notFinite), f(r.badSigma);
    f(r.outsideRange), f(r.converged), f(r.absoluteSigma), f(r.status), f(r.message);
    f(r.stopReason), f(r.report), f(r.method), f(r.iterations), f(r.iterationLimit);
    f(r.covariance), f(r.correlation);
    f(r.data), f(r.dimension), f(r.expression), f(r.parameterNames), f(r.fitted);
}

py::tuple stateOf(const PythonFitResult& r) {
    py::list state;
    forEachMember(r, [&](const auto& member) { state.append(member); });
    return py::tuple(state);
}

PythonFitResult fitResultFromState(const py::tuple& state) {
    PythonFitResult r;
    std::size_t members = 0;
    forEachMember(r, [&](const auto&) { ++members; });
    if (state.size() != members) throw py::cast_error();
    std::size_t n = 0;
    forEachMember(
        r, [&](auto& member) { member = state[n++].cast<std::decay_t<decltype(member)>>(); });
    if (!r.data) throw py::cast_error();
    if (r.parameterNames.size() != r.fitted.size() || r.dimension < 1 || r.dimension > 3)
        throw py::cast_error();
    return r;
}

// Everything the fit takes from its Python arguments, read while the GIL is held.
struct FitCall {
    SpectrumPtr data;
    std::string expression;
    std::vector<std::string> names; // as the caller spelt them, in the order of params
    std::vector<FitParameter> parameters;
    FitMethod method = FitMethod::Marquardt;
    FitOptions options;
    int dimension = 1;
    FitWeights weights;
    SpectrumPtr sigma;
    FitRange range;
    SpectrumPtr mask;
};

const char* statusWord(FitStatus s) {
    switch (s) {
    case FitStatus::Converged:
        return "converged";
    case FitStatus::NoFreeParameter:
        return "no_free_parameter";
    case FitStatus::IterationLimit:
        return "iteration_limit";
    case FitStatus::NoProgress:
        return "no_progress";
    case FitStatus::Cancelled:
        return "cancelled";
    }
    return "";
}

std::string quoted(const std::string& name) {
    return "\"" + name + "\"";
}

// The index in names of name, ASCII case ignored as the model's parser ignores it; -1.
int indexOfName(const std::vector<std::string>& names, std::string_view name) {
    for (std::size_t k = 0; k < names.size(); ++k)
        if (equalsNoCase(names[k], name)) return static_cast<int>(k);
    return -1;
}

std::string nameArgument(const py::handle& key, const char* what) {
    if (!py::isinstance<py::str>(key))
        throw py::type_error(std::string(what) + ": parameter names must be str");
    return key.cast<std::string>();
}

// A bound given as None or a number (None and an infinity leave that side open).
double boundArgument(const py::handle& v, double open, const std::string& what) {
    return v.is_none() ? open : numberArgument(v, what);
}

std::pair<double, double> pairArgument(const py::handle& value, const std::string& what) {
    if (!py::isinstance<py::sequence>(value) || py::isinstance<py::str>(value) ||
        py::len(value) != 2)
        throw py::type_error(what + " must be a pair (low, high)");
    const py::sequence pair = py::reinterpret_borrow<py::sequence>(value);
    return {boundArgument(pair[0], -kInf, what + " (low)"),
            boundArgument(pair[1], kInf, what + " (high)")};
}

std::optional<FitInterval> intervalArgument(const py::object& value, const std::string& what) {
    if (value.is_none()) return std::nullopt;
    const auto [from, to] = pairArgument(value, what);
    return FitInterval{from, to};
}

void readParameters(FitCall& call, const py::dict& params, const std::optional<py::dict>& bounds,
                    const py::object& fixed) {
    for (const auto& [key, value] : params) {
        const std::string name = nameArgument(key, "params");
        call.names.push_back(name);
        call.parameters.push_back(
            {name, numberArgument(value, "the starting value of " + name), false, -kInf, kInf});
    }
    auto parameterOf = [&call](const std::string& name, const char* what) -> FitParameter& {
        const int k = indexOfName(call.names, name);
        if (k < 0)
            throwValueError(std::string(what) + ": " + quoted(name) +
                            " is not one of the parameters given in params");
        return call.parameters[k];
    };
    if (bounds)
        for (const auto& [key, value] : *bounds) {
            const std::string name = nameArgument(key, "bounds");
            FitParameter& p = parameterOf(name, "bounds");
            std::tie(p.lower, p.upper) = pairArgument(value, "the bounds of " + name);
        }
    // A single name is one name, not a sequence of letters; None is no name.
    const bool one = py::isinstance<py::str>(fixed);
    py::list names = one || fixed.is_none() ? py::list() : py::list(fixed);
    if (one) names.append(fixed);
    for (const py::handle& key : names)
        parameterOf(nameArgument(key, "fixed"), "fixed").fixed = true;
}

void readWeights(FitCall& call, const py::object& weights) {
    if (weights.is_none()) {
        call.weights.kind = defaultWeighting(*call.data);
        return;
    }
    const char* expected = "weights must be None, \"none\", \"poisson\", \"variance\" or a "
                           "Spectrum of sigma";
    if (py::isinstance<py::str>(weights)) {
        const std::string word = weights.cast<std::string>();
        if (equalsNoCase(word, "poisson"))
            call.weights.kind = FitWeighting::Poisson;
        else if (equalsNoCase(word, "none"))
            call.weights.kind = FitWeighting::None;
        else if (equalsNoCase(word, "variance"))
            call.weights.kind = FitWeighting::Variance;
        else
            throwValueError(std::string(expected) + ", not " + quoted(word));
        return;
    }
    if (!py::isinstance<spectre>(weights)) throw py::type_error(expected);
    call.sigma = weights.cast<SpectrumPtr>();
    call.weights = {FitWeighting::Sigma, call.sigma.get()};
}

// The refusals of names that the core would let pass: a name of the model without a
// starting value (the core would take it as 0), and a parameter the model does not read.
void checkNames(const FitCall& call) {
    const std::vector<std::string> modelVariables = modelNames(call.expression);
    const std::vector<std::string> coordinates = inputNames(call.dimension);
    auto isCoordinate = [&](const std::string& name) {
        return indexOfName(coordinates, name) >= 0;
    };
    for (const std::string& name : call.names)
        if (!isCoordinate(name) && indexOfName(modelVariables, name) < 0)
            throw FitError(quoted(name) + " is not a name the model reads");
    for (const std::string& name : modelVariables)
        if (!isCoordinate(name) && indexOfName(call.names, name) < 0)
            throw FitError("the model reads " + quoted(name) +
                           ", which has no starting value in params");
}

// Ctrl+C during a long fit: the fit is cancelled at its next model evaluation and the
// KeyboardInterrupt reaches the caller. Signals are looked at every tenth of a second, which
// takes the GIL only for that moment.
class Interruption {
public:
    Interruption() {
        monitor_.stop = stop_.get_token();
        monitor_.progress = [this](const FitProgress&) { poll(); };
    }
    const FitMonitor& monitor() const { return monitor_; }
    bool interrupted() const { return interrupted_; }

private:
    void poll() {
        const auto now = std::chrono::steady_clock::now();
        if (interrupted_ || now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        py::gil_scoped_acquire gil;
        if (PyErr_CheckSignals() != 0) {
            interrupted_ = true;
            stop_.request_stop();
        }
    }

    std::stop_source stop_;
    FitMonitor monitor_;
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
    bool interrupted_ = false;
};

// An (n, n) array of the row-major values (NaN where there are fewer).
py::array matrix(const std::vector<double>& values, std::size_t n) {
    py::array_t<double> out({static_cast<py::ssize_t>(n), static_cast<py::ssize_t>(n)});
    double* data = out.mutable_data();
    std::fill_n(data, n * n, std::numeric_limits<double>::quiet_NaN());
    std::copy_n(values.begin(), std::min(values.size(), n * n), data);
    return out;
}

PythonFitResult resultOf(FitCall&& call, const FitResult& r) {
    PythonFitResult out;
    for (std::size_t k = 0; k < r.parameters.size(); ++k) {
        const FitParameterResult& p = r.parameters[k];
        const py::str name = toPython(call.names[k]);
        out.names.append(name);
        out.values[name] = p.value;
        out.errors[name] = p.error;
        out.free[name] = p.free;
        out.atLower[name] = p.atLower;
        out.atUpper[name] = p.atUpper;
        out.noEffect[name] = p.noEffect;
    }
    out.chi2 = r.chi2;
    out.reducedChi2 = r.reducedChi2;
    out.dof = r.dof;
    out.points = r.points;
    out.notFinite = r.notFinite;
    out.badSigma = r.badSigma;
    out.outsideRange = r.outsideRange;
    out.converged = r.converged();
    out.absoluteSigma = r.absoluteSigma;
    out.status = statusWord(r.status);
    out.message = statusText(r);
    out.stopReason = r.stopReason;
    out.report = fitReport(r, decimalSeparator());
    out.method = methodName(r.method);
    out.iterations = r.iterations;
    out.iterationLimit = r.iterationLimit;
    out.covariance = matrix(r.covariance, r.parameters.size());
    out.correlation = matrix(r.correlation, r.parameters.size());
    out.data = std::move(call.data);
    out.dimension = call.dimension;
    out.expression = std::move(call.expression);
    for (const FitParameter& p : call.parameters) out.parameterNames.push_back(p.name);
    out.fitted = r.values();
    return out;
}

PythonFitResult fit(const SpectrumPtr& data, const std::string& model, const py::dict& params,
                    const std::string& method, const std::optional<py::dict>& bounds,
                    const py::object& fixed, const py::object& weights,
                    std::optional<bool> absoluteSigma, double tolerance,
                    std::optional<int> maxIterations, const py::object& xRange,
                    const py::object& yRange, const std::optional<SpectrumPtr>& mask,
                    const std::optional<int>& dimension) {
    if (!data) throw py::type_error("fit: s must be a Spectrum");
    FitCall call;
    call.data = data;
    call.expression = model;
    const std::optional<FitMethod> m = methodFromName(method);
    if (!m) throwValueError(quoted(method) + " is not a method: simplex, bfgs or marquardt");
    call.method = *m;
    call.options = {tolerance, maxIterations, false, decimalSeparator()};
    call.dimension = dimension ? *dimension : data->nz > 1 ? 3 : data->ny > 1 ? 2 : 1;
    if (call.dimension < 1 || call.dimension > 3)
        throwValueError("dimension must be 1, 2 or 3, not " + std::to_string(call.dimension));
    readParameters(call, params, bounds, fixed);
    readWeights(call, weights);
    // The spectrum's own sigma is known: its errors are absolute unless told otherwise.
    call.options.absoluteSigma =
        absoluteSigma.value_or(call.weights.kind == FitWeighting::Variance);
    call.range.x = intervalArgument(xRange, "x_range");
    call.range.y = intervalArgument(yRange, "y_range");
    if (mask && *mask) {
        call.mask = *mask;
        call.range.mask = call.mask.get();
    }

    // The spectra as the fit reads them with the GIL released.
    const spectre read = readingCopy(*call.data);
    std::optional<spectre> sigma, readMask;
    if (call.weights.sigma) call.weights.sigma = &sigma.emplace(readingCopy(*call.weights.sigma));
    if (call.range.mask) call.range.mask = &readMask.emplace(readingCopy(*call.range.mask));
    Interruption interruption;
    const FitResult r = withoutGil([&] {
        checkNames(call);
        return fitSpectrum(read, call.dimension, call.expression, call.parameters, call.method,
                           call.options, call.range, call.weights, interruption.monitor());
    });
    if (interruption.interrupted()) throw py::error_already_set();
    return resultOf(std::move(call), r);
}

// The model over every point of the fitted spectrum, as Fit writes its model spectrum: x
// (and y, and lt for 3) of the points, their axis words, z the model.
std::unique_ptr<spectre> modelSpectrum(const PythonFitResult& r, const spectre& data,
                                       const std::string& name) {
    if (r.dimension == 3) {
        const FitPoints points = everyPoint(data, 3);
        auto s = std::make_unique<spectre>();
        s->nom = name;
        s->resize(data.nx, data.ny, data.nz);
        s->reset();
        s->typX = data.typX;
        s->typY = data.typY;
        s->typZ = data.typZ;
        if (points.size() == s->size()) {
            // Every point's coordinates are the data's: shared with it.
            s->x = data.x;
            s->y = data.y;
            s->lt = data.lt;
            const std::vector<double> z =
                modelValues(points, r.expression, r.parameterNames, r.fitted);
            s->z.assign(z.data(), z.size());
        }
        return s;
    }
    const FitSpectrumShape shape = spectrumShape(data, r.dimension);
    const std::vector<double> z =
        modelValues(shape.points, r.expression, r.parameterNames, r.fitted);
    spectlist list;
    spectre* s = list.at(writeFitSpectrum(list, "MODEL", shape, z));
    if (!s) throw KestrelError("the model spectrum of " + quoted(data.nom) + " has no point");
    auto out = std::make_unique<spectre>(std::move(*s));
    out->nom = name;
    return out;
}

std::string reprOf(const PythonFitResult& r) {
    return "<kestrel.FitResult " + r.message +
           ", chi2 = " + formatGeneral(r.chi2, decimalSeparator()) + ">";
}

constexpr const char* kFitDoc = R"(Fits a model expression to the points of a spectrum.

model is an expression of the program's parser in the coordinates of the points (X for a
curve; X and Y for a map; X, Y and Z = lt for a 3D spectrum) and of named parameters, e.g.
"A*exp(-sqr(X-B)/(2*sqr(C)))+D". Names are compared without regard to case.

params: a dict name -> starting value, one entry for every name the model reads other than
  the coordinates (the order of the dict is the order of FitResult.names and of the rows of
  FitResult.correlation).
method: "simplex" (Nelder-Mead), "bfgs" or "marquardt" (Levenberg-Marquardt), any case.
bounds: a dict name -> (low, high); None or an infinity leaves a side open. A start on a
  bound moves inward; a result on a bound is flagged in at_lower / at_upper.
fixed: names of parameters held at their starting value (one name may be given as a str).
weights: None (the spectrum's own sigma, the square root of s.variance, when it has one;
  else every point counts alike: chi2 is the plain sum of squares), "none" (unweighted),
  "variance" (the spectrum's own sigma), "poisson" (sigma = sqrt(max(z, 1)), for counts) or a
  Spectrum of the same sizes holding sigma of each point in z, in the unit of z. Points whose
  sigma is not a positive number are left out.
absolute_sigma: standard errors from the sigma as given, rather than scaled by the reduced
  chi2 (as scipy.optimize.curve_fit's option of that name); None (the default) is True for the
  spectrum's own sigma, whose errors are known, and False otherwise.
tolerance: the convergence tolerance (relative), that of the sequence command Fit.
max_iterations: the iteration limit; None (the default, as in Fit) for a limit that grows with
  the free parameters: 4000 iterations per free parameter for the simplex, 1000 for BFGS,
  500 for Marquardt (the result's iteration_limit).
x_range, y_range: (from, to) of x (and y) of the points fitted, in the units of the axes;
  mask: a Spectrum of the same sizes, the points where its z is 0 are left out.
dimension: 1, 2 or 3, the points fitted; by default 3 when nz > 1, else 2 when ny > 1, else 1.

Points whose z or coordinates are NaN or infinite are left out and counted. A fit that ends
without converging returns its result with converged False and the reason in message.
Raises ValueError, with the program's message, for a model the parser rejects, a name of
params the model does not read or a name it reads that params lacks, names of bounds or
fixed that are not in params, bad bounds, an unknown method, more free parameters than
points, no point to fit, a mask or sigma spectrum of other sizes, or a model that is not
finite at the start. Ctrl+C stops a long fit (KeyboardInterrupt). The GIL is released while
the fit runs.)";

constexpr const char* kFitResultDoc = R"(The outcome of kestrel.fit.

names: the parameters in the order of params; values, errors: dicts name -> fitted value and
standard error (0 for a parameter held fixed, NaN where the data do not determine it);
free, at_lower, at_upper, no_effect: dicts name -> bool; correlation and covariance: numpy
arrays (n, n) in the order of names (zero rows and columns for parameters that did not move);
chi2, reduced_chi2 (NaN without degrees of freedom), dof, points (fitted), not_finite,
bad_sigma, outside_range (points left out); converged, status ("converged",
"no_free_parameter", "iteration_limit", "no_progress"), message (the status line),
stop_reason, iterations, iteration_limit, method, absolute_sigma; report (the full fit
report, as the fitting window shows it); model_spectrum(name="") the model over the fitted
spectrum's points.)";

} // namespace

void bindFit(py::module_& m) {
    using R = PythonFitResult;
    py::class_<R> result(m, "FitResult", kFitResultDoc);
    refuseUninitialised<R>();
    result.def_readonly("names", &R::names, "The parameters, in the order of params.")
        .def_readonly("values", &R::values, "Fitted values: a dict name -> float.")
        .def_readonly("errors", &R::errors,
                      "Standard errors: a dict name -> float (0 for a parameter that did not "
                      "move, NaN where the data do not determine it, inf without a degree of "
                      "freedom).")
        .def_readonly("free", &R::free,
                      "Whether each parameter moved (not fixed and read by the model).")
        .def_readonly("at_lower", &R::atLower, "Whether each parameter ended on its lower bound.")
        .def_readonly("at_upper", &R::atUpper, "Whether each parameter ended on its upper bound.")
        .def_readonly("no_effect", &R::noEffect,
                      "Whether the model no longer changes with each free parameter.")
        .def_readonly("chi2", &R::chi2, "The sum of the squared weighted residuals.")
        .def_readonly("reduced_chi2", &R::reducedChi2, "chi2 / dof (NaN when dof is 0).")
        .def_readonly("dof", &R::dof, "Degrees of freedom: points fitted - free parameters.")
        .def_readonly("points", &R::points, "The number of points fitted.")
        .def_readonly("not_finite", &R::notFinite,
                      "Points left out: z or a coordinate NaN or infinite.")
        .def_readonly("bad_sigma", &R::badSigma,
                      "Points left out: sigma zero, negative, NaN or infinite.")
        .def_readonly("outside_range", &R::outsideRange,
                      "Points left out by x_range, y_range or mask.")
        .def_readonly("converged", &R::converged,
                      "Whether the method's convergence test passed (or nothing was free).")
        .def_readonly("status", &R::status,
                      "\"converged\", \"no_free_parameter\", \"iteration_limit\" or "
                      "\"no_progress\".")
        .def_readonly("message", &R::message,
                      "How the fit ended, e.g. \"Marquardt: converged after 7 iterations\".")
        .def_readonly("stop_reason", &R::stopReason, "For no_progress: what stopped the method.")
        .def_readonly("report", &R::report,
                      "The fit report: status, chi2, points, parameters with errors and bound "
                      "marks, correlation matrix.")
        .def_readonly("method", &R::method, "\"Simplex\", \"BFGS\" or \"Marquardt\".")
        .def_readonly("iterations", &R::iterations, "Iterations of the method.")
        .def_readonly("iteration_limit", &R::iterationLimit,
                      "The iteration limit the fit ran with (given, or the automatic one).")
        .def_readonly("absolute_sigma", &R::absoluteSigma,
                      "Whether the errors are not scaled by the reduced chi2.")
        .def_readonly("covariance", &R::covariance,
                      "Covariance of the parameters (n, n), in the order of names, scaled as "
                      "the errors are.")
        .def_readonly("correlation", &R::correlation,
                      "Correlation of the parameters (n, n), in the order of names.")
        .def(
            "model_spectrum",
            [](const R& r, const std::string& name) {
                const spectre data = readingCopy(*r.data);
                return wrap(withoutGil([&] { return modelSpectrum(r, data, name); }));
            },
            py::arg("name") = "",
            R"(The model with the fitted values over every point of the fitted spectrum (as it is
now): its sizes in the fit's dimension, x (and y, lt) of its points and their axis words,
z the model, mon 1; the spectrum the sequence command Fit writes as its model spectrum.)")
        .def("__repr__", &reprOf);
    definePickling(
        m, result, "_fit_result_from_state",
        [](const py::object& self) { return stateOf(self.cast<const R&>()); }, &fitResultFromState);
    m.def("fit", &fit, py::arg("s"), py::arg("model"), py::arg("params"),
          py::arg("method") = "marquardt", py::arg("bounds") = py::none(),
          py::arg("fixed") = py::tuple(), py::arg("weights") = py::none(), py::kw_only(),
          py::arg("absolute_sigma") = py::none(), py::arg("tolerance") = FitOptions{}.tolerance,
          py::arg("max_iterations") = py::none(), py::arg("x_range") = py::none(),
          py::arg("y_range") = py::none(), py::arg("mask") = py::none(),
          py::arg("dimension") = py::none(), kFitDoc);
}

} // namespace kestrel::python
