#include "views/maptools.h"

#include "common/numbers.h"
#include "store/arithmetic.h"
#include "store/reductions.h"
#include "store/uncertainty.h"

#include <algorithm>
#include <cmath>

namespace kestrel {

const char* const kMaskKinds[4] = {"rectangulaire int.", "rectangulaire ext.", "circulaire int.",
                                   "circulaire ext."};

const char* maskExplanation(int index) {
    switch (index) {
    case 0:
        return "Les curseurs représentent les coins du rectangle, les points intérieurs sont "
               "masqués";
    case 1:
        return "Les curseurs représentent les coins du rectangle, les points extérieurs sont "
               "masqués";
    case 2:
    case 3:
        return "Le curseur rouge représente le centre du cercle, le curseur bleu un point du "
               "cercle";
    default:
        return nullptr;
    }
}

bool setMask(spectlist& list2D, const spectre& s, const std::string& kind, const std::string& name,
             double x1, double y1, double x2, double y2) {
    std::unique_ptr<spectre> mask;
    if (kind == kMaskKinds[0])
        mask = maskExcludeRect(s, name, x1, y1, x2, y2);
    else if (kind == kMaskKinds[1])
        mask = maskKeepRect(s, name, x1, y1, x2, y2);
    else if (kind == kMaskKinds[2])
        mask = maskExcludeDisc(s, name, x1, y1, x2, y2);
    else if (kind == kMaskKinds[3])
        mask = maskKeepDisc(s, name, x1, y1, x2, y2);
    else
        return false;
    // The mask is built before the list changes: s may be the previous mask itself.
    const std::string previous = name + "_Z";
    list2D.removeByName(previous);
    if (spectre* old = list2D.find(name)) old->nom += "_Z";
    list2D.insertCopy(*mask);
    if (list2D.indexOf(previous) > 0) multiply(list2D, previous, name, name);
    return true;
}

namespace {

struct Grid {
    double xmin, xmax, ymin, ymax, dx, dy;
};

std::optional<Grid> gridOf(const spectre& s) {
    if (s.nx < 2 || s.ny < 2 || s.nz < 1) return std::nullopt;
    const std::size_t first = s.index(0, 0), last = s.index(s.nx - 1, s.ny - 1);
    Grid g{};
    g.xmin = std::min(s.x[first], s.x[last]);
    g.xmax = std::max(s.x[first], s.x[last]);
    g.ymin = std::min(s.y[first], s.y[last]);
    g.ymax = std::max(s.y[first], s.y[last]);
    g.dx = (g.xmax - g.xmin) / (s.nx - 1);
    g.dy = (g.ymax - g.ymin) / (s.ny - 1);
    if (!(g.dx > 0) || !(g.dy > 0) || !std::isfinite(g.dx) || !std::isfinite(g.dy))
        return std::nullopt;
    return g;
}

// A target size, or nothing when it is not a valid spectrum size.
std::optional<int> sizeOf(double span, double step) {
    const double n = roundEvenD(span / step + 1);
    if (!(n >= 1) || n > 1e9) return std::nullopt;
    return static_cast<int>(n);
}

// The copy of s's texts a derived map keeps.
spectre* createDerived(spectlist& list2D, const spectre& s, const std::string& suffix, int nx,
                       int ny) {
    const std::string typX = s.typX, typY = s.typY, name = s.nom + suffix;
    if (!spectre::validSizes(nx, ny, 1)) return nullptr;
    spectre* out = list2D.at(list2D.create(name, nx, ny, 1));
    if (!out) return nullptr;
    out->typX = typX;
    out->typY = typY;
    return out;
}

} // namespace

std::optional<MapSize> extractSelection(spectlist& list2D, const spectre& s, double x1, double y1,
                                        double x2, double y2) {
    const auto g = gridOf(s);
    if (!g) return std::nullopt;
    const double xa = std::min(x1, x2), xb = std::max(x1, x2);
    const double ya = std::min(y1, y2), yb = std::max(y1, y2);
    const auto nx = sizeOf(xb - xa, g->dx), ny = sizeOf(yb - ya, g->dy);
    if (!nx || !ny) return std::nullopt;
    // s may be replaced by the result when it is named like it: read it from a copy.
    const spectre source = s;
    spectre* out = createDerived(list2D, source, "_e", *nx, *ny);
    if (!out) return std::nullopt;
    // Points no source point lands on have no value of their own.
    if (source.hasVariance()) out->variance.assign(out->size(), propagate::kUnknown);
    double* variance = source.hasVariance() ? out->variance.write() : nullptr;
    for (int i = 0; i < source.nx; ++i)
        for (int j = 0; j < source.ny; ++j) {
            const std::size_t k = source.index(i, j);
            const double x = source.x[k], y = source.y[k];
            if (!(x >= xa && x <= xb && y >= ya && y <= yb)) continue;
            const auto p = roundEven((x - xa) / g->dx), q = roundEven((y - ya) / g->dy);
            if (p < 0 || p >= *nx || q < 0 || q >= *ny) continue;
            const std::size_t o = out->index(static_cast<int>(p), static_cast<int>(q));
            out->x[o] = x;
            out->y[o] = y;
            out->z[o] = source.z[k];
            if (variance) variance[o] = source.variance[k];
        }
    out->compact(); // coordinates on a grid as axes
    return MapSize{*nx, *ny};
}

std::optional<MapSize> rotateMap(spectlist& list2D, const spectre& s, double angleDegrees) {
    const auto g = gridOf(s);
    if (!g) return std::nullopt;
    const double theta = angleDegrees * 3.14159 / 180.0;
    const double c = std::cos(theta), sn = std::sin(theta);
    const double cx = roundEvenD((g->xmax - g->xmin) / 2), cy = roundEvenD((g->ymax - g->ymin) / 2);
    const auto rx = [&](double x, double y) { return cx + c * (x - cx) - sn * (y - cy); };
    const auto ry = [&](double x, double y) { return cy + sn * (x - cx) + c * (y - cy); };
    const double corners[4][2] = {
        {g->xmin, g->ymin}, {g->xmax, g->ymin}, {g->xmax, g->ymax}, {g->xmin, g->ymax}};
    double lx = INFINITY, hx = -INFINITY, ly = INFINITY, hy = -INFINITY;
    for (const auto& p : corners) {
        lx = std::min(lx, rx(p[0], p[1]));
        hx = std::max(hx, rx(p[0], p[1]));
        ly = std::min(ly, ry(p[0], p[1]));
        hy = std::max(hy, ry(p[0], p[1]));
    }
    const double X0 = roundEvenD(lx), X1 = roundEvenD(hx), Y0 = roundEvenD(ly), Y1 = roundEvenD(hy);
    const auto nx = sizeOf(X1 - X0, g->dx), ny = sizeOf(Y1 - Y0, g->dy);
    if (!nx || !ny) return std::nullopt;
    const spectre source = s;
    spectre* out = createDerived(list2D, source, "_r", *nx, *ny);
    if (!out) return std::nullopt;
    double* ox = out->x.overwriteAxis();
    for (int p = 0; p < *nx; ++p) ox[p] = X0 + g->dx * p;
    double* oy = out->y.overwriteAxis();
    for (int q = 0; q < *ny; ++q) oy[q] = Y0 + g->dy * q;
    // The variance of each target's sum; NaN where no source point lands.
    if (source.hasVariance()) out->variance.assign(out->size(), propagate::kUnknown);
    double* variance = source.hasVariance() ? out->variance.write() : nullptr;
    std::vector<char> hit(variance ? out->size() : 0);
    for (int i = 0; i < source.nx; ++i)
        for (int j = 0; j < source.ny; ++j) {
            const std::size_t k = source.index(i, j);
            const double x = source.x[k], y = source.y[k];
            const double xr = roundEvenD(rx(x, y)), yr = roundEvenD(ry(x, y));
            const auto p = roundEven((xr - X0) / g->dx), q = roundEven((yr - Y0) / g->dy);
            if (p < 0 || p >= *nx || q < 0 || q >= *ny) continue;
            const std::size_t o = out->index(static_cast<int>(p), static_cast<int>(q));
            out->z[o] += source.z[k];
            if (variance) {
                variance[o] = hit[o] ? variance[o] + source.variance[k] : source.variance[k];
                hit[o] = 1;
            }
        }
    return MapSize{*nx, *ny};
}

std::vector<Tick> computeTicks(int left, int top, int right, int bottom, double x0, double xL,
                               double y0, double yL, double xStep, double yStep,
                               const std::function<int(const std::string&)>& textWidth,
                               int textHeight, char sep) {
    std::vector<Tick> ticks;
    // At most this many ticks per direction, so a tiny step cannot flood the view.
    constexpr int kMaxTicks = 10000;
    const auto usable = [](double from, double to, double step) {
        return std::isfinite(from) && std::isfinite(to) && to > from && step > 0 &&
               std::isfinite(step);
    };
    if (usable(x0, xL, xStep)) {
        const double px = (right - left) * xStep / (xL - x0);
        for (int n = 0; n < kMaxTicks; ++n) {
            const double v = x0 + n * xStep;
            if (!(v < xL)) break;
            Tick t;
            t.x1 = t.x2 = static_cast<int>(roundEven(n * px + left));
            t.y1 = bottom;
            t.y2 = bottom + 3;
            t.text = formatGeneral(v, sep);
            t.textX = static_cast<int>(roundEven(n * px + left - textWidth(t.text) / 2.0));
            t.textY = bottom + 4;
            ticks.push_back(std::move(t));
        }
    }
    if (usable(y0, yL, yStep)) {
        const double py = (bottom - top) * yStep / (yL - y0);
        for (int n = 0; n < kMaxTicks; ++n) {
            const double v = y0 + n * yStep;
            if (!(v < yL)) break;
            Tick t;
            t.y1 = t.y2 = static_cast<int>(roundEven(n * py + top));
            t.x1 = left;
            t.x2 = left - 3;
            t.text = formatGeneral(v, sep);
            t.textX = left - textWidth(t.text) - 4;
            t.textY = static_cast<int>(roundEven(n * py + top - textHeight / 2.0));
            ticks.push_back(std::move(t));
        }
    }
    return ticks;
}

std::string nameAfterDeletion(const spectlist& list, bool fromTop) {
    for (int n = 0; n < spectlist::kSlots; ++n) {
        const int slot = fromTop ? spectlist::kSlots - n : n + 1;
        if (const spectre* s = list.at(slot)) return s->nom;
    }
    return {};
}

} // namespace kestrel
