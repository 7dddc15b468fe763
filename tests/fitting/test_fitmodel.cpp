#include "fitting/fitmodel.h"
#include "fitting/fitparameters.h"
#include "store/demo.h"
#include "store/spectlist.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kestrel;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// nx x ny x nz points with x = i, y = j, lt = k and z given per point.
template <typename F> spectre grid(int nx, int ny, int nz, F z) {
    spectre s;
    s.resize(nx, ny, nz);
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < ny; ++j)
            for (int k = 0; k < nz; ++k) {
                const std::size_t n = s.index(i, j, k);
                s.x[n] = i;
                s.y[n] = j;
                s.lt[n] = k;
                s.z[n] = z(i, j, k);
            }
    return s;
}

} // namespace

TEST(FitModel, CostPerDimension) {
    struct Case {
        const char* what;
        spectre data;
        int dimension;
        const char* model;
        FitVector p;
        double cost;
    };
    spectre single;
    single.resize(1, 1, 1);
    single.z[0] = 5;
    const auto zIsIJK = [](int i, int j, int k) { return 100.0 * i + 10 * j + k; };
    Case cases[] = {
        {"one point, model A", single, 1, "A", {2, 0, 0, 0, 0}, 9},
        // Only the points (i, 0, 0) count in 1D: z there is 100 i.
        {"1D reads j = k = 0", grid(4, 3, 2, zIsIJK), 1, "100*X", {}, 0},
        {"1D against a constant",
         grid(4, 3, 2, zIsIJK),
         1,
         "B",
         {0, 50, 0, 0, 0},
         50 * 50 + 50 * 50 + 150 * 150 + 250 * 250},
        // 2D reads (i, j, 0): z there is 100 i + 10 j.
        {"2D reads k = 0", grid(3, 4, 5, zIsIJK), 2, "100*X+10*Y", {}, 0},
        {"3D feeds lt as Z", grid(3, 4, 5, zIsIJK), 3, "100*X+10*Y+Z", {}, 0},
        {"3D counts every point",
         grid(3, 4, 5, zIsIJK),
         3,
         "100*X+10*Y+Z+C",
         {0, 0, 2, 0, 0},
         3 * 4 * 5 * 4},
        {"other dimension", grid(3, 4, 5, zIsIJK), 4, "1", {}, 0},
        {"no point", grid(0, 1, 1, zIsIJK), 1, "1", {}, 0},
    };
    for (Case& c : cases) {
        Parser parser;
        parser.setExpression(c.model);
        FitModel model(parser, c.data, c.dimension);
        EXPECT_DOUBLE_EQ(model.cost(c.p), c.cost) << c.what;
        for (int k = 0; k < kFitParameterCount; ++k)
            EXPECT_EQ(parser.variable(kFitParameterNames[k]), c.p[k]) << c.what;
    }
}

TEST(FitModel, DefaultModelMatchesTheDemonstrationMap) {
    spectlist list;
    fillDemo2D(list);
    Parser parser;
    parser.setExpression("100*exp(-sqr(X-64)/10000)*exp(-sqr(Y-64)/10000)");
    FitModel model(parser, *list.find("ACUP"), 2);
    EXPECT_EQ(model.pointCount(), 128u * 128u);
    EXPECT_LT(model.cost({1, 1, 1, 1, 1}), 1e-20);
}

TEST(FitModel, ResidualsAndUsedParameters) {
    const spectre data = grid(5, 1, 1, [](int i, int, int) { return 2.0 * i; });
    Parser parser;
    parser.setExpression("A*X+c");
    FitModel model(parser, data, 1);
    std::vector<double> r(model.pointCount());
    model.residuals({1, 0, 3, 0, 0}, r);
    EXPECT_EQ(r, (std::vector<double>{-3, -2, -1, 0, 1}));
    const std::array<bool, kFitParameterCount> used = model.usedParameters();
    EXPECT_EQ(used, (std::array<bool, kFitParameterCount>{true, false, true, false, false}));
}

TEST(ParameterMap, BoundedValuesStayWithinBoundsAndStartRoundTrips) {
    FitParameters ps;
    ps[0] = {3, false, 0, 10};      // two bounds
    ps[1] = {2, false, 1, kInf};    // lower only
    ps[2] = {-4, false, -kInf, -1}; // upper only
    ps[3] = {7, true, 0, 1};        // fixed: its bounds do not matter
    ps[4] = {-2.5, false, -kInf, kInf};
    const ParameterMap map(ps);
    ASSERT_EQ(map.freeCount(), 4);
    const FitVector back = map.values(map.start().data());
    const FitVector expected = {3, 2, -4, 7, -2.5};
    for (int k = 0; k < kFitParameterCount; ++k) EXPECT_NEAR(back[k], expected[k], 1e-12) << k;
    for (double u : {-1e6, -3.0, 0.0, 2.0, 1e6}) {
        const double us[4] = {u, u, u, u};
        const FitVector p = map.values(us);
        EXPECT_GE(p[0], 0);
        EXPECT_LE(p[0], 10);
        EXPECT_GE(p[1], 1);
        EXPECT_LE(p[2], -1);
        EXPECT_EQ(p[3], 7);
        EXPECT_EQ(p[4], u);
    }
}

TEST(ParameterMap, RefusesInconsistentParameters) {
    struct Case {
        FitParameter p;
        const char* message;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {{5, false, 10, 1}, "lower bound 10 is not below the upper bound 1"},
        {{5, false, 2, 2}, "lower bound 2 is not below"},
        {{5, false, 0, 4}, "starting value 5 lies outside its bounds [0, 4]"},
        {{nan, true, -kInf, kInf}, "is not a finite number"},
        {{1, false, nan, kInf}, "a bound is not a number"},
    };
    for (const Case& c : cases) {
        FitParameters ps;
        ps[1] = c.p;
        try {
            ParameterMap map(ps);
            ADD_FAILURE() << c.message;
        } catch (const FitError& e) {
            EXPECT_NE(std::string(e.what()).find("parameter B"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}
