#include "views/mapcursorcontroller.h"

#include "views/viewselections.h"

#include <cmath>

namespace kestrel {

MapCursorController::MapCursorController(MapCursorView& view, spectlist& list1D)
    : view_(view), list1D_(list1D) {}

void MapCursorController::press(const spectre& s, MapButton button, PointPosition p,
                                Stretch stretch, bool diagonal) {
    const int ix = static_cast<int>(std::floor(p.xc)), iy = static_cast<int>(std::floor(p.yc));
    if (button == MapButton::Left) {
        points_.ixLast = points_.ix1 = ix;
        points_.iyLast = points_.iy1 = iy;
        view_.clearSeries(1);
        if (p.inside(s.nx, s.ny)) cursorCuts(s, 1, ix, iy);
    } else if (button == MapButton::Right) {
        points_.ixLast = points_.ix2 = ix;
        points_.iyLast = points_.iy2 = iy;
        view_.clearSeries(3);
        // Strictly inside: a press on the left or top edge moves the cursor without cuts.
        if (p.xc > 0 && p.xc < s.nx && p.yc > 0 && p.yc < s.ny) cursorCuts(s, 2, ix, iy);
    }
    if (diagonal && p.inside(s.nx, s.ny)) diagonalCut(s);
    projectionsAndSum(s);
    // A pressed cursor's lines go through the press itself, the red ones half a point back.
    const double width = s.nx * stretch.sx, height = s.ny * stretch.sy;
    if (button == MapButton::Left)
        placeLines(0, (p.xc - 0.5) * stretch.sx, (p.yc - 0.5) * stretch.sy, width, height);
    if (button == MapButton::Right)
        placeLines(2, p.xc * stretch.sx, p.yc * stretch.sy, width, height);
    placeDiagonal(stretch, diagonal);
    view_.dataChanged();
}

void MapCursorController::replot(const spectre& s, Stretch stretch, bool diagonal) {
    const CursorPoints& c = points_;
    view_.clearSeries(1);
    if (s.contains(c.ix1, c.iy1)) cursorCuts(s, 1, c.ix1, c.iy1);
    view_.clearSeries(3);
    if (c.ix2 > 0 && c.ix2 < s.nx && c.iy2 > 0 && c.iy2 < s.ny) cursorCuts(s, 2, c.ix2, c.iy2);
    if (diagonal && s.contains(c.ix1, c.iy1) && s.contains(c.ix2, c.iy2)) diagonalCut(s);
    projectionsAndSum(s);
    const double width = s.nx * stretch.sx, height = s.ny * stretch.sy;
    placeLines(0, c.ix1 * stretch.sx, c.iy1 * stretch.sy, width, height);
    placeLines(2, c.ix2 * stretch.sx, c.iy2 * stretch.sy, width, height);
    placeDiagonal(stretch, diagonal);
    view_.dataChanged();
}

void MapCursorController::placeAtCorners(const MapSize& size) {
    points_.ix1 = points_.iy1 = 0;
    points_.ix2 = size.nx - 1;
    points_.iy2 = size.ny - 1;
}

std::optional<PointReading> MapCursorController::pointUnder(const spectre& s, PointPosition p) {
    const int i = static_cast<int>(std::floor(p.xc)), j = static_cast<int>(std::floor(p.yc));
    if (!p.inside(s.nx, s.ny) || !s.contains(i, j)) return std::nullopt;
    const std::size_t k = s.index(i, j);
    return PointReading{s.x[k], s.y[k], s.z[k]};
}

void MapCursorController::cursorCuts(const spectre& s, int cursor, int ix, int iy) {
    if (!s.contains(ix, iy)) return; // also a map without planes (nz = 0)
    const int first = cursor == 1 ? 1 : 3;
    view_.showSeries(first, rowSeries(s, iy));
    view_.clearSeries(first + 1);
    view_.showSeries(first + 1, columnSeries(s, ix));
    const std::size_t k = s.index(ix, iy);
    view_.showCursorPoint(cursor, s.x[k], s.y[k], s.z[k]);
    // The cuts are taken where the boxes say, as rounded there.
    const CursorCoordinates c = view_.cursorCoordinates();
    publishCuts(s, cursor, cursor == 1 ? c.x1 : c.x2, cursor == 1 ? c.y1 : c.y2, list1D_);
}

void MapCursorController::diagonalCut(const spectre& s) {
    const CurvePoints d = diagonalSeries(s, points_.ix1, points_.iy1, points_.ix2, points_.iy2);
    view_.clearSeries(5);
    view_.showSeries(5, d);
    view_.clearSeries(6);
    view_.showSeries(6, d);
}

void MapCursorController::projectionsAndSum(const spectre& s) {
    publishMapBox(s.nom, view_.cursorCoordinates());
    if (const auto sum = publishProjections(s, view_.cursorCoordinates(), list1D_))
        view_.showBoxSum(*sum);
}

void MapCursorController::placeLines(int first, double px, double py, double width, double height) {
    lines_[first] = {{0, py}, {width, py}, true};
    lines_[first + 1] = {{px, 0}, {px, height}, true};
}

void MapCursorController::placeDiagonal(Stretch stretch, bool diagonal) {
    lines_[4] = {{points_.ix1 * stretch.sx, points_.iy1 * stretch.sy},
                 {points_.ix2 * stretch.sx, points_.iy2 * stretch.sy},
                 diagonal};
}

} // namespace kestrel
