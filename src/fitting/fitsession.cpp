#include "fitting/fitsession.h"

#include "store/lists.h"

#include <algorithm>

namespace kestrel {

namespace {

std::string listName(int dimension) {
    return "liste" + std::to_string(dimension) + "D";
}

spectlist& listOf(SpectrumLists& lists, int dimension) {
    spectlist* l = lists.listOfDimension(dimension);
    if (!l)
        throw FitError("the spectra dimension must be 1, 2 or 3, not " + std::to_string(dimension));
    return *l;
}

const spectre& findIn(SpectrumLists& lists, int dimension, const std::string& name,
                      const char* role) {
    const spectre* s = listOf(lists, dimension).find(name);
    if (!s)
        throw FitError(std::string("there is no ") + role + "\"" + name + "\" in " +
                       listName(dimension));
    return *s;
}

std::vector<std::string> namesOf(const std::vector<FitParameter>& parameters) {
    std::vector<std::string> names;
    for (const FitParameter& p : parameters) names.push_back(p.name);
    return names;
}

FitPoints selectedPoints(SpectrumLists& lists, const FitSettings& s) {
    const spectre& data = findIn(lists, s.dimension, s.spectrumName, "spectrum ");
    FitRange range;
    range.x = s.xRange;
    range.y = s.yRange;
    if (!s.maskName.empty()) range.mask = &findIn(lists, 2, s.maskName, "mask ");
    FitWeights weights;
    weights.kind = s.weighting;
    if (s.weighting == FitWeighting::Sigma)
        weights.sigma = &findIn(lists, s.dimension, s.sigmaName, "sigma spectrum ");
    return selectFitPoints(data, s.dimension, range, weights);
}

} // namespace

std::vector<std::string> windowParameterNames(std::string_view expression) {
    std::vector<std::string> names = modelNames(expression);
    std::erase_if(names, [](const std::string& n) { return n == "X" || n == "Y" || n == "Z"; });
    return names;
}

double fitDeviation(SpectrumLists& lists, const FitSettings& settings) {
    const FitPoints points = selectedPoints(lists, settings);
    FitModel model(settings.expression, namesOf(settings.parameters), points);
    std::vector<double> values;
    for (const FitParameter& p : settings.parameters) values.push_back(p.value);
    return model.chi2(values);
}

FitJob fitJobFor(SpectrumLists& lists, const FitSettings& settings, FitMethod method) {
    FitJob job;
    job.expression = settings.expression;
    job.points = selectedPoints(lists, settings);
    job.parameters = settings.parameters;
    job.method = method;
    job.options = settings.options;
    // Compiled once here, so that a model the parser rejects is reported before a thread
    // starts.
    FitModel check(job.expression, namesOf(job.parameters), job.points);
    return job;
}

FitSpectraReport buildFitSpectra(SpectrumLists& lists, const FitSettings& settings,
                                 std::span<const double> values) {
    FitSpectraReport report;
    if (settings.dimension != 1 && settings.dimension != 2) return report;
    if (settings.modelName.empty()) throw FitError("the model spectrum has no name");
    if (settings.differenceName.empty()) throw FitError("the difference spectrum has no name");
    // The fitted points are copied out before either write, as one may replace the spectrum.
    const FitSpectrumShape shape = spectrumShape(
        findIn(lists, settings.dimension, settings.spectrumName, "spectrum "), settings.dimension);
    const std::vector<double> model =
        modelValues(shape.points, settings.expression, namesOf(settings.parameters), values);
    std::vector<double> difference(model.size());
    for (std::size_t n = 0; n < model.size(); ++n) difference[n] = shape.points.z[n] - model[n];
    spectlist& list = listOf(lists, settings.dimension);
    report.built = true;
    report.modelSlot = writeFitSpectrum(list, settings.modelName, shape, model);
    report.differenceSlot =
        writeFitSpectrum(list, settings.differenceName, shape, difference, true);
    return report;
}

} // namespace kestrel
