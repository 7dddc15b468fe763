#include "store/reshape.h"

#include "common/notifier.h"
#include "store/spectlist.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

using namespace kestrel;

namespace {

// A curve with x = x0 + i * dx and the given z.
spectre& curve(spectlist& l, const std::string& name, const std::vector<double>& z, double x0 = 0,
               double dx = 1) {
    // create returns a slot number that at turns into a pointer, dereferenced here without a
    // check. The caller must therefore pass a list with room left, or one that already holds this
    // name.
    spectre* s = l.at(l.create(name, static_cast<int>(z.size()), 1, 1));
    for (std::size_t i = 0; i < z.size(); ++i) {
        s->x[i] = x0 + dx * static_cast<double>(i);
        // y starts at 100 so that a value taken from the curve's y cannot be mistaken for a point
        // index or an x. ColumnTakesTheCurvesYAndRowYItsType relies on this when it expects 101
        // for point 1.
        s->y[i] = 100 + static_cast<double>(i);
        s->z[i] = z[i];
    }
    s->typX = "deg";
    return *s;
}

// A map with x = x0 + i * dx, y = y0 + j * dy and z = 10 * i + j + base.
spectre& map(spectlist& l, const std::string& name, int nx, int ny, double x0 = 0, double dx = 1,
             double y0 = 0, double dy = 1, double base = 0) {
    spectre* s = l.at(l.create(name, nx, ny, 1));
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < ny; ++j) {
            const std::size_t n = s->index(i, j);
            s->x[n] = x0 + dx * i;
            s->y[n] = y0 + dy * j;
            // The digits of z name the point as long as ny is at most 10: with base 100, point (2,
            // 1) holds 121. A misplaced point thus shows where it came from.
            s->z[n] = 10 * i + j + base;
        }
    s->typX = "raw";
    s->typY = "raw";
    return *s;
}

std::vector<double> zOf(const spectre& s) {
    return s.z.values();
}

} // namespace

// A window of width w reaches h points to each side, and only points whose whole window fits are
// changed. For w = 3 and {0, 3, 0, 3, 0}, the middle point gives (3 + 0 + 3) / 3 = 2, its
// neighbours give 3 / 3 = 1, and both ends keep their 0. For w = 4 only the middle of five points
// has two neighbours on each side, giving 20 / 4 = 5.
TEST(Smooth1D, DividesTheWindowSumByTheWidth) {
    struct Case {
        double w;
        std::vector<double> z, expected;
    };
    const Case cases[] = {
        {3, {0, 3, 0, 3, 0}, {0, 1, 2, 1, 0}},
        {1, {0, 3, 0, 3, 0}, {0, 3, 0, 3, 0}},
        // w = 4: h = 2, five points summed and divided by 4.
        {4, {4, 4, 4, 4, 4}, {4, 4, 5, 4, 4}},
        // A window wider than the curve leaves it as it was.
        {9, {1, 2, 3}, {1, 2, 3}},
        // A negative width has an empty window: nothing is smoothed.
        {-3, {1, 2, 3}, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        spectlist l;
        curve(l, "S", c.z, 5, 0.5);
        // The source is stored as "S" but asked for as "s", because name lookup ignores case.
        ASSERT_TRUE(smooth1D(l, "s", c.w, "R")) << c.w;
        const spectre* r = l.find("R");
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(zOf(*r), c.expected) << "w = " << c.w;
        // The x axis comes over from the source unsmoothed: 5 + 2 * 0.5 = 6.
        EXPECT_EQ(r->x[2], 6.0);
        EXPECT_EQ(r->typX, "deg");
        EXPECT_EQ(r->mon[0], 1.0);
    }
}

// With source and result under one name, every window must still see the old values. If point 1
// had already become 1, the middle point would be (1 + 0 + 3) / 3 instead of 2.
TEST(Smooth1D, InPlaceReadsTheSourceBeforeReplacingIt) {
    spectlist l;
    curve(l, "S", {0, 3, 0, 3, 0});
    ASSERT_TRUE(smooth1D(l, "S", 3, "S"));
    EXPECT_EQ(zOf(*l.find("S")), (std::vector<double>{0, 1, 2, 1, 0}));
    EXPECT_FALSE(smooth1D(l, "missing", 3, "R"));
    // A missing source must fail before the result is created, so no empty "R" is left in the
    // list.
    EXPECT_EQ(l.indexOf("R"), -1);
}

TEST(Smooth2D, ThreeByThreeChangesOnlyTheCentre) {
    spectlist l;
    map(l, "M", 3, 3);
    ASSERT_TRUE(smooth2D(l, "M", 3, "R"));
    const spectre& r = *l.find("R");
    // The nine values add up to 99, so the centre becomes 99 / 9 = 11. It is the only point with a
    // full 3 x 3 window; the other eight lie on the border and keep their value exactly.
    double sum = 0;
    for (double v : l.find("M")->z) sum += v;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (i == 1 && j == 1)
                EXPECT_DOUBLE_EQ(r.z[r.index(1, 1)], sum / 9);
            else
                EXPECT_EQ(r.z[r.index(i, j)], 10 * i + j);
    EXPECT_EQ(r.x[r.index(2, 1)], 2.0);
    EXPECT_EQ(r.y[r.index(2, 1)], 1.0);
}

TEST(Smooth2D, BoxSumOverALargerMapMatchesTheDirectSum) {
    spectlist l;
    spectre& m = map(l, "M", 7, 6);
    // Sine values follow no straight line, so the mean of a window differs from the value at its
    // centre and a shifted window would give another sum.
    for (std::size_t n = 0; n < m.size(); ++n) m.z[n] = std::sin(static_cast<double>(n));
    ASSERT_TRUE(smooth2D(l, "M", 5, "R"));
    const spectre& r = *l.find("R");
    const spectre& s = *l.find("M");
    for (int i = 0; i < 7; ++i)
        for (int j = 0; j < 6; ++j) {
            double expected = s.z[s.index(i, j)];
            // Width 5 needs two neighbours on every side. Of i = 0..6 that leaves 2..4, and of j =
            // 0..5 it leaves 2..3, so six points are averaged and the rest are copied.
            if (i >= 2 && i <= 4 && j >= 2 && j <= 3) {
                // The sum restarts at zero because the centre is itself one of the 25 points and
                // would otherwise count twice.
                expected = 0;
                for (int a = -2; a <= 2; ++a)
                    for (int b = -2; b <= 2; ++b) expected += s.z[s.index(i + a, j + b)];
                expected /= 25;
            }
            // The tolerance allows for rounding, since the same 25 numbers added in another order
            // can differ in the last digits.
            EXPECT_NEAR(r.z[r.index(i, j)], expected, 1e-12) << i << "," << j;
        }
}

namespace {

// A fake file system of curves for the series reader.
struct FakeFiles {
    std::map<std::string, std::vector<double>> files;
    std::vector<std::string> logged;
    std::vector<std::string> read;
    // The three callbacks keep a pointer to this object, so it must outlive the access value
    // returned. They answer whether a path exists, load a curve, and take a log line.
    CurveSeriesAccess access() {
        return {[this](const std::string& p) { return files.count(p) > 0; },
                [this](spectre& s, const std::string& p) {
                    read.push_back(p);
                    // at() throws for an unknown path, so a reader that skips the existence check
                    // fails the test rather than getting an empty curve. The path is noted first
                    // and therefore appears in read even then.
                    const auto& z = files.at(p);
                    // Only z is filled after the resize; x and y carry nothing from the file, so
                    // the axes of the finished map have to come from the reader.
                    s.resize(static_cast<int>(z.size()), 1, 1);
                    for (std::size_t i = 0; i < z.size(); ++i) s.z[i] = z[i];
                },
                [this](const std::string& line) { logged.push_back(line); }};
    }
};

} // namespace

TEST(ConcatCurveFiles, StacksOneColumnPerFileWithTheNumberOffsetAsX) {
    FakeFiles fs;
    fs.files["/d/run1.1D"] = {1, 2};
    fs.files["/d/run3.1D"] = {3, 4};
    fs.files["/d/run5.1D"] = {5, 6};
    spectlist curves, maps;
    // Directory, prefix, number and suffix are joined into a path. First 1, step 2 and last 5 give
    // the numbers 1, 3 and 5, hence three columns at x = 0, 2 and 4.
    ASSERT_TRUE(concatCurveFiles(curves, maps, "/d/", "run", 1, 2, 5, ".1D", "R", fs.access()));
    const spectre& r = *maps.find("R");
    ASSERT_EQ(r.nx, 3);
    ASSERT_EQ(r.ny, 2);
    EXPECT_EQ(r.typX, "raw");
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(r.x[r.index(c, i)], 2 * c);
            EXPECT_EQ(r.y[r.index(c, i)], i);
            // Column 2 comes from run5, so its row 1 holds 2 * 2 + 1 + 1 = 6.
            EXPECT_EQ(r.z[r.index(c, i)], 2 * c + 1 + i);
        }
    EXPECT_TRUE(fs.logged.empty());
    // The temporary curves are gone.
    EXPECT_EQ(curves.indexOf("run1.1D"), -1);
    EXPECT_EQ(curves.indexOf("run5.1D"), -1);
}

TEST(ConcatCurveFiles, MissingFilesAreLoggedAndReadNothing) {
    FakeFiles fs;
    fs.files["/d/b2.x"] = {7, 8, 9};
    spectlist curves, maps;
    // A missing later file leaves its column at zero.
    ASSERT_TRUE(concatCurveFiles(curves, maps, "/d/", "b", 2, 1, 3, ".x", "R", fs.access()));
    // The first file fixes the number of rows, here three. The column count comes from the number
    // range, so b3 gets a column although it cannot be read.
    const spectre& r = *maps.find("R");
    ASSERT_EQ(r.nx, 2);
    EXPECT_EQ(r.z[r.index(0, 2)], 9.0);
    EXPECT_EQ(r.z[r.index(1, 2)], 0.0);
    EXPECT_EQ(fs.logged, std::vector<std::string>{"!! echec ouverture : /d/b3.x n'existe pas"});

    // A missing first file gives no map at all.
    fs.logged.clear();
    // b2 exists and lies in the range, yet nothing is built from it: without the first curve the
    // height of the map is unknown. The single log line shows that the series stops there.
    EXPECT_FALSE(concatCurveFiles(curves, maps, "/d/", "b", 1, 1, 2, ".x", "Q", fs.access()));
    EXPECT_EQ(maps.indexOf("Q"), -1);
    EXPECT_EQ(fs.logged, std::vector<std::string>{"!! echec ouverture : /d/b1.x n'existe pas"});
}

TEST(ConcatCurveFiles, ShorterCurvesAndFractionalStepsStayInside) {
    FakeFiles fs;
    fs.files["/b1"] = {1, 1, 1};
    fs.files["/b2"] = {2};
    spectlist curves, maps;
    // Step 0.4 rounds to no increment: the numbers are taken one by one.
    ASSERT_TRUE(concatCurveFiles(curves, maps, "/", "b", 1, 0.4, 2, "", "R", fs.access()));
    const spectre& r = *maps.find("R");
    EXPECT_EQ(r.nx, 3);                 // round(1 / 0.4) + 1, halves to even
    EXPECT_EQ(r.z[r.index(2, 0)], 2.0); // file 2 at round(1 / 0.4) = 2
    EXPECT_EQ(r.z[r.index(2, 1)], 0.0);
    EXPECT_EQ(fs.read.size(), 2u); // the first file is read once
}

TEST(Concat2D, SideBySideMapsMakeOneWideMap) {
    spectlist l;
    map(l, "A", 2, 2, 0, 1, 0, 1, 0);
    map(l, "B", 3, 2, 2, 1, 0, 1, 100);
    RecordingNotifier rec;
    ASSERT_TRUE(concat2D(l, "A", "B", "R", rec));
    EXPECT_TRUE(rec.messages.empty());
    const spectre& r = *l.find("R");
    ASSERT_EQ(r.nx, 5);
    ASSERT_EQ(r.ny, 2);
    EXPECT_EQ(r.z[r.index(1, 1)], 11.0);
    EXPECT_EQ(r.z[r.index(2, 0)], 100.0);
    EXPECT_EQ(r.z[r.index(4, 1)], 121.0);
    EXPECT_EQ(r.x[r.index(4, 1)], 4.0);
}

TEST(Concat2D, UnequalStepsWarnAndBuildOnTheFirstMapsStep) {
    spectlist l;
    map(l, "A", 3, 2, 0, 1, 0, 1, 0);
    spectre& b = map(l, "B", 3, 2, 0, 2, 0, 1, 100);
    b.typY = "q";
    RecordingNotifier rec;
    ASSERT_TRUE(concat2D(l, "A", "B", "R", rec));
    ASSERT_EQ(rec.messages.size(), 2u);
    EXPECT_EQ(rec.messages[0].text, "Y coordinate types not compatible");
    EXPECT_EQ(rec.messages[1].text, "X step sizes not compatible");
    EXPECT_EQ(rec.messages[1].kind, MessageKind::Error);
    const spectre& r = *l.find("R");
    ASSERT_EQ(r.nx, 5);                   // x from 0 to 4 on A's step 1
    EXPECT_EQ(r.z[r.index(4, 0)], 120.0); // B's point at x = 4
    EXPECT_EQ(r.z[r.index(2, 0)], 110.0); // B wins over A at x = 2
    EXPECT_EQ(r.z[r.index(1, 0)], 10.0);  // A alone
    EXPECT_EQ(r.z[r.index(3, 0)], 0.0);   // covered by neither
}

TEST(Concat2D, InconsistentGridsWriteNothingOutside) {
    spectlist l;
    // A's x run backwards: the grid computed from A's step cannot hold B.
    map(l, "A", 3, 3, 10, -1, 0, 1, 0);
    map(l, "B", 3, 3, 0, 5, 0, 1, 0);
    RecordingNotifier rec;
    concat2D(l, "A", "B", "R", rec);
    EXPECT_FALSE(concat2D(l, "A", "missing", "Q", rec));
    EXPECT_EQ(l.indexOf("Q"), -1);
}

TEST(CurveToMap, RowsAndColumns) {
    spectlist curves, maps;
    curve(curves, "S", {5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, 2, 0.5);
    // A column turns the curve's x into the map's y, type included: point 3 has x = 2 + 3 * 0.5 =
    // 3.5 and appears as y at (0, 3). The map's own x is 0 with type "raw".
    ASSERT_TRUE(curveToColumn(curves, "S", maps, "Col"));
    const spectre& c = *maps.find("Col");
    EXPECT_EQ(c.nx, 1);
    EXPECT_EQ(c.ny, 10);
    EXPECT_EQ(c.typX, "raw");
    EXPECT_EQ(c.typY, "deg");
    EXPECT_EQ(c.y[c.index(0, 3)], 3.5);
    EXPECT_EQ(c.x[c.index(0, 3)], 0.0);
    EXPECT_EQ(c.z[c.index(0, 3)], 8.0);

    // A row keeps the curve's x as the map's x and needs a y from outside, so the caller passes
    // the value and its type. The last point lies at 2 + 9 * 0.5 = 6.5.
    ASSERT_TRUE(curveToRowY(curves, "S", maps, "Row", 7.5, "lambda"));
    const spectre& r = *maps.find("Row");
    EXPECT_EQ(r.nx, 10);
    EXPECT_EQ(r.ny, 1);
    EXPECT_EQ(r.typX, "deg");
    EXPECT_EQ(r.typY, "lambda");
    EXPECT_EQ(r.x[r.index(9, 0)], 6.5);
    EXPECT_EQ(r.y[r.index(9, 0)], 7.5);
    EXPECT_EQ(r.z[r.index(9, 0)], 14.0);

    ASSERT_TRUE(curveToRow(curves, "S", maps, "Row"));
    // Without a given y the row lies at 0 with type "raw". The name is looked up again because
    // "Row" has been replaced, and r from above must not be used any more.
    EXPECT_EQ(maps.find("Row")->typY, "raw");
    EXPECT_EQ(maps.find("Row")->y[3], 0.0);
}

TEST(AppendLine, RowKeepsTheTargetsNameAndSlot) {
    RecordingNotifier rec;
    spectlist maps, curves;
    map(maps, "first", 1, 1);
    map(maps, "Target", 4, 2);
    curve(curves, "S", {1, 2, 3, 4}, 0.5);
    ASSERT_TRUE(appendRow(maps, "target", curves, "S", rec));
    const spectre* r = maps.find("target");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->nom, "target"); // as written in the argument
    EXPECT_EQ(r->nx, 4);
    EXPECT_EQ(r->ny, 3);
    EXPECT_EQ(maps.indexOf("target.TMP"), -1);
    // The rebuilt map took the first free slot while the old one stood.
    EXPECT_EQ(maps.indexOf("target"), 3);
    EXPECT_EQ(r->z[r->index(3, 1)], 31.0);
    EXPECT_EQ(r->x[r->index(3, 2)], 3.5);
    EXPECT_EQ(r->y[r->index(3, 2)], 2.0);
    EXPECT_EQ(r->z[r->index(3, 2)], 4.0);
    EXPECT_EQ(r->typX, "raw");
}

TEST(AppendLine, ColumnTakesTheCurvesYAndRowYItsType) {
    RecordingNotifier rec;
    spectlist maps, curves;
    map(maps, "T", 2, 3);
    curve(curves, "S", {7, 8, 9});
    ASSERT_TRUE(appendColumn(maps, "T", curves, "S", rec));
    const spectre& t = *maps.find("T");
    ASSERT_EQ(t.nx, 3);
    EXPECT_EQ(t.x[t.index(2, 1)], 2.0);
    EXPECT_EQ(t.y[t.index(2, 1)], 101.0);
    EXPECT_EQ(t.z[t.index(2, 2)], 9.0);
    EXPECT_EQ(t.z[t.index(1, 2)], 12.0);

    map(maps, "U", 3, 1);
    ASSERT_TRUE(appendRowY(maps, "U", curves, "S", -4, rec));
    const spectre& u = *maps.find("U");
    EXPECT_EQ(u.ny, 2);
    EXPECT_EQ(u.typX, "deg");
    EXPECT_EQ(u.y[u.index(1, 1)], -4.0);
}

TEST(AppendLine, SizeMismatchWarnsAndReadsOnlyTheCurve) {
    spectlist maps, curves;
    map(maps, "T", 5, 2);
    curve(curves, "S", {1, 2});
    RecordingNotifier rec;
    ASSERT_TRUE(appendRow(maps, "T", curves, "S", rec));
    ASSERT_EQ(rec.messages.size(), 1u);
    EXPECT_EQ(rec.messages[0].text, "Spectra sizes are not compatible!");
    const spectre& t = *maps.find("T");
    EXPECT_EQ(t.z[t.index(1, 2)], 2.0);
    EXPECT_EQ(t.z[t.index(4, 2)], 0.0);
    EXPECT_EQ(t.y[t.index(4, 2)], 2.0);
    EXPECT_FALSE(appendRow(maps, "T", curves, "missing", rec));
    EXPECT_EQ(maps.find("T")->ny, 3);
}

TEST(AppendLine, FullListLeavesTheTargetAlone) {
    RecordingNotifier rec;
    spectlist maps, curves;
    for (int n = 0; n < spectlist::kSlots - 1; ++n) map(maps, "m" + std::to_string(n), 1, 1);
    map(maps, "T", 2, 2);
    curve(curves, "S", {1, 2});
    EXPECT_FALSE(appendRow(maps, "T", curves, "S", rec));
    EXPECT_EQ(maps.find("T")->ny, 2);
}

TEST(Resize1D, ExtendsWithZerosOnTheSourceGrid) {
    spectlist l;
    std::vector<double> z;
    for (int i = 0; i < 10; ++i) z.push_back(i + 1);
    curve(l, "S", z);
    // Both bounds belong to the result: 11 - (-2) + 1 = 14 points at the source's step of 1.
    ASSERT_TRUE(resize1D(l, "S", -2, 11, "R"));
    const spectre& r = *l.find("R");
    ASSERT_EQ(r.nx, 14);
    EXPECT_EQ(r.typY, "raw");
    for (int i = 0; i < 14; ++i) {
        EXPECT_EQ(r.x[i], i - 2);
        // The source holds z = x + 1 for x = 0..9. Index i lies at x = i - 2, so z is i - 1 for i
        // = 2..11 and zero at the two points before and the two after.
        const double expected = i >= 2 && i <= 11 ? i - 1 : 0;
        EXPECT_EQ(r.z[i], expected) << "x = " << i - 2;
    }
    // Cropping inside the source.
    ASSERT_TRUE(resize1D(l, "S", 3, 5, "C"));
    EXPECT_EQ(zOf(*l.find("C")), (std::vector<double>{1, 2, 3}));
}

TEST(Extract, KeepsThePointsInsideTheRange) {
    spectlist l;
    curve(l, "S", {1, 2, 3, 4, 5, 6}, 0, 2);
    // Both ends of the range count. With x = 0, 2, .. 10, the points at 4, 6 and 8 are kept, which
    // have z = 3, 4 and 5.
    ASSERT_TRUE(extract1D(l, "S", 4, 8, "R"));
    const spectre& r = *l.find("R");
    ASSERT_EQ(r.nx, 3);
    EXPECT_EQ(zOf(r), (std::vector<double>{3, 4, 5}));
    EXPECT_EQ(r.x[2], 8.0);
    // A range wider than the result would hold drops nothing outside it.
    ASSERT_TRUE(extract1D(l, "S", 4, 4, "One"));
    EXPECT_EQ(zOf(*l.find("One")), std::vector<double>{3});

    map(l, "M", 4, 4);
    // The result covers x = 1..2 and y = 2..3, renumbered from 0, so its (0, 0) is the source's
    // (1, 2) with z = 12. The axis values are kept, not renumbered.
    ASSERT_TRUE(extract2D(l, "M", 1, 2, 2, 3, "E"));
    const spectre& e = *l.find("E");
    ASSERT_EQ(e.nx, 2);
    ASSERT_EQ(e.ny, 2);
    EXPECT_EQ(e.z[e.index(0, 0)], 12.0);
    EXPECT_EQ(e.z[e.index(1, 1)], 23.0);
    EXPECT_EQ(e.y[e.index(1, 1)], 3.0);
}

TEST(SetAxes, RewritePlaneZeroAndTheType) {
    spectlist l;
    curve(l, "S", {1, 2, 3});
    ASSERT_TRUE(setX1D(l, "s", 10, -2, "q"));
    // Start 10 and step -2 give 10, 8, 6; a falling axis is allowed.
    EXPECT_EQ(l.find("S")->x, (std::vector<double>{10, 8, 6}));
    EXPECT_EQ(l.find("S")->typX, "q");

    spectre* m = l.at(l.create("M", 2, 2, 2));
    // m stays usable across these calls because they rewrite the axes in place instead of
    // replacing the map.
    ASSERT_TRUE(setX2D(l, "M", 1, 3, "deg"));
    ASSERT_TRUE(setY2D(l, "M", -1, 0.5, "lambda"));
    EXPECT_EQ(m->x[m->index(1, 0, 0)], 4.0);
    EXPECT_EQ(m->y[m->index(1, 1, 0)], -0.5);
    EXPECT_EQ(m->x[m->index(1, 0, 1)], 0.0); // plane 1 untouched
    EXPECT_EQ(m->typY, "lambda");
    EXPECT_FALSE(setX1D(l, "absent", 0, 1, "q"));
}

TEST(RemapAnglesToQ, EachPointLandsInItsCellDividedByItsAreaElement) {
    spectlist l;
    // Angles 10 and 12 degrees in x, 3 and 4 in y: steps 2 and 1 degrees.
    spectre& s = map(l, "A", 2, 2, 10, 2, 3, 1);
    const double lambda = 5;
    // The grid gives start, step and end for x and then for y. The end is not a cell of its own:
    // 0.5 / 0.01 = 50 columns and (0.2 + 0.1) / 0.01 = 30 rows.
    const QGrid grid{0, 0.01, 0.5, -0.1, 0.01, 0.2};
    ASSERT_TRUE(remapAnglesToQ(l, "A", lambda, grid, "Q"));
    const spectre& q = *l.find("Q");
    ASSERT_EQ(q.nx, 50);
    ASSERT_EQ(q.ny, 30);
    EXPECT_EQ(q.typX, "raw");
    EXPECT_DOUBLE_EQ(q.x[q.index(3, 0)], 0.03);
    EXPECT_DOUBLE_EQ(q.y[q.index(0, 4)], -0.06);

    // Momentum transfer of a reflection geometry, written out independently.
    std::map<std::pair<int, int>, double> expected;
    const double k = 4 * M_PI / lambda, rad = M_PI / 180;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            const double a = s.x[s.index(i, j)] * rad, b = s.y[s.index(i, j)] * rad;
            const double qx = k * std::sin((a + b) / 2) * std::cos((a - b) / 2);
            const double qz = k * std::sin((a + b) / 2) * std::sin((a - b) / 2);
            const double area = (k / 2) * (2 * std::cos(a) + std::cos(b)) * (k / 2) *
                                (2 * std::sin(a) - std::sin(b));
            // Each point goes to its nearest cell, and += lets points that share a cell add up.
            // The point at 12 and 4 degrees has qx = 0.349 and qz = 0.024, so it lands in cell
            // (35, 12) with 11 / 1.614, about 6.81.
            expected[{static_cast<int>(std::nearbyint(qx / 0.01)),
                      static_cast<int>(std::nearbyint((qz + 0.1) / 0.01))}] +=
                s.z[s.index(i, j)] / std::abs(area);
        }
    double total = 0;
    for (const auto& [cell, value] : expected) {
        EXPECT_NEAR(q.z[q.index(cell.first, cell.second)], value, 1e-9 * value);
        total += value;
    }
    // Comparing the sum over the whole grid shows that no other cell received anything. No
    // contribution is negative, so a stray one could not be cancelled by another.
    double sum = 0;
    for (double v : q.z) sum += v;
    EXPECT_NEAR(sum, total, 1e-9 * total);

    // A grid that holds none of the points stays zero.
    ASSERT_TRUE(remapAnglesToQ(l, "A", lambda, {5, 0.1, 6, 5, 0.1, 6}, "Far"));
    for (double v : l.find("Far")->z) EXPECT_EQ(v, 0.0);
}

TEST(PlaneOf3D, CopiesOnePlaneAndNormalisesTheMonitor) {
    spectlist stacks, maps;
    spectre* s = stacks.at(stacks.create("S", 2, 3, 8));
    s->moniteur = 800;
    s->com = "stack";
    s->typZ = "lambda";
    s->setCondition("T", 300);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 8; ++k) {
                const std::size_t n = s->index(i, j, k);
                s->x[n] = i;
                s->y[n] = j;
                // lt grows from plane to plane: 10, 20, 30, 45, 50 up to 80. The extra 5 on plane
                // 4 makes its own share 15, so a share taken from the difference can be told from
                // an even one.
                s->lt[n] = 10 * (k + 1) + (k == 3 ? 5 : 0);
                s->z[n] = 100 * k + 10 * i + j;
            }
    struct Case {
        double plane;
        std::string mode;
        bool made;
        double monitor, norm;
    };
    // Planes count from 1, so 0 and 9 are refused for a stack of eight. "norm/nombre" divides the
    // monitor by the number of planes, 800 / 8 = 100. "norm/inter" takes the plane's share of the
    // last lt, 800 * 15 / 80 = 150, and plane 1 has nothing before it to subtract. The mode is
    // case sensitive: "Norm/nombre" leaves 800 and records 0.
    const Case cases[] = {
        {0, "", false, 0, 0},
        {9, "", false, 0, 0},
        {4, "norm/nombre", true, 100, 1},
        {4, "norm/inter", true, 800.0 * 15 / 80, 2}, // lt 45 - 30
        {1, "norm/inter", true, 800.0 * 10 / 80, 2},
        {4, "Norm/nombre", true, 800, 0},
    };
    for (const Case& c : cases) {
        // Emptying the list each time keeps a map from an earlier case from being found after a
        // refused one.
        maps.clear();
        EXPECT_EQ(planeOf3D(stacks, "S", maps, "R", c.plane, c.mode), c.made) << c.plane;
        const spectre* r = maps.find("R");
        if (!c.made) {
            EXPECT_EQ(r, nullptr);
            continue;
        }
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->nz, 1);
        const int k = static_cast<int>(c.plane) - 1;
        EXPECT_EQ(r->z[r->index(1, 2)], 100 * k + 12);
        EXPECT_EQ(r->lt[r->index(1, 2)], s->lt[s->index(1, 2, k)]);
        EXPECT_DOUBLE_EQ(r->moniteur, c.monitor) << c.mode;
        EXPECT_EQ(r->conds[r->conditionIndex("NormMoniteur")].value, c.norm);
        EXPECT_EQ(r->conds[r->conditionIndex("T")].value, 300);
        // The plane's lt is also stored as a condition, taken from its point (0, 0).
        EXPECT_EQ(r->conds[r->conditionIndex("lt")].value, s->lt[s->index(0, 0, k)]);
        EXPECT_EQ(r->com, "stack");
        EXPECT_EQ(r->typZ, "lambda");
    }
}

TEST(Measures, BarycentreInPointIndices) {
    struct Case {
        int nx, ny;
        std::vector<double> z;
        double x0, y0;
    };
    // Each coordinate is the sum of index times z, divided by the sum of z: {0, 0, 2} gives 2 * 2
    // / 2 = 2. In the last case z adds up to 0, so the division is left out and the -1 at (1, 1)
    // gives -1 for both.
    const Case cases[] = {
        {3, 1, {0, 0, 2}, 2, 0},
        {2, 2, {1, 1, 1, 1}, 0.5, 0.5},
        // A zero sum gives the plain sums.
        {2, 2, {1, 0, 0, -1}, -1, -1},
    };
    for (const Case& c : cases) {
        spectlist l;
        spectre* s = l.at(l.create("B", c.nx, c.ny, 1));
        s->z = c.z;
        const Barycentre b = barycentre2D(*s);
        EXPECT_EQ(b.x0, c.x0);
        EXPECT_EQ(b.y0, c.y0);
    }
}

TEST(Results, ReplaceAnExistingSpectrumOfTheirNameCompletely) {
    spectlist l;
    map(l, "M", 3, 3);
    spectre* old = l.at(l.create("R", 7, 2, 2));
    for (double& v : old->z.writable()) v = 9;
    for (double& v : old->mon.writable()) v = 4;
    old->moniteur = 5;
    old->setCondition("T", 1);
    ASSERT_TRUE(smooth2D(l, "M", 1, "r"));
    const spectre& r = *l.find("R");
    EXPECT_EQ(r.nom, "r");
    EXPECT_EQ(r.nx, 3);
    EXPECT_EQ(r.nz, 1);
    EXPECT_EQ(r.size(), 9u);
    EXPECT_EQ(r.moniteur, 0.0);
    EXPECT_EQ(r.nbcond(), 0);
    for (std::size_t n = 0; n < r.size(); ++n) {
        EXPECT_EQ(r.mon[n], 1.0);
        EXPECT_EQ(r.lt[n], 0.0);
    }
    EXPECT_EQ(r.z, l.find("M")->z);
}
