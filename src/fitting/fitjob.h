#pragma once
// A whole fit as one value, and the calls that sequences, the fitting window and other
// programs share: fit a spectrum, evaluate a model on it, write a model spectrum.

#include "fitting/minimisers.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel {

class spectlist;

// Everything a fit needs, owned: it can run in a thread of its own while the lists change.
struct FitJob {
    std::string expression;
    FitPoints points;
    std::vector<FitParameter> parameters; // in the order of their values in the result
    FitMethod method = FitMethod::Marquardt;
    FitOptions options;
};

// Compiles the model and minimises (throws FitError as minimise does).
FitResult runFitJob(const FitJob& job, const FitMonitor& monitor = {});

// Fits the points of data in that dimension that the range keeps, with those weights.
FitResult fitSpectrum(const spectre& data, int dimension, std::string_view expression,
                      const std::vector<FitParameter>& parameters, FitMethod method,
                      const FitOptions& options = {}, const FitRange& range = {},
                      const FitWeights& weights = {}, const FitMonitor& monitor = {});

// The model at every one of the points, the named parameters taking values.
std::vector<double> modelValues(const FitPoints& points, std::string_view expression,
                                const std::vector<std::string>& names,
                                std::span<const double> values);

// What a model spectrum over a spectrum's points takes from it: every point of the
// dimension (1 or 2), the sizes and axis words, and the variance of those points (empty when
// the spectrum has none).
struct FitSpectrumShape {
    FitPoints points;
    std::vector<double> variance;
    int nx = 0;
    int ny = 0;
    std::string typX;
    std::string typY;
};
FitSpectrumShape spectrumShape(const spectre& data, int dimension);

// Creates, or replaces, in list a spectrum named name of the shape's points with their x
// (and y), its typX (and typY), and z[n] at point n; with variance, the shape's variance (the
// difference of the data and an exact model has the data's). Returns its slot, or -1 when
// the list is full.
int writeFitSpectrum(spectlist& list, const std::string& name, const FitSpectrumShape& shape,
                     const std::vector<double>& z, bool withVariance = false);

} // namespace kestrel
