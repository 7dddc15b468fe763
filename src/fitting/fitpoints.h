#pragma once
// The points a fit compares with its model: those of one spectrum in the fit's dimension,
// within a range, each with its weight. They are copied into arrays of their own, so a fit
// can run in another thread while the lists change, and points that cannot be compared (a
// value or coordinate that is NaN or infinite, a sigma that is not a positive number) are
// left out and counted.

#include "fitting/fiterror.h"
#include "store/spectre.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace kestrel {

// A closed interval; its ends may come in either order.
struct FitInterval {
    double from = 0;
    double to = 0;
    bool contains(double v) const {
        return from <= to ? v >= from && v <= to : v >= to && v <= from;
    }
};

// Which points of the spectrum take part. Every condition given must hold.
struct FitRange {
    std::optional<FitInterval> x; // the point's x within
    std::optional<FitInterval> y; // the point's y within (maps: with x, a box)
    // A mask of the spectrum's sizes: points where its z is 0 (or not finite) are left out.
    const spectre* mask = nullptr;
};

enum class FitWeighting {
    None,     // every point counts alike: the deviation is the plain sum of squares
    Poisson,  // counting data: sigma = sqrt(max(z, 1))
    Sigma,    // sigma of each point read from a second spectrum of the same sizes
    Variance, // sigma of the spectrum itself: the square root of its variance
};

struct FitWeights {
    FitWeighting kind = FitWeighting::None;
    const spectre* sigma = nullptr; // for Sigma
};

// The weighting a fit of data takes unless told otherwise: the spectrum's own sigma when it
// has a variance (its errors are then absolute: the sigma is known, not estimated from the
// scatter of the points), else none.
inline FitWeighting defaultWeighting(const spectre& data) {
    return data.hasVariance() ? FitWeighting::Variance : FitWeighting::None;
}

struct FitPoints {
    // 1: points (i, 0, 0) with X = x; 2: points (i, j, 0) with X = x, Y = y; 3: every point
    // with X = x, Y = y, Z = lt. Only the coordinates of the dimension are kept.
    int dimension = 1;
    std::vector<double> x, y, lt, z;
    // 1 / sigma of each point; empty when the points are not weighted.
    std::vector<double> weight;

    std::size_t candidates = 0;   // points of the spectrum in that dimension
    std::size_t outsideRange = 0; // left out by the range
    std::size_t notFinite = 0;    // left out: z or a coordinate NaN or infinite
    std::size_t badSigma = 0;     // left out: sigma zero, negative, NaN or infinite

    std::size_t size() const { return z.size(); }
    bool weighted() const { return !weight.empty(); }
};

// The points of data in that dimension (1, 2 or 3) that the range keeps, with their weights.
// Throws FitError for another dimension, a mask or sigma spectrum whose sizes differ from
// data's, or Variance weights for data without a variance.
FitPoints selectFitPoints(const spectre& data, int dimension, const FitRange& range = {},
                          const FitWeights& weights = {});

// Every point of data in that dimension, none left out and none weighted: the points the
// model and difference spectra are written for.
FitPoints everyPoint(const spectre& data, int dimension);

} // namespace kestrel
