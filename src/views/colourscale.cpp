#include "views/colourscale.h"

#include "common/parallel.h"
#include "views/mapimage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <tuple>

namespace kestrel {

namespace {

bool hasPlane(const spectre& s) {
    return s.nx > 0 && s.ny > 0 && s.nz > 0 && s.z.size() >= s.size();
}

// Calls body(first column, end column) on ranges of columns (i) that together cover the map,
// on several threads for a large map.
template <typename Body> void forColumns(const spectre& s, Body body) {
    parallelRanges(
        static_cast<std::size_t>(s.nx), [&](std::size_t b, std::size_t e) { body(b, e); },
        static_cast<std::size_t>(s.nx) * static_cast<std::size_t>(s.ny));
}

// The histogram bin of a finite value v in [lo, hi] (bins of equal width).
constexpr int kBins = 4096;
int binOf(double v, double lo, double width) {
    const double b = (v - lo) / width * kBins;
    return std::clamp(static_cast<int>(b), 0, kBins - 1);
}

} // namespace

namespace {

// One range of columns: the smallest and largest value and the NaN count in a pass the
// compiler can vectorise (comparisons with NaN are false, so NaN takes no part in the range);
// only when an infinity turns up are the values counted one by one.
ZCensus censusOfColumns(const spectre& s, std::size_t b, std::size_t e) {
    const std::size_t ny = static_cast<std::size_t>(s.ny), nz = static_cast<std::size_t>(s.nz);
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    std::size_t nan = 0;
    const auto scan = [&](const double* z, std::size_t n, std::size_t stride) {
        for (std::size_t j = 0; j < n; ++j) {
            const double v = z[j * stride];
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
            nan += v != v;
        }
    };
    if (nz == 1) // one plane: the columns follow each other in memory
        scan(s.z.data() + b * ny, (e - b) * ny, 1);
    else
        for (std::size_t i = b; i < e; ++i) scan(s.z.data() + i * ny * nz, ny, nz);
    ZCensus part;
    const std::size_t points = (e - b) * ny;
    if (std::isfinite(lo) && std::isfinite(hi)) {
        part.min = lo;
        part.max = hi;
        part.nan = nan;
        part.finite = points - nan;
        return part;
    }
    part.min = std::numeric_limits<double>::infinity();
    part.max = -part.min;
    for (std::size_t i = b; i < e; ++i) {
        const double* z = s.z.data() + i * ny * nz;
        for (std::size_t j = 0; j < ny; ++j) {
            const double v = z[j * nz];
            if (std::isfinite(v)) {
                part.min = std::min(part.min, v);
                part.max = std::max(part.max, v);
                ++part.finite;
            } else if (std::isnan(v)) {
                ++part.nan;
            } else if (v > 0) {
                ++part.positiveInf;
            } else {
                ++part.negativeInf;
            }
        }
    }
    return part;
}

} // namespace

ZCensus zCensus(const spectre& s) {
    ZCensus total;
    if (!hasPlane(s)) return total;
    total.min = std::numeric_limits<double>::infinity();
    total.max = -total.min;
    std::mutex merge;
    forColumns(s, [&](std::size_t b, std::size_t e) {
        const ZCensus part = censusOfColumns(s, b, e);
        const std::lock_guard<std::mutex> lock(merge);
        if (part.finite > 0) {
            total.min = std::min(total.min, part.min);
            total.max = std::max(total.max, part.max);
        }
        total.finite += part.finite;
        total.nan += part.nan;
        total.positiveInf += part.positiveInf;
        total.negativeInf += part.negativeInf;
    });
    if (total.finite == 0) total.min = total.max = 0;
    return total;
}

std::optional<double> smallestPositive(const spectre& s) {
    if (!hasPlane(s)) return std::nullopt;
    double least = std::numeric_limits<double>::infinity();
    std::mutex merge;
    forColumns(s, [&](std::size_t b, std::size_t e) {
        double part = std::numeric_limits<double>::infinity();
        for (std::size_t i = b; i < e; ++i)
            for (int j = 0; j < s.ny; ++j) {
                const double v = s.z[s.index(static_cast<int>(i), j)];
                part = v > 0 && v < part ? v : part; // NaN and +Inf are never kept
            }
        const std::lock_guard<std::mutex> lock(merge);
        least = std::min(least, part);
    });
    if (!std::isfinite(least)) return std::nullopt;
    return least;
}

std::pair<double, double> positiveLogRange(const spectre& s, std::pair<double, double> range) {
    if (range.first > 0.0) return range;
    const std::optional<double> least = smallestPositive(s);
    if (least && *least < range.second)
        range.first = *least;
    else
        range.first = (range.second - range.first) / 100.0;
    return range;
}

std::pair<double, double> finiteZRange(const spectre& s, const ZCensus& census, bool logScale) {
    const std::pair<double, double> range{census.min, census.max};
    return logScale ? positiveLogRange(s, range) : range;
}

std::optional<std::pair<double, double>> percentileZRange(const spectre& s, double lowPercent,
                                                          double highPercent) {
    const ZCensus census = zCensus(s);
    if (census.finite == 0) return std::nullopt;
    if (std::isnan(lowPercent)) lowPercent = 0;
    if (std::isnan(highPercent)) highPercent = 100;
    lowPercent = std::clamp(lowPercent, 0.0, 100.0);
    highPercent = std::clamp(highPercent, 0.0, 100.0);
    if (lowPercent > highPercent) std::swap(lowPercent, highPercent);
    if (census.min == census.max) return std::make_pair(census.min, census.max);

    // The ranks wanted (0-based, fractional) and the order statistics they fall between.
    const double n1 = static_cast<double>(census.finite - 1);
    const double ranks[2] = {lowPercent / 100 * n1, highPercent / 100 * n1};
    std::array<std::size_t, 4> wanted{};
    for (int r = 0; r < 2; ++r) {
        wanted[2 * r] = static_cast<std::size_t>(std::floor(ranks[r]));
        wanted[2 * r + 1] = std::min(wanted[2 * r] + 1, census.finite - 1);
    }

    // First a histogram of the finite values, then the values of the bins that hold the
    // wanted ranks, ordered within their bin: exact, and two passes over the map.
    const double lo = census.min, width = census.max - census.min;
    const std::size_t ny = static_cast<std::size_t>(s.ny), nz = static_cast<std::size_t>(s.nz);
    std::vector<std::size_t> counts(kBins, 0);
    std::mutex merge;
    forColumns(s, [&](std::size_t b, std::size_t e) {
        std::vector<std::size_t> part(kBins, 0);
        for (std::size_t i = b; i < e; ++i) {
            const double* z = s.z.data() + i * ny * nz;
            for (std::size_t j = 0; j < ny; ++j)
                if (std::isfinite(z[j * nz])) ++part[binOf(z[j * nz], lo, width)];
        }
        const std::lock_guard<std::mutex> lock(merge);
        for (int k = 0; k < kBins; ++k) counts[k] += part[k];
    });
    std::vector<std::size_t> before(kBins + 1, 0); // values in the bins below bin k
    for (int k = 0; k < kBins; ++k) before[k + 1] = before[k] + counts[k];
    const auto binOfRank = [&](std::size_t rank) {
        return static_cast<int>(std::upper_bound(before.begin(), before.end(), rank) -
                                before.begin()) -
               1;
    };
    // The values of each bin that holds a wanted rank.
    std::vector<std::pair<int, std::vector<double>>> groups;
    const auto groupOf = [&groups](int bin) -> std::vector<double>* {
        for (auto& g : groups)
            if (g.first == bin) return &g.second;
        return nullptr;
    };
    std::array<int, 4> bins{};
    for (int k = 0; k < 4; ++k) {
        bins[k] = binOfRank(wanted[k]);
        if (!groupOf(bins[k])) {
            groups.emplace_back(bins[k], std::vector<double>());
            groups.back().second.reserve(counts[bins[k]]);
        }
    }
    for (std::size_t i = 0; i < static_cast<std::size_t>(s.nx); ++i) {
        const double* z = s.z.data() + i * ny * nz;
        for (std::size_t j = 0; j < ny; ++j) {
            const double v = z[j * nz];
            if (!std::isfinite(v)) continue;
            if (std::vector<double>* g = groupOf(binOf(v, lo, width))) g->push_back(v);
        }
    }
    double at[4];
    for (int k = 0; k < 4; ++k) {
        std::vector<double>& v = *groupOf(bins[k]);
        const std::size_t r = wanted[k] - before[bins[k]];
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(r), v.end());
        at[k] = v[r];
    }
    const auto interpolate = [&](int r) {
        const double f = ranks[r] - std::floor(ranks[r]);
        return at[2 * r] + f * (at[2 * r + 1] - at[2 * r]);
    };
    return std::make_pair(interpolate(0), interpolate(1));
}

std::pair<double, double> centredOnZero(double zmin, double zmax) {
    if (!(zmin < 0 && zmax > 0)) return {zmin, zmax};
    const double m = std::max(-zmin, zmax);
    return {-m, m};
}

std::pair<double, double> drawnZRange(double zmin, double zmax, bool logScale, bool centred) {
    if (logScale) return logRange(zmin, zmax);
    if (centred) std::tie(zmin, zmax) = centredOnZero(zmin, zmax);
    return {zmin, zmax == zmin ? zmin + 1 : zmax};
}

namespace {

// A value's shortest text: the fewest significant digits (1 to 15) that give the value back
// within tolerance, and its decimal exponent as written with them.
struct Digits {
    int significant = 1;
    int exponent = 0;
};
Digits shortestDigits(double v, double tolerance) {
    char buf[48];
    Digits d;
    for (d.significant = 1; d.significant <= 15; ++d.significant) {
        std::snprintf(buf, sizeof buf, "%.*e", d.significant - 1, v);
        if (std::fabs(std::strtod(buf, nullptr) - v) <= tolerance) break;
    }
    d.significant = std::min(d.significant, 15);
    std::snprintf(buf, sizeof buf, "%.*e", d.significant - 1, v);
    d.exponent = std::atoi(std::strchr(buf, 'e') + 1);
    return d;
}

std::string withSeparator(std::string t, char separator) {
    for (char& c : t)
        if (c == '.') c = separator;
    return t;
}

} // namespace

std::vector<std::string> tickLabels(const std::vector<double>& values, bool evenDecimals,
                                    char separator) {
    // The labels need to tell apart values this far apart, the ticks' rounding aside.
    double resolution = std::numeric_limits<double>::infinity();
    for (std::size_t k = 1; k < values.size(); ++k)
        if (values[k] != values[k - 1])
            resolution = std::min(resolution, std::fabs(values[k] - values[k - 1]));
    std::vector<Digits> digits(values.size());
    int decimals = 0, mantissa = 0;
    for (std::size_t k = 0; k < values.size(); ++k) {
        const double v = values[k];
        if (v == 0 || !std::isfinite(v)) continue;
        const double tolerance =
            std::max(std::isfinite(resolution) ? resolution * 1e-9 : 0.0, std::fabs(v) * 1e-15);
        digits[k] = shortestDigits(v, tolerance);
        decimals = std::max(decimals, digits[k].significant - 1 - digits[k].exponent);
        mantissa = std::max(mantissa, digits[k].significant - 1);
    }
    std::vector<std::string> fixed(values.size()), scientific(values.size());
    std::size_t longestFixed = 0, longestScientific = 0;
    char buf[400];
    for (std::size_t k = 0; k < values.size(); ++k) {
        const double v = values[k];
        if (v == 0 || !std::isfinite(v)) {
            fixed[k] = scientific[k] = v == 0 ? "0"
                                              : (std::isnan(v) ? "NaN"
                                                 : v > 0       ? "+Inf"
                                                               : "-Inf");
            continue;
        }
        const int ownDecimals = std::max(0, digits[k].significant - 1 - digits[k].exponent);
        std::snprintf(buf, sizeof buf, "%.*f", evenDecimals ? decimals : ownDecimals, v);
        fixed[k] = buf;
        std::snprintf(buf, sizeof buf, "%.*E", evenDecimals ? mantissa : digits[k].significant - 1,
                      v);
        scientific[k] = buf;
        longestFixed = std::max(longestFixed, fixed[k].size());
        longestScientific = std::max(longestScientific, scientific[k].size());
    }
    std::vector<std::string>& chosen = longestFixed <= longestScientific ? fixed : scientific;
    for (std::string& t : chosen) t = withSeparator(std::move(t), separator);
    return chosen;
}

std::string tickText(double v, char separator) {
    return tickLabels({v}, false, separator).front();
}

namespace {

// Labels the ticks that are to carry one (all of them, or those marked in labelled).
void labelTicks(std::vector<ScaleTick>& ticks, bool evenDecimals, char separator,
                const std::vector<bool>* labelled = nullptr) {
    std::vector<double> values;
    for (std::size_t k = 0; k < ticks.size(); ++k)
        if (!labelled || (*labelled)[k]) values.push_back(ticks[k].value);
    const std::vector<std::string> texts = tickLabels(values, evenDecimals, separator);
    std::size_t n = 0;
    for (std::size_t k = 0; k < ticks.size(); ++k)
        if (!labelled || (*labelled)[k]) ticks[k].text = texts[n++];
}

// 1, 2 or 5 times a power of ten, the smallest at least v.
double niceStep(double v) {
    const double p = std::pow(10.0, std::floor(std::log10(v)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * p >= v * (1 - 1e-12)) return m * p;
    return 10 * p;
}

void linearTicks(double lo, double hi, int maxLabels, char separator, std::vector<ScaleTick>& out) {
    const double step = niceStep((hi - lo) / std::max(1, maxLabels - 1));
    if (!(step > 0) || !std::isfinite(step)) return;
    const double first = std::ceil(lo / step - 1e-9);
    for (double k = first; k * step <= hi + step * 1e-9 && out.size() < 1000; ++k) {
        double v = k * step;
        if (std::fabs(v) < step * 1e-9) v = 0; // no "-0" or 1E-17 for zero
        out.push_back({v, (v - lo) / (hi - lo), {}});
    }
    labelTicks(out, true, separator);
}

} // namespace

std::vector<ScaleTick> colourBarTicks(double lo, double hi, bool logScale, int maxLabels,
                                      char separator) {
    std::vector<ScaleTick> out;
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(hi > lo)) return out;
    if (!logScale) {
        linearTicks(lo, hi, maxLabels, separator, out);
        return out;
    }
    if (!(lo > 0)) return out;
    const double a = std::log10(lo), b = std::log10(hi);
    const auto position = [a, b](double v) { return (std::log10(v) - a) / (b - a); };
    const int first = static_cast<int>(std::ceil(a - 1e-9));
    const int last = static_cast<int>(std::floor(b + 1e-9));
    const int decades = last - first + 1;
    // Decades and 1, 2, 5 steps are labelled each with its own digits, in one style.
    std::vector<bool> labelled;
    const auto add = [&](double v, bool label) {
        out.push_back({v, position(v), {}});
        labelled.push_back(label);
    };
    if (decades >= 2) {
        const int every = std::max(1, (decades + maxLabels - 1) / std::max(1, maxLabels));
        const bool minor = every == 1 && decades <= 4;
        // Minor ticks below the first decade, then each decade and those above it.
        if (minor)
            for (int m = 2; m <= 9; ++m) {
                const double w = m * std::pow(10.0, first - 1);
                if (w >= lo) add(w, false);
            }
        for (int k = first; k <= last; ++k) {
            const double v = std::pow(10.0, k);
            add(v, (k - first) % every == 0);
            if (minor)
                for (int m = 2; m <= 9; ++m)
                    if (m * v < hi) add(m * v, false);
        }
        labelTicks(out, false, separator, &labelled);
        return out;
    }
    // Less than two decades: 1, 2 and 5 times the powers of ten inside the range.
    for (int k = first - 1; k <= last; ++k)
        for (double m : {1.0, 2.0, 5.0}) {
            const double v = m * std::pow(10.0, k);
            if (v >= lo * (1 - 1e-12) && v <= hi * (1 + 1e-12)) add(v, true);
        }
    labelTicks(out, false, separator);
    if (out.size() < 2) {
        // A narrow range: round values on the linear scale, placed logarithmically.
        out.clear();
        linearTicks(lo, hi, maxLabels, separator, out);
        for (ScaleTick& t : out) t.position = position(t.value);
        out.erase(std::remove_if(out.begin(), out.end(),
                                 [](const ScaleTick& t) { return !(t.value > 0); }),
                  out.end());
    }
    return out;
}

std::uint32_t nanColourFor(const std::uint32_t* palette) {
    static constexpr std::uint32_t kCandidates[] = {0xFFFF00FF, 0xFF00FF00, 0xFF00FFFF, 0xFFFFFFFF,
                                                    0xFF000000, 0xFF808080, 0xFFFF8000, 0xFF0000FF};
    const auto channel = [](std::uint32_t c, int shift) { return int((c >> shift) & 0xFF); };
    std::uint32_t best = kCandidates[0];
    long bestDistance = -1;
    for (std::uint32_t c : kCandidates) {
        long nearest = std::numeric_limits<long>::max();
        for (int k = 0; k < 256; ++k) {
            long d = 0;
            for (int shift : {0, 8, 16}) {
                const long e = channel(c, shift) - channel(palette[k], shift);
                d += e * e;
            }
            nearest = std::min(nearest, d);
        }
        if (nearest > bestDistance) {
            bestDistance = nearest;
            best = c;
        }
    }
    return best;
}

ByteImage nanPoints(const spectre& s) {
    ByteImage out;
    if (!hasPlane(s)) return out;
    out.width = s.nx;
    out.height = s.ny;
    out.bytes.resize(s.size() / static_cast<std::size_t>(s.nz));
    const std::size_t ny = static_cast<std::size_t>(s.ny);
    forColumns(s, [&](std::size_t b, std::size_t e) {
        for (std::size_t i = b; i < e; ++i)
            for (std::size_t j = 0; j < ny; ++j)
                out.bytes[i * ny + j] =
                    std::isnan(s.z[s.index(static_cast<int>(i), static_cast<int>(j))]) ? 1 : 0;
    });
    return out;
}

void paintNaNPoints(const spectre& s, std::uint32_t colour, std::uint32_t* argb) {
    if (!hasPlane(s)) return;
    const std::size_t nx = static_cast<std::size_t>(s.nx);
    forColumns(s, [&](std::size_t b, std::size_t e) {
        for (std::size_t i = b; i < e; ++i)
            for (int j = 0; j < s.ny; ++j)
                if (std::isnan(s.z[s.index(static_cast<int>(i), j)]))
                    argb[static_cast<std::size_t>(j) * nx + i] = colour;
    });
}

} // namespace kestrel
