#include "fitting/fitjob.h"

#include "store/spectlist.h"

#include <algorithm>

namespace kestrel {

namespace {

std::vector<std::string> namesOf(const std::vector<FitParameter>& parameters) {
    std::vector<std::string> names;
    for (const FitParameter& p : parameters) names.push_back(p.name);
    return names;
}

} // namespace

FitResult runFitJob(const FitJob& job, const FitMonitor& monitor) {
    FitModel model(job.expression, namesOf(job.parameters), job.points);
    return minimise(model, job.parameters, job.method, job.options, monitor);
}

FitResult fitSpectrum(const spectre& data, int dimension, std::string_view expression,
                      const std::vector<FitParameter>& parameters, FitMethod method,
                      const FitOptions& options, const FitRange& range, const FitWeights& weights,
                      const FitMonitor& monitor) {
    const FitPoints points = selectFitPoints(data, dimension, range, weights);
    FitModel model(expression, namesOf(parameters), points);
    return minimise(model, parameters, method, options, monitor);
}

std::vector<double> modelValues(const FitPoints& points, std::string_view expression,
                                const std::vector<std::string>& names,
                                std::span<const double> values) {
    FitModel model(expression, names, points);
    std::vector<double> out(points.size());
    model.values(values, out);
    return out;
}

FitSpectrumShape spectrumShape(const spectre& data, int dimension) {
    FitSpectrumShape shape;
    shape.points = everyPoint(data, dimension);
    const bool any = shape.points.size() > 0;
    shape.nx = any ? data.nx : 0;
    shape.ny = any ? (dimension == 2 ? data.ny : 1) : 0;
    shape.typX = data.typX;
    shape.typY = data.typY;
    if (any && data.hasVariance()) {
        // The points of everyPoint, in its order: (i, 0, 0) for a curve, (i, j, 0) for a map.
        const std::size_t ny = static_cast<std::size_t>(data.ny),
                          nz = static_cast<std::size_t>(data.nz);
        const std::size_t stride = dimension == 2 ? nz : ny * nz;
        shape.variance.resize(shape.points.size());
        for (std::size_t n = 0; n < shape.variance.size(); ++n)
            shape.variance[n] = data.variance[n * stride];
    }
    return shape;
}

int writeFitSpectrum(spectlist& list, const std::string& name, const FitSpectrumShape& shape,
                     const std::vector<double>& z, bool withVariance) {
    const FitPoints& points = shape.points;
    const int slot = list.create(name, shape.nx, shape.ny, 1);
    spectre* s = list.at(slot);
    if (!s) return -1;
    const std::size_t count = std::min({points.size(), z.size(), s->z.size()});
    s->typX = shape.typX;
    std::copy_n(points.x.begin(), count, s->x.write());
    if (points.dimension == 2) {
        s->typY = shape.typY;
        std::copy_n(points.y.begin(), count, s->y.write());
    }
    std::copy_n(z.begin(), count, s->z.write());
    if (withVariance && shape.variance.size() >= count && count == s->z.size())
        s->variance.assign(shape.variance.data(), count);
    s->compact(); // the coordinates of a map on a grid as axes
    return slot;
}

} // namespace kestrel
