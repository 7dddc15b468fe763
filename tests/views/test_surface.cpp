#include "store/spectlist.h"
#include "views/surface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

using namespace kestrel;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::nan("");

// A map whose z at (i, j) is i * 1000 + j, so a height names its point.
spectre numbered(int nx, int ny) {
    spectre s;
    s.resize(nx, ny, 1);
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < ny; ++j) s.z[s.index(i, j)] = i * 1000 + j;
    return s;
}

spectre filled(int nx, int ny, const std::function<double(int, int)>& z) {
    spectre s;
    s.resize(nx, ny, 1);
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < ny; ++j) s.z[s.index(i, j)] = z(i, j);
    return s;
}

SurfaceLayout layoutOf(const spectre& s, const SurfaceOffsets& off) {
    return surfaceLayout(s, zCensus(s), off);
}

HeightFieldMesh meshOf(const spectre& s, const SurfaceOffsets& off,
                       int maxSide = kMaxSamplesPerSide) {
    const SurfaceLayout l = layoutOf(s, off);
    const SurfaceGrid g = surfaceGrid(s, l, off, maxSide);
    return buildHeightField(g, l.scale, colourRampOf(g));
}

double largest(const SurfaceGrid& g) {
    double m = -kInf;
    for (double h : g.heights)
        if (!std::isnan(h)) m = std::max(m, h);
    return m;
}

} // namespace

TEST(SamplingScale, SamplesLieOnTheOriginGridWithinTheRange) {
    struct Case {
        SamplingScale s;
        double first;
        int count;
    };
    const Case cases[] = {
        {{-64, 63, 64, 1}, -64, 128},               // 128 points shifted by 64
        {{0, 127, 64, 1}, 0, 128},                  // offset 0
        {{-2, 2, 2.5, 1}, -1.5, 4},                 // odd size: half-integer samples
        {{-64, 63, 0, 10}, -60, 13},                // grid lines every 10
        {{5, 4, 0, 1}, 5, 0},                       // empty range
        {{0, 10, 0, 0}, 0, 0},                      // no step
        {{0, kNaN, 0, 1}, 0, 0},                    // NaN range
        {{0, kInf, 0, 1}, 0, 0},                    // an infinite bound counts nothing
        {{-kInf, 5, 0, 1}, 0, 0},                   //
        {{-1e308, 1e308, 0, 1}, -1e308, 100000000}, // wider than the largest double: capped
        {{-1e308, 1e308, 0, 1e306}, -1e308, 201},   // and counted without overflow
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.s.count(), c.count) << c.s.min << ".." << c.s.max << " step " << c.s.step;
        if (c.count > 0) EXPECT_DOUBLE_EQ(c.s.first(), c.first);
    }
}

TEST(SurfaceLayout, OffsetsShiftTheSamplingSoSampleZeroShowsTheOffsetPoint) {
    const spectre s = numbered(128, 128);
    const SurfaceOffsets off{64, 64, 0};
    const SurfaceLayout l = layoutOf(s, off);
    EXPECT_EQ(l.heightX.count(), 128);
    EXPECT_DOUBLE_EQ(l.heightX.first(), -64);
    EXPECT_DOUBLE_EQ(l.heightX.at(127), 63);
    const SurfaceGrid g = surfaceGrid(s, l, off);
    ASSERT_EQ(g.columns(), 128);
    EXPECT_FALSE(g.reduced());
    // Vertex (row 64, column 64) is sample (0, 0): point (64, 64).
    EXPECT_DOUBLE_EQ(g.xs[64], 0);
    EXPECT_DOUBLE_EQ(g.heights[64 * 128 + 64], 64 * 1000 + 64);

    const SurfaceOffsets atZero{0, 64, 0};
    const SurfaceLayout z = layoutOf(s, atZero);
    EXPECT_DOUBLE_EQ(z.heightX.first(), 0);
    EXPECT_DOUBLE_EQ(z.heightX.at(z.heightX.count() - 1), 127);
    EXPECT_DOUBLE_EQ(surfaceGrid(s, z, atZero).heights[64 * 128], 64);

    EXPECT_DOUBLE_EQ(l.scale.x, 1.0 / 128);
    EXPECT_DOUBLE_EQ(l.scale.y, 1.0 / 128);
    EXPECT_DOUBLE_EQ(l.scale.z, 1.0 / (127 * 1000 + 127));
    EXPECT_EQ(l.xGaugeMax, 127);
    EXPECT_EQ(l.zGaugeMin, 0);
    EXPECT_EQ(l.zGaugeMax, 127127);
    // The grids follow the field; Z runs over the values less the Z offset.
    const SurfaceLayout shifted = layoutOf(s, {64, 64, 100});
    EXPECT_DOUBLE_EQ(shifted.gridXYx.min, -64);
    EXPECT_DOUBLE_EQ(shifted.gridXYx.max, 63);
    EXPECT_DOUBLE_EQ(shifted.gridXZz.min, -100);
    EXPECT_DOUBLE_EQ(shifted.gridYZz.max, 127127 - 100);
}

TEST(SurfaceLayout, EverySampleReadsAPointInsideTheSpectrumWhateverTheOffsets) {
    for (int nx : {1, 2, 5, 64, 129})
        for (int off : {0, 2, 63, 64, 500}) {
            const spectre s = numbered(nx, 3);
            const SurfaceOffsets o{off, 1, 0};
            const SurfaceLayout l = layoutOf(s, o);
            const SurfaceGrid g = surfaceGrid(s, l, o);
            // Odd sizes sample at half points (the origin is nx / 2): one sample fewer.
            ASSERT_GE(g.columns(), nx - 1) << nx << " " << off;
            for (int c = 0; c < g.columns(); ++c) {
                const double i = std::nearbyint(g.xs[c] + off);
                ASSERT_GE(i, 0) << nx << " " << off << " " << g.xs[c];
                ASSERT_LT(i, nx) << nx << " " << off << " " << g.xs[c];
                // Halves go to the even neighbour: 0.5 -> 0, 2.5 -> 2. Row 0 is sample
                // y = -0.5, point 0.
                EXPECT_DOUBLE_EQ(g.heights[c], i * 1000) << nx << " " << off << " " << g.xs[c];
            }
        }
}

TEST(SurfaceLayout, AFlatSpectrumIsDrawnWithAUnitZScaleInTheMiddleColour) {
    const spectre s = filled(4, 4, [](int, int) { return 7; });
    const SurfaceOffsets off{0, 0, 7};
    const SurfaceLayout l = layoutOf(s, off);
    EXPECT_DOUBLE_EQ(l.scale.z, 1);
    EXPECT_EQ(l.zGaugeMin, 7);
    EXPECT_EQ(l.zGaugeMax, 7);
    const HeightFieldMesh m = meshOf(s, off);
    EXPECT_FLOAT_EQ(m.colours[0], 0.5f);
    EXPECT_FLOAT_EQ(m.colours[2], 0.5f);
    const std::vector<ZScaleMark> marks = zScaleMarks(l, off, 6, '.');
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].text, "7");
    EXPECT_DOUBLE_EQ(marks[0].height, 0);
}

TEST(RampColour, RunsFromBlueToRedOverTheRampUnclamped) {
    struct Case {
        double height;
        Rgba colour;
    };
    // Heights -50..950: blue at -50, red at 950.
    const ColourRamp ramp{-50, 950};
    const Case cases[] = {{-50, {0, 0, 1, 1}},
                          {950, {1, 0, 0, 1}},
                          {450, {0.5, 0, 0.5, 1}},
                          {200, {0.25, 0, 0.75, 1}},
                          {1950, {2, 0, -1, 1}}};
    for (const Case& c : cases) {
        const Rgba out = rampColour(c.height, ramp);
        EXPECT_DOUBLE_EQ(out.r, c.colour.r) << c.height;
        EXPECT_DOUBLE_EQ(out.g, c.colour.g) << c.height;
        EXPECT_DOUBLE_EQ(out.b, c.colour.b) << c.height;
        EXPECT_DOUBLE_EQ(out.a, 1);
    }
    // A ramp of no extent, or beyond the largest double, stays finite.
    EXPECT_DOUBLE_EQ(rampColour(3, {3, 3}).r, 0.5);
    EXPECT_DOUBLE_EQ(rampColour(0, {-1e308, 1e308}).r, 0.5);
    EXPECT_DOUBLE_EQ(rampColour(kNaN, {0, 1}).r, 0.5);
}

TEST(SurfaceGrid, TheRampSpansTheDrawnHeights) {
    const spectre m = numbered(4, 4);
    const SurfaceOffsets off{0, 0, 10};
    const SurfaceGrid g = surfaceGrid(m, layoutOf(m, off), off);
    const ColourRamp r = colourRampOf(g);
    EXPECT_DOUBLE_EQ(r.low, 0 - 10);
    EXPECT_DOUBLE_EQ(r.high, 3003 - 10);
}

// A 2400 x 2400 detector image: a Gaussian of 100 with one hot pixel of 1000. Every 10th
// point would miss the pixel; the pooled surface keeps it, and the ramp tops out there.
TEST(SurfaceGrid, ALargeMapIsPooledKeepingItsLargestValue) {
    spectre s = filled(2400, 2400, [](int i, int j) {
        return 100 * std::exp(-((i - 1200.0) * (i - 1200.0) + (j - 1200.0) * (j - 1200.0)) / 2e5);
    });
    s.z[s.index(1503, 707)] = 1000;
    const SurfaceOffsets off{1200, 1200, 0};
    const SurfaceLayout l = layoutOf(s, off);
    const SurfaceGrid g = surfaceGrid(s, l, off);
    EXPECT_TRUE(g.reduced());
    EXPECT_EQ(g.columns(), 241);
    EXPECT_EQ(g.rows(), 241);
    EXPECT_EQ(g.poolX, 10);
    EXPECT_EQ(g.poolY, 10);
    // The hot pixel is the vertex nearest to it: sample (300, -490) is vertex (150, 71).
    EXPECT_DOUBLE_EQ(g.xs[150], 1500 - 1200);
    EXPECT_DOUBLE_EQ(g.ys[71], 710 - 1200);
    EXPECT_DOUBLE_EQ(g.heights[71 * 241 + 150], 1000);
    const ColourRamp ramp = colourRampOf(g);
    EXPECT_DOUBLE_EQ(ramp.high, 1000);
    // The bottom of the ramp is the lowest pooled value: the largest of a corner block.
    EXPECT_GT(ramp.low, l.vmin);
    EXPECT_LT(ramp.low, 1);
    // The edges stay at the map's edges.
    EXPECT_DOUBLE_EQ(g.xs.front(), -1200);
    EXPECT_DOUBLE_EQ(g.xs.back(), 1199);
    const HeightFieldMesh m = buildHeightField(g, l.scale, ramp);
    EXPECT_EQ(m.triangleCount(), 240 * 240 * 2);
    const std::size_t hot = (71 * 241 + 150);
    EXPECT_FLOAT_EQ(m.colours[hot * 4], 1.0f); // red
}

// Wherever a lone high point lies, even or odd sizes, some vertex shows it.
TEST(SurfaceGrid, EveryPointTakesPartInThePool) {
    for (int nx : {37, 50})
        for (int off : {0, 18})
            for (int i = 0; i < nx; ++i) {
                spectre s = filled(nx, 4, [](int, int) { return 1; });
                s.z[s.index(i, 1)] = 50;
                const SurfaceOffsets o{off, 0, 0};
                const SurfaceGrid g = surfaceGrid(s, layoutOf(s, o), o, 8);
                ASSERT_TRUE(g.reduced());
                ASSERT_LE(g.columns(), 9);
                EXPECT_DOUBLE_EQ(largest(g), 50) << "nx " << nx << " point " << i;
            }
}

// The maps: infinities and NaN blocks among finite values, and ranges at the ends
// of the doubles. Nothing that is not finite reaches a range, a count or the vertex data.
TEST(SurfaceGrid, NonFiniteValuesAndHugeRangesNeverReachTheVertices) {
    struct Case {
        const char* name;
        std::function<double(int, int)> z;
        std::size_t missing; // vertices left out
    };
    const auto withHoles = [](int i, int j) {
        if (i == 10 && j == 10) return kInf;
        if (i == 20 && j == 20) return -kInf;
        if (i >= 30 && i < 40 && j >= 5 && j < 15) return kNaN;
        return double(j);
    };
    const Case cases[] = {
        {"+Inf, -Inf and a NaN block", withHoles, 100},
        {"one +Inf", [](int i, int j) { return i == 3 && j == 4 ? kInf : double(i + j); }, 0},
        {"only NaN", [](int, int) { return kNaN; }, 64 * 48},
        {"only infinities", [](int i, int) { return i % 2 ? kInf : -kInf; }, 0},
        {"the whole range of doubles",
         [](int i, int) { return i == 0 ? -1.7e308 : (i == 1 ? 1.7e308 : 0.0); }, 0},
        {"flat at 1e300", [](int, int) { return 1e300; }, 0},
        {"a range of one denormal", [](int i, int) { return i ? 4.9e-324 : 0.0; }, 0},
        {"1e10 above zero", [](int i, int j) { return 1e10 + i + j; }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const spectre s = filled(64, 48, c.z);
        const ZCensus census = zCensus(s);
        const SurfaceLayout ranges = surfaceLayout(s, census, {64, 64, 64});
        // The Z offset is the Z gauge's position, held within its range.
        const SurfaceOffsets off{64, 64, std::clamp(64, ranges.zGaugeMin, ranges.zGaugeMax)};
        const SurfaceLayout l = surfaceLayout(s, census, off);
        EXPECT_TRUE(std::isfinite(l.vmin) && std::isfinite(l.vmax));
        EXPECT_TRUE(std::isfinite(l.scale.z) && l.scale.z > 0);
        const SurfaceGrid g = surfaceGrid(s, l, off);
        EXPECT_EQ(g.missing, c.missing);
        for (double h : g.heights) ASSERT_TRUE(std::isnan(h) || std::isfinite(h));
        const ColourRamp ramp = colourRampOf(g);
        EXPECT_TRUE(std::isfinite(ramp.low) && std::isfinite(ramp.high));

        const HeightFieldMesh m = buildHeightField(g, l.scale, ramp);
        for (float v : m.positions) ASSERT_TRUE(std::isfinite(v) && std::fabs(v) <= 1e4f);
        for (float v : m.normals) ASSERT_TRUE(std::isfinite(v));
        for (float v : m.colours) ASSERT_TRUE(v >= 0 && v <= 1);
        const std::uint32_t n = std::uint32_t(m.columns * m.rows);
        for (std::uint32_t i : m.indices) {
            ASSERT_LT(i, n);
            ASSERT_FALSE(std::isnan(g.heights[i])) << "a triangle on a NaN vertex";
        }
        for (const SamplingScale& axis :
             {l.gridXYx, l.gridXYy, l.gridYZy, l.gridYZz, l.gridXZx, l.gridXZz})
            for (double v : gridLinePositions(axis)) ASSERT_TRUE(std::isfinite(v));
        EXPECT_LE(gridLinePositions(l.gridYZz).size(), 100u);
        const std::vector<ZScaleMark> marks = zScaleMarks(l, off, 6, '.');
        EXPECT_FALSE(marks.empty());
        EXPECT_LE(marks.size(), 12u);
        for (const ZScaleMark& mark : marks) EXPECT_TRUE(std::isfinite(mark.height));
    }
}

TEST(SurfaceGrid, InfinitiesStandAtTheEndsOfTheFiniteRange) {
    spectre s = filled(4, 4, [](int i, int) { return double(i); }); // 0..3
    s.z[s.index(1, 1)] = kInf;
    s.z[s.index(2, 2)] = -kInf;
    s.z[s.index(3, 3)] = kNaN;
    const SurfaceOffsets off{0, 0, 1};
    const SurfaceLayout l = layoutOf(s, off);
    EXPECT_DOUBLE_EQ(l.vmin, 0);
    EXPECT_DOUBLE_EQ(l.vmax, 3);
    EXPECT_EQ(l.positiveInf, 1u);
    EXPECT_EQ(l.negativeInf, 1u);
    EXPECT_EQ(l.nan, 1u);
    const SurfaceGrid g = surfaceGrid(s, l, off);
    // Rows run along y: vertex (row j, column i).
    EXPECT_DOUBLE_EQ(g.heights[1 * 4 + 1], 3 - 1);
    EXPECT_DOUBLE_EQ(g.heights[2 * 4 + 2], 0 - 1);
    EXPECT_TRUE(std::isnan(g.heights[3 * 4 + 3]));
    const HeightFieldMesh m = buildHeightField(g, l.scale, colourRampOf(g));
    // 9 cells less the two triangles that touch the NaN corner.
    EXPECT_EQ(m.triangleCount(), 9 * 2 - 2);
}

TEST(HeightField, OneVertexPerSampleTwoTrianglesPerCellScaledColoursClamped) {
    const spectre s = numbered(128, 128);
    const HeightFieldMesh m = meshOf(s, {64, 64, 0});
    EXPECT_EQ(m.columns, 128);
    EXPECT_EQ(m.rows, 128);
    EXPECT_EQ(m.triangleCount(), 127 * 127 * 2);
    // Vertex (row 0, column 0) is sample (-64, -64), point (0, 0).
    EXPECT_FLOAT_EQ(m.positions[0], -0.5f);
    EXPECT_FLOAT_EQ(m.positions[1], -0.5f);
    EXPECT_FLOAT_EQ(m.positions[2], 0);
    // The last vertex is point (127, 127) at the top of the Z scale, in red.
    const std::size_t last = m.positions.size() - 3;
    EXPECT_FLOAT_EQ(m.positions[last], 63.0f / 128);
    EXPECT_FLOAT_EQ(m.positions[last + 2], 1.0f);
    EXPECT_FLOAT_EQ(m.colours[m.colours.size() - 4], 1.0f);
    EXPECT_FLOAT_EQ(m.colours[2], 1.0f); // the first is blue
    for (float c : m.colours) {
        EXPECT_GE(c, 0);
        EXPECT_LE(c, 1);
    }
    for (std::size_t v = 0; v < m.normals.size(); v += 3) {
        const float* n = &m.normals[v];
        ASSERT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1, 1e-5);
    }
}

TEST(HeightField, AFlatFieldHasUprightNormalsAndCounterClockwiseTriangles) {
    const HeightFieldMesh m = meshOf(filled(4, 2, [](int, int) { return 0; }), {0, 0, 0});
    ASSERT_EQ(m.triangleCount(), 6);
    for (std::size_t v = 0; v < m.normals.size(); v += 3) EXPECT_FLOAT_EQ(m.normals[v + 2], 1);
    // The first triangle's winding, seen from +Z, is counter-clockwise.
    const float* p = m.positions.data();
    const auto a = m.indices[0] * 3, b = m.indices[1] * 3, c = m.indices[2] * 3;
    const double cross =
        (p[b] - p[a]) * (p[c + 1] - p[a + 1]) - (p[b + 1] - p[a + 1]) * (p[c] - p[a]);
    EXPECT_GT(cross, 0);
}

TEST(HeightField, NoPointsGiveAnEmptyMesh) {
    // A single point has no sample between its edges (the origin is half a point off).
    for (const spectre& s : {spectre{}, filled(1, 1, [](int, int) { return 5; })}) {
        const HeightFieldMesh m = meshOf(s, {0, 0, 0});
        EXPECT_EQ(m.triangleCount(), 0);
        EXPECT_TRUE(m.positions.empty());
    }
}

TEST(HeightField, AHoleLeavesItsNeighboursNormalsFinite) {
    // A NaN among a slope: the neighbours' normals come from the side that is drawn.
    spectre s = filled(4, 4, [](int i, int) { return 10.0 * i; });
    s.z[s.index(1, 1)] = kNaN;
    s.z[s.index(0, 1)] = kNaN;
    const HeightFieldMesh m = meshOf(s, {0, 0, 0});
    for (std::size_t v = 0; v < m.normals.size(); v += 3) {
        const float* n = &m.normals[v];
        ASSERT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1, 1e-5);
    }
    // Vertex (row 1, column 2) has no left neighbour drawn: its normal still leans to -X.
    EXPECT_LT(m.normals[(1 * 4 + 2) * 3], 0);
}

TEST(GridLines, ALargeRangeIsDrawnWithARoundWiderStep) {
    const std::vector<double> z = gridLinePositions({0, 1e6, 0, 1});
    EXPECT_EQ(z.size(), 51u); // every 20 000
    EXPECT_DOUBLE_EQ(z.front(), 0);
    EXPECT_DOUBLE_EQ(z[1], 20000);
    const std::vector<double> x = gridLinePositions({-64, 63, 0, 10});
    EXPECT_EQ(x, (std::vector<double>{-60, -50, -40, -30, -20, -10, 0, 10, 20, 30, 40, 50, 60}));
    // A 2400-point side at step 10 draws every 50.
    const std::vector<double> wide = gridLinePositions({-1200, 1199, 0, 10});
    EXPECT_DOUBLE_EQ(wide[1] - wide[0], 50);
    EXPECT_LE(wide.size(), 100u);
    // Z lines sit on whole values of z: with the Z offset 64 the origin is -64.
    const std::vector<double> shifted = gridLinePositions({-64, 1e4 - 64, -64, 1});
    EXPECT_DOUBLE_EQ(shifted.front() + 64, 0);
    EXPECT_DOUBLE_EQ(shifted[1] + 64, 200);
    // Ranges beyond the doubles stay within the line budget; infinite ones draw nothing.
    EXPECT_LE(gridLinePositions({-1.7e308, 1.7e308, 0, 1}).size(), 100u);
    EXPECT_TRUE(gridLinePositions({0, kInf, 0, 1}).empty());
    EXPECT_TRUE(gridLinePositions({-kInf, kInf, 0, 1}).empty());
}

TEST(ZScale, RoundValuesOverTheFiniteRangeLessTheZOffset) {
    spectre s = filled(8, 8, [](int i, int j) { return i * 1000.0 / 7 + j * 0; });
    s.z[s.index(0, 0)] = kInf;
    s.z[s.index(0, 1)] = 0; // the smallest finite value stays 0
    const SurfaceOffsets off{0, 0, 100};
    const std::vector<ZScaleMark> marks = zScaleMarks(layoutOf(s, off), off, 6, ',');
    std::vector<std::string> texts;
    for (const ZScaleMark& m : marks) texts.push_back(m.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"0", "200", "400", "600", "800", "1000"}));
    EXPECT_DOUBLE_EQ(marks.front().height, -100);
    EXPECT_DOUBLE_EQ(marks.back().height, 900);
    // Beyond the doubles' range the scale shows its ends.
    const spectre huge = filled(2, 1, [](int i, int) { return i ? 1.7e308 : -1.7e308; });
    EXPECT_EQ(zScaleMarks(layoutOf(huge, {0, 0, 0}), {0, 0, 0}, 6, '.').size(), 2u);
}

TEST(SceneCoordinate, IsFiniteAndBounded) {
    EXPECT_FLOAT_EQ(sceneCoordinate(0.25), 0.25f);
    EXPECT_FLOAT_EQ(sceneCoordinate(1e300), 1e4f);
    EXPECT_FLOAT_EQ(sceneCoordinate(-kInf), -1e4f);
    EXPECT_FLOAT_EQ(sceneCoordinate(kNaN), 0);
    EXPECT_DOUBLE_EQ(inverseExtent(0, 4), 0.25);
    EXPECT_DOUBLE_EQ(inverseExtent(5, 5), 1);
    EXPECT_DOUBLE_EQ(inverseExtent(-1e308, 1e308), 0.5e-308);
    EXPECT_TRUE(std::isfinite(inverseExtent(0, 4.9e-324)));
}

TEST(OrbitCamera, StartsAtMinusTwoTwoAndTurnsAroundTheTarget) {
    OrbitCamera c;
    EXPECT_NEAR(c.position().x, 0, 1e-12);
    EXPECT_NEAR(c.position().y, -2, 1e-12);
    EXPECT_NEAR(c.position().z, 2, 1e-12);
    c.moveAroundTarget(0, 90);
    EXPECT_NEAR(c.position().x, 2, 1e-12);
    EXPECT_NEAR(c.position().y, 0, 1e-12);
    EXPECT_NEAR(c.position().z, 2, 1e-12);
    c.moveAroundTarget(-45, 0);
    EXPECT_NEAR(c.position().z, 0, 1e-12);
    EXPECT_NEAR(c.distance(), std::sqrt(8.0), 1e-12);
    c.moveAroundTarget(1000, 0); // held short of the pole
    EXPECT_GT(std::hypot(c.position().x, c.position().y), 0);
    c.adjustDistance(wheelZoomRatio(120));
    EXPECT_NEAR(c.distance(), std::sqrt(8.0) * 1.1, 1e-12);
    c.adjustDistance(wheelZoomRatio(-240));
    EXPECT_NEAR(c.distance(), std::sqrt(8.0) / 1.1, 1e-12);
    c.adjustDistance(std::numeric_limits<double>::quiet_NaN());
    EXPECT_NEAR(c.distance(), std::sqrt(8.0) / 1.1, 1e-12);
}
