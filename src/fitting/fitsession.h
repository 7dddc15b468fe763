#pragma once
// The fitting window's commands without the window: what its boxes hold, the deviation
// ("Difference"), the fit job a fitting command starts, and the model and difference spectra.
// The spectra are looked up by name in the workspace's lists when a command starts.

#include "fitting/fitjob.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel {

struct SpectrumLists;

// What the window's boxes hold when a command starts.
struct FitSettings {
    std::string expression;
    // The window's parameters, the five A..E first; those the model does not read stay.
    std::vector<FitParameter> parameters;
    int dimension = 2;          // 1, 2 or 3: liste1D, liste2D or liste3D
    std::string spectrumName;   // in the list of that dimension
    std::string modelName;      // the spectrum of model values
    std::string differenceName; // the spectrum of z - model
    FitOptions options;
    FitWeighting weighting = FitWeighting::None;
    std::string sigmaName; // for Sigma: a spectrum of the same list
    // The range: x (1D cursors, map box), y (map box), and a mask of liste2D.
    std::optional<FitInterval> xRange;
    std::optional<FitInterval> yRange;
    std::string maskName; // empty: no mask
};

// The window's parameter names for an expression: every name it reads except the
// coordinates X, Y and Z. Throws FitError when the parser rejects the expression.
std::vector<std::string> windowParameterNames(std::string_view expression);

// The deviation chi2 with the settings' parameter values, over the points and weights
// they select. Throws FitError (spectrum not found, model rejected, ...).
double fitDeviation(SpectrumLists& lists, const FitSettings& settings);

// The job of a fit with those settings: the selected points copied out of the lists.
FitJob fitJobFor(SpectrumLists& lists, const FitSettings& settings, FitMethod method);

struct FitSpectraReport {
    bool built = false; // false for dimension 3, where no spectrum is written
    int modelSlot = -1; // -1 when the list had no room
    int differenceSlot = -1;
};

// Writes the model and difference spectra of dimensions 1 and 2 over every point of the
// fitted spectrum, the parameters taking values (in the order of settings.parameters). The
// fitted points are read first, so a new spectrum may carry the fitted spectrum's name.
FitSpectraReport buildFitSpectra(SpectrumLists& lists, const FitSettings& settings,
                                 std::span<const double> values);

} // namespace kestrel
