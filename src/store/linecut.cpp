#include "store/linecut.h"

#include "common/numbers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace kestrel {

namespace {

// One axis of the grid: the first coordinate and the step between points (1 for an axis of
// one point or of no extent).
struct Axis {
    double first = 0;
    double step = 1;
};

struct Grid {
    Axis x, y;
};

Grid gridOf(const spectre& a) {
    Grid g;
    if (a.nx < 1 || a.ny < 1 || a.nz < 1) return g;
    const std::size_t first = a.index(0, 0), last = a.index(a.nx - 1, a.ny - 1);
    g.x.first = a.x[first];
    g.y.first = a.y[first];
    const double dx = a.nx > 1 ? (a.x[last] - a.x[first]) / (a.nx - 1) : 0;
    const double dy = a.ny > 1 ? (a.y[last] - a.y[first]) / (a.ny - 1) : 0;
    if (dx != 0 && std::isfinite(dx)) g.x.step = dx;
    if (dy != 0 && std::isfinite(dy)) g.y.step = dy;
    return g;
}

// Whether fractional indices (fi, fj) lie within half a point of the map's points.
bool withinMap(const spectre& a, double fi, double fj) {
    return fi >= -0.5 && fi <= a.nx - 0.5 && fj >= -0.5 && fj <= a.ny - 0.5;
}

// z at fractional indices (fi, fj) within the map, bilinear between the four points around
// it; positions up to half a point outside the map take the edge's values.
double sampleAt(const spectre& a, double fi, double fj) {
    fi = std::clamp(fi, 0.0, double(a.nx - 1));
    fj = std::clamp(fj, 0.0, double(a.ny - 1));
    const int i0 = std::min(static_cast<int>(fi), std::max(a.nx - 2, 0));
    const int j0 = std::min(static_cast<int>(fj), std::max(a.ny - 2, 0));
    const double u = fi - i0, v = fj - j0;
    // Terms of weight 0 are left out, so a NaN beside the position does not spread to it.
    double sum = 0;
    const auto add = [&](int i, int j, double w) {
        if (w > 0) sum += w * a.z[a.index(i, j)];
    };
    add(i0, j0, (1 - u) * (1 - v));
    if (a.nx > 1) add(i0 + 1, j0, u * (1 - v));
    if (a.ny > 1) add(i0, j0 + 1, (1 - u) * v);
    if (a.nx > 1 && a.ny > 1) add(i0 + 1, j0 + 1, u * v);
    return sum;
}

// The points and bilinear weights sampleAt combines at (fi, fj), appended to terms.
void addTerms(const spectre& a, double fi, double fj,
              std::vector<std::pair<std::size_t, double>>& terms) {
    fi = std::clamp(fi, 0.0, double(a.nx - 1));
    fj = std::clamp(fj, 0.0, double(a.ny - 1));
    const int i0 = std::min(static_cast<int>(fi), std::max(a.nx - 2, 0));
    const int j0 = std::min(static_cast<int>(fj), std::max(a.ny - 2, 0));
    const double u = fi - i0, v = fj - j0;
    const auto add = [&](int i, int j, double w) {
        if (w > 0) terms.emplace_back(a.index(i, j), w);
    };
    add(i0, j0, (1 - u) * (1 - v));
    if (a.nx > 1) add(i0 + 1, j0, u * (1 - v));
    if (a.ny > 1) add(i0, j0 + 1, (1 - u) * v);
    if (a.nx > 1 && a.ny > 1) add(i0 + 1, j0 + 1, u * v);
}

// The variance of the mean of `used` samples whose terms are given: a point that several
// samples across the band read counts with the sum of its weights, squared.
double varianceOfMean(const spectre& a, std::vector<std::pair<std::size_t, double>>& terms,
                      int used) {
    if (used == 0) return std::numeric_limits<double>::quiet_NaN();
    std::sort(terms.begin(), terms.end());
    double sum = 0;
    for (std::size_t t = 0; t < terms.size();) {
        const std::size_t point = terms[t].first;
        double w = 0;
        for (; t < terms.size() && terms[t].first == point; ++t) w += terms[t].second;
        sum += w * w * a.variance[point];
    }
    return sum / (double(used) * used);
}

// The range [t0, t1] of the parameter t for which p + t d lies within [lo, hi] on one axis,
// narrowed from the range given; false when it becomes empty.
bool clipAxis(double p, double d, double lo, double hi, double& t0, double& t1) {
    if (d == 0) return p >= lo && p <= hi;
    double a = (lo - p) / d, b = (hi - p) / d;
    if (a > b) std::swap(a, b);
    t0 = std::max(t0, a);
    t1 = std::min(t1, b);
    return t0 <= t1;
}

} // namespace

PointIndex indexOfCoordinates(const spectre& a, double x, double y) {
    const Grid g = gridOf(a);
    return {(x - g.x.first) / g.x.step, (y - g.y.first) / g.y.step};
}

PointIndex coordinatesOfIndex(const spectre& a, double i, double j) {
    const Grid g = gridOf(a);
    return {g.x.first + i * g.x.step, g.y.first + j * g.y.step};
}

std::unique_ptr<spectre> lineCutOfIndices(const spectre& a, const std::string& name, double i1,
                                          double j1, double i2, double j2, double width) {
    for (double v : {i1, j1, i2, j2, width})
        if (!std::isfinite(v)) return nullptr;
    auto r = std::make_unique<spectre>();
    r->nom = name;
    r->typX = a.typX;
    r->resize(0, 1, 1);
    if (a.nx < 1 || a.ny < 1 || a.nz < 1 || a.z.size() < a.size()) return r;

    const double di = i2 - i1, dj = j2 - j1;
    const double length = std::hypot(di, dj);
    // Along the line (unit steps of one point) and across it; equal ends: a vertical band.
    const double ui = length > 0 ? di / length : 1, uj = length > 0 ? dj / length : 0;
    const double pi = -uj, pj = ui;
    const Grid g = gridOf(a);
    // The distance one step covers, in the units of x (exactly the grid step along an axis).
    const double stepLength =
        length > 0 ? std::hypot(di * g.x.step, dj * g.y.step) / length : std::fabs(g.x.step);

    // Only samples whose centre lies within the map (half a point around its points).
    double t0 = 0, t1 = length;
    if (!clipAxis(i1, ui, -0.5, a.nx - 0.5, t0, t1) || !clipAxis(j1, uj, -0.5, a.ny - 0.5, t0, t1))
        return r;
    const auto first = static_cast<std::int64_t>(std::ceil(t0 - 1e-9));
    const auto last = static_cast<std::int64_t>(std::floor(t1 + 1e-9));
    if (last < first) return r;

    // Across the line, offsets farther than the map's diagonal all fall outside it: a wider
    // band is narrowed to that, keeping its parity (whole or half-point offsets).
    const auto limit = static_cast<std::int64_t>(2 * std::hypot(double(a.nx), double(a.ny))) + 3;
    std::int64_t wanted = std::max<std::int64_t>(1, roundEven(std::min(width, 1e18)));
    if (wanted > limit) wanted = limit - ((limit - wanted) % 2 != 0 ? 1 : 0);
    const int across = static_cast<int>(wanted);
    std::vector<double> offsets(static_cast<std::size_t>(across));
    for (int k = 0; k < across; ++k) offsets[k] = k - (across - 1) / 2.0;

    const auto count = static_cast<int>(last - first + 1);
    r->clearTo(count, 1, 1);
    double* rx = r->x.overwriteAxis();
    double* rz = r->z.write();
    const bool variance = a.hasVariance();
    double* rv = variance ? r->variance.overwrite(r->size()) : nullptr;
    std::vector<std::pair<std::size_t, double>> terms;
    for (int n = 0; n < count; ++n) {
        const double t = double(first + n);
        const double ci = i1 + t * ui, cj = j1 + t * uj;
        double sum = 0;
        int used = 0;
        terms.clear();
        for (double o : offsets) {
            const double fi = ci + o * pi, fj = cj + o * pj;
            if (!withinMap(a, fi, fj)) continue;
            sum += sampleAt(a, fi, fj);
            if (variance) addTerms(a, fi, fj, terms);
            ++used;
        }
        rx[n] = t * stepLength;
        rz[n] = used ? sum / used : std::numeric_limits<double>::quiet_NaN();
        if (variance) rv[n] = varianceOfMean(a, terms, used);
    }
    return r;
}

std::unique_ptr<spectre> lineCut(const spectre& a, const std::string& name, const LineSegment& line,
                                 double width) {
    const PointIndex p = indexOfCoordinates(a, line.x1, line.y1);
    const PointIndex q = indexOfCoordinates(a, line.x2, line.y2);
    return lineCutOfIndices(a, name, p.i, p.j, q.i, q.j, width);
}

} // namespace kestrel
