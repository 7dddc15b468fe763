#include "common/numbers.h"
#include "store/spectlist.h"
#include "views/mapcursorcontroller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace kestrel;

namespace {

// A map of nx x ny points with x = i, y = j and z = 1000 i + j.
spectre& indexMap(spectlist& list, int nx, int ny) {
    spectre& s = *list.at(list.create("M", nx, ny, 1));
    s.typX = "tx";
    s.typY = "ty";
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < ny; ++j) {
            const std::size_t k = s.index(i, j);
            s.x[k] = i;
            s.y[k] = j;
            s.z[k] = 1000 * i + j;
        }
    return s;
}

// Records what the controller shows. Its boxes round the coordinates to four decimals, as
// the window's do, and can be typed into.
class RecordingView : public MapCursorView {
public:
    std::map<int, CurvePoints> series; // shown series; a cleared one is empty
    std::vector<int> cleared;
    CursorCoordinates boxes;
    double zBox[3] = {0, 0, 0};
    std::optional<double> boxSum;
    int dataChanges = 0;

    void clearSeries(int n) override {
        series[n].clear();
        cleared.push_back(n);
    }
    void showSeries(int n, const CurvePoints& points) override { series[n] = points; }
    void showCursorPoint(int cursor, double x, double y, double z) override {
        const auto shown = [](double v) { return std::round(v * 1e4) / 1e4; };
        (cursor == 1 ? boxes.x1 : boxes.x2) = shown(x);
        (cursor == 1 ? boxes.y1 : boxes.y2) = shown(y);
        zBox[cursor] = z;
    }
    CursorCoordinates cursorCoordinates() const override { return boxes; }
    void clearCursorPoint(int cursor) override {
        const double none = std::nan("");
        (cursor == 1 ? boxes.x1 : boxes.x2) = none;
        (cursor == 1 ? boxes.y1 : boxes.y2) = none;
        zBox[cursor] = none;
    }
    void showBoxSum(double sum) override { boxSum = sum; }
    void dataChanged() override { ++dataChanges; }
};

class MapCursorControllerTest : public ::testing::Test {
protected:
    spectlist maps, curves;
    ViewSelections selections;
    RecordingView view;
    MapCursorController cursors{view, curves, selections};
};

} // namespace

TEST_F(MapCursorControllerTest, ALeftPressInsideMovesTheRedCursorAndPublishesItsCuts) {
    const spectre& s = indexMap(maps, 10, 8);
    cursors.press(s, MapButton::Left, {3.7, 5.2}, false);
    EXPECT_EQ(cursors.points().ix1, 3);
    EXPECT_EQ(cursors.points().iy1, 5);
    EXPECT_EQ(cursors.points().ixLast, 3);
    // Series 1 is the row (x, z), series 2 the column (y, z) through the point.
    ASSERT_EQ(view.series[1].size(), 10u);
    EXPECT_EQ(view.series[1][7], std::make_pair(7.0, 7005.0));
    ASSERT_EQ(view.series[2].size(), 8u);
    EXPECT_EQ(view.series[2][2], std::make_pair(2.0, 3002.0));
    EXPECT_EQ(view.boxes.x1, 3.0);
    EXPECT_EQ(view.zBox[1], 3005.0);
    const spectre* c1h = curves.find("C1H");
    const spectre* c1v = curves.find("C1V");
    ASSERT_TRUE(c1h && c1v);
    EXPECT_EQ(c1h->typX, "tx");
    EXPECT_EQ(c1v->typX, "ty");
    EXPECT_EQ(c1h->z[c1h->index(4, 0)], 4005.0);
    // The red lines go through the pressed point's column and row; the blue ones are not
    // drawn before the blue cursor was placed.
    EXPECT_EQ(cursors.marks().red.column, 3);
    EXPECT_EQ(cursors.marks().red.row, 5);
    EXPECT_TRUE(cursors.marks().red.drawn);
    EXPECT_FALSE(cursors.marks().blue.drawn);
    EXPECT_FALSE(cursors.marks().diagonal);
    EXPECT_EQ(view.dataChanges, 1);
}

TEST_F(MapCursorControllerTest, APressOffTheMapEmptiesTheCursorsBoxesAndHidesItsLines) {
    const spectre& s = indexMap(maps, 10, 8);
    cursors.press(s, MapButton::Left, {2.5, 3.5}, false);
    cursors.press(s, MapButton::Right, {5.5, 6.5}, false);
    ASSERT_TRUE(view.boxSum && selections.mapBox);
    view.cleared.clear();
    view.boxSum.reset();
    cursors.press(s, MapButton::Left, {12.5, 3.5}, false);
    EXPECT_EQ(cursors.points().ix1, 12);
    EXPECT_EQ(view.cleared, std::vector<int>{1});
    EXPECT_TRUE(std::isnan(view.boxes.x1) && std::isnan(view.boxes.y1) && std::isnan(view.zBox[1]));
    EXPECT_EQ(view.boxes.x2, 5);
    EXPECT_FALSE(cursors.marks().red.drawn);
    EXPECT_TRUE(cursors.marks().blue.drawn);
    // No box without the red cursor: no projections or sum, and none published.
    EXPECT_FALSE(view.boxSum);
    EXPECT_FALSE(selections.mapBox);
    EXPECT_EQ(view.dataChanges, 3);
    // A replot keeps it off the map; one on a larger map takes it back.
    cursors.replot(s, false);
    EXPECT_FALSE(cursors.marks().red.drawn);
    const spectre& wide = indexMap(maps, 20, 8);
    cursors.replot(wide, false);
    EXPECT_TRUE(cursors.marks().red.drawn);
    EXPECT_EQ(view.boxes.x1, 12);
    EXPECT_TRUE(view.boxSum);
}

TEST_F(MapCursorControllerTest, TheBlueCursorPublishesOnlyStrictlyInside) {
    const spectre& s = indexMap(maps, 10, 8);
    const struct {
        PointPosition p;
        bool published;
    } cases[] = {{{0.5, 3.5}, true}, {{0.0, 3.5}, false}, {{4.5, 0.0}, false}, {{9.9, 7.9}, true}};
    for (const auto& c : cases) {
        curves.clear();
        cursors.press(s, MapButton::Right, c.p, false);
        EXPECT_EQ(curves.find("C2H") != nullptr, c.published) << c.p.xc << ", " << c.p.yc;
        EXPECT_EQ(cursors.points().ix2, static_cast<int>(std::floor(c.p.xc)));
    }
    // The blue lines go through the pressed point, like the red ones.
    cursors.press(s, MapButton::Right, {2.7, 4.2}, false);
    EXPECT_EQ(cursors.marks().blue.column, 2);
    EXPECT_EQ(cursors.marks().blue.row, 4);
}

TEST_F(MapCursorControllerTest, OtherButtonsMoveNoCursor) {
    const spectre& s = indexMap(maps, 10, 8);
    cursors.press(s, MapButton::Other, {3.5, 3.5}, false);
    EXPECT_EQ(cursors.points().ix1, 0);
    EXPECT_EQ(cursors.points().ix2, 0);
    EXPECT_EQ(view.dataChanges, 1);
}

TEST_F(MapCursorControllerTest, ADiagonalKindFillsSeriesFiveAndSixAndDrawsTheDiagonal) {
    const spectre& s = indexMap(maps, 16, 16);
    cursors.press(s, MapButton::Left, {2.5, 3.5}, true);
    cursors.press(s, MapButton::Right, {10.5, 5.5}, true);
    ASSERT_EQ(view.series[5].size(), 9u);
    EXPECT_EQ(view.series[5], view.series[6]);
    EXPECT_EQ(view.series[5][2].second, 4004.0); // (4, round(3.5)) = (4, 4)
    EXPECT_TRUE(cursors.marks().diagonal);
    EXPECT_EQ(cursors.marks().red.column, 2);
    EXPECT_EQ(cursors.marks().blue.column, 10);
    EXPECT_EQ(cursors.marks().blue.row, 5);
}

TEST_F(MapCursorControllerTest, ProjectionsAndTheBoxSumUseTheBoxesAsTyped) {
    const spectre& s = indexMap(maps, 10, 8);
    cursors.press(s, MapButton::Left, {1.5, 1.5}, false);
    cursors.press(s, MapButton::Right, {0.5, 2.5}, false);
    ASSERT_TRUE(view.boxSum);
    double expected = 0;
    for (int i = 0; i <= 1; ++i)
        for (int j = 1; j <= 2; ++j) expected += 1000 * i + j;
    EXPECT_EQ(*view.boxSum, expected);
    EXPECT_TRUE(curves.find("PH") && curves.find("PV"));
    // A coordinate typed outside the map (the blue cursor in column 0 is not replotted, so
    // its boxes keep the typed text): no projections, the sum stays as it was.
    view.boxes.x2 = 50;
    view.boxSum.reset();
    curves.clear();
    cursors.replot(s, false);
    EXPECT_FALSE(view.boxSum);
    EXPECT_EQ(curves.find("PH"), nullptr);
    EXPECT_TRUE(curves.find("C1H"));
}

TEST_F(MapCursorControllerTest, ReplotRedrawsFromTheStoredPointsButSkipsABlueCursorOnTheEdge) {
    const spectre& s = indexMap(maps, 10, 8);
    cursors.press(s, MapButton::Left, {4.5, 6.5}, false);
    cursors.press(s, MapButton::Right, {0.5, 2.5}, false); // column 0: published once
    ASSERT_TRUE(curves.find("C2H"));
    curves.find("C2H")->z[0] = -42;
    view.series.clear();
    cursors.replot(s, false);
    EXPECT_EQ(curves.find("C2H")->z[0], -42.0);
    EXPECT_EQ(view.series[1].size(), 10u);
    EXPECT_TRUE(view.series[3].empty());
    // Both cursors' lines through their stored points.
    EXPECT_EQ(cursors.marks().red.row, 6);
    EXPECT_EQ(cursors.marks().red.column, 4);
    EXPECT_EQ(cursors.marks().blue.column, 0);
    EXPECT_TRUE(cursors.marks().blue.drawn);
    EXPECT_EQ(view.dataChanges, 3);
}

TEST_F(MapCursorControllerTest, AMapWithoutPlanesIsPressedAndReplottedSafely) {
    spectre& s = *maps.at(maps.create("FLAT", 5, 5, 0));
    cursors.press(s, MapButton::Left, {1.5, 1.5}, true);
    cursors.replot(s, true);
    EXPECT_EQ(cursors.points().ix1, 1);
    EXPECT_EQ(curves.find("C1H"), nullptr);
    EXPECT_FALSE(MapCursorController::pointUnder(s, {1.5, 1.5}));
}

TEST_F(MapCursorControllerTest, APressNearOneLineOfItsCursorHoldsThatLineOnly) {
    const spectre& s = indexMap(maps, 20, 20);
    // Before the cursor is drawn a press holds the whole cursor.
    EXPECT_EQ(cursors.handleAt(MapButton::Left, {5.5, 9.5}, 1, 1), CursorHandle::Point);
    cursors.press(s, MapButton::Left, {5.5, 8.5}, false);
    const struct {
        PointPosition p;
        CursorHandle handle;
    } cases[] = {
        {{5.9, 15.5}, CursorHandle::Column}, // on the line, in the cursor's column
        {{6.9, 15.5}, CursorHandle::Column}, // within the tolerance of the column's middle
        {{7.1, 15.5}, CursorHandle::Point},  // beyond it: the press moves the cursor
        {{14.5, 8.1}, CursorHandle::Row},
        {{5.5, 8.5}, CursorHandle::Point}, // on both lines: the point itself
    };
    for (const auto& c : cases)
        EXPECT_EQ(cursors.handleAt(MapButton::Left, c.p, 1.5, 1.5), c.handle)
            << c.p.xc << ", " << c.p.yc;
    // The blue cursor's lines are not the red cursor's.
    EXPECT_EQ(cursors.handleAt(MapButton::Right, {5.5, 15.5}, 1.5, 1.5), CursorHandle::Point);
}

TEST_F(MapCursorControllerTest, DraggingALineMovesOnlyItsColumnOrRowWithTheRefreshOfAPress) {
    const spectre& s = indexMap(maps, 20, 20);
    cursors.press(s, MapButton::Right, {5.5, 8.5}, false);
    const int changes = view.dataChanges;
    // The same point again: nothing to do.
    EXPECT_FALSE(cursors.drag(s, MapButton::Right, CursorHandle::Column, {5.2, 2.5}, false));
    EXPECT_EQ(view.dataChanges, changes);
    ASSERT_TRUE(cursors.drag(s, MapButton::Right, CursorHandle::Column, {11.2, 2.5}, false));
    EXPECT_EQ(cursors.points().ix2, 11);
    EXPECT_EQ(cursors.points().iy2, 8);
    EXPECT_EQ(cursors.marks().blue.column, 11);
    EXPECT_EQ(view.dataChanges, changes + 1);
    EXPECT_EQ(curves.find("C2V")->z[0], 11000.0);
    ASSERT_TRUE(cursors.drag(s, MapButton::Right, CursorHandle::Row, {3.5, 12.9}, false));
    EXPECT_EQ(cursors.points().ix2, 11);
    EXPECT_EQ(cursors.points().iy2, 12);
    // Dragged beyond the map, the cursor stays on its edge.
    ASSERT_TRUE(cursors.drag(s, MapButton::Right, CursorHandle::Point, {-7, 40}, false));
    EXPECT_EQ(cursors.points().ix2, 0);
    EXPECT_EQ(cursors.points().iy2, 19);
    EXPECT_FALSE(cursors.drag(s, MapButton::Other, CursorHandle::Point, {3, 3}, false));
}

TEST_F(MapCursorControllerTest, CornersAfterAnExtraction) {
    cursors.placeAtCorners({7, 4});
    EXPECT_EQ(cursors.points().ix1, 0);
    EXPECT_EQ(cursors.points().iy1, 0);
    EXPECT_EQ(cursors.points().ix2, 6);
    EXPECT_EQ(cursors.points().iy2, 3);
}

TEST(MapCursorPointUnder, ReadsThePointInsideTheMapOnly) {
    spectlist maps;
    const spectre& s = indexMap(maps, 4, 3);
    const auto p = MapCursorController::pointUnder(s, {2.9, 1.1});
    ASSERT_TRUE(p);
    EXPECT_EQ(p->x, 2.0);
    EXPECT_EQ(p->y, 1.0);
    EXPECT_EQ(p->z, 2001.0);
    for (const PointPosition outside : {PointPosition{-0.1, 1}, {4, 1}, {1, 3}, {1, -2}})
        EXPECT_FALSE(MapCursorController::pointUnder(s, outside))
            << outside.xc << "," << outside.yc;
}
