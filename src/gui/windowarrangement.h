#pragma once
// Where child windows go in the main window's frame: the default arrangement, tiling, and
// keeping a window inside the part of the screen that shows it. Plain geometry, so the rules
// are tested without windows.

#include <QPoint>
#include <QRect>
#include <QSize>

#include <vector>

class QWidget;

namespace kestrel {

// Places windows of the given sizes in columns from the left of an area of that size: each
// goes below the previous one of its column when it fits there, else at the top of a new
// column to the right of the widest window of the last one. A window that fits in no
// column is offset from the area's middle, one step further for each such window, so that
// none hides another whole.
std::vector<QPoint> packInColumns(const std::vector<QSize>& sizes, QSize area);

struct TiledWindow {
    QSize size;     // as it stands
    QSize minimum;  // the least it can be shown at
    bool keepsSize; // a small window of fixed contents
};

// Tiles the windows over the area: the ones that keep their size are stacked at the right
// edge at their size, the others share the rest in a grid whose cells are never smaller than
// any window's minimum. When no grid is large enough the windows keep their size and are
// packed as packInColumns does. Every rectangle lies within the area wherever it can.
std::vector<QRect> tileWindows(const std::vector<TiledWindow>& windows, QSize area);

// r moved and, when larger than area, made smaller (never below minimum) so that it lies
// within area; a rectangle larger than area even at its minimum keeps its top left corner
// inside.
QRect clampToArea(QRect r, QRect area, QSize minimum = {});

// The part of the screen that can show w: for a child window of the frame, the frame's area
// (the screen's free part less the frame's menu and status bars while the main window is
// maximised but not yet laid out); for a window of its own, its screen's free part.
QRect availableArea(const QWidget* w);

} // namespace kestrel
