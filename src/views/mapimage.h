#pragma once
// Turning a 2D spectrum into the map window's image: the value-to-byte mapping of the plane
// k = 0, the mapping of bytes through a palette, the colour bar's labels, the zoom text and
// the mapping of view pixels to points. No window is involved, so tests drive it directly.

#include "store/spectre.h"
#include "views/mappalette.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrel {

// One byte per point of the plane k = 0, in the points' order: byte (i, j) at i * height + j.
// The image shows column i left to right and row j top to bottom (width = nx, height = ny);
// mapThroughPalette lays the bytes out as the image does.
struct ByteImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bytes;

    std::uint8_t at(int i, int j) const { return bytes[static_cast<std::size_t>(i) * height + j]; }
};

// Fills image from s with the range [zmin, zmax], linear or on a decimal logarithmic scale
// (points with z <= 0 then give 0). A range of width 0 counts as 1. The logarithmic scale
// reads its range through logRange.
void buildByteImage(const spectre& s, double zmin, double zmax, bool logScale, ByteImage& image);

// Byte q = (v - lo) / d of the linear scale, as scaleToByte maps it: the same rounding of
// 255 q, without branches, so that loops over values vectorise. d is not 0.
inline std::uint8_t linearByte(double v, double lo, double d) {
    constexpr double kRound = 6755399441055744.0; // 1.5 * 2^52: adding it rounds half to even
    const double q = (v - lo) / d; // a division: (v - lo) * (1 / d) may round otherwise
    double b = (255.0 * q + kRound) - kRound;
    b = q >= 1.0 ? 255.0 : b;
    b = q > 0.0 ? b : 0.0; // also for NaN
    return static_cast<std::uint8_t>(static_cast<int>(b));
}

// The value-to-byte rule of buildByteImage for runs of values: linear on [zmin, zmax] or on
// the decimal logarithmic scale of logRange.
class ByteMapping {
public:
    ByteMapping(double zmin, double zmax, bool logScale);
    // out[k] = the byte of v[k], k < n.
    void convert(const double* v, std::size_t n, std::uint8_t* out) const;
    // On the linear scale the byte of v is linearByte(v, lo(), width()).
    bool linear() const { return !log_; }
    double lo() const { return lo_; }
    double width() const { return d_; }

private:
    bool log_;
    double lo_; // zmin, or its logarithm
    double d_;  // the range's width (1 for a width of 0)
};

// The range the logarithmic scale uses: a zmin that is not positive (typed by hand; it has
// no logarithm) becomes zmax / 100, as the "Z Log" click does; with zmax not positive either
// there is nothing to show and the range is [1, 1], which maps every point to 0.
std::pair<double, double> logRange(double zmin, double zmax);

// Byte q of the mapping: 0 when q <= 0 (or NaN), 255 when q >= 1, round(255 q) otherwise.
std::uint8_t scaleToByte(double q);

// Writes every byte through the palette block (256 colours) into argb, laid out as the image
// shows it: row j, column i at j * width + i.
void mapThroughPalette(const ByteImage& image, const std::uint32_t* palette, std::uint32_t* argb);

// The automatic Z range of s: its minimum and maximum over the plane k = 0, with the
// minimum raised to (max - min) / 100 on a logarithmic scale when it is not positive.
std::pair<double, double> autoZRange(const spectre& s, bool logScale);

// The colour bar's five labels, bottom (scale1) to top (scale5): their text and top edge,
// for a bar of height barHeight whose top is at barTop.
struct BarLabel {
    int top = 0;
    std::string text;
};
std::vector<BarLabel> colourBarLabels(double zmin, double zmax, bool logScale, int barTop,
                                      int barHeight, char separator);

// The general number format with one significant digit: scientific with a signed exponent
// of at least three digits once the number needs more digits before the point than that, or
// below 1E-5 in magnitude ("5", "0.4", "1E+002", "-3E-006").
std::string formatOneDigit(double v, char separator);

// The zoom combo's text: every '%' and space removed, the rest read as an integer. Returns
// nothing for an empty text; otherwise the percentage to write back and whether it applies
// (0 < n <= 2000), the current scale's percentage otherwise.
struct ZoomText {
    int percent = 0;
    bool applies = false;
    int gauge = 0; // the zoom gauge's position for that percentage, -100..100
};
std::optional<ZoomText> parseZoomText(const std::string& text, double currentScale);

// The zoom gauge's zoom: 10^(position / 100).
double zoomOfGauge(int position);

// A view pixel of the main view to the fractional point position (Xc, Yc), for the image's
// offset in the view, the zoom and the stretch factors.
struct PointPosition {
    double xc = 0;
    double yc = 0;
    bool inside(int nx, int ny) const { return xc >= 0 && xc < nx && yc >= 0 && yc < ny; }
};
PointPosition pointAtViewPixel(double X, double Y, double offsetX, double offsetY, double zoom,
                               double sx, double sy);

// The stretched bitmap's side: round(n * factor), at least 1 pixel for a non-empty image.
int stretchedSide(int n, double factor);

} // namespace kestrel
