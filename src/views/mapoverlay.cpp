#include "views/mapoverlay.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrel {

namespace {

// Pixels beyond this distance from the view are never drawn; it keeps the searches below
// within int range for wild offsets or zooms.
constexpr double kFarPixel = 1e8;

int clampedPixel(double v) {
    if (!(v > -kFarPixel)) return static_cast<int>(-kFarPixel);
    if (!(v < kFarPixel)) return static_cast<int>(kFarPixel);
    return static_cast<int>(std::floor(v));
}

} // namespace

int indexOfPixel(int p, double offset, double zoom, double stretch) {
    const double v = std::floor((p - offset) / zoom / stretch);
    if (!(v > std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    if (!(v < std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    return static_cast<int>(v);
}

PixelSpan pixelsOfIndex(int index, double offset, double zoom, double stretch) {
    const double scale = zoom * stretch;
    // Start a little before the exact edges and step to the pixels whose mapping reads index,
    // so the span agrees with the mouse mapping whatever the rounding of the products.
    int first = clampedPixel(offset + index * scale) - 1;
    while (indexOfPixel(first, offset, zoom, stretch) < index) ++first;
    int last = clampedPixel(offset + (index + 1.0) * scale) + 1;
    while (last >= first && indexOfPixel(last, offset, zoom, stretch) > index) --last;
    return {first, std::max(0, last - first + 1)};
}

PixelSpan cursorLineSpan(int index, double offset, double zoom, double stretch) {
    const PixelSpan shown = pixelsOfIndex(index, offset, zoom, stretch);
    if (shown.count == 0) {
        // Several points to a pixel: the pixel holding the point's centre.
        return {clampedPixel(offset + (index + 0.5) * zoom * stretch), 1};
    }
    const int width = shown.count >= 4 ? 2 : 1;
    return {shown.first + (shown.count - width) / 2, width};
}

PixelSpan imagePixels(int n, double offset, double zoom, double stretch) {
    if (n <= 0) return {};
    // Every pixel whose mapping reads a point of the axis, as pixelsOfIndex finds them.
    int first = clampedPixel(offset) - 1;
    while (indexOfPixel(first, offset, zoom, stretch) < 0) ++first;
    int last = clampedPixel(offset + n * zoom * stretch) + 1;
    while (last >= first && indexOfPixel(last, offset, zoom, stretch) > n - 1) --last;
    return {first, std::max(0, last - first + 1)};
}

double pixelOfPosition(double position, double offset, double zoom, double stretch) {
    return offset + position * zoom * stretch;
}

void indicesOfPixels(const PixelSpan& span, double offset, double zoom, double stretch, int n,
                     std::vector<int>& out) {
    out.resize(static_cast<std::size_t>(std::max(0, span.count)));
    for (int k = 0; k < span.count; ++k)
        out[k] = std::clamp(indexOfPixel(span.first + k, offset, zoom, stretch), 0, n - 1);
}

} // namespace kestrel
