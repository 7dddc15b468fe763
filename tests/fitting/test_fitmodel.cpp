#include "fitting/fitmodel.h"
#include "store/demo.h"
#include "workspace/workspace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kestrel;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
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

const auto zIsIJK = [](int i, int j, int k) { return 100.0 * i + 10 * j + k; };

} // namespace

TEST(ModelNames, AreTheVariablesInTheOrderTheyAppear) {
    const struct {
        const char* expression;
        std::vector<std::string> names;
    } cases[] = {
        {"A*exp(-sqr(X-B)/C)+D", {"A", "X", "B", "C", "D"}},
        {"amp*EXP(-SQR(x-cen)/(2*sqr(sig)))+amp", {"AMP", "X", "CEN", "SIG"}},
        // Numbers with exponents are no names; PI is a constant, SQRT a function.
        {"1E5*W0+2.5e-3*SQRT(PI)", {"W0"}},
        // DIV after a value is the operator, even followed by digits.
        {"7DIV2+K1", {"K1"}},
        {"X", {"X"}},
        {"3", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(modelNames(c.expression), c.names) << c.expression;
}

TEST(ModelNames, ARejectedExpressionSaysWhy) {
    try {
        modelNames("A*(X");
        FAIL();
    } catch (const FitError& e) {
        EXPECT_NE(std::string(e.what()).find("the model cannot be read"), std::string::npos);
    }
}

TEST(FitPoints, FollowTheDimension) {
    const spectre s = grid(3, 4, 5, zIsIJK);
    const FitPoints one = selectFitPoints(s, 1);
    EXPECT_EQ(one.size(), 3u);
    EXPECT_EQ(one.z, (std::vector<double>{0, 100, 200}));
    EXPECT_TRUE(one.y.empty());
    const FitPoints two = selectFitPoints(s, 2);
    ASSERT_EQ(two.size(), 12u);
    EXPECT_EQ(two.z[5], 110); // (1, 1, 0)
    EXPECT_EQ(two.y[5], 1);
    EXPECT_TRUE(two.lt.empty());
    const FitPoints three = selectFitPoints(s, 3);
    ASSERT_EQ(three.size(), 60u);
    EXPECT_EQ(three.lt[7], 2); // (0, 1, 2)
    EXPECT_THROW(selectFitPoints(s, 4), FitError);
    EXPECT_EQ(selectFitPoints(grid(0, 1, 1, zIsIJK), 1).size(), 0u);
}

TEST(FitPoints, LeaveOutAndCountWhatCannotBeCompared) {
    spectre s = grid(8, 1, 1, [](int i, int, int) { return 10.0 + i; });
    s.z[1] = kNaN;
    s.z[2] = kInf;
    s.x[3] = -kInf;
    const FitPoints p = selectFitPoints(s, 1);
    EXPECT_EQ(p.size(), 5u);
    EXPECT_EQ(p.notFinite, 3u);
    EXPECT_EQ(p.candidates, 8u);
    EXPECT_EQ(p.x, (std::vector<double>{0, 4, 5, 6, 7}));
}

TEST(FitPoints, KeepTheRange) {
    const spectre s = grid(6, 5, 1, zIsIJK);
    FitRange box;
    box.x = FitInterval{4, 2}; // either order
    box.y = FitInterval{1, 1};
    const FitPoints p = selectFitPoints(s, 2, box);
    EXPECT_EQ(p.z, (std::vector<double>{210, 310, 410}));
    EXPECT_EQ(p.outsideRange, 27u);

    spectre mask = grid(6, 5, 1, [](int i, int j, int) { return i == 0 || j == 4 ? 0.0 : 1.0; });
    mask.z[s.index(3, 3)] = kNaN; // not a kept point either
    FitRange masked;
    masked.mask = &mask;
    EXPECT_EQ(selectFitPoints(s, 2, masked).size(), 5u * 4 - 1);

    const spectre small = grid(2, 2, 1, zIsIJK);
    masked.mask = &small;
    EXPECT_THROW(selectFitPoints(s, 2, masked), FitError);
}

TEST(FitPoints, CarryTheirWeights) {
    spectre s = grid(5, 1, 1, [](int i, int, int) { return i * i; });
    FitWeights poisson{FitWeighting::Poisson, nullptr};
    const FitPoints p = selectFitPoints(s, 1, {}, poisson);
    // sigma = sqrt(max(z, 1)): 1, 1, 2, 3, 4.
    EXPECT_EQ(p.weight, (std::vector<double>{1, 1, 0.5, 1.0 / 3, 0.25}));

    spectre sigma = grid(5, 1, 1, [](int i, int, int) { return i - 1.0; });
    sigma.z[4] = kNaN;
    const FitPoints q = selectFitPoints(s, 1, {}, {FitWeighting::Sigma, &sigma});
    // sigma -1, 0 and NaN are no sigma.
    EXPECT_EQ(q.weight, (std::vector<double>{1, 0.5}));
    EXPECT_EQ(q.badSigma, 3u);

    const spectre other = grid(4, 1, 1, zIsIJK);
    EXPECT_THROW(selectFitPoints(s, 1, {}, {FitWeighting::Sigma, &other}), FitError);
    EXPECT_THROW(selectFitPoints(s, 1, {}, {FitWeighting::Sigma, nullptr}), FitError);
}

TEST(FitModel, ChiSquarePerDimension) {
    const struct {
        const char* what;
        spectre data;
        int dimension;
        const char* model;
        std::vector<std::string> names;
        std::vector<double> p;
        double chi2;
    } cases[] = {
        {"one point", grid(1, 1, 1, [](int, int, int) { return 5.0; }), 1, "A", {"A"}, {2}, 9},
        {"1D reads (i, 0, 0)", grid(4, 3, 2, zIsIJK), 1, "100*X", {}, {}, 0},
        {"1D against a constant",
         grid(4, 3, 2, zIsIJK),
         1,
         "LEVEL",
         {"LEVEL"},
         {50},
         50 * 50 + 50 * 50 + 150 * 150 + 250 * 250},
        {"2D reads (i, j, 0)", grid(3, 4, 5, zIsIJK), 2, "100*X+10*Y", {}, {}, 0},
        {"3D feeds lt as Z", grid(3, 4, 5, zIsIJK), 3, "100*X+10*Y+Z", {}, {}, 0},
        {"3D counts every point", grid(3, 4, 5, zIsIJK), 3, "100*X+10*Y+Z+C", {"C"}, {2}, 240},
    };
    for (const auto& c : cases) {
        const FitPoints points = selectFitPoints(c.data, c.dimension);
        FitModel model(c.model, c.names, points);
        EXPECT_DOUBLE_EQ(model.chi2(c.p), c.chi2) << c.what;
    }
}

TEST(FitModel, WeightsDivideTheResiduals) {
    spectre s = grid(3, 1, 1, [](int, int, int) { return 9.0; });
    const FitPoints points = selectFitPoints(s, 1, {}, {FitWeighting::Poisson, nullptr});
    FitModel model("A", {"A"}, points);
    std::vector<double> r(3);
    model.residuals(std::vector<double>{3}, r);
    EXPECT_EQ(r, (std::vector<double>{2, 2, 2})); // (9 - 3) / sqrt(9)
    EXPECT_DOUBLE_EQ(model.dataNorm2(), 27);
}

TEST(FitModel, DefaultModelMatchesTheDemonstrationMap) {
    Workspace ws;
    fillDemonstrationSpectra(ws);
    const FitPoints points = selectFitPoints(*ws.liste2D.find("ACUP"), 2);
    FitModel model("100*exp(-sqr(X-64)/10000)*exp(-sqr(Y-64)/10000)", {}, points);
    EXPECT_LT(model.chi2({}), 1e-20);
}

TEST(FitModel, KnowsWhichParametersItReads) {
    const FitPoints points = selectFitPoints(grid(2, 1, 1, zIsIJK), 1);
    FitModel model("A*X+WIDTH", {"a", "B", "width"}, points);
    EXPECT_EQ(model.parameterNames(), (std::vector<std::string>{"A", "B", "WIDTH"}));
    EXPECT_EQ(model.usedParameters(), (std::vector<bool>{true, false, true}));
}

TEST(FitModel, RefusesNamesThatCannotBeParameters) {
    const FitPoints points = selectFitPoints(grid(2, 2, 1, zIsIJK), 2);
    for (const std::vector<std::string>& names :
         std::vector<std::vector<std::string>>{{"Y"}, {"A", "a"}, {"PI"}, {"2A"}})
        EXPECT_THROW(FitModel("A", names, points), FitError) << names[0];
    EXPECT_THROW(FitModel("A+", {"A"}, points), FitError);
}

// The normal equations from the model's derivatives: chi2, g = J^T r (or J^T u) and J^T J,
// with J_k = scale_k d(residuals)/dp_k, against central differences of the residuals, for
// weighted points over more than one block.
TEST(FitModel, NormalEquationsAgreeWithDifferencesOfTheResiduals) {
    spectre s;
    s.resize(1500, 1, 1);
    for (int i = 0; i < s.nx; ++i) {
        s.x[i] = 0.01 * i;
        s.z[i] = 4 * std::exp(-std::pow(0.01 * i - 7, 2) / 3) + 0.5 + 0.1 * std::sin(i * 1.7);
    }
    FitWeights weights;
    weights.kind = FitWeighting::Poisson;
    const FitPoints points = selectFitPoints(s, 1, {}, weights);
    FitModel model("A*exp(-sqr(X-B)/C)+D", {"A", "B", "C", "D"}, points);
    const std::vector<double> p = {3.5, 6.8, 2.5, 0.4};
    const std::vector<int> index = {0, 2, 1}; // D stays out; columns in another order
    const std::vector<double> scale = {2.0, -0.5, 3.0};
    std::vector<double> u(points.size());
    for (std::size_t n = 0; n < u.size(); ++n) u[n] = std::cos(0.3 * static_cast<double>(n));
    std::vector<double> r(points.size());
    model.residuals(p, r);
    // J by central differences.
    std::vector<std::vector<double>> J;
    for (std::size_t c = 0; c < index.size(); ++c) {
        std::vector<double> q = p, up(r.size()), down(r.size());
        const double h = 1e-6 * std::fabs(p[index[c]]);
        q[index[c]] = p[index[c]] + h;
        model.residuals(q, up);
        q[index[c]] = p[index[c]] - h;
        model.residuals(q, down);
        std::vector<double> column(r.size());
        for (std::size_t n = 0; n < r.size(); ++n)
            column[n] = scale[c] * (up[n] - down[n]) / (2 * h);
        J.push_back(column);
    }
    const double* const againstEither[] = {nullptr, u.data()};
    for (const double* against : againstEither) {
        NormalEquations ne;
        ASSERT_TRUE(model.normalEquations(p, index, scale, true, against, ne));
        EXPECT_TRUE(ne.analytic);
        double chi2 = 0;
        for (double v : r) chi2 += v * v;
        EXPECT_NEAR(ne.chi2, chi2, 1e-12 * chi2);
        ASSERT_EQ(ne.g.size(), 3u);
        ASSERT_EQ(ne.jtj.size(), 9u);
        for (std::size_t i = 0; i < 3; ++i) {
            double g = 0;
            for (std::size_t n = 0; n < r.size(); ++n) g += J[i][n] * (against ? u[n] : r[n]);
            EXPECT_NEAR(ne.g[i], g, 1e-6 * std::fabs(g) + 1e-9) << i;
            for (std::size_t j = 0; j < 3; ++j) {
                double h = 0;
                for (std::size_t n = 0; n < r.size(); ++n) h += J[i][n] * J[j][n];
                EXPECT_NEAR(ne.jtj[i * 3 + j], h, 1e-6 * std::fabs(h)) << i << " " << j;
            }
        }
    }
    // Without the matrix only chi2 and g.
    NormalEquations gradientOnly;
    ASSERT_TRUE(model.normalEquations(p, index, scale, false, nullptr, gradientOnly));
    EXPECT_TRUE(gradientOnly.jtj.empty());
    EXPECT_EQ(gradientOnly.g.size(), 3u);
}

TEST(FitModel, HasNoNormalEquationsForAFunctionWithoutADerivative) {
    const spectre s = grid(20, 1, 1, [](int i, int, int) { return 1.0 * i; });
    const FitPoints points = selectFitPoints(s, 1);
    FitModel model("A*SINSQRAD(X/B)", {"A", "B"}, points);
    NormalEquations ne;
    ne.chi2 = -1;
    const std::vector<int> index = {0, 1};
    const std::vector<double> ones = {1, 1};
    EXPECT_FALSE(model.normalEquations(std::vector<double>{1, 30}, index, ones, true, nullptr, ne));
    EXPECT_EQ(ne.chi2, -1); // left as it was
}
