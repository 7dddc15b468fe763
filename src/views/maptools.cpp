#include "views/maptools.h"

#include "common/numbers.h"
#include "store/arithmetic.h"
#include "store/reductions.h"
#include "store/uncertainty.h"

#include <algorithm>
#include <cmath>
#include <limits>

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
    if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2))
        return false;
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

namespace {

// Tick lines are this long; labels keep this far from their tick and from each other.
constexpr int kTickLength = 4;
constexpr int kLabelGap = 4;

// The ticks of one axis for one step: their coordinates and the pixel (along the axis) each
// sits on, for those on the visible part [fromPixel, toPixel) of the image.
struct AxisTicks {
    std::vector<double> values;
    std::vector<int> pixels;
};

class AxisTickPlacer {
public:
    // Ticks keep margin pixels from the view's ends, so that their labels stay in view.
    AxisTickPlacer(const TickAxis& a, int viewLength, int margin) : a_(a) {
        const double edge = a.offset + a.points * a.scale;
        from_ = static_cast<int>(std::max<double>(margin, std::ceil(std::min(a.offset, 1e9))));
        to_ = static_cast<int>(
            std::min<double>(viewLength - margin, std::ceil(std::max(edge, -1e9))));
        range_ = std::fabs(a.last - a.first);
    }

    bool usable() const {
        if (!(a_.points >= 1) || !(a_.scale > 0) || !std::isfinite(a_.scale) ||
            !std::isfinite(a_.offset) || !std::isfinite(a_.first) || from_ >= to_)
            return false;
        if (!(a_.step > 0) || !std::isfinite(a_.step)) return false;
        return a_.points == 1 || (std::isfinite(a_.last) && range_ > 0);
    }

    bool single() const { return a_.points == 1; }

    // Pixels between neighbouring ticks of step d.
    double spacing(double d) const {
        return a_.points == 1 ? std::numeric_limits<double>::infinity()
                              : d / range_ * (a_.points - 1) * a_.scale;
    }

    AxisTicks ticks(double d) const {
        AxisTicks out;
        if (a_.points == 1) {
            add(out, a_.first, 0);
            return out;
        }
        // The ticks k whose points may show in the visible pixels, then each checked.
        const double perTick = d / range_ * (a_.points - 1); // points between ticks
        const auto indexAt = [this](int pixel) {
            const double p = (pixel - a_.offset) / a_.scale; // point position
            return a_.reversed ? a_.points - p - 0.5 : p - 0.5;
        };
        const double f0 = std::min(indexAt(from_), indexAt(to_));
        const double f1 = std::max(indexAt(from_), indexAt(to_));
        const double last = std::floor(range_ / d + 1e-9);
        const double k0 = std::max(0.0, std::floor(f0 / perTick) - 1);
        const double k1 = std::min(last, std::ceil(f1 / perTick) + 1);
        const double direction = a_.last >= a_.first ? 1 : -1;
        for (double k = k0; k <= k1; ++k) add(out, a_.first + direction * k * d, k * perTick);
        return out;
    }

private:
    void add(AxisTicks& out, double v, double index) const {
        const double p = a_.reversed ? a_.points - index - 0.5 : index + 0.5;
        const double pixel = std::floor(a_.offset + p * a_.scale);
        if (!(pixel >= from_ && pixel < to_)) return;
        out.values.push_back(v);
        out.pixels.push_back(static_cast<int>(pixel));
    }

    TickAxis a_;
    int from_ = 0, to_ = 0;
    double range_ = 0;
};

// 1, 2, 5 times a power of ten, the n-th from 1 (negative n below 1).
double ladder(int n) {
    static constexpr double kSteps[3] = {1, 2, 5};
    const int decade = n >= 0 ? n / 3 : -((-n + 2) / 3);
    return kSteps[n - 3 * decade] * std::pow(10.0, decade);
}

// The ticks of one axis with the step that keeps its labels apart: apart(ticks) tells
// whether no two of their labels overlap.
template <typename Apart>
AxisTicks chooseTicks(const AxisTickPlacer& placer, double step, Apart apart, double& used) {
    const auto fits = [&](double d, AxisTicks& t) {
        if (placer.spacing(d) < 2) return false; // a smear, whatever the labels
        t = placer.ticks(d);
        return apart(t);
    };
    AxisTicks best;
    int n = 0;
    while (!fits(step * ladder(n), best))
        if (++n > 60) return {};
    // A step that leaves fewer than two ticks in view is divided while the labels fit.
    if (n == 0 && !placer.single())
        for (int finer = -1; best.values.size() < 2 && finer > -60; --finer) {
            AxisTicks t;
            if (!fits(step * ladder(finer), t)) break;
            best = std::move(t);
            n = finer;
        }
    used = step * ladder(n);
    return best;
}

} // namespace

TickLayout layoutTicks(const TickAxis& x, const TickAxis& y, int viewWidth, int viewHeight,
                       const std::function<int(const std::string&)>& textWidth, int textHeight,
                       char sep) {
    TickLayout out;
    const auto labelsOf = [sep](const AxisTicks& t) {
        std::vector<std::string> texts;
        texts.reserve(t.values.size());
        for (double v : t.values) texts.push_back(formatGeneral(v, sep));
        return texts;
    };
    const auto widest = [&](const std::vector<std::string>& texts) {
        int w = 0;
        for (const std::string& t : texts) w = std::max(w, textWidth(t));
        return w;
    };

    // Half the wider of the end labels keeps the labels in view (a wider one in between is
    // left out below).
    int xMargin = 0;
    for (double v : {x.first, x.last})
        if (std::isfinite(v))
            xMargin = std::max(xMargin, (textWidth(formatGeneral(v, sep)) + 1) / 2);
    const AxisTickPlacer xs(x, viewWidth, xMargin);
    if (xs.usable()) {
        // Neighbouring labels, centred on their ticks, keep a gap between them.
        const auto apart = [&](const AxisTicks& c) {
            const std::vector<std::string> texts = labelsOf(c);
            for (std::size_t k = 1; k < texts.size(); ++k) {
                const double room = std::abs(c.pixels[k] - c.pixels[k - 1]);
                if (room < (textWidth(texts[k]) + textWidth(texts[k - 1])) / 2.0 + kLabelGap)
                    return false;
            }
            return true;
        };
        const AxisTicks t = chooseTicks(xs, x.step, apart, out.xStep);
        // Below the image, or along the view's bottom when that is out of view.
        int base = static_cast<int>(std::ceil(std::min(1e9, y.offset + y.points * y.scale)));
        const int lowest = viewHeight - (kTickLength + textHeight);
        const bool over = base > lowest;
        if (over) base = lowest;
        const std::vector<std::string> texts = labelsOf(t);
        for (std::size_t k = 0; k < texts.size(); ++k) {
            Tick m;
            m.x1 = m.x2 = t.pixels[k];
            m.y1 = base;
            m.y2 = base + kTickLength - 1;
            m.text = texts[k];
            const int w = textWidth(m.text);
            m.textX = static_cast<int>(roundEven(t.pixels[k] - w / 2.0));
            if (m.textX < 0 || m.textX + w > viewWidth) continue; // a label wider than most
            m.textY = base + kTickLength;
            m.overImage = over;
            out.ticks.push_back(std::move(m));
        }
    }
    const AxisTickPlacer ys(y, viewHeight, (textHeight + 1) / 2);
    if (ys.usable()) {
        const auto apart = [&](const AxisTicks& c) {
            for (std::size_t k = 1; k < c.pixels.size(); ++k)
                if (std::abs(c.pixels[k] - c.pixels[k - 1]) < textHeight + kLabelGap / 2)
                    return false;
            return true;
        };
        const AxisTicks t = chooseTicks(ys, y.step, apart, out.yStep);
        const std::vector<std::string> texts = labelsOf(t);
        // Left of the image's column 0, or inside the view's left edge, over the image.
        int left = static_cast<int>(std::floor(std::max(-1e9, x.offset)));
        const int needed = widest(texts) + kTickLength + 2;
        const bool over = left < needed;
        if (over) left = needed;
        for (std::size_t k = 0; k < texts.size(); ++k) {
            Tick m;
            m.y1 = m.y2 = t.pixels[k];
            m.x1 = left - 1;
            m.x2 = left - kTickLength;
            m.text = texts[k];
            m.textX = left - kTickLength - 2 - textWidth(m.text);
            m.textY = static_cast<int>(roundEven(t.pixels[k] - textHeight / 2.0));
            m.overImage = over;
            out.ticks.push_back(std::move(m));
        }
    }
    return out;
}

std::string nameAfterDeletion(const spectlist& list, bool fromTop) {
    for (int n = 0; n < spectlist::kSlots; ++n) {
        const int slot = fromTop ? spectlist::kSlots - n : n + 1;
        if (const spectre* s = list.at(slot)) return s->nom;
    }
    return {};
}

} // namespace kestrel
