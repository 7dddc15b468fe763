#include "views/mapimage.h"

#include "common/numbers.h"
#include "common/parallel.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kestrel {

namespace {

// Rows of the spectrum (fixed i) are columns of the image: the plane is transposed in
// square tiles, so both the reads and the writes stay within a few cache lines.
constexpr int kTile = 64;

template <typename Scale> void fillTransposed(const spectre& s, ByteImage& image, Scale scale) {
    const int nx = s.nx, ny = s.ny, nz = s.nz;
    const double* z = s.z.data();
    std::uint8_t* out = image.bytes.data();
    const std::size_t tileRows = (static_cast<std::size_t>(ny) + kTile - 1) / kTile;
    parallelRanges(
        tileRows,
        [&](std::size_t begin, std::size_t end) {
            for (std::size_t t = begin; t < end; ++t) {
                const int j0 = static_cast<int>(t) * kTile;
                const int j1 = std::min(ny, j0 + kTile);
                for (int i0 = 0; i0 < nx; i0 += kTile) {
                    const int i1 = std::min(nx, i0 + kTile);
                    for (int i = i0; i < i1; ++i) {
                        const double* column =
                            z + (static_cast<std::size_t>(i) * ny) * static_cast<std::size_t>(nz);
                        for (int j = j0; j < j1; ++j)
                            out[static_cast<std::size_t>(j) * nx + i] =
                                scale(column[static_cast<std::size_t>(j) * nz]);
                    }
                }
            }
        },
        static_cast<std::size_t>(nx) * ny);
}

} // namespace

std::uint8_t scaleToByte(double q) {
    if (!(q > 0.0)) return 0;
    if (q >= 1.0) return 255;
    // Adding and removing 1.5 * 2^52 rounds 0 < v < 255 half to even in the default rounding
    // mode, without the library call that nearbyint costs on every point.
    constexpr double kRound = 6755399441055744.0;
    const double v = (255.0 * q + kRound) - kRound;
    return static_cast<std::uint8_t>(v);
}

std::pair<double, double> logRange(double zmin, double zmax) {
    if (!(zmax > 0.0)) return {1.0, 1.0};
    if (!(zmin > 0.0)) zmin = zmax / 100.0;
    return {zmin, zmax};
}

void buildByteImage(const spectre& s, double zmin, double zmax, bool logScale, ByteImage& image) {
    image.width = std::max(0, s.nx);
    image.height = std::max(0, s.ny);
    image.bytes.assign(static_cast<std::size_t>(image.width) * image.height, 0);
    if (image.bytes.empty() || s.nz < 1 || s.z.size() < s.size()) return;
    if (!logScale) {
        double d = zmax - zmin;
        if (d == 0.0) d = 1.0;
        fillTransposed(s, image, [zmin, d](double z) { return scaleToByte((z - zmin) / d); });
        return;
    }
    const auto [lo, hi] = logRange(zmin, zmax);
    const double lgMin = std::log10(lo);
    double d = std::log10(hi) - lgMin;
    if (d == 0.0) d = 1.0;
    fillTransposed(s, image, [lgMin, d](double z) {
        return z > 0.0 ? scaleToByte((std::log10(z) - lgMin) / d) : std::uint8_t{0};
    });
}

void mapThroughPalette(const ByteImage& image, const std::uint32_t* palette, std::uint32_t* argb) {
    const std::size_t n = image.bytes.size();
    const std::uint8_t* in = image.bytes.data();
    parallelRanges(n, [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) argb[k] = palette[in[k]];
    });
}

std::pair<double, double> autoZRange(const spectre& s, bool logScale) {
    auto [zmin, zmax] = s.minMax();
    if (logScale && zmin <= 0.0) zmin = (zmax - zmin) / 100.0;
    return {zmin, zmax};
}

std::string formatOneDigit(double v, char separator) {
    if (std::isnan(v)) return "NAN";
    if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
    if (v == 0.0) return "0";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.0e", v); // one significant digit, rounded
    const std::string sci = buf;
    const auto e = sci.find('e');
    const int exponent = std::stoi(sci.substr(e + 1));
    const std::string mantissa = sci.substr(0, e); // "-3" or "5"
    if (exponent >= 1 || std::fabs(v) < 1e-5) {
        std::snprintf(buf, sizeof buf, "%sE%c%03d", mantissa.c_str(), exponent < 0 ? '-' : '+',
                      std::abs(exponent));
        return buf;
    }
    // Fixed notation: the digit at its place after the point (exponent 0 gives the digit).
    const bool negative = mantissa[0] == '-';
    const char digit = mantissa.back();
    std::string out = negative ? "-" : "";
    if (exponent == 0) return out + digit;
    out += '0';
    out += separator;
    out += std::string(static_cast<std::size_t>(-exponent - 1), '0');
    out += digit;
    return out;
}

std::vector<BarLabel> colourBarLabels(double zmin, double zmax, bool logScale, int barTop,
                                      int barHeight, char separator) {
    const auto top = [barTop, barHeight](double f, int shift) {
        return barTop + static_cast<int>(roundEven(f * barHeight)) - shift;
    };
    double values[5];
    if (!logScale) {
        const double r = zmax - zmin;
        values[0] = zmin;
        values[1] = zmin + r / 4;
        values[2] = (zmax + zmin) / 2;
        values[3] = zmin + 3 * r / 4;
        values[4] = zmax;
    } else {
        const auto [lo, hi] = logRange(zmin, zmax);
        const double a = std::log10(lo), b = std::log10(hi);
        values[0] = zmin;
        values[1] = std::pow(10.0, a + (b - a) / 4);
        values[2] = std::pow(10.0, a + (b - a) / 2);
        values[3] = std::pow(10.0, a + 3 * (b - a) / 4);
        values[4] = zmax;
    }
    const int tops[5] = {barTop + barHeight - 12, top(0.75, 9), top(0.5, 6), top(0.25, 3), barTop};
    std::vector<BarLabel> labels(5);
    for (int n = 0; n < 5; ++n) labels[n] = {tops[n], formatOneDigit(values[n], separator)};
    return labels;
}

std::optional<ZoomText> parseZoomText(const std::string& text, double currentScale) {
    std::string digits;
    for (char c : text)
        if (c != '%' && c != ' ') digits += c;
    if (digits.empty()) return std::nullopt;
    int n = -1;
    {
        char* end = nullptr;
        errno = 0;
        const long v = std::strtol(digits.c_str(), &end, 10);
        if (end && *end == '\0' && errno == 0 && v >= -2147483647L && v <= 2147483647L)
            n = static_cast<int>(v);
    }
    ZoomText z;
    z.applies = n > 0 && n <= 2000;
    z.percent = z.applies ? n : static_cast<int>(roundEven(currentScale * 100.0));
    const double lg = z.percent > 0 ? 100.0 * std::log10(z.percent / 100.0) : -100.0;
    z.gauge = static_cast<int>(std::clamp<std::int64_t>(roundEven(lg), -100, 100));
    return z;
}

double zoomOfGauge(int position) {
    return std::pow(10.0, position / 100.0);
}

PointPosition pointAtViewPixel(double X, double Y, double offsetX, double offsetY, double zoom,
                               double sx, double sy) {
    return {(X - offsetX) / zoom / sx, (Y - offsetY) / zoom / sy};
}

int stretchedSide(int n, double factor) {
    if (n <= 0) return 0;
    return static_cast<int>(std::max<std::int64_t>(1, roundEven(n * factor)));
}

} // namespace kestrel
