#include "fitting/fitjob.h"
#include "fitting/fitstatistics.h"
#include "fitting/modellibrary.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kestrel;

namespace {

// The model's own values at n points over [from, to] for the true parameters.
spectre curveOf(const LibraryModel& m, const std::vector<double>& truth, double from, double to,
                int n) {
    spectre s;
    s.resize(n, 1, 1);
    for (int i = 0; i < n; ++i) s.x[i] = from + (to - from) * i / (n - 1);
    s.z = modelValues(everyPoint(s, 1), m.expression, m.parameters, truth);
    return s;
}

} // namespace

TEST(ModelLibrary, EstimatesAStartFromWhichTheFitFindsEveryModel) {
    const struct {
        const char* name;
        std::vector<double> truth;
        double from, to;
        double closeEnough; // relative, for the estimates
    } cases[] = {
        {"Gaussian", {50, 12, 1.5, 3, 0.1}, 0, 25, 0.1},
        {"Lorentzian", {50, 12, 1.5, 3, 0.1}, 0, 25, 0.5},
        {"pseudo-Voigt", {50, 0.3, 12, 1.5, 3, 0.1}, 0, 25, 0.7},
        {"Exponential decay", {100, 3, 2, 0}, 0, 20, 0.1},
        {"Power law", {1e-3, 3, 0.01, 0}, 0.01, 0.2, 0.1},
    };
    const auto& library = modelLibrary();
    ASSERT_EQ(library.size(), std::size(cases));
    for (std::size_t k = 0; k < library.size(); ++k) {
        const LibraryModel& m = library[k];
        const auto& c = cases[k];
        ASSERT_EQ(m.name, c.name);
        // Every name of the expression but X is one of its parameters.
        std::vector<std::string> names = modelNames(m.expression);
        std::erase(names, "X");
        std::sort(names.begin(), names.end());
        std::vector<std::string> declared = m.parameters;
        std::sort(declared.begin(), declared.end());
        EXPECT_EQ(names, declared) << m.name;

        const spectre s = curveOf(m, c.truth, c.from, c.to, 200);
        const std::vector<FitParameter> start = estimateStart(m, everyPoint(s, 1));
        ASSERT_EQ(start.size(), m.parameters.size());
        // The shape's own parameters (the background is a rough guess).
        for (std::size_t p = 0; p + 2 < start.size(); ++p) {
            EXPECT_EQ(start[p].name, m.parameters[p]);
            EXPECT_NEAR(start[p].value, c.truth[p], c.closeEnough * std::fabs(c.truth[p]))
                << m.name << " " << start[p].name;
        }
        FitOptions options;
        options.maxIterations = 200;
        const FitResult r = fitSpectrum(s, 1, m.expression, start, FitMethod::Marquardt, options);
        EXPECT_TRUE(r.converged()) << m.name << ": " << statusText(r);
        for (std::size_t p = 0; p < start.size(); ++p)
            EXPECT_NEAR(r.parameters[p].value, c.truth[p],
                        1e-6 * std::max(1.0, std::fabs(c.truth[p])))
                << m.name << " " << start[p].name;
    }
}

TEST(ModelLibrary, EstimatesADipAndBoundsTheMixing) {
    const LibraryModel& voigt = modelLibrary()[2];
    const spectre s = curveOf(voigt, {-20, 0.5, 5, 1, 10, 0}, 0, 10, 101);
    const std::vector<FitParameter> start = estimateStart(voigt, everyPoint(s, 1));
    EXPECT_NEAR(start[0].value, -20, 2);
    EXPECT_NEAR(start[2].value, 5, 0.1);
    EXPECT_EQ(start[1].lower, 0);
    EXPECT_EQ(start[1].upper, 1);
    spectre two;
    two.resize(2, 1, 1);
    EXPECT_THROW(estimateStart(voigt, everyPoint(two, 1)), FitError);
}

// Every model of the library is fitted on its own derivatives, not on differences.
TEST(ModelLibrary, EveryModelHasDerivatives) {
    spectre s;
    s.resize(10, 1, 1);
    for (int i = 0; i < s.nx; ++i) s.x[i] = 1 + i;
    const FitPoints points = everyPoint(s, 1);
    for (const LibraryModel& m : modelLibrary()) {
        FitModel model(m.expression, m.parameters, points);
        EXPECT_TRUE(model.hasDerivatives()) << m.name;
    }
}
