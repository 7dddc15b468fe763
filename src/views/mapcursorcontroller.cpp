#include "views/mapcursorcontroller.h"

#include <algorithm>
#include <cmath>

namespace kestrel {

namespace {

bool onMap(const spectre& s, int i, int j) {
    return i >= 0 && i < s.nx && j >= 0 && j < s.ny;
}

bool finite(const CursorCoordinates& c) {
    return std::isfinite(c.x1) && std::isfinite(c.y1) && std::isfinite(c.x2) && std::isfinite(c.y2);
}

} // namespace

MapCursorController::MapCursorController(MapCursorView& view, spectlist& list1D,
                                         ViewSelections& selections)
    : view_(view), list1D_(list1D), selections_(selections) {}

void MapCursorController::press(const spectre& s, MapButton button, PointPosition p,
                                bool diagonal) {
    const int ix = static_cast<int>(std::floor(p.xc)), iy = static_cast<int>(std::floor(p.yc));
    if (button == MapButton::Left) {
        points_.ixLast = points_.ix1 = ix;
        points_.iyLast = points_.iy1 = iy;
        view_.clearSeries(1);
        if (p.inside(s.nx, s.ny))
            cursorCuts(s, 1, ix, iy);
        else
            view_.clearCursorPoint(1);
        marks_.red = {ix, iy, onMap(s, ix, iy)};
    } else if (button == MapButton::Right) {
        points_.ixLast = points_.ix2 = ix;
        points_.iyLast = points_.iy2 = iy;
        view_.clearSeries(3);
        // Strictly inside: a press on the left or top edge moves the cursor without cuts.
        if (p.xc > 0 && p.xc < s.nx && p.yc > 0 && p.yc < s.ny)
            cursorCuts(s, 2, ix, iy);
        else if (!p.inside(s.nx, s.ny))
            view_.clearCursorPoint(2);
        marks_.blue = {ix, iy, onMap(s, ix, iy)};
    }
    if (button != MapButton::Other) active_ = button;
    if (diagonal && p.inside(s.nx, s.ny)) diagonalCut(s);
    projectionsAndSum(s);
    marks_.diagonal = diagonal;
    view_.dataChanged();
}

bool MapCursorController::step(const spectre& s, int dx, int dy, bool diagonal) {
    if (s.nx < 1 || s.ny < 1) return false;
    const bool red = active_ == MapButton::Left;
    const int ix = red ? points_.ix1 : points_.ix2, iy = red ? points_.iy1 : points_.iy2;
    // A cursor off the map comes onto its nearest edge.
    const auto moved = [](int at, int by, int n) {
        return static_cast<int>(std::clamp<long long>(static_cast<long long>(at) + by, 0, n - 1));
    };
    const int tx = moved(ix, dx, s.nx), ty = moved(iy, dy, s.ny);
    if (tx == ix && ty == iy) return false;
    press(s, active_, {tx + 0.5, ty + 0.5}, diagonal);
    return true;
}

void MapCursorController::replot(const spectre& s, bool diagonal) {
    const CursorPoints& c = points_;
    view_.clearSeries(1);
    if (s.contains(c.ix1, c.iy1))
        cursorCuts(s, 1, c.ix1, c.iy1);
    else if (!onMap(s, c.ix1, c.iy1))
        view_.clearCursorPoint(1);
    view_.clearSeries(3);
    if (c.ix2 > 0 && c.ix2 < s.nx && c.iy2 > 0 && c.iy2 < s.ny)
        cursorCuts(s, 2, c.ix2, c.iy2);
    else if (!onMap(s, c.ix2, c.iy2))
        view_.clearCursorPoint(2);
    if (diagonal && s.contains(c.ix1, c.iy1) && s.contains(c.ix2, c.iy2)) diagonalCut(s);
    projectionsAndSum(s);
    placeMarks(s, diagonal);
    view_.dataChanged();
}

CursorHandle MapCursorController::handleAt(MapButton button, PointPosition p, double toleranceX,
                                           double toleranceY) const {
    if (button == MapButton::Other) return CursorHandle::Point;
    const CursorMark& m = button == MapButton::Left ? marks_.red : marks_.blue;
    if (!m.drawn) return CursorHandle::Point;
    // A line runs through the middle of its column (row).
    const auto near = [](double position, int index, double tolerance) {
        return std::fabs(position - (index + 0.5)) <= tolerance;
    };
    const bool column = near(p.xc, m.column, toleranceX);
    const bool row = near(p.yc, m.row, toleranceY);
    if (column && !row) return CursorHandle::Column;
    if (row && !column) return CursorHandle::Row;
    return CursorHandle::Point;
}

bool MapCursorController::drag(const spectre& s, MapButton button, CursorHandle handle,
                               PointPosition p, bool diagonal) {
    if (button == MapButton::Other) return false;
    const bool red = button == MapButton::Left;
    int ix = red ? points_.ix1 : points_.ix2;
    int iy = red ? points_.iy1 : points_.iy2;
    if (handle != CursorHandle::Row) ix = static_cast<int>(std::floor(p.xc));
    if (handle != CursorHandle::Column) iy = static_cast<int>(std::floor(p.yc));
    // The cursor stays on the map while it is dragged.
    ix = std::clamp(ix, 0, std::max(0, s.nx - 1));
    iy = std::clamp(iy, 0, std::max(0, s.ny - 1));
    if (ix == (red ? points_.ix1 : points_.ix2) && iy == (red ? points_.iy1 : points_.iy2))
        return false;
    press(s, button, {ix + 0.5, iy + 0.5}, diagonal);
    return true;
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
    PointReading r{s.x[k], s.y[k], s.z[k]};
    if (s.hasVariance()) r.sigma = std::sqrt(s.variance[k]);
    return r;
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
    const CursorCoordinates c = view_.cursorCoordinates();
    // A cursor off the map leaves no box to publish.
    if (finite(c))
        publishMapBox(selections_, s.nom, c);
    else
        selections_.mapBox.reset();
    const auto box = cursorBox(s, c);
    if (!box) return;
    const MapScan scan = scanBox(s, *box);
    publishScannedProjections(s, *box, scan, list1D_);
    view_.showBoxSum(scan.boxSum.value_or(0.0));
}

void MapCursorController::placeMarks(const spectre& s, bool diagonal) {
    marks_.red = {points_.ix1, points_.iy1, onMap(s, points_.ix1, points_.iy1)};
    marks_.blue = {points_.ix2, points_.iy2, onMap(s, points_.ix2, points_.iy2)};
    marks_.diagonal = diagonal;
}

} // namespace kestrel
