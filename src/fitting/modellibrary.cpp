/*
 * Holds a fixed table of curve formulas and works out rough starting parameters for any of them
 * from measured points. The points are first sorted by x, because the edge averages and the
 * half-height search rely on neighbouring entries being neighbours on the curve. Peak shapes
 * subtract a straight background and read height, centre and width directly; the decay and the
 * power law are turned into straight lines by logarithms and solved by regression. Each branch
 * gathers its values in the order of the table's parameter names, and the background pair is
 * appended last.
 */
#include "fitting/modellibrary.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace kestrel {

namespace {

using Shape = LibraryModel::Shape;

// The points sorted by x.
struct Curve {
    std::vector<double> x, z;
};

// Sorts indices rather than the values, so each z stays paired with its x and the caller's points
// keep their order.
Curve sortedCurve(const FitPoints& points) {
    std::vector<std::size_t> order(points.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return points.x[a] < points.x[b]; });
    Curve c;
    for (std::size_t n : order) {
        c.x.push_back(points.x[n]);
        c.z.push_back(points.z[n]);
    }
    return c;
}

// Averages the half-open range [from, to), which must not be empty because its length is the
// divisor.
double mean(const std::vector<double>& v, std::size_t from, std::size_t to) {
    return std::accumulate(v.begin() + from, v.begin() + to, 0.0) / static_cast<double>(to - from);
}

// The line through the means of the first and last tenth of the curve.
struct Line {
    // The value at x = 0, not at the first point of the curve.
    double level = 0;
    double slope = 0;
    double at(double x) const { return level + slope * x; }
};

Line edgeLine(const Curve& c) {
    // With 25 points k is 2, so two are averaged at each end; the minimum of 1 keeps curves under
    // ten points from averaging nothing.
    const std::size_t n = c.x.size(), k = std::max<std::size_t>(1, n / 10);
    const double xl = mean(c.x, 0, k), zl = mean(c.z, 0, k);
    const double xr = mean(c.x, n - k, n), zr = mean(c.z, n - k, n);
    Line line;
    // When both ends have the same mean x the slope is set to 0 instead of dividing by zero.
    line.slope = xr > xl ? (zr - zl) / (xr - xl) : 0;
    line.level = zl - line.slope * xl;
    return line;
}

struct Peak {
    double height = 1, centre = 0, fwhm = 1;
};

// The largest departure from the background (a dip when it is deeper than the highest
// point is high) and its width at half of it, read where the curve crosses that level.
Peak findPeak(const Curve& c, const Line& background) {
    const std::size_t n = c.x.size();
    std::vector<double> d(n);
    for (std::size_t k = 0; k < n; ++k) d[k] = c.z[k] - background.at(c.x[k]);
    const auto [lo, hi] = std::minmax_element(d.begin(), d.end());
    // For a dip the height is negative, so "inside" means below half: with height -10, points
    // under -5 belong to it.
    const bool dip = -*lo > *hi;
    const std::size_t top = static_cast<std::size_t>((dip ? lo : hi) - d.begin());
    Peak p;
    p.height = d[top];
    p.centre = c.x[top];
    const double half = p.height / 2;
    auto above = [&](std::size_t k) { return dip ? d[k] < half : d[k] > half; };
    // Interpolates linearly between neighbours on either side of the half level: departures 8 and
    // 2 with half 5 give t = 0.5, midway. On a curve with no departure at all this is 0/0, and the
    // NaN sends the width to the fallback below.
    auto crossing = [&](std::size_t inside, std::size_t outside) {
        const double t = (d[inside] - half) / (d[inside] - d[outside]);
        return c.x[inside] + t * (c.x[outside] - c.x[inside]);
    };
    double left = NAN, right = NAN;
    // Walks outwards from the extremum and stops at the first crossing, so a second peak further
    // away does not widen the result.
    for (std::size_t k = top; k > 0; --k)
        if (!above(k - 1)) {
            left = crossing(k, k - 1);
            break;
        }
    for (std::size_t k = top; k + 1 < n; ++k)
        if (!above(k + 1)) {
            right = crossing(k, k + 1);
            break;
        }
    // If only one side reaches half height, as for a peak cut off by the end of the data, that
    // half-width is doubled.
    if (std::isfinite(left) && std::isfinite(right))
        p.fwhm = right - left;
    else if (std::isfinite(left))
        p.fwhm = 2 * (p.centre - left);
    else if (std::isfinite(right))
        p.fwhm = 2 * (right - p.centre);
    else
        p.fwhm = (c.x.back() - c.x.front()) / 4;
    // Written as a negation so that NaN is caught as well as zero; if all x are equal the range is
    // zero too, and the next line settles on 1.
    if (!(p.fwhm > 0)) p.fwhm = c.x.size() > 1 ? (c.x.back() - c.x.front()) / 4 : 1;
    if (!(p.fwhm > 0)) p.fwhm = 1;
    return p;
}

// Least-squares line through (u, v).
Line regression(const std::vector<double>& u, const std::vector<double>& v) {
    Line line;
    const std::size_t n = u.size();
    // Fewer than two points leave level and slope at 0, which the callers turn into an amplitude
    // of exp(0) = 1.
    if (n < 2) return line;
    const double mu = mean(u, 0, n), mv = mean(v, 0, n);
    double suv = 0, suu = 0;
    for (std::size_t k = 0; k < n; ++k) {
        suv += (u[k] - mu) * (v[k] - mv);
        suu += (u[k] - mu) * (u[k] - mu);
    }
    line.slope = suu > 0 ? suv / suu : 0;
    line.level = mv - line.slope * mu;
    return line;
}

double finiteOr(double v, double fallback) {
    return std::isfinite(v) ? v : fallback;
}

} // namespace

// The table is built once, on the first call, and shared afterwards. The order of each parameter
// list must match the order in which estimateStart fills its values, with BG and SLOPE at the end.
const std::vector<LibraryModel>& modelLibrary() {
    static const std::vector<LibraryModel> models = {
        {Shape::Gaussian,
         "Gaussian",
         "AMP*exp(-sqr(X-CEN)/(2*sqr(SIGMA)))+BG+SLOPE*X",
         {"AMP", "CEN", "SIGMA", "BG", "SLOPE"}},
        {Shape::Lorentzian,
         "Lorentzian",
         "AMP/(1+sqr((X-CEN)/HWHM))+BG+SLOPE*X",
         {"AMP", "CEN", "HWHM", "BG", "SLOPE"}},
        {Shape::PseudoVoigt,
         "pseudo-Voigt",
         "AMP*(ETA/(1+sqr((X-CEN)/HWHM))+(1-ETA)*exp(-ln(2)*sqr((X-CEN)/HWHM)))+BG+SLOPE*X",
         {"AMP", "ETA", "CEN", "HWHM", "BG", "SLOPE"}},
        {Shape::ExponentialDecay,
         "Exponential decay",
         "AMP*exp(-X/TAU)+BG+SLOPE*X",
         {"AMP", "TAU", "BG", "SLOPE"}},
        {Shape::PowerLaw,
         "Power law",
         "AMP*power(X,-EXPO)+BG+SLOPE*X",
         {"AMP", "EXPO", "BG", "SLOPE"}},
    };
    return models;
}

std::vector<FitParameter> estimateStart(const LibraryModel& model, const FitPoints& points) {
    if (points.size() < 3)
        throw FitError("the start values of a " + model.name +
                       " are estimated from at least 3 points; there are " +
                       std::to_string(points.size()));
    const Curve c = sortedCurve(points);
    const std::size_t n = c.x.size();
    std::vector<double> v;
    Line background = edgeLine(c);
    switch (model.shape) {
    case Shape::Gaussian:
    case Shape::Lorentzian:
    case Shape::PseudoVoigt: {
        const Peak p = findPeak(c, background);
        // A Gaussian's full width at half height is about 2.355 SIGMA, while HWHM is simply half
        // of it. The pseudo-Voigt starts as an even mixture, ETA = 0.5.
        if (model.shape == Shape::Gaussian)
            v = {p.height, p.centre, p.fwhm / (2 * std::sqrt(2 * std::log(2.0)))};
        else if (model.shape == Shape::Lorentzian)
            v = {p.height, p.centre, p.fwhm / 2};
        else
            v = {p.height, 0.5, p.centre, p.fwhm / 2};
        break;
    }
    case Shape::ExponentialDecay: {
        // A flat background at the level of the last tenth; ln(z - background) is a line of
        // slope -1 / TAU where z stands well above it.
        const std::size_t k = std::max<std::size_t>(1, n / 10);
        background = {mean(c.z, n - k, n), 0};
        // Never negative, since the maximum is at least the mean of the tail; the 5% threshold
        // below therefore keeps the logarithm's argument positive. With top = 100, only points
        // more than 5 above the background are used.
        const double top = *std::max_element(c.z.begin(), c.z.end()) - background.level;
        std::vector<double> xs, logs;
        for (std::size_t m = 0; m < n; ++m)
            if (c.z[m] - background.level > 0.05 * top) {
                xs.push_back(c.x[m]);
                logs.push_back(std::log(c.z[m] - background.level));
            }
        const Line decay = regression(xs, logs);
        // A slope of -0.25 gives TAU = 4. Data that do not fall have no usable decay constant, so
        // a third of the x range is taken.
        const double tau = decay.slope < 0 ? -1 / decay.slope : (c.x.back() - c.x.front()) / 3;
        // The line's level is the logarithm at X = 0, which is where the model defines AMP; if the
        // data lie far from 0 the exponential can overflow, and top replaces it.
        v = {finiteOr(std::exp(decay.level), top), finiteOr(tau, 1)};
        break;
    }
    case Shape::PowerLaw: {
        // log z against log x is a line of slope -EXPO; no background at first.
        background = {0, 0};
        std::vector<double> logx, logz;
        for (std::size_t m = 0; m < n; ++m)
            if (c.x[m] > 0 && c.z[m] > 0) {
                logx.push_back(std::log(c.x[m]));
                logz.push_back(std::log(c.z[m]));
            }
        // For example, z = 100 at x = 1 and z = 1 at x = 10 give a slope of -2, hence EXPO = 2 and
        // AMP = 100.
        const Line law = regression(logx, logz);
        v = {finiteOr(std::exp(law.level), 1), finiteOr(-law.slope, 1)};
        break;
    }
    }
    v.push_back(background.level);
    v.push_back(background.slope);
    std::vector<FitParameter> start;
    for (std::size_t k = 0; k < model.parameters.size(); ++k) {
        FitParameter p;
        p.name = model.parameters[k];
        p.value = v[k];
        // The bounds keep both weights, ETA and 1 - ETA, from going negative.
        if (p.name == "ETA") {
            p.lower = 0;
            p.upper = 1;
        }
        start.push_back(p);
    }
    return start;
}

} // namespace kestrel
