#pragma once
// Operations that build new spectra by reshaping or resampling others: smoothing, stacking
// curves or maps into one map, turning a curve into a row or a column, appending a row or
// a column, cropping and extending, rewriting axes, remapping angles onto a momentum
// transfer grid and taking one plane of a 3D spectrum.
//
// Every operation finds its spectra by name (ASCII case ignored). A result is built apart
// from the list and then stored under its name, replacing a spectrum of that name, so a
// result may carry the name of its own source. Where the source is absent or the list is
// full, the operation returns false and changes nothing. A result starts as a reset
// spectrum (mon = 1, x = y = lt = z = 0); fields an operation does not write keep those
// values. Computed indices that fall outside the result are dropped: no operation reads or
// writes outside a points array.
//
// Results carry their sources' variance (store/uncertainty.h) point by point, NaN at the
// points that take no value of a source; the smoothings and remapAnglesToQ give the variance
// of the sums they form. A result whose sources have no variance has none.

#include <functional>
#include <string>

namespace kestrel {

class Notifier;

class spectlist;
class spectre;

// Moving sum over 2h + 1 points divided by w, h = round((w - 1) / 2); the first and last
// h points keep the source values. The divisor is w itself, not 2h + 1.
bool smooth1D(spectlist& list, const std::string& source, double w, const std::string& result);
// Box sum over (2h + 1) x (2h + 1) points of plane 0 divided by w * w; the border of width
// h keeps the source values.
bool smooth2D(spectlist& list, const std::string& source, double w, const std::string& result);

// A numbered series of 1D files stacked as the columns of a map (column c holds file
// a + c * round(step)); what the command needs from the file layer and the log.
struct CurveSeriesAccess {
    std::function<bool(const std::string& path)> exists;
    std::function<void(spectre& into, const std::string& path)> read;
    std::function<void(const std::string& line)> log;
};
// Reads folder + base + n + extension for n = first, first + round(step), ... <= last into
// temporary spectra of curves (named base + n + extension, removed after use) and builds
// the map result in maps: x = n - first, y = the channel, z = the curve's value. A missing
// file is logged and leaves its column at zero; a missing first file leaves no map (its
// height is unknown). Read errors propagate. Returns true when the map was stored.
bool concatCurveFiles(spectlist& curves, spectlist& maps, const std::string& folder,
                      const std::string& base, double first, double step, double last,
                      const std::string& extension, const std::string& result,
                      const CurveSeriesAccess& access);

// Merges two maps on the grid of a's steps spanning both; b wins where they overlap.
// Differing axis types or steps are reported through the notifier and the merge goes on.
bool concat2D(spectlist& maps, const std::string& a, const std::string& b,
              const std::string& result, Notifier& messages);

// The curve as the only row of a map (ny = 1, y = 0, typY "raw").
bool curveToRow(const spectlist& curves, const std::string& source, spectlist& maps,
                const std::string& result);
// The same with every y := y and typY := the given type.
bool curveToRowY(const spectlist& curves, const std::string& source, spectlist& maps,
                 const std::string& result, double y, const std::string& typY);
// The curve as the only column of a map (nx = 1): y := the curve's x, x = 0.
bool curveToColumn(const spectlist& curves, const std::string& source, spectlist& maps,
                   const std::string& result);

// Adds the curve as a new column (at index nx) or a new row (at index ny) of the map. The
// map is rebuilt as target + ".TMP", the old map is destroyed and the new one takes its
// name as written in target. A size mismatch is reported through the notifier and the
// command goes on: channels beyond the curve's length stay zero.
bool appendColumn(spectlist& maps, const std::string& target, const spectlist& curves,
                  const std::string& source, Notifier& messages);
bool appendRow(spectlist& maps, const std::string& target, const spectlist& curves,
               const std::string& source, Notifier& messages);
// appendRow with every y of the new row := y and the map's typX := the curve's typX.
bool appendRowY(spectlist& maps, const std::string& target, const spectlist& curves,
                const std::string& source, double y, Notifier& messages);

// Resamples a curve onto [x1, x2] with the source's step; zero outside the source.
bool resize1D(spectlist& curves, const std::string& source, double x1, double x2,
              const std::string& result);
// Keeps the points with x1 <= x <= x2 (and y1 <= y <= y2 for maps) on a grid of the
// source's steps starting at x1 (y1).
bool extract1D(spectlist& curves, const std::string& source, double x1, double x2,
               const std::string& result);
bool extract2D(spectlist& maps, const std::string& source, double x1, double y1, double x2,
               double y2, const std::string& result);

// Rewrites an axis of plane 0 in place: x of point i := x0 + i * dx (setX1D uses row j = 0
// only), y of point (i, j) := y0 + j * dy; the axis type := type.
bool setX1D(spectlist& curves, const std::string& name, double x0, double dx,
            const std::string& type);
bool setX2D(spectlist& maps, const std::string& name, double x0, double dx,
            const std::string& type);
bool setY2D(spectlist& maps, const std::string& name, double y0, double dy,
            const std::string& type);

// Momentum transfer grid for remapAnglesToQ: nqx = round((qx1 - qx0) / dqx) columns from
// qx0, nqz = round((qz1 - qz0) / dqz) rows from qz0.
struct QGrid {
    double qx0, dqx, qx1, qz0, dqz, qz1;
};
// Redistributes a map whose x and y are two angles in degrees onto a regular (qx, qz)
// grid: each point's value divided by its area element is added to the cell it falls in.
bool remapAnglesToQ(spectlist& maps, const std::string& source, double lambda, const QGrid& grid,
                    const std::string& result);

// Copies plane round(plane) (1-based) of a 3D spectrum into a map, with its texts and
// conditions, the condition "lt" and the monitor by mode: "norm/nombre" divides it by nz
// (NormMoniteur 1), "norm/inter" scales it by the plane's share of the last lt
// (NormMoniteur 2), any other text keeps it (NormMoniteur 0).
bool planeOf3D(const spectlist& stacks, const std::string& source, spectlist& maps,
               const std::string& result, double plane, const std::string& mode);

// Barycentre of plane 0 in point indices: X0 = sum(i * z) / sum(z), likewise Y0 with j;
// the plain sums when sum(z) is 0.
struct Barycentre {
    double x0 = 0;
    double y0 = 0;
};
Barycentre barycentre2D(const spectre& s);

} // namespace kestrel
