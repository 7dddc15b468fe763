#include "views/mapimage.h"

#include "common/numbers.h"
#include "common/parallel.h"
#include "expression/vectormath.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kestrel {

namespace {

// The bytes of n values by linearByte. Built for AVX2 and for the baseline; the processor
// picks.
__attribute__((target_clones("avx2", "default"))) void
linearBytes(const double* v, std::size_t n, double lo, double d, std::uint8_t* out) {
    for (std::size_t k = 0; k < n; ++k) out[k] = linearByte(v[k], lo, d);
}

// The decimal logarithms of the values in blocks, then the linear mapping (a point with
// z <= 0 has no logarithm; its -inf or NaN maps to 0).
void logBytes(const double* v, std::size_t n, double lo, double d, std::uint8_t* out) {
    static const vectormath::Kernel log10Block = vectormath::kernelFor("LOG");
    constexpr std::size_t kChunk = 256;
    double lg[kChunk];
    for (std::size_t b = 0; b < n; b += kChunk) {
        const std::size_t m = std::min(kChunk, n - b);
        log10Block(v + b, lg, m);
        linearBytes(lg, m, lo, d, out + b);
    }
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

ByteMapping::ByteMapping(double zmin, double zmax, bool logScale) : log_(logScale) {
    if (!logScale) {
        lo_ = zmin;
        d_ = zmax - zmin;
    } else {
        const auto [lo, hi] = logRange(zmin, zmax);
        lo_ = std::log10(lo);
        d_ = std::log10(hi) - lo_;
    }
    if (d_ == 0.0) d_ = 1.0;
}

void ByteMapping::convert(const double* v, std::size_t n, std::uint8_t* out) const {
    if (log_)
        logBytes(v, n, lo_, d_, out);
    else
        linearBytes(v, n, lo_, d_, out);
}

std::pair<double, double> logRange(double zmin, double zmax) {
    if (!(zmax > 0.0)) return {1.0, 1.0};
    if (!(zmin > 0.0)) zmin = zmax / 100.0;
    return {zmin, zmax};
}

void buildByteImage(const spectre& s, double zmin, double zmax, bool logScale, ByteImage& image) {
    image.width = std::max(0, s.nx);
    image.height = std::max(0, s.ny);
    // Every byte is written below; a new image is not filled first.
    image.bytes.resize(static_cast<std::size_t>(image.width) * image.height);
    if (image.bytes.empty()) return;
    if (s.nz < 1 || s.z.size() < s.size()) {
        std::fill(image.bytes.begin(), image.bytes.end(), std::uint8_t{0});
        return;
    }
    const ByteMapping mapping(zmin, zmax, logScale);
    const std::size_t ny = static_cast<std::size_t>(s.ny), nz = static_cast<std::size_t>(s.nz);
    parallelRanges(
        static_cast<std::size_t>(s.nx),
        [&](std::size_t begin, std::size_t end) {
            std::vector<double> gathered(nz == 1 ? 0 : ny);
            for (std::size_t i = begin; i < end; ++i) {
                const double* row = s.z.data() + i * ny * nz;
                if (nz != 1) {
                    for (std::size_t j = 0; j < ny; ++j) gathered[j] = row[j * nz];
                    row = gathered.data();
                }
                mapping.convert(row, ny, image.bytes.data() + i * ny);
            }
        },
        s.size());
}

void mapThroughPalette(const ByteImage& image, const std::uint32_t* palette, std::uint32_t* argb) {
    // Row i of the bytes is column i of the image. Tiles of kTile rows of bytes, read along
    // their rows, fill kTile pixels side by side (a cache line) of every image row; the image
    // rows ahead are asked for early, since each tile touches every one of them.
    constexpr std::size_t kTile = 16, kAhead = 16;
    const std::size_t width = static_cast<std::size_t>(std::max(0, image.width));
    const std::size_t height = static_cast<std::size_t>(std::max(0, image.height));
    const std::uint8_t* in = image.bytes.data();
    parallelRanges((width + kTile - 1) / kTile,
                   [&](std::size_t begin, std::size_t end) {
                       for (std::size_t t = begin; t < end; ++t) {
                           const std::size_t i0 = t * kTile, n = std::min(kTile, width - i0);
                           const std::uint8_t* rows = in + i0 * height;
                           for (std::size_t j = 0; j < height; ++j) {
                               if (j + kAhead < height)
                                   __builtin_prefetch(argb + (j + kAhead) * width + i0, 1);
                               std::uint32_t* out = argb + j * width + i0;
                               if (n == kTile)
                                   for (std::size_t r = 0; r < kTile; ++r)
                                       out[r] = palette[rows[r * height + j]];
                               else
                                   for (std::size_t r = 0; r < n; ++r)
                                       out[r] = palette[rows[r * height + j]];
                           }
                       }
                   },
                   width * height);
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
