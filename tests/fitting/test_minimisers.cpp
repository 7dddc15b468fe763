#include "fitting/minimisers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace kestrel;

namespace {

constexpr const char* kPeak = "A*exp(-sqr(X-B)/(2*sqr(C)))+D";
constexpr FitVector kTruth = {80, 250, 30, 5, 0};

// A Gaussian on a flat background over x = 0..511, with seeded normal noise of width sigma.
spectre peakCurve(double sigma) {
    spectre s;
    s.resize(512, 1, 1);
    std::mt19937 random(20261221);
    std::normal_distribution<double> noise(0, sigma);
    for (int i = 0; i < s.nx; ++i) {
        const double d = i - kTruth[1];
        s.x[i] = i;
        s.z[i] = kTruth[0] * std::exp(-d * d / (2 * kTruth[2] * kTruth[2])) + kTruth[3] +
                 (sigma > 0 ? noise(random) : 0);
    }
    return s;
}

FitParameters startingAt(const FitVector& v) {
    FitParameters ps;
    for (int k = 0; k < kFitParameterCount; ++k) ps[k].value = v[k];
    return ps;
}

const FitVector kStart = {60, 230, 40, 0, 0};

FitOptions optionsFor(FitMethod m) {
    FitOptions o;
    o.maxIterations = m == FitMethod::Simplex ? 5000 : 500;
    return o;
}

class EveryMethod : public testing::TestWithParam<FitMethod> {};

} // namespace

TEST_P(EveryMethod, RecoversANoisyPeakOnBackground) {
    const spectre data = peakCurve(0.5);
    Parser parser;
    parser.setExpression(kPeak);
    FitModel model(parser, data, 1);

    Parser reference;
    reference.setExpression(kPeak);
    FitModel referenceModel(reference, data, 1);
    const FitResult best = minimise(referenceModel, startingAt(kStart), FitMethod::Marquardt,
                                    optionsFor(FitMethod::Marquardt));

    const FitResult r = minimise(model, startingAt(kStart), GetParam(), optionsFor(GetParam()));
    EXPECT_TRUE(r.converged);
    EXPECT_NEAR(r.parameters[0], kTruth[0], 0.5);
    EXPECT_NEAR(r.parameters[1], kTruth[1], 0.3);
    EXPECT_NEAR(r.parameters[2], kTruth[2], 0.3);
    EXPECT_NEAR(r.parameters[3], kTruth[3], 0.1);
    EXPECT_EQ(r.parameters[4], 0); // E is not in the model
    // The deviation of 512 points of noise 0.5 with four fitted parameters.
    EXPECT_NEAR(r.cost / (512 - 4), 0.25, 0.05);
    EXPECT_NEAR(r.cost, best.cost, 1e-6 * best.cost);
    // The parser is left at the result, for the model spectra.
    EXPECT_EQ(parser.variable("A"), r.parameters[0]);
    EXPECT_EQ(parser.variable("D"), r.parameters[3]);
}

TEST_P(EveryMethod, RecoversAnExactPeak) {
    const spectre data = peakCurve(0);
    Parser parser;
    parser.setExpression(kPeak);
    FitModel model(parser, data, 1);
    const FitResult r = minimise(model, startingAt(kStart), GetParam(), optionsFor(GetParam()));
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(r.parameters[k], kTruth[k], 1e-3) << k;
    EXPECT_LT(r.cost, 1e-4);
}

TEST_P(EveryMethod, KeepsFixedParametersAndBounds) {
    const spectre data = peakCurve(0.5);
    Parser parser;
    parser.setExpression(kPeak);
    FitModel model(parser, data, 1);
    FitParameters ps = startingAt(kStart);
    ps[2].value = 35;
    ps[2].fixed = true; // a width held away from the truth
    ps[0].upper = 70;   // an amplitude held below it
    ps[3].lower = -1;
    ps[3].upper = 4; // a background held below it
    ps[3].value = 0;
    const FitResult r = minimise(model, ps, GetParam(), optionsFor(GetParam()));
    EXPECT_EQ(r.parameters[2], 35);
    EXPECT_LE(r.parameters[0], 70);
    EXPECT_GT(r.parameters[0], 69);
    EXPECT_LE(r.parameters[3], 4);
    EXPECT_GT(r.parameters[3], 3.9);
    EXPECT_NEAR(r.parameters[1], kTruth[1], 0.5);
}

TEST_P(EveryMethod, FitsA2DMap) {
    spectre s;
    s.resize(24, 20, 1);
    for (int i = 0; i < s.nx; ++i)
        for (int j = 0; j < s.ny; ++j) {
            const std::size_t n = s.index(i, j);
            s.x[n] = i;
            s.y[n] = j;
            s.z[n] = 50 * std::exp(-(std::pow(i - 11.5, 2) + std::pow(j - 8.25, 2)) / 18) + 2;
        }
    Parser parser;
    parser.setExpression("A*exp(-(sqr(X-B)+sqr(Y-C))/D)+E");
    FitModel model(parser, s, 2);
    const FitResult r =
        minimise(model, startingAt({40, 10, 10, 10, 0}), GetParam(), optionsFor(GetParam()));
    const FitVector truth = {50, 11.5, 8.25, 18, 2};
    for (int k = 0; k < kFitParameterCount; ++k) EXPECT_NEAR(r.parameters[k], truth[k], 1e-3) << k;
}

TEST_P(EveryMethod, StopsAtTheIterationLimitWithTheBestPointMet) {
    const spectre data = peakCurve(0.5);
    Parser parser;
    parser.setExpression(kPeak);
    FitModel model(parser, data, 1);
    const double startCost = model.cost(kStart);
    FitOptions o;
    o.maxIterations = 0;
    FitResult r = minimise(model, startingAt(kStart), GetParam(), o);
    EXPECT_FALSE(r.converged);
    EXPECT_EQ(r.iterations, 0);
    EXPECT_EQ(r.parameters, kStart);
    EXPECT_EQ(r.cost, startCost);
    o.maxIterations = 3;
    r = minimise(model, startingAt(kStart), GetParam(), o);
    EXPECT_EQ(r.iterations, 3);
    EXPECT_LT(r.cost, startCost);
    EXPECT_EQ(r.cost, model.cost(r.parameters));
}

TEST_P(EveryMethod, SurvivesAModelUndefinedOverPartOfTheRange) {
    // sqrt of a negative number is NaN: steps that move B past the data's start are refused.
    spectre s;
    s.resize(40, 1, 1);
    for (int i = 0; i < s.nx; ++i) {
        s.x[i] = i + 10;
        s.z[i] = 3 * std::sqrt(i + 10 - 4.0);
    }
    Parser parser;
    parser.setExpression("A*sqrt(X-B)");
    FitModel model(parser, s, 1);
    const FitResult r =
        minimise(model, startingAt({1, 9, 0, 0, 0}), GetParam(), optionsFor(GetParam()));
    EXPECT_TRUE(std::isfinite(r.cost));
    EXPECT_NEAR(r.parameters[0], 3, 1e-3);
    EXPECT_NEAR(r.parameters[1], 4, 1e-2);
}

TEST_P(EveryMethod, StartsOnABoundWithoutLeavingTheBounds) {
    const spectre data = peakCurve(0.5);
    Parser parser;
    parser.setExpression(kPeak);
    FitModel model(parser, data, 1);
    FitParameters ps = startingAt(kStart);
    ps[0] = {60, false, 60, 100};                                   // on the lower of two bounds
    ps[3] = {0, false, 0, std::numeric_limits<double>::infinity()}; // on a lower bound only
    const FitResult r = minimise(model, ps, GetParam(), optionsFor(GetParam()));
    EXPECT_TRUE(std::isfinite(r.cost));
    EXPECT_LE(r.cost, model.cost(kStart));
    EXPECT_GE(r.parameters[0], 60);
    EXPECT_LE(r.parameters[0], 100);
    EXPECT_GE(r.parameters[3], 0);
}

INSTANTIATE_TEST_SUITE_P(Fit, EveryMethod,
                         testing::Values(FitMethod::Simplex, FitMethod::Bfgs, FitMethod::Marquardt),
                         [](const testing::TestParamInfo<FitMethod>& info) {
                             return std::string(methodName(info.param));
                         });

TEST(Minimise, RefusesWhatCannotBeFitted) {
    spectre two;
    two.resize(2, 1, 1);
    two.x = {0, 1};
    two.z = {1, 2};
    spectre none;
    none.resize(0, 1, 1);
    struct Case {
        const char* what;
        const spectre* data;
        const char* model;
        FitMethod method;
        FitOptions options;
        const char* message;
    };
    const Case cases[] = {
        {"three free parameters, two points",
         &two,
         "A+B*X+C*X*X",
         FitMethod::Marquardt,
         {},
         "needs at least as many points"},
        {"no point", &none, "A", FitMethod::Simplex, {}, "no point to fit"},
        {"non-finite start", &two, "A/0", FitMethod::Bfgs, {}, "no finite deviation"},
        {"zero tolerance", &two, "A", FitMethod::Simplex, {0, 100}, "tolerance"},
        {"negative iterations", &two, "A", FitMethod::Simplex, {1e-8, -1}, "cannot be negative"},
    };
    for (const Case& c : cases) {
        Parser parser;
        parser.setExpression(c.model);
        FitModel model(parser, *c.data, 1);
        try {
            minimise(model, startingAt({1, 1, 1, 1, 1}), c.method, c.options);
            ADD_FAILURE() << c.what;
        } catch (const FitError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << c.what << ": " << e.what();
        }
    }
}

TEST(Minimise, WithoutFreeParametersEvaluatesOnly) {
    const spectre data = peakCurve(0);
    Parser parser;
    parser.setExpression("X");
    FitModel model(parser, data, 1);
    const FitResult r = minimise(model, startingAt({4, 3, 2, 1, 0}), FitMethod::Marquardt, {});
    EXPECT_TRUE(r.converged);
    EXPECT_EQ(r.iterations, 0);
    EXPECT_EQ(r.freeParameters, 0);
    EXPECT_EQ(r.parameters, (FitVector{4, 3, 2, 1, 0}));
}
