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

// Rows of the spectrum (fixed i) are columns of the image. The plane is converted in bands
// of kTile spectrum rows: each row is read in order and converted in one loop the compiler
// vectorises into a band buffer, and the band is then written transposed, kTile bytes (one
// cache line) to each image row.
constexpr int kTile = 64;

// The bytes of n values, q = (v - lo) / d mapped as scaleToByte does (the same rounding of
// 255 q, without branches). Built for AVX2 and for the baseline; the processor picks.
__attribute__((target_clones("avx2", "default"))) void
linearBytes(const double* v, std::size_t n, double lo, double d, std::uint8_t* out) {
    constexpr double kRound = 6755399441055744.0;
    for (std::size_t k = 0; k < n; ++k) {
        const double q = (v[k] - lo) / d; // a division: (v - lo) * (1 / d) may round otherwise
        double b = (255.0 * q + kRound) - kRound;
        b = q >= 1.0 ? 255.0 : b;
        b = q > 0.0 ? b : 0.0; // also for NaN
        out[k] = static_cast<std::uint8_t>(static_cast<int>(b));
    }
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

template <typename Convert>
void fillTransposed(const spectre& s, ByteImage& image, Convert convert) {
    const int nx = s.nx, ny = s.ny;
    const std::size_t nz = static_cast<std::size_t>(s.nz), width = static_cast<std::size_t>(ny);
    const double* z = s.z.data();
    std::uint8_t* out = image.bytes.data();
    const std::size_t bands = (static_cast<std::size_t>(nx) + kTile - 1) / kTile;
    parallelRanges(
        bands,
        [&](std::size_t begin, std::size_t end) {
            std::vector<std::uint8_t> band(kTile * width);
            std::vector<double> gathered(nz == 1 ? 0 : width);
            for (std::size_t t = begin; t < end; ++t) {
                const int i0 = static_cast<int>(t) * kTile;
                const int rows = std::min(nx - i0, kTile);
                for (int r = 0; r < rows; ++r) {
                    const double* row = z + static_cast<std::size_t>(i0 + r) * width * nz;
                    if (nz != 1) {
                        for (std::size_t j = 0; j < width; ++j) gathered[j] = row[j * nz];
                        row = gathered.data();
                    }
                    convert(row, width, band.data() + r * width);
                }
                for (std::size_t j = 0; j < width; ++j) {
                    std::uint8_t* line = out + j * nx + i0;
                    const std::uint8_t* column = band.data() + j;
                    for (int r = 0; r < rows; ++r) line[r] = column[r * width];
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
    // Every byte is written below; a new image is not filled first.
    image.bytes.resize(static_cast<std::size_t>(image.width) * image.height);
    if (image.bytes.empty()) return;
    if (s.nz < 1 || s.z.size() < s.size()) {
        std::fill(image.bytes.begin(), image.bytes.end(), std::uint8_t{0});
        return;
    }
    if (!logScale) {
        double d = zmax - zmin;
        if (d == 0.0) d = 1.0;
        fillTransposed(s, image, [zmin, d](const double* v, std::size_t n, std::uint8_t* out) {
            linearBytes(v, n, zmin, d, out);
        });
        return;
    }
    const auto [lo, hi] = logRange(zmin, zmax);
    const double lgMin = std::log10(lo);
    double d = std::log10(hi) - lgMin;
    if (d == 0.0) d = 1.0;
    fillTransposed(s, image, [lgMin, d](const double* v, std::size_t n, std::uint8_t* out) {
        logBytes(v, n, lgMin, d, out);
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
