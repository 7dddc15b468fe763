#include "store/spectlist.h"
#include "views/surface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kestrel;

namespace {

// A map whose z at (i, j) is i * 1000 + j, so a height names its point.
spectre numbered(int nx, int ny) {
    spectre s;
    s.resize(nx, ny, 1);
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < ny; ++j) s.z[s.index(i, j)] = i * 1000 + j;
    return s;
}

} // namespace

TEST(SamplingScale, SamplesLieOnTheOriginGridWithinTheRange) {
    struct Case {
        SamplingScale s;
        double first;
        int count;
    };
    const Case cases[] = {
        {{-64, 63, 64, 1}, -64, 128},   // 128 points shifted by 64
        {{0, 127, 64, 1}, 0, 128},      // offset 0
        {{-2, 2, 2.5, 1}, -1.5, 4},     // odd size: half-integer samples
        {{-64, 63, 0, 10}, -60, 13},    // grid lines every 10
        {{5, 4, 0, 1}, 5, 0},           // empty range
        {{0, 10, 0, 0}, 0, 0},          // no step
        {{0, std::nan(""), 0, 1}, 0, 0} // NaN range
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.s.count(), c.count) << c.s.min << ".." << c.s.max;
        if (c.count > 0) EXPECT_DOUBLE_EQ(c.s.first(), c.first);
    }
}

TEST(SurfaceLayout, OffsetsShiftTheSamplingSoSampleZeroShowsTheOffsetPoint) {
    const spectre s = numbered(128, 128);
    const SurfaceLayout l = surfaceLayout(s, {64, 64, 0});
    EXPECT_EQ(l.heightX.count(), 128);
    EXPECT_DOUBLE_EQ(l.heightX.first(), -64);
    EXPECT_DOUBLE_EQ(l.heightX.at(127), 63);
    EXPECT_DOUBLE_EQ(surfaceHeight(s, {64, 64, 0}, 0, 0, {}).height, 64 * 1000 + 64);

    const SurfaceLayout atZero = surfaceLayout(s, {0, 64, 0});
    EXPECT_DOUBLE_EQ(atZero.heightX.first(), 0);
    EXPECT_DOUBLE_EQ(atZero.heightX.at(atZero.heightX.count() - 1), 127);
    EXPECT_DOUBLE_EQ(surfaceHeight(s, {0, 64, 0}, 0, 0, {}).height, 64);

    EXPECT_DOUBLE_EQ(l.scale.x, 1.0 / 128);
    EXPECT_DOUBLE_EQ(l.scale.y, 1.0 / 128);
    EXPECT_DOUBLE_EQ(l.scale.z, 1.0 / (127 * 1000 + 127));
    EXPECT_EQ(l.xGaugeMax, 127);
    EXPECT_EQ(l.zGaugeMin, 0);
    EXPECT_EQ(l.zGaugeMax, 127127);
    // The grids follow the field; Z runs over the values less the Z offset.
    const SurfaceLayout shifted = surfaceLayout(s, {64, 64, 100});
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
            const SurfaceLayout l = surfaceLayout(s, o);
            // Odd sizes sample at half points (the origin is nx / 2): one sample fewer.
            ASSERT_GE(l.heightX.count(), nx - 1) << nx << " " << off;
            for (int k = 0; k < l.heightX.count(); ++k) {
                const double x = l.heightX.at(k);
                const double i = std::nearbyint(x + off);
                ASSERT_GE(i, 0) << nx << " " << off << " " << x;
                ASSERT_LT(i, nx) << nx << " " << off << " " << x;
                // Halves go to the even neighbour: 0.5 -> 0, 2.5 -> 2.
                const double h = surfaceHeight(s, o, x, 0, {}).height;
                EXPECT_DOUBLE_EQ(h, i * 1000 + 1) << nx << " " << off << " " << x;
            }
        }
}

TEST(SurfaceLayout, AFlatSpectrumIsDrawnWithAUnitZScale) {
    spectre s;
    s.resize(4, 4, 1);
    for (double& z : s.z.writable()) z = 7;
    const SurfaceLayout l = surfaceLayout(s, {0, 0, 7});
    EXPECT_DOUBLE_EQ(l.scale.z, 1);
    EXPECT_EQ(l.zGaugeMin, 7);
    EXPECT_EQ(l.zGaugeMax, 7);
}

TEST(SurfaceHeight, ColourRunsFromBlueToRedOverTheDrawnRangeUnclamped) {
    spectre s;
    s.resize(1, 1, 1);
    struct Case {
        double z;
        Rgba colour;
    };
    // Values 0..1000 with the Z offset at 50: blue at height -50, red at 950.
    const ColourRamp ramp{-50, 950};
    const Case cases[] = {{0, {0, 0, 1, 1}},
                          {1000, {1, 0, 0, 1}},
                          {500, {0.5, 0, 0.5, 1}},
                          {250, {0.25, 0, 0.75, 1}},
                          {2000, {2, 0, -1, 1}}};
    for (const Case& c : cases) {
        s.z[0] = c.z;
        const SurfaceSample out = surfaceHeight(s, {0, 0, 50}, 0, 0, ramp);
        EXPECT_DOUBLE_EQ(out.height, c.z - 50);
        EXPECT_DOUBLE_EQ(out.colour.r, c.colour.r) << c.z;
        EXPECT_DOUBLE_EQ(out.colour.g, c.colour.g) << c.z;
        EXPECT_DOUBLE_EQ(out.colour.b, c.colour.b) << c.z;
        EXPECT_DOUBLE_EQ(out.colour.a, 1);
    }
    // A flat map is drawn in the middle colour.
    const SurfaceSample flat = surfaceHeight(s, {0, 0, 50}, 0, 0, {3, 3});
    EXPECT_DOUBLE_EQ(flat.colour.r, 0.5);
    EXPECT_DOUBLE_EQ(flat.colour.b, 0.5);
    // The ramp of a layout spans the map's values less the Z offset.
    spectre m = numbered(4, 4);
    const SurfaceOffsets off{0, 0, 10};
    const ColourRamp r = colourRampOf(surfaceLayout(m, off), off);
    EXPECT_DOUBLE_EQ(r.low, m.minMax().first - 10);
    EXPECT_DOUBLE_EQ(r.high, m.minMax().second - 10);
}

TEST(SurfaceHeight, ASampleOutsideAShrunkenSpectrumReadsNothing) {
    spectre s = numbered(128, 128);
    s.resize(8, 8, 1); // the view was configured for 128 x 128
    EXPECT_DOUBLE_EQ(surfaceHeight(s, {64, 64, 0}, 63, 63, {}).height, 0);
    EXPECT_DOUBLE_EQ(surfaceHeight(s, {64, 64, 0}, -64, -64, {}).height, 0);
}

TEST(HeightField, OneVertexPerSampleTwoTrianglesPerCellScaledColoursClamped) {
    const spectre s = numbered(128, 128);
    const SurfaceOffsets o{64, 64, 0};
    const SurfaceLayout l = surfaceLayout(s, o);
    const HeightFieldMesh m =
        buildHeightField(l.heightX, l.heightY, l.scale,
                         [&](double x, double y) { return surfaceHeight(s, o, x, y, {}); });
    EXPECT_EQ(m.columns, 128);
    EXPECT_EQ(m.rows, 128);
    EXPECT_EQ(m.triangleCount(), 127 * 127 * 2);
    // Vertex (row 0, column 0) is sample (-64, -64), point (0, 0).
    EXPECT_FLOAT_EQ(m.positions[0], -0.5f);
    EXPECT_FLOAT_EQ(m.positions[1], -0.5f);
    EXPECT_FLOAT_EQ(m.positions[2], 0);
    // The last vertex is point (127, 127) at the top of the Z scale.
    const std::size_t last = m.positions.size() - 3;
    EXPECT_FLOAT_EQ(m.positions[last], 63.0f / 128);
    EXPECT_FLOAT_EQ(m.positions[last + 2], 1.0f);
    for (float c : m.colours) {
        EXPECT_GE(c, 0);
        EXPECT_LE(c, 1);
    }
    for (std::uint32_t i : m.indices) ASSERT_LT(i, std::uint32_t(m.columns * m.rows));
    for (std::size_t v = 0; v < m.normals.size(); v += 3) {
        const float* n = &m.normals[v];
        ASSERT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1, 1e-5);
    }
}

TEST(HeightField, AFlatFieldHasUprightNormalsAndCounterClockwiseTriangles) {
    const SamplingScale xs{0, 2, 0, 1}, ys{0, 1, 0, 1};
    const HeightFieldMesh m =
        buildHeightField(xs, ys, {1, 1, 1}, [](double, double) { return SurfaceSample{}; });
    ASSERT_EQ(m.triangleCount(), 4);
    for (std::size_t v = 0; v < m.normals.size(); v += 3) {
        EXPECT_FLOAT_EQ(m.normals[v + 2], 1);
    }
    // The first triangle's winding, seen from +Z, is counter-clockwise.
    const float* p = m.positions.data();
    const auto a = m.indices[0] * 3, b = m.indices[1] * 3, c = m.indices[2] * 3;
    const double cross =
        (p[b] - p[a]) * (p[c + 1] - p[a + 1]) - (p[b + 1] - p[a + 1]) * (p[c] - p[a]);
    EXPECT_GT(cross, 0);
}

TEST(HeightField, ALargeMapIsDecimatedKeepingBothEdges) {
    const SamplingScale xs{-1200, 1199, 1200, 1}, ys{-1200, 1199, 1200, 1};
    int calls = 0;
    const HeightFieldMesh m =
        buildHeightField(xs, ys, {1.0 / 2400, 1.0 / 2400, 1}, [&calls](double, double) {
            ++calls;
            return SurfaceSample{};
        });
    EXPECT_LE(m.columns, kMaxSamplesPerSide + 1);
    EXPECT_LE(m.rows, kMaxSamplesPerSide + 1);
    EXPECT_EQ(calls, m.columns * m.rows);
    EXPECT_FLOAT_EQ(m.positions[0], -0.5f);
    EXPECT_FLOAT_EQ(m.positions[(m.columns - 1) * 3], 1199.0f / 2400);
    EXPECT_EQ(m.triangleCount(), (m.columns - 1) * (m.rows - 1) * 2);
}

TEST(HeightField, NoSamplesGiveAnEmptyMesh) {
    const HeightFieldMesh m = buildHeightField({1, 0, 0, 1}, {0, 5, 0, 1}, {1, 1, 1},
                                               [](double, double) { return SurfaceSample{}; });
    EXPECT_EQ(m.triangleCount(), 0);
    EXPECT_TRUE(m.positions.empty());
}

TEST(GridLines, AHugeZRangeIsDrawnWithAWiderStep) {
    const std::vector<double> z = gridLinePositions({0, 1e6, 0, 1});
    ASSERT_FALSE(z.empty());
    EXPECT_LE(z.size(), 100u);
    EXPECT_DOUBLE_EQ(z.front(), 0);
    EXPECT_LE(z.back(), 1e6);
    const std::vector<double> x = gridLinePositions({-64, 63, 0, 10});
    EXPECT_EQ(x, (std::vector<double>{-60, -50, -40, -30, -20, -10, 0, 10, 20, 30, 40, 50, 60}));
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
