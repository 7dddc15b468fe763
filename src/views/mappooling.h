#pragma once
// The map zoomed out: when a view pixel shows several points, it is drawn from all of them
// (their largest, smallest or mean level), not from one of them, so that a hot or a dead
// pixel stays in sight at any zoom. The levels are the byte image's; the colour scale and the
// mouse readout (which names the first point a pixel covers) do not change.

#include "views/mapimage.h"
#include "views/mapoverlay.h"

#include <vector>

namespace kestrel {

// How a view pixel that shows several points is drawn: the largest or the smallest of their
// levels, their mean, or the point the mouse mapping names (the first it covers).
enum class ZoomOutPooling { Max, Min, Mean, Nearest };

// The points each pixel of a span covers along one axis: pixel k covers [first[k], end[k]),
// from the point the mouse mapping gives it to the next pixel's, so that every point of the
// axis falls in exactly one pixel; a pixel shows at least one point (where a point spans
// several pixels, they all show it). Held to 0..n.
struct PointRuns {
    std::vector<int> first, end;
};
void pointRuns(const PixelSpan& span, double offset, double zoom, double stretch, int n,
               PointRuns& out);

// The level of each view pixel (c, r) of the runs, at c * rows + r of out (laid out as a byte
// image of columns.first.size() x rows.first.size()), pooled from the levels of image.
// nanMask (optional, laid out as image, non-zero at NaN points) marks NaN points: the pixel is
// NaN (non-zero in outNaN) when it covers any NaN point for Max and Min (NaN points stay in
// sight as the colour of their own), when all its points are NaN for Mean (whose mean takes
// the other points), when its first point is for Nearest.
void poolLevels(const ByteImage& image, const ByteImage* nanMask, const PointRuns& columns,
                const PointRuns& rows, ZoomOutPooling mode, ByteImage& out, ByteImage* outNaN);

} // namespace kestrel
