#include "fitting/fitsession.h"
#include "store/demo.h"
#include "workspace/workspace.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kestrel;

namespace {

constexpr const char* kDefaultModel = "100*exp(-sqr(X-64)/10000)*exp(-sqr(Y-64)/10000)";

std::vector<FitParameter> fiveOnes() {
    return {{"A"}, {"B"}, {"C"}, {"D"}, {"E"}};
}

class Session : public testing::Test {
protected:
    Workspace ws;
    void SetUp() override {
        fillDemonstrationSpectra(ws);
        settings.expression = kDefaultModel;
        settings.parameters = fiveOnes();
        settings.spectrumName = "ACUP";
        settings.modelName = "MyFunction";
        settings.differenceName = "OutputSpectrum";
    }
    // A one-point 1D spectrum "P" with z = 5 at x = 7, model "A" with A = 2.
    void addSinglePoint() {
        spectre* s = ws.liste1D.at(ws.liste1D.create("P", 1, 1, 1));
        s->typX = "deg";
        s->x[0] = 7;
        s->z[0] = 5;
        settings.dimension = 1;
        settings.spectrumName = "P";
        settings.expression = "A";
        settings.parameters[0].value = 2;
    }
    std::vector<double> values() const {
        std::vector<double> v;
        for (const FitParameter& p : settings.parameters) v.push_back(p.value);
        return v;
    }

    FitSettings settings;
};

} // namespace

TEST_F(Session, DefaultModelOnTheDemonstrationMapGivesZeroDifference) {
    EXPECT_LT(fitDeviation(ws, settings), 1e-20);
    const FitSpectraReport report = buildFitSpectra(ws, settings, values());
    ASSERT_TRUE(report.built);
    const spectre* data = ws.liste2D.find("ACUP");
    const spectre* model = ws.liste2D.at(report.modelSlot);
    const spectre* diff = ws.liste2D.at(report.differenceSlot);
    ASSERT_TRUE(model && diff);
    EXPECT_EQ(model->nom, "MyFunction");
    EXPECT_EQ(diff->nom, "OutputSpectrum");
    EXPECT_EQ(model->nx, 128);
    EXPECT_EQ(model->ny, 128);
    EXPECT_EQ(model->nz, 1);
    EXPECT_EQ(model->typX, "raw");
    EXPECT_EQ(model->typY, "raw");
    for (std::size_t n = 0; n < data->size(); ++n) {
        EXPECT_NEAR(model->z[n], data->z[n], 1e-12);
        EXPECT_NEAR(diff->z[n], 0, 1e-12);
        EXPECT_EQ(model->x[n], data->x[n]);
        EXPECT_EQ(diff->y[n], data->y[n]);
        EXPECT_EQ(model->mon[n], 1); // creation value
    }
}

TEST_F(Session, OnePointSpectrum) {
    addSinglePoint();
    EXPECT_EQ(fitDeviation(ws, settings), 9);
    const FitSpectraReport report = buildFitSpectra(ws, settings, values());
    const spectre* model = ws.liste1D.at(report.modelSlot);
    const spectre* diff = ws.liste1D.at(report.differenceSlot);
    ASSERT_TRUE(model && diff);
    EXPECT_EQ(model->z[0], 2);
    EXPECT_EQ(diff->z[0], 3);
    EXPECT_EQ(diff->x[0], 7);
    EXPECT_EQ(diff->typX, "deg");
    EXPECT_EQ(diff->y[0], 0); // 1D spectra keep their creation y
}

TEST_F(Session, ThreeDimensionsGiveTheDeviationButNoSpectra) {
    settings.dimension = 3;
    settings.spectrumName = "DATA3D";
    settings.expression = "0";
    double expected = 0;
    for (double z : ws.liste3D.find("data3D")->z) expected += z * z;
    EXPECT_DOUBLE_EQ(fitDeviation(ws, settings), expected);
    EXPECT_FALSE(buildFitSpectra(ws, settings, values()).built);
    for (int d = 1; d <= 3; ++d) EXPECT_EQ(ws.listOfDimension(d)->indexOf("MyFunction"), -1);
}

TEST_F(Session, NewSpectraReplaceNamesakesIncludingTheFittedOne) {
    addSinglePoint();
    // The model takes the fitted spectrum's name, the difference an existing curve's.
    settings.modelName = "p";
    settings.differenceName = "PH";
    buildFitSpectra(ws, settings, values());
    const spectre* model = ws.liste1D.find("P");
    const spectre* diff = ws.liste1D.find("PH");
    ASSERT_TRUE(model && diff);
    EXPECT_EQ(model->z[0], 2);
    EXPECT_EQ(diff->nx, 1);
    EXPECT_EQ(diff->z[0], 3); // from the fitted point, not from the model that replaced it
}

TEST_F(Session, TheDeviationCountsTheRangeAndTheWeights) {
    spectre* s = ws.liste1D.at(ws.liste1D.create("L", 5, 1, 1));
    for (int i = 0; i < 5; ++i) {
        s->x[i] = i;
        s->z[i] = 4;
    }
    settings.dimension = 1;
    settings.spectrumName = "L";
    settings.expression = "A";
    settings.xRange = FitInterval{1, 3};
    EXPECT_EQ(fitDeviation(ws, settings), 3 * 9); // (4 - 1)^2 on three points
    settings.weighting = FitWeighting::Poisson;
    EXPECT_EQ(fitDeviation(ws, settings), 3 * 9 / 4.0);
    spectre* sigma = ws.liste1D.at(ws.liste1D.create("SIG", 5, 1, 1));
    sigma->z.assign(5, 3);
    settings.weighting = FitWeighting::Sigma;
    settings.sigmaName = "sig";
    EXPECT_EQ(fitDeviation(ws, settings), 3.0);
    settings.sigmaName = "nothing";
    EXPECT_THROW(fitDeviation(ws, settings), FitError);
}

TEST_F(Session, TheMaskOfTheMapWindowKeepsItsOnes) {
    settings.expression = "0";
    spectre* mask = ws.liste2D.at(ws.liste2D.create("Masque1", 128, 128, 1));
    mask->z[ws.liste2D.find("ACUP")->index(64, 64)] = 1;
    settings.maskName = "masque1";
    const double peak = ws.liste2D.find("ACUP")->z[ws.liste2D.find("ACUP")->index(64, 64)];
    EXPECT_DOUBLE_EQ(fitDeviation(ws, settings), peak * peak);
    settings.maskName = "Masque2";
    EXPECT_THROW(fitDeviation(ws, settings), FitError);
}

TEST_F(Session, AJobCopiesThePointsAndFitsWithoutTheLists) {
    addSinglePoint();
    settings.parameters[0].value = -3;
    settings.options.maxIterations = 100;
    const FitJob job = fitJobFor(ws, settings, FitMethod::Marquardt);
    ws.liste1D.clear(); // the job no longer needs the lists
    ws.liste2D.clear();
    const FitResult r = runFitJob(job);
    EXPECT_TRUE(r.converged());
    EXPECT_NEAR(r.parameters[0].value, 5, 1e-6);
    EXPECT_EQ(r.parameters[1].value, 1); // not in the model
}

TEST_F(Session, FullListAndMissingSpectrumAreReported) {
    addSinglePoint();
    for (int n = 0; ws.liste1D.create("filler" + std::to_string(n), 1, 1, 1) != -1; ++n) {
    }
    const FitSpectraReport report = buildFitSpectra(ws, settings, values());
    EXPECT_TRUE(report.built);
    EXPECT_EQ(report.modelSlot, -1);
    EXPECT_EQ(report.differenceSlot, -1);
    EXPECT_EQ(ws.liste1D.find("P")->z[0], 5);

    settings.spectrumName = "nothing";
    try {
        fitDeviation(ws, settings);
        FAIL();
    } catch (const FitError& e) {
        EXPECT_STREQ(e.what(), "there is no spectrum \"nothing\" in liste1D");
    }
    EXPECT_THROW(buildFitSpectra(ws, settings, values()), FitError);
    EXPECT_THROW(fitJobFor(ws, settings, FitMethod::Simplex), FitError);
}

TEST_F(Session, RejectedExpressionAndUnnamedSpectraAreErrors) {
    settings.expression = "1+*2";
    EXPECT_THROW(fitJobFor(ws, settings, FitMethod::Simplex), FitError);
    settings.expression = kDefaultModel;
    settings.modelName = "";
    EXPECT_THROW(buildFitSpectra(ws, settings, values()), FitError);
}

TEST(WindowParameterNames, AreTheNamesButTheCoordinates) {
    EXPECT_EQ(windowParameterNames("AMP*exp(-sqr(X-CEN)/W)+Y*Z+E"),
              (std::vector<std::string>{"AMP", "CEN", "W", "E"}));
    EXPECT_THROW(windowParameterNames("(("), FitError);
}
