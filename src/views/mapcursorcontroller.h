#pragma once
// The rules of the map window's two cursors, without widgets: what a mouse press on the
// image, a drag of a cursor or of one of its lines, a replot from the stored cursor points
// and a mouse move do to the cut chart, the cursor boxes, the published cuts and projections
// and the cursor marks (the lines through each cursor's column and row, and the diagonal).
// The map window's cursor panel implements MapCursorView over its controls; tests drive the
// controller with a plain view.

#include "views/mapcursors.h"
#include "views/mapimage.h"
#include "views/maptools.h"

#include <array>
#include <limits>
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
    // The cursor lies off the map: its boxes are empty and hold no coordinate (NaN).
    virtual void clearCursorPoint(int cursor) = 0;
    // The cursor coordinates as the boxes hold them: as shown (rounded) or as typed.
    virtual CursorCoordinates cursorCoordinates() const = 0;
    virtual void showBoxSum(double sum) = 0;
    // The cursors moved and their cuts, projections and box are published: the window
    // draws the cursor lines (the workspace tells the views that show the cuts).
    virtual void dataChanged() = 0;
};

enum class MapButton { Left, Right, Other };

// Where the cursors are drawn: the column and row of each cursor's point (a line through a
// whole column or row of the map, drawn in view pixels at any zoom and stretch), and the
// diagonal from the red cursor's point to the blue one's for the diagonal cut kinds. A
// cursor off the map is not drawn.
struct CursorMark {
    int column = 0;
    int row = 0;
    bool drawn = false;
};
struct CursorMarks {
    CursorMark red, blue;
    bool diagonal = false;
};

// The part of a cursor that a press takes hold of and a drag then moves.
enum class CursorHandle { Column, Row, Point };

// The point shown by the mouse readout.
struct PointReading {
    double x = 0;
    double y = 0;
    double z = 0;
    // The standard deviation of z; NaN when the map has no variance.
    double sigma = std::numeric_limits<double>::quiet_NaN();
};

class MapCursorController {
public:
    // Cuts and projections are published in list1D, the box between the cursors in
    // selections.
    MapCursorController(MapCursorView& view, spectlist& list1D, ViewSelections& selections);

    const CursorPoints& points() const { return points_; }
    const CursorMarks& marks() const { return marks_; }

    // A press at fractional point p of map s. The left button moves the red cursor, the
    // right one the blue cursor (only strictly inside: a press on the left or top edge moves
    // it without cuts); both fill their cut series, boxes and published cuts when p lies in
    // the map, and empty their boxes when it lies off the map. diagonal: the chart shows a
    // diagonal cut kind. The pressed cursor's lines go through the pressed point's column and
    // row.
    void press(const spectre& s, MapButton button, PointPosition p, bool diagonal);
    // The same from the stored cursor points (a blue cursor in column or row 0 is skipped, a
    // cursor off the map has its boxes emptied).
    void replot(const spectre& s, bool diagonal);

    // What a press of button at p takes hold of: the column line alone, or the row line
    // alone, when p lies within (toleranceX, toleranceY) points of that line of the button's
    // cursor (the middle of its column or row) and not of the other; otherwise the whole
    // cursor, which the press moves to p.
    CursorHandle handleAt(MapButton button, PointPosition p, double toleranceX,
                          double toleranceY) const;
    // Moves the held part of the button's cursor to follow the mouse at p (the column, the
    // row or both), with the same updates as a press on the cursor's new point, once that
    // point changes; returns whether it moved.
    bool drag(const spectre& s, MapButton button, CursorHandle handle, PointPosition p,
              bool diagonal);
    // Moves the cursor last pressed (the red one at first) by (dx, dy) points, held to the
    // map, with the same updates as a press on its new point; returns whether it moved.
    bool step(const spectre& s, int dx, int dy, bool diagonal);
    MapButton activeCursor() const { return active_; }
    // After an extraction or a rotation: the red cursor at (0, 0), the blue one at the
    // result's far corner.
    void placeAtCorners(const MapSize& size);

    // The point under the mouse at p, or none outside the map.
    static std::optional<PointReading> pointUnder(const spectre& s, PointPosition p);

private:
    void cursorCuts(const spectre& s, int cursor, int ix, int iy);
    void diagonalCut(const spectre& s);
    void projectionsAndSum(const spectre& s);
    void placeMarks(const spectre& s, bool diagonal);

    MapCursorView& view_;
    spectlist& list1D_;
    ViewSelections& selections_;
    CursorPoints points_;
    CursorMarks marks_;
    MapButton active_ = MapButton::Left;
};

} // namespace kestrel
