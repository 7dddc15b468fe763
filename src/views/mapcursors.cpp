#include "views/mapcursors.h"

#include "common/numbers.h"
#include "store/reductions.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace kestrel {

CurvePoints rowSeries(const spectre& s, int j) {
    CurvePoints out;
    if (j < 0 || j >= s.ny || s.nz < 1) return out;
    out.reserve(static_cast<std::size_t>(std::max(0, s.nx)));
    for (int i = 0; i < s.nx; ++i) {
        const std::size_t k = s.index(i, j);
        out.emplace_back(s.x[k], s.z[k]);
    }
    return out;
}

CurvePoints columnSeries(const spectre& s, int i) {
    CurvePoints out;
    if (i < 0 || i >= s.nx || s.nz < 1) return out;
    out.reserve(static_cast<std::size_t>(std::max(0, s.ny)));
    for (int j = 0; j < s.ny; ++j) {
        const std::size_t k = s.index(i, j);
        out.emplace_back(s.y[k], s.z[k]);
    }
    return out;
}

CurvePoints diagonalSeries(const spectre& s, int ix1, int iy1, int ix2, int iy2) {
    CurvePoints out;
    auto add = [&](int i, int j) {
        if (!s.contains(i, j)) return;
        const std::size_t k = s.index(i, j);
        out.emplace_back(s.x[k], s.z[k]);
    };
    const int dx = std::abs(ix2 - ix1), dy = std::abs(iy2 - iy1);
    if (dx == 0 && dy == 0) {
        add(ix1, iy1);
        return out;
    }
    if (dx > dy) {
        const bool first = ix1 < ix2;
        const int xa = first ? ix1 : ix2, ya = first ? iy1 : iy2;
        const int xb = first ? ix2 : ix1, yb = first ? iy2 : iy1;
        for (int i = xa; i <= xb; ++i) {
            const double t = static_cast<double>((yb - ya) * (i - xa)) / (xb - xa) + ya;
            add(i, static_cast<int>(roundEven(t)));
        }
    } else {
        const bool first = iy1 < iy2;
        const int xa = first ? ix1 : ix2, ya = first ? iy1 : iy2;
        const int xb = first ? ix2 : ix1, yb = first ? iy2 : iy1;
        for (int j = ya; j <= yb; ++j) {
            const double t = static_cast<double>((xb - xa) * (j - ya)) / (yb - ya) + xa;
            add(static_cast<int>(roundEven(t)), j);
        }
    }
    return out;
}

std::pair<std::string, std::string> cutAxisTitles(const std::string& typX, const std::string& typY,
                                                  const std::string& kind) {
    const std::string x = typX.empty() ? "x" : typX;
    const std::string y = typY.empty() ? "y" : typY;
    std::string abscissa = x;
    if (kind == "Verticales")
        abscissa = y;
    else if (kind == "Curseur 1" || kind == "Curseur 2")
        abscissa = x == y ? x : x + " / " + y;
    return {abscissa, "z"};
}

bool cursorsInside(const spectre& s, const CursorCoordinates& c) {
    if (s.nx < 1 || s.ny < 1 || s.nz < 1) return false;
    const std::size_t first = s.index(0, 0), last = s.index(s.nx - 1, s.ny - 1);
    const double xlo = std::min(s.x[first], s.x[last]), xhi = std::max(s.x[first], s.x[last]);
    const double ylo = std::min(s.y[first], s.y[last]), yhi = std::max(s.y[first], s.y[last]);
    const auto in = [](double v, double lo, double hi) { return v >= lo && v <= hi; };
    return in(c.x1, xlo, xhi) && in(c.x2, xlo, xhi) && in(c.y1, ylo, yhi) && in(c.y2, ylo, yhi);
}

void publishCuts(const spectre& s, int cursor, double x, double y, spectlist& list1D) {
    const std::string n = std::to_string(cursor);
    auto h = cutAtY(s, "C" + n + "H", y);
    h->typX = s.typX;
    list1D.insertCopy(*h);
    auto v = cutAtX(s, "C" + n + "V", x);
    v->typX = s.typY;
    list1D.insertCopy(*v);
}

std::optional<MapBox> cursorBox(const spectre& s, const CursorCoordinates& c) {
    if (!cursorsInside(s, c)) return std::nullopt;
    return MapBox{std::min(c.x1, c.x2), std::min(c.y1, c.y2), std::max(c.x1, c.x2),
                  std::max(c.y1, c.y2)};
}

std::optional<double> publishProjections(const spectre& s, const CursorCoordinates& c,
                                         spectlist& list1D) {
    const auto box = cursorBox(s, c);
    if (!box) return std::nullopt;
    const MapScan scan = scanBox(s, *box);
    publishScannedProjections(s, *box, scan, list1D);
    return scan.boxSum;
}

void publishScannedProjections(const spectre& s, const MapBox& box, const MapScan& scan,
                               spectlist& list1D) {
    // As projectOnY and projectOnX make them: x from the first column or row, mon = 1.
    const auto projection = [&](const char* name, const std::vector<double>& sums, bool rows) {
        spectre p;
        p.nom = name;
        p.clearTo(static_cast<std::int32_t>(sums.size()), 1, 1);
        p.typX = rows ? s.typY : s.typX;
        double* x = p.x.overwriteAxis();
        for (std::size_t k = 0; k < sums.size(); ++k) {
            const int n = static_cast<int>(k);
            x[k] = rows ? s.y.at(0, n) : s.x.at(n, 0);
        }
        p.z.assign(sums.data(), sums.size());
        // The scan sums z only; the variances of the same points are summed apart.
        if (s.hasVariance()) {
            const std::vector<double> v = rows ? projectVarianceOnY(s, box.xmin, box.xmax)
                                               : projectVarianceOnX(s, box.ymin, box.ymax);
            if (v.size() == sums.size()) p.variance.assign(v.data(), v.size());
        }
        list1D.insertCopy(p);
    };
    projection("PV", scan.rowSums, true);
    projection("PH", scan.columnSums, false);
}

void publishCircularSum(const spectre& s, double xcen, double ycen, int step, spectlist& list1D,
                        ReductionCache* cache) {
    auto c = circularAverage(s, "Circulaire", static_cast<double>(roundEven(xcen)),
                             static_cast<double>(roundEven(ycen)), step, cache);
    list1D.insertCopy(*c);
}

bool divideByMonitor(spectre& s, double monitor) {
    if (monitor == 0.0 || std::isnan(monitor)) return false;
    double* z = s.z.write();
    for (std::size_t n = 0; n < s.z.size(); ++n) z[n] /= monitor;
    if (s.hasVariance()) {
        double* v = s.variance.write();
        const double m2 = monitor * monitor;
        for (std::size_t n = 0; n < s.variance.size(); ++n) v[n] /= m2;
    }
    s.moniteur = 1.0;
    s.touch();
    return true;
}

bool projectSpectrum3D(const spectre& t, int abscissa, int ordinate, const ProjectionRanges& ranges,
                       const std::string& target, spectlist& list2D) {
    const int sizes[3] = {t.nx, t.ny, t.nz};
    bool made = false;
    if (abscissa != ordinate && abscissa >= 0 && abscissa < 3 && ordinate >= 0 && ordinate < 3 &&
        t.size() > 0) {
        const int rest = 3 - abscissa - ordinate;
        const int na = sizes[abscissa], no = sizes[ordinate], nr = sizes[rest];
        const int slot = list2D.create(target, na, no, 1);
        if (spectre* out = list2D.at(slot)) {
            const Field* coordinate[3] = {&t.x, &t.y, &t.lt};
            const auto [lo, hi] = ranges.range[rest];
            // The variance of each sum is the sum of the variances.
            const bool variance = t.hasVariance();
            if (variance) out->variance.assignZeros(out->size());
            double* ov = variance ? out->variance.write() : nullptr;
            int idx[3] = {0, 0, 0};
            for (int p = 0; p < na; ++p)
                for (int q = 0; q < no; ++q) {
                    idx[abscissa] = p;
                    idx[ordinate] = q;
                    idx[rest] = 0;
                    const std::size_t k0 = t.index(idx[0], idx[1], idx[2]);
                    double sum = 0, sumOfVariances = 0;
                    for (int r = 0; r < nr; ++r) {
                        idx[rest] = r;
                        const std::size_t k = t.index(idx[0], idx[1], idx[2]);
                        const double c = (*coordinate[rest])[k];
                        if (!(c >= lo && c <= hi)) continue;
                        sum += t.z[k];
                        if (variance) sumOfVariances += t.variance[k];
                    }
                    const std::size_t o = out->index(p, q);
                    if (ov) ov[o] = sumOfVariances;
                    out->x[o] = (*coordinate[abscissa])[k0];
                    out->y[o] = (*coordinate[ordinate])[k0];
                    out->z[o] = sum;
                }
            out->compact();
            made = true;
        }
    }
    if (spectre* out = list2D.find(target)) out->moniteur = t.moniteur;
    return made;
}

std::string projectionName(const std::string& t, int abscissa, int ordinate) {
    return t + "_k" + std::to_string(abscissa + 1) + std::to_string(ordinate + 1);
}

std::optional<std::pair<double, double>> sliceRange(const spectre& t, int v) {
    if (v < 1 || v > t.nz || t.nx < 1 || t.ny < 1) return std::nullopt;
    const int k = v - 1;
    const auto lt = [&t](int plane) { return t.lt[t.index(0, 0, plane)]; };
    const auto selectsPlaneAlone = [&](double lo, double hi) {
        for (int q = 0; q < t.nz; ++q)
            if ((lt(q) >= lo && lt(q) <= hi) != (q == k)) return false;
        return true;
    };
    const double c = lt(k);
    const double documentedLo = v <= 1 ? 0.0 : lt(k - 1) + 0.01;
    if (!std::isfinite(c) || selectsPlaneAlone(documentedLo, c))
        return std::make_pair(documentedLo, c);

    constexpr double kInf = std::numeric_limits<double>::infinity();
    double below = -kInf, above = kInf;
    for (int q = 0; q < t.nz; ++q) {
        const double p = lt(q);
        if (q == k || !std::isfinite(p)) continue;
        if (p < c) below = std::max(below, p);
        if (p > c) above = std::min(above, p);
    }
    const double down = below > -kInf ? (c - below) / 2 : (above - c) / 2;
    const double up = above < kInf ? (above - c) / 2 : (c - below) / 2;
    double lo = std::isfinite(down) ? c - down : c;
    double hi = std::isfinite(up) ? c + up : c;
    // Neighbours a rounding apart: the half-way point may land on one of them.
    if (!selectsPlaneAlone(lo, hi)) lo = hi = c;
    return std::make_pair(lo, hi);
}

} // namespace kestrel
