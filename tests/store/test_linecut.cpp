#include "store/linecut.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace kestrel;

namespace {

// nx x ny points with x = step * i, y = step * j and z = f(i, j).
template <typename F> spectre grid(int nx, int ny, F f, double step = 1) {
    spectre s;
    s.nom = "G";
    s.typX = "raw";
    s.resize(nx, ny, 1);
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < ny; ++j) {
            const std::size_t k = s.index(i, j);
            s.x[k] = step * i;
            s.y[k] = step * j;
            s.z[k] = f(i, j);
        }
    return s;
}

std::vector<double> xs(const spectre& s) {
    return s.x.values();
}

void expectValues(const spectre& cut, const std::vector<double>& x, const std::vector<double>& z) {
    ASSERT_EQ(cut.nx, static_cast<int>(x.size()));
    EXPECT_EQ(cut.ny, 1);
    EXPECT_EQ(cut.nz, 1);
    for (std::size_t n = 0; n < x.size(); ++n) {
        EXPECT_NEAR(cut.x[n], x[n], 1e-12) << "point " << n;
        EXPECT_NEAR(cut.z[n], z[n], 1e-12) << "point " << n;
    }
}

const auto squares = [](int i, int j) { return i + 10.0 * j * j; };
const auto plane = [](int i, int j) { return i + 10.0 * j; };

} // namespace

TEST(LineCut, AlongARowWithWidthOneReadsTheRow) {
    const spectre s = grid(3, 3, squares);
    const auto cut = lineCutOfIndices(s, "CUT", 0, 1, 2, 1, 1);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->nom, "CUT");
    EXPECT_EQ(cut->typX, "raw");
    expectValues(*cut, {0, 1, 2}, {10, 11, 12});
}

TEST(LineCut, TheWidthAveragesAcrossTheLine) {
    const spectre s = grid(3, 3, squares);
    // Rows 0, 1 and 2: i + 10 * (0 + 1 + 4) / 3.
    const double across = 50.0 / 3;
    expectValues(*lineCutOfIndices(s, "CUT", 0, 1, 2, 1, 3), {0, 1, 2},
                 {across, 1 + across, 2 + across});
    // A width is rounded (half to even) and is at least one point. Two points: rows 0.5 and
    // 1.5, each halfway between its rows: i + 10 * (0.5 + 2.5) / 2.
    expectValues(*lineCutOfIndices(s, "CUT", 0, 1, 2, 1, 2.5), {0, 1, 2}, {15, 16, 17});
    expectValues(*lineCutOfIndices(s, "CUT", 0, 1, 2, 1, -4), {0, 1, 2}, {10, 11, 12});
}

TEST(LineCut, ADiagonalIsSampledAtUnitStepsAndInterpolated) {
    const spectre s = grid(3, 3, plane);
    // Length 2 sqrt 2: samples at distances 0, 1, 2, at (t / sqrt 2, t / sqrt 2).
    const double r = 1 / std::sqrt(2.0);
    expectValues(*lineCutOfIndices(s, "CUT", 0, 0, 2, 2, 1), {0, 1, 2}, {0, 11 * r, 22 * r});
    // Reversed, the cut starts at the other end.
    expectValues(*lineCutOfIndices(s, "CUT", 2, 2, 0, 0, 1), {0, 1, 2},
                 {22, 22 - 11 * r, 22 - 22 * r});
}

TEST(LineCut, CoordinatesAndDistancesAreInTheUnitsOfX) {
    const spectre s = grid(3, 3, plane, 0.5);
    const auto cut = lineCut(s, "CUT", {0, 0.5, 1.0, 0.5}, 1);
    ASSERT_TRUE(cut);
    expectValues(*cut, {0, 0.5, 1.0}, {10, 11, 12});
    const PointIndex p = indexOfCoordinates(s, 0.75, 0.25);
    EXPECT_DOUBLE_EQ(p.i, 1.5);
    EXPECT_DOUBLE_EQ(p.j, 0.5);
    const PointIndex c = coordinatesOfIndex(s, 1.5, 0.5);
    EXPECT_DOUBLE_EQ(c.i, 0.75);
    EXPECT_DOUBLE_EQ(c.j, 0.25);
}

TEST(LineCut, OnlyThePartInsideTheMapIsSampled) {
    const spectre s = grid(3, 3, plane);
    // Centres at i = -3 .. 2: only -0.5 <= i <= 2.5 is inside; x stays the distance.
    expectValues(*lineCutOfIndices(s, "CUT", -3, 1, 2, 1, 1), {3, 4, 5}, {10, 11, 12});
    expectValues(*lineCutOfIndices(s, "CUT", 0, 10, 2, 10, 1), {}, {});
    // A band wider than the map keeps only the values inside it.
    expectValues(*lineCutOfIndices(s, "CUT", 0, 1, 2, 1, 1001), {0, 1, 2}, {10, 11, 12});
}

TEST(LineCut, EqualEndsGiveOneSampleAcrossAVerticalBand) {
    const spectre s = grid(3, 3, squares);
    expectValues(*lineCutOfIndices(s, "CUT", 1, 1, 1, 1, 3), {0}, {1 + 50.0 / 3});
}

TEST(LineCut, ANaNBesideASampleDoesNotSpreadToIt) {
    spectre s = grid(3, 3, plane);
    s.z[s.index(2, 1)] = std::numeric_limits<double>::quiet_NaN();
    const auto cut = lineCutOfIndices(s, "CUT", 1, 0, 1, 2, 1);
    expectValues(*cut, {0, 1, 2}, {1, 11, 21});
    const auto through = lineCutOfIndices(s, "CUT", 0, 1, 2, 1, 1);
    EXPECT_TRUE(std::isnan(through->z[2]));
}

TEST(LineCut, NonFiniteArgumentsAndEmptyMapsAreRefusedSafely) {
    const spectre s = grid(3, 3, plane);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(lineCutOfIndices(s, "CUT", nan, 0, 1, 1, 1));
    EXPECT_FALSE(lineCutOfIndices(s, "CUT", 0, 0, inf, 1, 1));
    EXPECT_FALSE(lineCutOfIndices(s, "CUT", 0, 0, 1, 1, inf));
    // A far end is clipped to the map: the cut stays small.
    const auto far = lineCutOfIndices(s, "CUT", 0, 1, 1e300, 1, 1);
    ASSERT_TRUE(far);
    EXPECT_EQ(xs(*far), (std::vector<double>{0, 1, 2}));
    spectre flat;
    flat.resize(4, 4, 0);
    const auto none = lineCutOfIndices(flat, "CUT", 0, 0, 3, 3, 1);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->nx, 0);
}
