#include "store/uncertainty.h"

#include "common/parallel.h"

#include <algorithm>
#include <array>

namespace kestrel {

namespace {

constexpr std::array kRules = {
    VarianceRule{"sum", "add1D, add2D, add3D, the operation dialog's +, a + b", "σ² = σA² + σB²",
                 true},
    VarianceRule{"difference", "sub1D, sub2D, the operation dialog's −, a − b", "σ² = σA² + σB²",
                 true},
    VarianceRule{"product", "mult1D, mult2D, the operation dialog's ×, a * b",
                 "σ² = B²·σA² + A²·σB² (the relative variances add)", true},
    VarianceRule{"quotient", "div1D, div2D, the operation dialog's ÷, a / b",
                 "σ² = (σA² + (A/B)²·σB²) / B²; NaN where B is 0 or NaN (z is 0 there)", true},
    VarianceRule{"number added", "scalAdd1D, scalSub1D, scalAdd2D, scalSub2D, a + s, a − s",
                 "σ² = σA²", true},
    VarianceRule{"number multiplied", "scalMult1D, scalDiv1D, scalMult2D, scalDiv2D, a * s, a / s",
                 "σ² = s²·σA² (σA² / s² for a division)", true},
    VarianceRule{"square root", "sqrt1D, sqrt2D, kestrel.sqrt", "σ² = σA² / (4A); NaN where A < 0",
                 true},
    VarianceRule{"monitor normalisation", "NormMoniSpectre2D, the map window's \"/ Moniteur\"",
                 "σ² = (m / M)²·σA² for the monitor value m and the spectrum's monitor M", true},
    VarianceRule{"smoothing", "Smooth1D, Smooth2D",
                 "σ² = Σσ² / w² over the 2h + 1 points summed (Σσ² / w⁴ over the (2h + 1)² "
                 "points of a map); the border keeps its own",
                 true},
    VarianceRule{"cut", "the map's cuts C1H, C1V, C2H, C2V and its cut chart",
                 "the σ² of the point cut", true},
    VarianceRule{"projection", "ProjH, ProjV, the map's PH and PV, project_x, project_y",
                 "σ² = Σσ² over the points summed", true},
    VarianceRule{"integral",
                 "IntegraleSpectre1D, IntegraleSpectre2D, IntegraleSpectre3D, the map's box "
                 "sum, the 1D window's integral, integral",
                 "σ² = Σσ² over the points summed", true},
    VarianceRule{"circular average", "SommeCirculaireSpectre2D, the map's Circulaire, circular_sum",
                 "σ² = Σσ² / n² over the n points of a bin (the variance of the bin's mean); NaN "
                 "for an empty bin",
                 true},
    VarianceRule{"small-angle sum", "SommeDNPA, small_angle_sum",
                 "σ² = Σσ² / n² over the n points of a bin (the variance of the bin's mean); NaN "
                 "for an empty bin",
                 true},
    VarianceRule{"line cut", "LineCut, the map window's line cut",
                 "σ² = Σ (Σw)²·σ² / m²: the bilinear weights w of each point, added over the m "
                 "values averaged across the width, squared",
                 true},
    VarianceRule{"3D projection", "the map window's Replot", "σ² = Σσ² over the points summed",
                 true},
    VarianceRule{"rotation", "the map window's Rotation",
                 "σ² = Σσ² of the points moved onto a target point; NaN where none is", true},
    VarianceRule{"remap to q", "remap2DtoQxQz",
                 "σ² = Σσ² / |F1·F2|² of the points added into a cell; NaN where none is", true},
    VarianceRule{"copy and reshaping",
                 "extract1D, extract2D, concat1D, concat2D, Convert1Dto2Drow, Convert1Dto2DrowY, "
                 "Convert1Dto2Dcol, appendCol, appendRow, appendRowY, resize1D, Spectre3DTo2D, "
                 "setX1D, setX2D, setY2D, the map's extraction, copies",
                 "carried point by point; NaN at the points that take no value of a source", true},
    VarianceRule{"sector mask", "MasqueSecteur, mask_sector",
                 "0 at the points set to 0 (an exact value), carried elsewhere", true},
    VarianceRule{"fit difference", "the fitting window's Difference, Fit",
                 "the difference spectrum carries the data's σ² (the model is exact); the model "
                 "spectrum has none",
                 true},
    VarianceRule{"point written", "addpt, addpoint1D",
                 "NaN at the point written (a point record holds no variance)", true},
    VarianceRule{"Poisson",
                 "SetPoisson, IEGetArray1D, IEGetArray2D, the map window's \"Set Poisson "
                 "variance\", set_poisson",
                 "σ² = max(z, 1)", true},
    VarianceRule{"Fourier transform", "FFT, fft", "dropped", false},
    VarianceRule{"modulus", "Module, modulus", "dropped", false},
    VarianceRule{"formula", "evaluate, the formula boxes of the windows and the table editor",
                 "dropped, the target's own included", false},
};

} // namespace

std::span<const VarianceRule> varianceRules() {
    return kRules;
}

const VarianceRule* varianceRule(std::string_view operation) {
    const auto it = std::find_if(kRules.begin(), kRules.end(),
                                 [&](const VarianceRule& r) { return r.operation == operation; });
    return it == kRules.end() ? nullptr : &*it;
}

void setPoissonVariance(spectre& s) {
    const std::size_t n = s.z.size();
    const double* z = s.z.data();
    // In place while an outside view shows the variance, so that the view shows the new one.
    double* v =
        s.hasVariance() && s.variance.viewed() ? s.variance.write() : s.variance.overwrite(n);
    // A NaN z stays NaN: NaN < 1 is false.
    storeAll(v, n, [=](std::size_t k) { return z[k] < 1 ? 1.0 : z[k]; });
}

} // namespace kestrel
