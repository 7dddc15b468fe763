// The sequence command "Fit".

#include "../script/scripttestsupport.h"
#include "common/numbers.h"
#include "fitting/fitjob.h"
#include "store/uncertainty.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>

using namespace kestrel;

namespace {

// A Gaussian of height 40 at 12 and width 2 on a background of 3, with seeded noise.
void addPeak(spectlist& curves, const std::string& name, int n = 121) {
    spectre* s = curves.at(curves.create(name, n, 1, 1));
    s->typX = "deg";
    std::mt19937 random(11);
    std::normal_distribution<double> noise(0, 0.3);
    for (int i = 0; i < n; ++i) {
        const double x = i * 0.2;
        s->x[i] = x;
        s->z[i] = 40 * std::exp(-(x - 12) * (x - 12) / 8) + 3 + noise(random);
    }
}

class FitCommand : public testing::Test {
protected:
    void SetUp() override { addPeak(f.ws.liste1D, "G"); }
    test::ScriptFixture f;
};

} // namespace

TEST_F(FitCommand, FitsWritesBackLogsAndBuildsTheModel) {
    const RunOutcome out =
        f.run({"AMP=30;", "CEN=11;", "W=3;", "BG=0;",
               "Fit[G,\"AMP*exp(-sqr(X-CEN)/(2*sqr(W)))+BG\",\"Marquardt\",\"GM\"];"});
    ASSERT_TRUE(out.ended) << out.message;
    ASSERT_EQ(f.log.lines.size(), 5u);
    EXPECT_TRUE(f.log.lines[0].starts_with("chi2 = "));
    const double chi2 = parseNumber(f.log.lines[0].substr(7));
    EXPECT_NEAR(chi2 / (121 - 4), 0.09, 0.03); // the noise's variance
    const char* names[] = {"AMP", "CEN", "W", "BG"};
    const double truth[] = {40, 12, 2, 3};
    for (int k = 0; k < 4; ++k) {
        const std::string& line = f.log.lines[k + 1];
        const std::string head = std::string(names[k]) + " = ";
        ASSERT_TRUE(line.starts_with(head)) << line;
        const std::size_t pm = line.find(" +- ");
        ASSERT_NE(pm, std::string::npos) << line;
        const double value = parseNumber(line.substr(head.size(), pm - head.size()));
        const double error = parseNumber(line.substr(pm + 4));
        // Written back (the log shows 15 digits of it).
        EXPECT_NEAR(value, static_cast<double>(f.var(names[k])), 1e-13 * std::fabs(value)) << line;
        EXPECT_NEAR(value, truth[k], 4 * error) << line;
        EXPECT_GT(error, 0);
        EXPECT_LT(error, 0.2);
    }
    const spectre* model = f.ws.liste1D.find("GM");
    ASSERT_TRUE(model);
    EXPECT_EQ(model->nx, 121);
    EXPECT_EQ(model->typX, "deg");
    EXPECT_EQ(model->x[60], f.ws.liste1D.find("G")->x[60]);
    const double x = model->x[60], amp = f.var("AMP"), cen = f.var("CEN"), w = f.var("W");
    EXPECT_NEAR(model->z[60], amp * std::exp(-(x - cen) * (x - cen) / (2 * w * w)) + f.var("BG"),
                1e-12);
}

TEST_F(FitCommand, RefusedOrFailedFitsLogTheReasonAndChangeNothing) {
    spectre* nan = f.ws.liste1D.at(f.ws.liste1D.create("HOLES", 5, 1, 1));
    nan->z.assign(5, std::numeric_limits<double>::quiet_NaN());
    const struct {
        const char* line;
        const char* reason;
    } cases[] = {
        {"Fit[G,\"A*X+B\",\"newton\",\"GM\"];",
         "\"newton\" is not a method: simplex, bfgs or marquardt"},
        {"Fit[\"NOPE\",\"A*X+B\",\"bfgs\",\"GM\"];", "there is no spectrum \"NOPE\" in liste1D"},
        {"Fit[G,\"A*(X+B\",\"bfgs\",\"GM\"];", "the model cannot be read: "},
        {"Fit[G,\"A*X+WIDTH0\",\"bfgs\",\"GM\"];",
         "WIDTH0 is not a variable of the sequence (assign it a starting value)"},
        {"Fit[G,\"A*X+B\",\"bfgs\",\"\"];", "the model spectrum has no name"},
        {"Fit[HOLES,\"A*X+B\",\"marquardt\",\"GM\"];",
         "there is no point to fit: of the 5 points of the spectrum, 5 NaN or infinite"},
        {"Fit[G,\"A*exp(-sqr(X-B)/C)\",\"simplex\",\"GM\",1E-8,3];",
         "Simplex: stopped after 3 iterations by the iteration limit, not converged"},
        {"Fit[G,\"A*X+B\",\"marquardt\",\"GM\",-1];",
         "the tolerance must be a positive number, not -1"},
    };
    for (const auto& c : cases) {
        f.log.lines.clear();
        f.it.parser().setVariable("A", 35);
        f.it.parser().setVariable("B", 11);
        f.it.parser().setVariable("C", 9);
        const RunOutcome out = f.run({c.line});
        EXPECT_FALSE(out.ended) << c.line;
        EXPECT_TRUE(out.message.starts_with(std::string("Fit : ") + c.reason)) << out.message;
        ASSERT_EQ(f.log.lines.size(), 1u) << c.line;
        EXPECT_TRUE(f.log.lines[0].starts_with(std::string("!! echec Fit : ") + c.reason))
            << f.log.lines[0];
        EXPECT_EQ(f.var("A"), 35) << c.line;
        EXPECT_EQ(f.var("B"), 11) << c.line;
        EXPECT_EQ(f.ws.liste1D.indexOf("GM"), -1) << c.line;
    }
}

TEST_F(FitCommand, MoreFreeParametersThanPointsIsRefusedByEveryMethod) {
    spectre* s = f.ws.liste1D.at(f.ws.liste1D.create("THREE", 3, 1, 1));
    s->x = {0, 1, 2};
    for (const char* method : {"simplex", "BFGS", "Marquardt"}) {
        f.log.lines.clear();
        const RunOutcome out =
            f.run({std::string("Fit[THREE,\"A+B*X+C*X^2+D*X^3\",\"") + method + "\",\"M\"];"});
        EXPECT_FALSE(out.ended);
        ASSERT_EQ(f.log.lines.size(), 1u);
        EXPECT_EQ(f.log.lines[0], "!! echec Fit : the fit has 4 free parameters and only 3 points: "
                                  "it needs at least as many points as free parameters");
    }
}

TEST_F(FitCommand, BuiltInConstantsAreNoParameters) {
    // PI is a constant, exp a function: only A is fitted.
    const RunOutcome out = f.run({"A=1;", "Fit[G,\"A+0*exp(PI)\",\"bfgs\",\"GM\",1E-10];"});
    ASSERT_TRUE(out.ended) << out.message;
    ASSERT_EQ(f.log.lines.size(), 2u);
    EXPECT_TRUE(f.log.lines[1].starts_with("A = "));
}

namespace {

// A host on which the run is stopped as soon as the command lets events through, as the
// "STOP" button would.
class StoppingHost : public HeadlessHost {
public:
    Interpreteur* it = nullptr;
    void processEvents() override { it->stopRun(); }
};

} // namespace

TEST_F(FitCommand, StopDuringTheFitCancelsItAndKeepsTheVariables) {
    addPeak(f.ws.liste1D, "BIG", 4000);
    StoppingHost host;
    Interpreteur it(f.ws, host);
    host.it = &it;
    it.parser().setVariable("A", 30);
    it.parser().setVariable("B", 11);
    it.parser().setVariable("C", 3);
    // A tolerance no simplex reaches: it runs until stopped.
    it.lignes = {"Fit[BIG,\"A*exp(-sqr(X-B)/C)\",\"simplex\",\"M\",1E-300,100000000];"};
    it.prepareProgram();
    const RunOutcome out = runToEnd(it, host);
    EXPECT_TRUE(out.ended) << out.message;
    ASSERT_EQ(f.log.lines.size(), 1u);
    EXPECT_TRUE(f.log.lines[0].starts_with("!! echec Fit : Simplex: cancelled after "))
        << f.log.lines[0];
    EXPECT_EQ(it.parser().variable("A"), 30);
    EXPECT_EQ(f.ws.liste1D.indexOf("M"), -1);
}

// Without an iteration limit every method goes on to its minimum: the limit grows with the
// free parameters.
TEST_F(FitCommand, EveryMethodConvergesWithTheDefaultLimit) {
    for (const char* method : {"simplex", "bfgs", "marquardt"}) {
        f.log.lines.clear();
        const RunOutcome out =
            f.run({"AMP=30;", "CEN=11;", "W=3;", "BG=0;",
                   std::string("Fit[G,\"AMP*exp(-sqr(X-CEN)/(2*sqr(W)))+BG\",\"") + method +
                       "\",\"GM\"];"});
        ASSERT_TRUE(out.ended) << method << ": " << out.message;
        EXPECT_NEAR(f.var("CEN"), 12, 0.05) << method;
    }
}

namespace {

// Poisson counts of a peak on a background, with their Poisson variance.
void addCountedPeak(spectlist& curves, const std::string& name, std::mt19937& random) {
    spectre* s = curves.at(curves.create(name, 101, 1, 1));
    for (int i = 0; i < 101; ++i) {
        const double x = i * 0.25;
        s->x[i] = x;
        s->z[i] =
            std::poisson_distribution<int>(400 * std::exp(-(x - 12) * (x - 12) / 8) + 50)(random);
    }
    setPoissonVariance(*s);
}

} // namespace

// A spectrum with a variance is weighted by its sigma without being told, and its errors are
// absolute: over simulated Poisson runs the reduced chi2 is 1 within its spread, and the
// reported error of a parameter is the spread of its fitted values.
TEST(FitWithVariance, PoissonRunsGiveAReducedChi2OfOneAndAbsoluteErrors) {
    constexpr int kRuns = 40;
    std::mt19937 random(26);
    const std::string model = "AMP*exp(-sqr(X-CEN)/(2*sqr(W)))+BG";
    const std::vector<FitParameter> start = {{"AMP", 300}, {"CEN", 11}, {"W", 3}, {"BG", 40}};
    double chi2 = 0, errors = 0;
    std::vector<double> centres;
    for (int run = 0; run < kRuns; ++run) {
        spectlist curves;
        addCountedPeak(curves, "P", random);
        const spectre& data = *curves.find("P");
        ASSERT_EQ(defaultWeighting(data), FitWeighting::Variance);
        FitOptions options;
        options.absoluteSigma = true;
        const FitResult r = fitSpectrum(data, 1, model, start, FitMethod::Marquardt, options, {},
                                        {defaultWeighting(data)});
        ASSERT_TRUE(r.converged()) << run;
        chi2 += r.reducedChi2 / kRuns;
        errors += r.parameters[1].error / kRuns;
        centres.push_back(r.parameters[1].value);
    }
    double mean = 0, spread = 0;
    for (double c : centres) mean += c / kRuns;
    for (double c : centres) spread += (c - mean) * (c - mean) / (kRuns - 1);
    // One run's reduced chi2 spreads by sqrt(2 / 97) = 0.14; the mean of 40 by 0.023.
    EXPECT_NEAR(chi2, 1, 0.08);
    // The sample spread of 40 values is known to 11 %.
    EXPECT_NEAR(std::sqrt(spread) / errors, 1, 0.35);
    EXPECT_NEAR(mean, 12, 3 * errors);
    std::printf("Poisson fits: %d runs, mean reduced chi2 %.3f, spread / error of CEN %.2f\n",
                kRuns, chi2, std::sqrt(spread) / errors);
}

TEST_F(FitCommand, ASpectrumWithAVarianceIsWeightedByItsSigma) {
    // Sigma 0.3 everywhere, the noise of the peak: the errors are those of the unweighted fit
    // (which estimates sigma from the scatter), and chi2 is the sum of squares over 0.09.
    const std::string fitLine =
        "Fit[G,\"AMP*exp(-sqr(X-CEN)/(2*sqr(W)))+BG\",\"Marquardt\",\"GM\"];";
    const std::vector<std::string> lines = {"AMP=30;", "CEN=11;", "W=3;", "BG=0;", fitLine};
    ASSERT_TRUE(f.run(lines).ended);
    const double plain = parseNumber(f.log.lines[0].substr(7));
    f.log.lines.clear();
    f.ws.liste1D.find("G")->variance.assign(121, 0.09);
    ASSERT_TRUE(f.run(lines).ended);
    const double weighted = parseNumber(f.log.lines[0].substr(7));
    EXPECT_NEAR(weighted, plain / 0.09, 1e-6 * weighted);
    // Absolute errors: with sigma 10 times larger, the errors are 10 times larger.
    f.log.lines.clear();
    f.ws.liste1D.find("G")->variance.assign(121, 9.0);
    ASSERT_TRUE(f.run(lines).ended);
    const std::string small = f.log.lines.size() > 2 ? f.log.lines[2] : "";
    f.log.lines.clear();
    f.ws.liste1D.find("G")->variance.assign(121, 900.0);
    ASSERT_TRUE(f.run(lines).ended);
    const std::string large = f.log.lines.size() > 2 ? f.log.lines[2] : "";
    auto errorOf = [](const std::string& line) {
        return parseNumber(line.substr(line.find(" +- ") + 4));
    };
    ASSERT_FALSE(small.empty());
    EXPECT_NEAR(errorOf(large) / errorOf(small), 10, 1e-4);
}
