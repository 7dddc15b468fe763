// "Fit": fits a model expression to a 1D spectrum from a sequence.

#include "common/numbers.h"
#include "fitting/fitjob.h"
#include "fitting/fitstatistics.h"
#include "script/commandfamilies.h"
#include "script/commandsupport.h"
#include "script/commandtable.h"

#include <chrono>
#include <stop_token>

namespace kestrel {

using namespace commands;

namespace {

// The tolerance and iteration limit of the fitting window's boxes at start-up.

// A refused or failed fit: the failure line, then the run is suspended on this line.
[[noreturn]] void failFit(Interpreteur& it, const std::string& reason) {
    logLine(it, "!! echec Fit : " + reason);
    throw EvarError("Fit : " + reason);
}

// The model's parameters: its names other than X, each a numeric variable of the sequence.
std::vector<FitParameter> sequenceParameters(Interpreteur& it, const std::string& expression) {
    std::vector<std::string> names;
    try {
        names = modelNames(expression);
    } catch (const FitError& e) {
        failFit(it, e.what());
    }
    std::vector<FitParameter> parameters;
    for (const std::string& name : names) {
        if (name == "X") continue;
        if (!it.parser().hasVariable(name))
            failFit(it, name + " is not a variable of the sequence (assign it a starting value)");
        parameters.push_back({name, it.parser().variable(name)});
    }
    return parameters;
}

// Fit[src, "model", "method", dest, tolerance, max iterations]: fits the model to the
// points of src (liste1D) with the method ("simplex", "bfgs" or "marquardt", any case),
// starting from the values of its parameters. On success the fitted values are written
// into those variables, chi2 and each parameter with its standard error are logged, and
// dest (liste1D) is the model over src's points. A fit that is refused or does not converge
// logs a failure line, changes nothing and suspends the run.
void fit(Interpreteur& it) {
    TimerPause pause(it);
    const std::string source = txt(it, 1), expression = txt(it, 2), method = txt(it, 3),
                      dest = txt(it, 4);
    const std::optional<FitMethod> m = methodFromName(method);
    if (!m) failFit(it, "\"" + method + "\" is not a method: simplex, bfgs or marquardt");
    const spectre* data = it.workspace().liste1D.find(source);
    if (!data) failFit(it, "there is no spectrum \"" + source + "\" in liste1D");
    if (dest.empty()) failFit(it, "the model spectrum has no name");
    FitOptions options;
    options.decimalSeparator = it.workspace().decimalSeparator;
    // A spectrum with a variance is weighted by its sigma, and the errors are then absolute.
    const FitWeights weights{defaultWeighting(*data)};
    options.absoluteSigma = weights.kind == FitWeighting::Variance;
    // Without the optional arguments, the defaults of the fitting window (FitOptions).
    if (!txt(it, 5).empty()) options.tolerance = num(it, 5);
    if (!txt(it, 6).empty()) options.maxIterations = roundedInt(num(it, 6));
    const std::vector<FitParameter> parameters = sequenceParameters(it, expression);
    if (!hasRoomFor(it.workspace().liste1D, dest))
        failFit(it, "liste1D is full: \"" + dest + "\" cannot be created");

    // The window stays usable during a long fit; "STOP" cancels it.
    std::stop_source stop;
    FitMonitor monitor;
    monitor.stop = stop.get_token();
    auto last = std::chrono::steady_clock::now();
    monitor.progress = [&](const FitProgress&) {
        const auto now = std::chrono::steady_clock::now();
        if (now - last < std::chrono::milliseconds(50)) return;
        last = now;
        it.host().processEvents();
        if (it.enCours <= 0) stop.request_stop();
    };
    FitResult r;
    try {
        r = fitSpectrum(*data, 1, expression, parameters, *m, options, {}, weights, monitor);
    } catch (const FitError& e) {
        failFit(it, e.what());
    }
    if (r.status == FitStatus::Cancelled) {
        logLine(it, "!! echec Fit : " + statusText(r) + " (the run was stopped)");
        return;
    }
    if (!r.converged()) failFit(it, statusText(r));

    // The source is looked up again: events handled during the fit may have changed it.
    data = it.workspace().liste1D.find(source);
    if (!data) failFit(it, "the spectrum \"" + source + "\" was deleted during the fit");
    const FitSpectrumShape shape = spectrumShape(*data, 1);
    std::vector<std::string> names;
    for (const FitParameter& p : parameters) names.push_back(p.name);
    const std::vector<double> values = r.values();
    if (writeFitSpectrum(it.workspace().liste1D, dest, shape,
                         modelValues(shape.points, expression, names, values)) < 0)
        failFit(it, "liste1D is full: \"" + dest + "\" cannot be created");
    for (const FitParameterResult& p : r.parameters) it.parser().setVariable(p.name, p.value);
    logLine(it, "chi2 = " + numberText(it, r.chi2));
    for (const FitParameterResult& p : r.parameters)
        logLine(it, p.name + " = " + numberText(it, p.value) + " +- " + numberText(it, p.error));
}

} // namespace

void bindFitCommands(CommandTable& t) {
    t.bind({"Fit"}, fit);
}

} // namespace kestrel
