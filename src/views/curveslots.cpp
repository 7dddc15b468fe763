#include "views/curveslots.h"

#include "common/numbers.h"
#include "common/text.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace kestrel {

namespace {

bool drawsAllPoints(const std::string& typX) {
    return typX == "raw" || typX == "RMNdir" || typX == "RMN" || typX == "FFT";
}

void startSeries(CurveSeries& c, const std::string& name, int colourIndex) {
    c.clear();
    c.name = name;
    c.colour = kCurveColours[colourIndex];
}

bool hasFreeSlot(const spectlist& list) {
    for (int slot = 1; slot <= spectlist::kSlots; ++slot)
        if (!list.at(slot)) return true;
    return false;
}

} // namespace

int scaleExponent(const ViewSelections& v, int slot) {
    return slot >= 1 && slot <= kCurveSlots ? v.curveExponents[slot - 1] : kUnitScaleExponent;
}

void setScaleExponent(ViewSelections& v, int slot, int exponent) {
    if (slot >= 1 && slot <= kCurveSlots) v.curveExponents[slot - 1] = exponent;
}

double scaleFactor(int exponent) {
    return std::ldexp(1.0, exponent - kUnitScaleExponent);
}

std::string scaleLabel(int exponent) {
    const int e = std::clamp(exponent, kMinScaleExponent, kMaxScaleExponent) - kUnitScaleExponent;
    std::string label;
    if (e < 0)
        label = "1/" + std::to_string(1 << -e);
    else if (e >= 20)
        label = std::to_string(1 << (e - 20)) + "M";
    else if (e >= 10)
        label = std::to_string(1 << (e - 10)) + "k";
    else
        label = std::to_string(1 << e);
    return std::string(label.size() < 4 ? 4 - label.size() : 0, ' ') + label;
}

namespace {

// The values of a field at the points (i, 0, 0), at the given stride: the field's own memory
// when it is laid out so, else a copy in store.
const double* alongI(const Field& f, std::size_t n, std::size_t stride,
                     std::vector<double>& store) {
    const FieldView v = f.view();
    if (v.si == stride) return v.p;
    store.assign(n * stride, 0.0);
    for (std::size_t i = 0; i < n; ++i) store[i * stride] = v.at(i, 0, 0);
    return store.data();
}

} // namespace

void drawSlot(SeriesSet& series, int slot, const spectre* s, double factor) {
    CurveSeries& curve = series.at(slot);
    CurveSeries& companion = series.at(slot + kCurveSlots);
    companion.clear();
    if (!s) {
        curve.clear();
        return;
    }
    startSeries(curve, s->nom, slot - 1);
    // Points of the first row and plane: i outermost, so point i sits at i * ny * nz.
    const std::size_t stride = static_cast<std::size_t>(s->ny) * s->nz;
    const std::size_t n =
        s->nx > 0 && stride > 0 ? std::min<std::size_t>(s->nx, s->size() / stride) : 0;
    std::vector<double> xs, mons;
    const double* x = alongI(s->x, n, stride, xs);
    // The variance, laid out as z, gives each point its error bar.
    const double* variance = s->hasVariance() ? s->variance.data() : nullptr;
    if (s->typX == "reflec") {
        // Reflectivity curves are written point by point: only 1 .. curi hold data.
        const std::size_t last = std::min<std::size_t>(std::max(s->curi, 0) + 1, n);
        if (last > 1)
            curve.addPoints(x + stride, s->z.data() + stride, last - 1, stride, factor,
                            variance ? variance + stride : nullptr);
        return;
    }
    curve.addPoints(x, s->z.data(), n, stride, factor, variance);
    if (drawsAllPoints(s->typX) && s->nbcond() == 1 && s->conds[0].name() == "Complex") {
        // A complex spectrum keeps its imaginary part in mon.
        curve.name = s->nom + "_re";
        startSeries(companion, s->nom + "_im", slot - 1 + kCurveSlots);
        companion.addPoints(x, alongI(s->mon, n, stride, mons), n, stride, factor);
    }
}

std::string curveHint(const spectre& s, char decimalSeparator) {
    std::string hint = s.com;
    for (const expcond& c : s.conds) {
        hint += '\n';
        hint += c.name();
        hint += " : ";
        hint += formatGeneral(c.value, decimalSeparator);
    }
    return hint;
}

int slotOfLetter(std::string_view letter) {
    if (letter.size() == 1 && letter[0] >= 'A' && letter[0] <= 'D') return letter[0] - 'A' + 1;
    return 0;
}

double cursorIntegral(const CurveSeries& curve, double a, double b) {
    if (!(b > a)) return 0;
    double sum = 0;
    for (const CurvePoint& p : curve.points())
        if (p.x > a && p.x <= b) sum += p.y;
    return sum;
}

void deleteAllButCuts(spectlist& list, std::array<std::string, kCurveSlots>& boxTexts) {
    for (int slot = 1; slot <= spectlist::kSlots; ++slot) {
        const spectre* s = list.at(slot);
        if (!s) continue;
        if (std::find(kCutSpectra.begin(), kCutSpectra.end(), s->nom) != kCutSpectra.end())
            continue;
        for (int k = 0; k < kCurveSlots; ++k)
            if (equalsNoCase(boxTexts[k], s->nom)) boxTexts[k] = std::string(kCutSpectra[k]);
        list.removeAt(slot);
    }
}

std::string spectrumNameOfPath(std::string_view path) {
    return baseNameOf(path);
}

int readIntoList(spectlist& list, const std::string& name,
                 const std::function<bool(spectre&)>& read) {
    spectre* existing = list.find(name);
    std::unique_ptr<spectre> work;
    if (existing) {
        work = std::make_unique<spectre>(*existing);
    } else {
        if (!hasFreeSlot(list)) return -1;
        work = std::make_unique<spectre>();
        work->nom = name;
        work->resize(1, 1, 1);
        work->reset();
    }
    if (!read(*work)) return 0;
    if (existing) {
        *existing = std::move(*work);
        return list.indexOf(name);
    }
    return list.adopt(std::move(work));
}

} // namespace kestrel
