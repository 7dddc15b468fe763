#pragma once
// Where the map window's marks fall on screen: the pixels that show a column or row of the
// map at a zoom and stretch, the pixels a cursor line covers, and the point each pixel of a
// row of the view shows. The marks are drawn in view pixels over the image, never resampled
// with it, so a line stays one or two pixels wide and sits on its column at any scale.

#include <vector>

namespace kestrel {

// A run of view pixels along one axis.
struct PixelSpan {
    int first = 0;
    int count = 0;
    int last() const { return first + count - 1; }
};

// The point index view pixel p shows along one axis: floor((p - offset) / zoom / stretch),
// the mouse mapping (offset: where the image's edge lies in the view).
int indexOfPixel(int p, double offset, double zoom, double stretch);

// The pixels that show index (those whose mapping reads it); none when one pixel shows
// several points and no pixel's mapping lands on this one.
PixelSpan pixelsOfIndex(int index, double offset, double zoom, double stretch);

// The pixels of a cursor line over column (or row) index: among the pixels that show it,
// one at their middle, or two from four pixels a point on; when one pixel shows several
// points, the pixel that holds the point's centre.
PixelSpan cursorLineSpan(int index, double offset, double zoom, double stretch);

// The pixels that show some point of an axis of n points.
PixelSpan imagePixels(int n, double offset, double zoom, double stretch);

// The view position of a fractional point position (the inverse of the mouse mapping).
double pixelOfPosition(double position, double offset, double zoom, double stretch);

// For the pixels of span, the point index each shows, held to 0..n-1.
void indicesOfPixels(const PixelSpan& span, double offset, double zoom, double stretch, int n,
                     std::vector<int>& out);

} // namespace kestrel
