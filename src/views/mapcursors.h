#pragma once
// The map window's two cursors and what they produce: the cut series of the cut chart, the
// published cuts "C1H", "C1V", "C2H", "C2V", the projections "PH", "PV" and the box sum, the
// diagonal cut, the circular sum "Circulaire", the division by the monitor and the
// projection of a 3D spectrum onto a 2D one. Plain operations on the lists, so tests run
// them without a window.

#include "store/spectlist.h"
#include "views/mapscan.h"
#include "workspace/viewselections.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrel {
class ReductionCache;
}

namespace kestrel {

// Point indices of the red (left button) and blue (right button) cursors and of the last
// click.
struct CursorPoints {
    int ix1 = 0, iy1 = 0;
    int ix2 = 0, iy2 = 0;
    int ixLast = 0, iyLast = 0;
};

using CurvePoints = std::vector<std::pair<double, double>>;

// (x, z) of row j (every i) and (y, z) of column i (every j) of the plane k = 0.
CurvePoints rowSeries(const spectre& s, int j);
CurvePoints columnSeries(const spectre& s, int i);

// The diagonal cut from point (ix1, iy1) to (ix2, iy2): one (x, z) per step along the longer
// side, the other index rounded half to even. Both cursors on one point give that point;
// steps outside s are skipped.
CurvePoints diagonalSeries(const spectre& s, int ix1, int iy1, int ix2, int iy2);

// The cut chart's axis titles for the cut kind (the text of its combo) shown from a map of
// these type words: the abscissa is x for rows and diagonals, y for columns, both for a
// cursor's row and column, named by the map's type word ("q", "deg"; "x" or "y" when it has
// none); the ordinate is "z".
std::pair<std::string, std::string> cutAxisTitles(const std::string& typX, const std::string& typY,
                                                  const std::string& kind);

// Whether both cursors lie within the coordinate ranges of points (0, 0) and (nx-1, ny-1).
bool cursorsInside(const spectre& s, const CursorCoordinates& c);

// "C?H" = cutAtY at y and "C?V" = cutAtX at x into the 1D list, with typX taken from s's
// typX and typY respectively. cursor is 1 or 2.
void publishCuts(const spectre& s, int cursor, double x, double y, spectlist& list1D);

// The box between the cursors (their smaller and larger x and y) when both are inside s.
std::optional<MapBox> cursorBox(const spectre& s, const CursorCoordinates& c);

// When both cursors are inside: "PH" and "PV" into the 1D list and the box sum; nothing
// otherwise. The projections and the sum come from one scan of s.
std::optional<double> publishProjections(const spectre& s, const CursorCoordinates& c,
                                         spectlist& list1D);
// "PH" (projectOnX over the box's y range) and "PV" (projectOnY over its x range) into the
// 1D list from a scan of s with the box's projections (and, when s has a variance, the sums
// of its variance over the same points).
void publishScannedProjections(const spectre& s, const MapBox& box, const MapScan& scan,
                               spectlist& list1D);

// "Circulaire" = circularAverage around the rounded centre with the binning step.
void publishCircularSum(const spectre& s, double xcen, double ycen, int step, spectlist& list1D,
                        ReductionCache* cache = nullptr);

// Divides every z of s by monitor (its variance by monitor squared) and sets s.moniteur to 1.
// A monitor of 0 or NaN changes
// nothing (the values would all become infinite or NaN); returns whether it divided.
bool divideByMonitor(spectre& s, double monitor);

// The projection of the 3D spectrum t onto the 2D spectrum named target of list2D: axes 0 = X,
// 1 = Y, 2 = the third axis (coordinate lt); abscissa a, ordinate o, and the remaining axis
// summed over the points whose coordinate lies in its range (bounds included), and its variance
// likewise when t has one. ranges[axis]
// is that axis's integration range. With a == o nothing is created. In every case the
// target's moniteur becomes t's. Returns whether the target was (re)created.
struct ProjectionRanges {
    std::pair<double, double> range[3];
};
bool projectSpectrum3D(const spectre& t, int abscissa, int ordinate, const ProjectionRanges& ranges,
                       const std::string& target, spectlist& list2D);

// The name of the map a projection of the 3D spectrum named t goes to: t + "_k" and the
// numbers (1 = X, 2 = Y, 3 = the third axis) of its abscissa and ordinate, as "data3D_k12".
std::string projectionName(const std::string& t, int abscissa, int ordinate);

// The lt range of slice v (1-based) of t, which selects plane v-1 (the planes' lt read at
// point (0, 0)): [0 or lt of plane v-2 + 0.01, lt of plane v-1] where that range holds that
// plane alone; otherwise (planes closer than 0.01, lt below 0, lt decreasing or out of order)
// the half-way points to the nearest lt below and above the plane's (beyond the first or
// last plane, as far again as the other side's half-way point). Planes sharing one lt cannot
// be told apart: the range is then that lt alone. Nothing when v lies outside 1..nz or t has
// no points.
std::optional<std::pair<double, double>> sliceRange(const spectre& t, int v);

} // namespace kestrel
