#pragma once
// Common models of curves, each with a linear background, and starting values estimated
// from the points to be fitted: the peak's position, height and width, a decay's length,
// a power law's exponent.

#include "fitting/fitparameters.h"
#include "fitting/fitpoints.h"

#include <string>
#include <vector>

namespace kestrel {

struct LibraryModel {
    enum class Shape { Gaussian, Lorentzian, PseudoVoigt, ExponentialDecay, PowerLaw };
    Shape shape;
    std::string name;       // as the model library lists it, e.g. "Gaussian"
    std::string expression; // in X and the parameters
    std::vector<std::string> parameters;
};

// Gaussian, Lorentzian, pseudo-Voigt, exponential decay, power law, in that order.
const std::vector<LibraryModel>& modelLibrary();

// Starting values (and the bounds a parameter needs, such as a mixing fraction's) for the
// model from 1D points. Throws FitError when there are fewer than 3 points.
std::vector<FitParameter> estimateStart(const LibraryModel& model, const FitPoints& points);

} // namespace kestrel
