#pragma once
// The rules of the map window's two cursors, without widgets: what a mouse press on the
// image, a replot from the stored cursor points and a mouse move do to the cut chart, the
// cursor boxes, the published cuts and projections and the five cursor lines. The window
// implements MapCursorView over its controls; tests drive the controller with a plain view.

#include "views/mapcursors.h"
#include "views/mapimage.h"
#include "views/maptools.h"

#include <array>
#include <optional>

namespace kestrel {

// What the controller asks of the window.
class MapCursorView {
public:
    virtual ~MapCursorView() = default;
    // Series 1 to 6 of the cut chart: rows and columns of the red and blue cursors, then
    // the diagonal twice.
    virtual void clearSeries(int series) = 0;
    virtual void showSeries(int series, const CurvePoints& points) = 0;
    // The boxes of cursor 1 (red) or 2 (blue) show the point's coordinates and value.
    virtual void showCursorPoint(int cursor, double x, double y, double z) = 0;
    // The cursor coordinates as the boxes hold them: as shown (rounded) or as typed.
    virtual CursorCoordinates cursorCoordinates() const = 0;
    virtual void showBoxSum(double sum) = 0;
    // The published spectra changed: the other windows should redraw.
    virtual void dataChanged() = 0;
};

enum class MapButton { Left, Right, Other };

// The stretch factors of the main view.
struct Stretch {
    double sx = 1;
    double sy = 1;
};

// A cursor line in pixels of the main view's bitmap; a line not drawn is left out.
struct LinePoint {
    double x = 0;
    double y = 0;
};
struct CursorLine {
    LinePoint from, to;
    bool drawn = false;
};
// Red horizontal, red vertical, blue horizontal, blue vertical, diagonal.
using CursorLines = std::array<CursorLine, 5>;

// The point shown by the mouse readout.
struct PointReading {
    double x = 0;
    double y = 0;
    double z = 0;
};

class MapCursorController {
public:
    // Cuts and projections are published in list1D.
    MapCursorController(MapCursorView& view, spectlist& list1D);

    const CursorPoints& points() const { return points_; }
    const CursorLines& lines() const { return lines_; }

    // A press at fractional point p of map s. The left button moves the red cursor, the
    // right one the blue cursor (only strictly inside: a press on the left or top edge moves
    // it without cuts); both fill their cut series, boxes and published cuts when p lies in
    // the map. diagonal: the chart shows a diagonal cut kind.
    void press(const spectre& s, MapButton button, PointPosition p, Stretch stretch, bool diagonal);
    // The same from the stored cursor points (a blue cursor in column or row 0 is skipped),
    // with the lines through whole point positions.
    void replot(const spectre& s, Stretch stretch, bool diagonal);
    // After an extraction or a rotation: the red cursor at (0, 0), the blue one at the
    // result's far corner.
    void placeAtCorners(const MapSize& size);

    // The point under the mouse at p, or none outside the map.
    static std::optional<PointReading> pointUnder(const spectre& s, PointPosition p);

private:
    void cursorCuts(const spectre& s, int cursor, int ix, int iy);
    void diagonalCut(const spectre& s);
    void projectionsAndSum(const spectre& s);
    void placeLines(int first, double px, double py, double width, double height);
    void placeDiagonal(Stretch stretch, bool diagonal);

    MapCursorView& view_;
    spectlist& list1D_;
    CursorPoints points_;
    CursorLines lines_{};
};

} // namespace kestrel
