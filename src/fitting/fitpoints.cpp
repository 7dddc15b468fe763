#include "fitting/fitpoints.h"

#include <cmath>
#include <string>

namespace kestrel {

namespace {

std::string sizesOf(const spectre& s) {
    return std::to_string(s.nx) + " x " + std::to_string(s.ny) + " x " + std::to_string(s.nz);
}

// The points of a dimension: count of them, and point n at index n * stride.
struct Walk {
    std::size_t count = 0;
    std::size_t stride = 1;
};

Walk walkOf(const spectre& data, int dimension) {
    const std::size_t nx = data.nx > 0 ? static_cast<std::size_t>(data.nx) : 0;
    const std::size_t ny = data.ny > 0 ? static_cast<std::size_t>(data.ny) : 0;
    const std::size_t nz = data.nz > 0 ? static_cast<std::size_t>(data.nz) : 0;
    Walk w;
    switch (dimension) {
    case 1: // points (i, 0, 0)
        w = {ny > 0 && nz > 0 ? nx : 0, ny * nz};
        break;
    case 2: // points (i, j, 0)
        w = {nz > 0 ? nx * ny : 0, nz};
        break;
    case 3:
        w = {nx * ny * nz, 1};
        break;
    default:
        throw FitError("the spectra dimension must be 1, 2 or 3, not " + std::to_string(dimension));
    }
    // Arrays shorter than the sizes say are compared on no point rather than read past
    // their end.
    const std::size_t last = w.count > 0 ? (w.count - 1) * w.stride : 0;
    if (w.count > 0 && (last >= data.z.size() || last >= data.x.size() || last >= data.y.size() ||
                        last >= data.lt.size()))
        w.count = 0;
    return w;
}

void checkSameSizes(const spectre& data, const spectre& other, const char* role) {
    if (other.nx != data.nx || other.ny != data.ny || other.nz != data.nz ||
        other.z.size() != data.z.size())
        throw FitError(std::string("the ") + role + " spectrum \"" + other.nom + "\" has " +
                       sizesOf(other) + " points, the fitted spectrum \"" + data.nom + "\" " +
                       sizesOf(data));
}

void reserve(FitPoints& p, std::size_t n, bool weighted) {
    p.x.reserve(n);
    if (p.dimension >= 2) p.y.reserve(n);
    if (p.dimension >= 3) p.lt.reserve(n);
    p.z.reserve(n);
    if (weighted) p.weight.reserve(n);
}

} // namespace

FitPoints selectFitPoints(const spectre& data, int dimension, const FitRange& range,
                          const FitWeights& weights) {
    const Walk w = walkOf(data, dimension);
    if (range.mask) checkSameSizes(data, *range.mask, "mask");
    const bool weighted = weights.kind != FitWeighting::None;
    if (weights.kind == FitWeighting::Sigma) {
        if (!weights.sigma) throw FitError("no spectrum was chosen for the sigma of the points");
        checkSameSizes(data, *weights.sigma, "sigma");
    }
    if (weights.kind == FitWeighting::Variance && !data.hasVariance())
        throw FitError("the spectrum \"" + data.nom + "\" has no sigma");
    FitPoints p;
    p.dimension = dimension;
    p.candidates = w.count;
    reserve(p, w.count, weighted);
    const bool useY = dimension >= 2, useLt = dimension >= 3;
    for (std::size_t n = 0; n < w.count; ++n) {
        const std::size_t k = n * w.stride;
        const double x = data.x[k], y = data.y[k], lt = data.lt[k], z = data.z[k];
        if ((range.x && !range.x->contains(x)) || (range.y && !range.y->contains(y)) ||
            (range.mask && !(std::isfinite(range.mask->z[k]) && range.mask->z[k] != 0))) {
            ++p.outsideRange;
            continue;
        }
        if (!std::isfinite(z) || !std::isfinite(x) || (useY && !std::isfinite(y)) ||
            (useLt && !std::isfinite(lt))) {
            ++p.notFinite;
            continue;
        }
        double sigma = 1;
        if (weights.kind == FitWeighting::Poisson) sigma = std::sqrt(std::max(z, 1.0));
        if (weights.kind == FitWeighting::Sigma) sigma = weights.sigma->z[k];
        if (weights.kind == FitWeighting::Variance) sigma = std::sqrt(data.variance[k]);
        if (!(std::isfinite(sigma) && sigma > 0)) {
            ++p.badSigma;
            continue;
        }
        p.x.push_back(x);
        if (useY) p.y.push_back(y);
        if (useLt) p.lt.push_back(lt);
        p.z.push_back(z);
        if (weighted) p.weight.push_back(1 / sigma);
    }
    return p;
}

FitPoints everyPoint(const spectre& data, int dimension) {
    const Walk w = walkOf(data, dimension);
    FitPoints p;
    p.dimension = dimension;
    p.candidates = w.count;
    reserve(p, w.count, false);
    for (std::size_t n = 0; n < w.count; ++n) {
        const std::size_t k = n * w.stride;
        p.x.push_back(data.x[k]);
        if (dimension >= 2) p.y.push_back(data.y[k]);
        if (dimension >= 3) p.lt.push_back(data.lt[k]);
        p.z.push_back(data.z[k]);
    }
    return p;
}

} // namespace kestrel
