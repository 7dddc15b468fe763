#include "fitting/fitjob.h"
#include "fitting/fitstatistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <stop_token>

#ifdef _OPENMP
#include <omp.h>
#endif

using namespace kestrel;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

constexpr const char* kPeak = "A*exp(-sqr(X-B)/(2*sqr(C)))+D";

// A Gaussian of height 80, centre 250, width 30 on a background of 5 over x = 0..511, with
// seeded normal noise of width 0.5.
spectre peakCurve() {
    spectre s;
    s.resize(512, 1, 1);
    std::mt19937 random(20261221);
    std::normal_distribution<double> noise(0, 0.5);
    for (int i = 0; i < s.nx; ++i) {
        s.x[i] = i;
        s.z[i] = 80 * std::exp(-(i - 250.0) * (i - 250.0) / (2 * 30.0 * 30.0)) + 5 + noise(random);
    }
    return s;
}

// The same on a momentum-transfer scale: 201 points from x = 0.03 by 0.0002, height 1e5,
// centre 0.05, width 0.002, background 100, with counting noise.
spectre qScaleCurve() {
    spectre s;
    s.resize(201, 1, 1);
    std::mt19937 random(5);
    std::normal_distribution<double> noise(0, 1);
    for (int i = 0; i < s.nx; ++i) {
        const double x = 0.03 + 0.0002 * i;
        const double m = 1e5 * std::exp(-std::pow(x - 0.05, 2) / (2 * 0.002 * 0.002)) + 100;
        s.x[i] = x;
        s.z[i] = m + std::sqrt(m) * noise(random);
    }
    return s;
}

std::vector<FitParameter> peakStart(double a = 60, double b = 230, double c = 40, double d = 0) {
    return {{"A", a}, {"B", b}, {"C", c}, {"D", d}};
}

FitOptions optionsFor(FitMethod m) {
    FitOptions o;
    o.maxIterations = m == FitMethod::Simplex ? 5000 : 500;
    return o;
}

FitResult fit(const spectre& s, const char* model, const std::vector<FitParameter>& start,
              FitMethod m) {
    return fitSpectrum(s, 1, model, start, m, optionsFor(m));
}

// The best chi2, from Marquardt on the unbounded problem.
double bestChi2(const spectre& s, const std::vector<FitParameter>& start) {
    const FitResult r = fit(s, kPeak, start, FitMethod::Marquardt);
    EXPECT_EQ(r.status, FitStatus::Converged);
    return r.chi2;
}

class EveryMethod : public testing::TestWithParam<FitMethod> {};

} // namespace

INSTANTIATE_TEST_SUITE_P(Fitting, EveryMethod,
                         testing::Values(FitMethod::Simplex, FitMethod::Bfgs, FitMethod::Marquardt),
                         [](const auto& info) { return std::string(methodName(info.param)); });

TEST_P(EveryMethod, RecoversANoisyPeakOnBackground) {
    const spectre data = peakCurve();
    const FitResult best = fit(data, kPeak, peakStart(), FitMethod::Marquardt);
    const FitResult r = fit(data, kPeak, peakStart(), GetParam());
    EXPECT_EQ(r.status, FitStatus::Converged) << statusText(r);
    const double truth[] = {80, 250, 30, 5};
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(r.parameters[k].value, truth[k], 4 * r.parameters[k].error) << k;
        EXPECT_NEAR(r.parameters[k].error, best.parameters[k].error,
                    0.01 * best.parameters[k].error);
    }
    EXPECT_NEAR(r.chi2, best.chi2, 1e-9 * best.chi2);
    EXPECT_EQ(r.points, 512u);
    EXPECT_EQ(r.dof, 508);
    EXPECT_NEAR(r.reducedChi2, 0.25, 0.05); // the noise's variance
}

TEST_P(EveryMethod, ConvergesWhateverTheUnitsOfXAndZ) {
    const spectre data = qScaleCurve();
    const std::vector<FitParameter> start = {{"A", 9e4}, {"B", 0.0505}, {"C", 0.0022}, {"D", 50}};
    const FitResult best = fit(data, kPeak, start, FitMethod::Marquardt);
    const FitResult r = fit(data, kPeak, start, GetParam());
    EXPECT_EQ(r.status, FitStatus::Converged) << statusText(r);
    EXPECT_NEAR(r.chi2, best.chi2, 1e-9 * best.chi2);
    EXPECT_NEAR(r.parameters[1].value, 0.05, 4 * r.parameters[1].error);
    EXPECT_NEAR(r.parameters[2].value, 0.002, 4 * r.parameters[2].error);
}

TEST_P(EveryMethod, StartsOnABoundAndMovesInward) {
    const spectre data = peakCurve();
    const double best = bestChi2(data, peakStart());
    struct Case {
        const char* what;
        int k;
        double value, lower, upper;
    };
    const Case cases[] = {
        {"D >= 0 from 0", 3, 0, 0, kInf},
        {"A in [60, 100] from 60", 0, 60, 60, 100},
        {"C in [1, 60] from 60", 2, 60, 1, 60},
        {"B <= 260 from 260", 1, 260, -kInf, 260},
    };
    for (const Case& c : cases) {
        std::vector<FitParameter> start = peakStart(70, 245, 35, 3);
        start[c.k].value = c.value;
        start[c.k].lower = c.lower;
        start[c.k].upper = c.upper;
        const FitResult r = fit(data, kPeak, start, GetParam());
        EXPECT_EQ(r.status, FitStatus::Converged) << c.what << ": " << statusText(r);
        EXPECT_NEAR(r.chi2, best, 1e-9 * best) << c.what;
        EXPECT_FALSE(r.parameters[c.k].atLower || r.parameters[c.k].atUpper) << c.what;
    }
}

TEST_P(EveryMethod, EndsOnABoundAndSaysSo) {
    const spectre data = peakCurve();
    std::vector<FitParameter> start = peakStart(65, 245, 35, 0);
    start[0].upper = 70; // the height is about 80
    start[3].lower = -1; // the background about 5
    start[3].upper = 4.5;
    const FitResult r = fit(data, kPeak, start, GetParam());
    EXPECT_EQ(r.status, FitStatus::Converged) << statusText(r);
    EXPECT_TRUE(r.parameters[0].atUpper);
    EXPECT_NEAR(r.parameters[0].value, 70, 1e-4);
    EXPECT_TRUE(r.parameters[3].atUpper);
    EXPECT_NEAR(r.parameters[3].value, 4.5, 1e-5);
    EXPECT_FALSE(r.parameters[1].atLower || r.parameters[1].atUpper);
    const std::string report = fitReport(r, '.');
    const std::size_t from = report.find("\nA = ") + 1;
    const std::string line = report.substr(from, report.find('\n', from) - from);
    EXPECT_TRUE(line.ends_with("(at its upper bound)")) << line;
}

TEST_P(EveryMethod, KeepsFixedParameters) {
    const spectre data = peakCurve();
    std::vector<FitParameter> start = peakStart();
    start[2].value = 35;
    start[2].fixed = true; // a width held away from the truth
    const FitResult r = fit(data, kPeak, start, GetParam());
    EXPECT_EQ(r.status, FitStatus::Converged);
    EXPECT_EQ(r.parameters[2].value, 35);
    EXPECT_EQ(r.parameters[2].error, 0);
    EXPECT_FALSE(r.parameters[2].free);
    EXPECT_EQ(r.freeCount(), 3);
    EXPECT_EQ(r.dof, 512 - 3);
    EXPECT_NEAR(r.parameters[1].value, 250, 0.5);
}

TEST_P(EveryMethod, RefusesMoreFreeParametersThanPointsWithOneMessage) {
    spectre s;
    s.resize(3, 1, 1);
    for (int i = 0; i < 3; ++i) s.x[i] = i;
    try {
        fit(s, kPeak, peakStart(), GetParam());
        FAIL();
    } catch (const FitError& e) {
        EXPECT_STREQ(e.what(), "the fit has 4 free parameters and only 3 points: it needs at "
                               "least as many points as free parameters");
    }
}

TEST_P(EveryMethod, SkipsAndCountsPointsThatAreNotNumbers) {
    spectre data = peakCurve();
    const int holes[] = {3, 240, 251, 500};
    for (int i : holes) data.z[i] = i == 240 ? kInf : i == 251 ? -kInf : kNaN;
    const FitResult r = fit(data, kPeak, peakStart(), GetParam());
    EXPECT_EQ(r.status, FitStatus::Converged) << statusText(r);
    EXPECT_EQ(r.notFinite, 4u);
    EXPECT_EQ(r.points, 508u);
    EXPECT_NE(fitReport(r, '.').find("(left out: 4 NaN or infinite)"), std::string::npos);
    // The same as a fit of the other points alone.
    spectre other;
    other.resize(508, 1, 1);
    for (int i = 0, n = 0; i < data.nx; ++i)
        if (std::isfinite(data.z[i])) {
            other.x[n] = data.x[i];
            other.z[n++] = data.z[i];
        }
    const FitResult alone = fit(other, kPeak, peakStart(), GetParam());
    EXPECT_NEAR(r.chi2, alone.chi2, 1e-9 * alone.chi2);
}

TEST_P(EveryMethod, FitsTheRangeOnly) {
    spectre data = peakCurve();
    // Outside 150..350 the data say something else: the range must leave it out.
    for (int i = 0; i < data.nx; ++i)
        if (i < 150 || i > 350) data.z[i] = 1000;
    FitRange range;
    range.x = FitInterval{350, 150};
    const FitResult r =
        fitSpectrum(data, 1, kPeak, peakStart(), GetParam(), optionsFor(GetParam()), range);
    EXPECT_EQ(r.status, FitStatus::Converged);
    EXPECT_EQ(r.points, 201u);
    EXPECT_EQ(r.outsideRange, 311u);
    EXPECT_NEAR(r.parameters[0].value, 80, 1);
    EXPECT_NEAR(r.parameters[3].value, 5, 0.3);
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
    const std::vector<FitParameter> start = {{"A", 40}, {"B", 10}, {"C", 9}, {"D", 25}, {"E", 0}};
    const FitResult r = fitSpectrum(s, 2, "A*exp(-(sqr(X-B)+sqr(Y-C))/D)+E", start, GetParam(),
                                    optionsFor(GetParam()));
    EXPECT_EQ(r.status, FitStatus::Converged) << statusText(r);
    const double truth[] = {50, 11.5, 8.25, 18, 2};
    for (int k = 0; k < 5; ++k) EXPECT_NEAR(r.parameters[k].value, truth[k], 1e-4) << k;
}

// A model whose functions have no derivative rule is fitted on differences, to the same
// result as the same model written with functions that have one.
TEST_P(EveryMethod, FitsAModelWithoutDerivativesOnDifferences) {
    spectre s;
    s.resize(300, 1, 1);
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0, 0.2);
    for (int i = 0; i < s.nx; ++i) {
        s.x[i] = i;
        s.z[i] = 30 / std::pow(std::cosh((i - 140.0) / 12), 2) + 2 + noise(random);
    }
    const std::vector<FitParameter> start = {{"A", 25}, {"B", 135}, {"C", 15}, {"D", 1}};
    // COSHSQ has no derivative rule; SECH has one.
    const FitResult differences =
        fitSpectrum(s, 1, "A/COSHSQ((X-B)/C)+D", start, GetParam(), FitOptions{});
    const FitResult derivatives =
        fitSpectrum(s, 1, "A*SQR(SECH((X-B)/C))+D", start, GetParam(), FitOptions{});
    EXPECT_EQ(differences.status, FitStatus::Converged) << statusText(differences);
    EXPECT_EQ(derivatives.status, FitStatus::Converged) << statusText(derivatives);
    EXPECT_NEAR(differences.chi2, derivatives.chi2, 1e-7 * derivatives.chi2);
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(differences.parameters[k].value, derivatives.parameters[k].value,
                    1e-3 * derivatives.parameters[k].error)
            << k;
        EXPECT_NEAR(differences.parameters[k].error, derivatives.parameters[k].error,
                    1e-3 * derivatives.parameters[k].error)
            << k;
    }
}

// Without a limit given, each method may take a number of iterations per free parameter,
// and the result says which limit it ran with.
TEST_P(EveryMethod, TheAutomaticIterationLimitGrowsWithTheFreeParameters) {
    const spectre data = peakCurve();
    std::vector<FitParameter> start = peakStart();
    start[3].fixed = true;
    const FitResult r = fitSpectrum(data, 1, kPeak, start, GetParam(), FitOptions{});
    EXPECT_EQ(r.status, FitStatus::Converged) << statusText(r);
    EXPECT_TRUE(r.automaticLimit);
    EXPECT_EQ(r.iterationLimit, 3 * iterationsPerParameter(GetParam()));
    EXPECT_EQ(r.iterationLimit, automaticIterationLimit(GetParam(), 3));
    EXPECT_NE(fitReport(r, '.').find("of at most " + std::to_string(r.iterationLimit) + " (" +
                                     std::to_string(iterationsPerParameter(GetParam())) +
                                     " per free parameter)"),
              std::string::npos)
        << fitReport(r, '.');
    FitOptions given;
    given.maxIterations = 2;
    const FitResult limited = fitSpectrum(data, 1, kPeak, start, GetParam(), given);
    EXPECT_EQ(limited.status, FitStatus::IterationLimit);
    EXPECT_FALSE(limited.automaticLimit);
    EXPECT_EQ(limited.iterationLimit, 2);
}

#ifdef _OPENMP
// The sums over the points are made in the same order whatever the threads: a fit of a map
// large enough to be shared among threads ends in the same place, to the last bit.
TEST_P(EveryMethod, GivesTheSameResultOnOneThreadAndOnFour) {
    spectre s;
    s.resize(260, 260, 1); // more points than one thread takes
    std::mt19937 random(300);
    std::normal_distribution<double> noise(0, 1);
    for (int i = 0; i < s.nx; ++i)
        for (int j = 0; j < s.ny; ++j) {
            const std::size_t n = s.index(i, j);
            s.x[n] = i;
            s.y[n] = j;
            s.z[n] = 200 * std::exp(-(std::pow(i - 120.0, 2) + std::pow(j - 140.0, 2)) / 800) + 5 +
                     noise(random);
        }
    const std::vector<FitParameter> start = {
        {"A", 180}, {"B", 145}, {"C", 155}, {"D", 700}, {"E", 4}};
    const int threads = omp_get_max_threads();
    FitResult results[2];
    for (int run = 0; run < 2; ++run) {
        omp_set_num_threads(run == 0 ? 1 : 4);
        results[run] =
            fitSpectrum(s, 2, "A*exp(-(sqr(X-B)+sqr(Y-C))/D)+E", start, GetParam(), FitOptions{});
    }
    omp_set_num_threads(threads);
    EXPECT_EQ(results[0].status, FitStatus::Converged) << statusText(results[0]);
    EXPECT_EQ(results[0].chi2, results[1].chi2);
    EXPECT_EQ(results[0].iterations, results[1].iterations);
    EXPECT_EQ(results[0].values(), results[1].values());
}
#endif

TEST_P(EveryMethod, CancelStopsAndKeepsTheStart) {
    const spectre data = peakCurve();
    std::stop_source stop;
    int calls = 0;
    FitMonitor monitor;
    monitor.stop = stop.get_token();
    monitor.progress = [&](const FitProgress& p) {
        ++calls;
        EXPECT_EQ(p.iteration, calls);
        EXPECT_TRUE(std::isfinite(p.chi2));
        if (p.iteration == 2) stop.request_stop();
    };
    const std::vector<FitParameter> start = peakStart();
    const FitResult r =
        fitSpectrum(data, 1, kPeak, start, GetParam(), optionsFor(GetParam()), {}, {}, monitor);
    EXPECT_EQ(r.status, FitStatus::Cancelled);
    EXPECT_FALSE(r.converged());
    EXPECT_EQ(calls, 2);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(r.parameters[k].value, start[k].value);
}

TEST_P(EveryMethod, APlateauWhereParametersHaveNoEffectIsNoConvergence) {
    // A peak started far outside the data: where the model cannot tell its height, centre or
    // width, a stop is no convergence. The simplex's first steps are large enough to find the
    // peak; the gradient methods see nothing to follow.
    const spectre data = peakCurve();
    const FitResult r = fit(data, kPeak, peakStart(60, 5000, 40, 0), GetParam());
    if (GetParam() == FitMethod::Simplex) {
        EXPECT_TRUE(r.converged()) << statusText(r);
        EXPECT_NEAR(r.chi2, bestChi2(data, peakStart()), 1e-6 * r.chi2);
        return;
    }
    EXPECT_FALSE(r.converged()) << statusText(r);
    EXPECT_TRUE(r.parameters[0].noEffect);
    EXPECT_TRUE(std::isnan(r.parameters[0].error));
    EXPECT_NE(statusText(r).find("the model does not depend on A, B, C at the result"),
              std::string::npos)
        << statusText(r);
    EXPECT_NE(fitReport(r, '.').find("(the model does not depend on it here)"), std::string::npos);
}

TEST_P(EveryMethod, AnIterationLimitIsNoConvergence) {
    FitOptions few;
    few.maxIterations = 2;
    const FitResult r = fitSpectrum(peakCurve(), 1, kPeak, peakStart(), GetParam(), few);
    EXPECT_EQ(r.status, FitStatus::IterationLimit);
    EXPECT_FALSE(r.converged());
    EXPECT_NE(statusText(r).find("not converged"), std::string::npos);
}

TEST_P(EveryMethod, AKinkThatTheMethodCannotResolveIsNoConvergence) {
    // chi2 = 20 |A - 3.3|: its slope never vanishes, so no gradient test can pass near the
    // minimum; a method that says it converged must have found it.
    spectre s;
    s.resize(20, 1, 1);
    for (int i = 0; i < s.nx; ++i) {
        s.x[i] = i;
        s.z[i] = 1;
    }
    FitOptions o = optionsFor(GetParam());
    const FitResult r = fitSpectrum(s, 1, "1+sqrt(abs(A-3.3))", {{"A", 1}}, GetParam(), o);
    if (r.converged())
        EXPECT_NEAR(r.parameters[0].value, 3.3, 1e-9) << statusText(r);
    else
        EXPECT_NE(statusText(r).find("not converged"), std::string::npos);
}

TEST(Statistics, OfAStraightLineAreTheTextbookOnes) {
    // z = 2x + 1 + (-1, 1, 1, -1): the residuals are orthogonal to 1 and x.
    spectre s;
    s.resize(4, 1, 1);
    const double z[] = {0, 4, 6, 6};
    for (int i = 0; i < 4; ++i) {
        s.x[i] = i;
        s.z[i] = z[i];
    }
    for (FitMethod m : {FitMethod::Bfgs, FitMethod::Marquardt}) {
        // Started on the answer, the start passes the convergence test as it is.
        const FitResult r = fitSpectrum(s, 1, "A*X+B", {{"A", 2}, {"B", 1}}, m);
        EXPECT_EQ(r.status, FitStatus::Converged);
        EXPECT_EQ(r.iterations, 0);
        EXPECT_EQ(r.values(), (std::vector<double>{2, 1}));
        EXPECT_DOUBLE_EQ(r.chi2, 4);
        EXPECT_EQ(r.dof, 2);
        EXPECT_DOUBLE_EQ(r.reducedChi2, 2);
        // (J^T J)^-1 = [[0.2, -0.3], [-0.3, 0.7]], times the reduced chi2.
        EXPECT_DOUBLE_EQ(r.parameters[0].error, std::sqrt(0.4));
        EXPECT_DOUBLE_EQ(r.parameters[1].error, std::sqrt(1.4));
        EXPECT_DOUBLE_EQ(r.covariance[1], -0.6);
        EXPECT_DOUBLE_EQ(r.correlation[1], -0.3 / std::sqrt(0.2 * 0.7));
        EXPECT_DOUBLE_EQ(r.correlation[0], 1);
    }
    FitOptions absolute;
    absolute.absoluteSigma = true;
    const FitResult a =
        fitSpectrum(s, 1, "A*X+B", {{"A", 0}, {"B", 0}}, FitMethod::Marquardt, absolute);
    EXPECT_NEAR(a.parameters[0].value, 2, 1e-7);
    // Forward differences at a point that is no round number: 1E-8 of rounding.
    EXPECT_NEAR(a.parameters[0].error, std::sqrt(0.2), 1e-7);
    EXPECT_NEAR(a.parameters[1].error, std::sqrt(0.7), 1e-7);
}

TEST(Statistics, OfAWeightedMeanFollowTheSigmas) {
    spectre s, sigma;
    s.resize(3, 1, 1);
    sigma.resize(3, 1, 1);
    const double z[] = {1, 2, 4}, sd[] = {1, 1, 2};
    for (int i = 0; i < 3; ++i) {
        s.x[i] = i;
        s.z[i] = z[i];
        sigma.z[i] = sd[i];
    }
    FitOptions absolute;
    absolute.absoluteSigma = true;
    for (FitMethod m : {FitMethod::Simplex, FitMethod::Bfgs, FitMethod::Marquardt}) {
        absolute.maxIterations = 1000;
        const FitResult r =
            fitSpectrum(s, 1, "M0", {{"M0", 1}}, m, absolute, {}, {FitWeighting::Sigma, &sigma});
        // sum(z / sigma^2) / sum(1 / sigma^2) = 4 / 2.25, error 1 / sqrt(2.25).
        EXPECT_NEAR(r.parameters[0].value, 4 / 2.25, 1e-7) << methodName(m);
        EXPECT_NEAR(r.parameters[0].error, 2.0 / 3, 1e-9) << methodName(m);
        EXPECT_NEAR(r.chi2, (49 + 4 + 100) / 81.0, 1e-12); // (1 - 16/9)^2 + (2 - 16/9)^2 + (10/9)^2
    }
}

TEST(Statistics, WithoutDegreesOfFreedomTheErrorsAreUnknown) {
    spectre s;
    s.resize(2, 1, 1);
    s.x = {0, 1};
    s.z = {1, 3};
    const FitResult r =
        fitSpectrum(s, 1, "A*X+B", {{"A", 1}, {"B", 0}}, FitMethod::Marquardt, FitOptions{});
    EXPECT_EQ(r.status, FitStatus::Converged);
    EXPECT_EQ(r.dof, 0);
    EXPECT_TRUE(std::isnan(r.reducedChi2));
    EXPECT_TRUE(std::isinf(r.parameters[0].error));
    EXPECT_NE(fitReport(r, '.').find("undetermined"), std::string::npos);
}

TEST(Minimise, RefusesWhatItCannotFit) {
    spectre s = peakCurve();
    spectre empty;
    empty.resize(3, 1, 1);
    empty.z.assign(3, kNaN);
    FitOptions badTolerance;
    badTolerance.tolerance = -1;
    FitOptions badIterations;
    badIterations.maxIterations = -1;
    std::vector<FitParameter> outside = peakStart();
    outside[0].lower = 70;
    std::vector<FitParameter> crossed = peakStart();
    crossed[0].lower = 100;
    crossed[0].upper = 50;
    const struct {
        const char* what;
        const spectre& data;
        const char* model;
        std::vector<FitParameter> start;
        FitOptions options;
        const char* message;
    } cases[] = {
        {"no finite point",
         empty,
         kPeak,
         peakStart(),
         {},
         "of the 3 points of the spectrum, 3 NaN"},
        {"not finite at the start",
         s,
         "A*sqrt(X-B)+0*C+D",
         peakStart(),
         {},
         "not a finite number at the starting parameters on 230 of the 512 points (the first at "
         "x = 0)"},
        {"start outside its bounds", s, kPeak, outside, {}, "lies outside its bounds"},
        {"crossed bounds", s, kPeak, crossed, {}, "is not below the upper bound"},
        {"bad tolerance", s, kPeak, peakStart(), badTolerance, "tolerance"},
        {"negative iterations", s, kPeak, peakStart(), badIterations, "cannot be negative"},
        {"rejected model", s, "A*(X", peakStart(), {}, "the model cannot be read"},
    };
    for (const auto& c : cases) {
        try {
            fitSpectrum(c.data, 1, c.model, c.start, FitMethod::Marquardt, c.options);
            ADD_FAILURE() << c.what;
        } catch (const FitError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << c.what << ": " << e.what();
        }
    }
}

TEST(Minimise, WithNothingFreeGivesTheStatisticsOfTheStart) {
    const spectre s = peakCurve();
    std::vector<FitParameter> start = peakStart(80, 250, 30, 5);
    for (FitParameter& p : start) p.fixed = true;
    const FitResult r = fitSpectrum(s, 1, kPeak, start, FitMethod::Simplex);
    EXPECT_EQ(r.status, FitStatus::NoFreeParameter);
    EXPECT_TRUE(r.converged());
    EXPECT_EQ(r.dof, 512);
    EXPECT_NEAR(r.reducedChi2, 0.25, 0.05);
    EXPECT_EQ(statusText(r), "Simplex: no free parameter");
}

TEST(Minimise, ParametersTheModelDoesNotReadStay) {
    const FitResult r =
        fit(peakCurve(), kPeak, {{"A", 60}, {"B", 230}, {"C", 40}, {"D", 0}, {"E", 7}},
            FitMethod::Marquardt);
    EXPECT_EQ(r.parameters[4].value, 7);
    EXPECT_FALSE(r.parameters[4].free);
    EXPECT_EQ(r.dof, 508);
}

TEST(MethodNames, ReadInAnyCase) {
    EXPECT_EQ(methodFromName("SIMPLEX"), FitMethod::Simplex);
    EXPECT_EQ(methodFromName("bfgs"), FitMethod::Bfgs);
    EXPECT_EQ(methodFromName("Marquardt"), FitMethod::Marquardt);
    EXPECT_FALSE(methodFromName("newton"));
}
