#pragma once
// The line cut of a 2D spectrum: its values along a straight line at any angle, averaged
// across a band of a given width. The map window's drag and the sequence command "LineCut"
// both build their cuts here.

#include "store/spectre.h"

#include <memory>
#include <string>

namespace kestrel {

// A line from (x1, y1) to (x2, y2) in the spectrum's coordinates.
struct LineSegment {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// The fractional point indices (i, j) of coordinates (x, y) on a's grid, read from the points
// (0, 0) and (nx-1, ny-1) of the plane k = 0; an axis of one point or of no extent counts
// its coordinates from the first point in steps of 1.
struct PointIndex {
    double i = 0, j = 0;
};
PointIndex indexOfCoordinates(const spectre& a, double x, double y);
// The coordinates of fractional point indices (the inverse of indexOfCoordinates).
PointIndex coordinatesOfIndex(const spectre& a, double i, double j);

// The cut along the line from point position (i1, j1) to (i2, j2) (fractional point indices)
// of the plane k = 0, built as the reductions build theirs (name as given, nz = ny = 1, a's
// typX, no conditions). Samples are taken at steps of one point along the line from its
// first end; each is the mean of `width` values (rounded, at least 1) one point apart across
// the line, centred on it, each value interpolated bilinearly between the four points around
// it. Values more than half a point outside the map are left out of the mean; samples whose
// centre lies outside are not taken, so a line that crosses the map partly gives only its
// part inside (a sample's x stays its distance from the first end). x of a sample is its
// distance from the first end, in the units of x (y taken in the same units). Equal ends
// give one sample across a vertical band. When a has a variance, each sample's is that of the
// mean: every point's bilinear weights, added over the values across the band that read it,
// squared, times its variance, summed and divided by the number of values squared. Returns
// nullptr when an end or the width is not a
// finite number; a line that does not cross the map gives a cut of 0 points.
std::unique_ptr<spectre> lineCutOfIndices(const spectre& a, const std::string& name, double i1,
                                          double j1, double i2, double j2, double width);
// The same with the ends in a's coordinates.
std::unique_ptr<spectre> lineCut(const spectre& a, const std::string& name, const LineSegment& line,
                                 double width);

} // namespace kestrel
