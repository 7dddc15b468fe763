#include "fitting/fitsession.h"
#include "store/demo.h"
#include "store/lists.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kestrel;

namespace {

constexpr const char* kDefaultModel = "100*exp(-sqr(X-64)/10000)*exp(-sqr(Y-64)/10000)";

class Session : public testing::Test {
protected:
    void SetUp() override {
        liste1D.clear();
        liste2D.clear();
        liste3D.clear();
        fillDemonstrationSpectra();
        settings.expression = kDefaultModel;
        settings.spectrumName = "ACUP";
        settings.modelName = "MyFunction";
        settings.differenceName = "OutputSpectrum";
    }
    void TearDown() override {
        liste1D.clear();
        liste2D.clear();
        liste3D.clear();
    }
    // A one-point 1D spectrum "P" with z = 5 at x = 7.
    void addSinglePoint() {
        spectre* s = liste1D.at(liste1D.create("P", 1, 1, 1));
        s->typX = "deg";
        s->x[0] = 7;
        s->z[0] = 5;
        settings.dimension = 1;
        settings.spectrumName = "P";
        settings.expression = "A";
        settings.parameters[0].value = 2;
    }

    FitSettings settings;
    FitSession session;
};

} // namespace

TEST_F(Session, DefaultModelOnTheDemonstrationMapGivesZeroDifference) {
    session.readSettings(settings);
    EXPECT_LT(session.cost(), 1e-20);
    const FitSpectraReport report = session.buildSpectra();
    ASSERT_TRUE(report.built);
    const spectre* data = liste2D.find("ACUP");
    const spectre* model = liste2D.at(report.modelSlot);
    const spectre* diff = liste2D.at(report.differenceSlot);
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
    session.readSettings(settings);
    EXPECT_EQ(session.cost(), 9);
    const FitSpectraReport report = session.buildSpectra();
    const spectre* model = liste1D.at(report.modelSlot);
    const spectre* diff = liste1D.at(report.differenceSlot);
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
    session.readSettings(settings);
    const spectre* data = liste3D.find("data3D");
    double expected = 0;
    for (double z : data->z) expected += z * z;
    EXPECT_DOUBLE_EQ(session.cost(), expected);
    EXPECT_FALSE(session.buildSpectra().built);
    EXPECT_EQ(liste3D.indexOf("MyFunction"), -1);
    EXPECT_EQ(liste2D.indexOf("MyFunction"), -1);
}

TEST_F(Session, NewSpectraReplaceNamesakesIncludingTheFittedOne) {
    addSinglePoint();
    // The model takes the fitted spectrum's name, the difference an existing curve's.
    settings.modelName = "p";
    settings.differenceName = "PH";
    session.readSettings(settings);
    session.cost();
    session.buildSpectra();
    const spectre* model = liste1D.find("P");
    const spectre* diff = liste1D.find("PH");
    ASSERT_TRUE(model && diff);
    EXPECT_EQ(model->z[0], 2);
    EXPECT_EQ(diff->nx, 1);
    EXPECT_EQ(diff->z[0], 3); // from the fitted point, not from the model that replaced it
}

TEST_F(Session, ModelUsesTheParametersOfTheLastCostEvaluation) {
    addSinglePoint();
    session.readSettings(settings);
    session.buildSpectra(); // no cost evaluated yet: A is 0
    EXPECT_EQ(liste1D.find("MyFunction")->z[0], 0);
    session.cost();
    session.buildSpectra();
    EXPECT_EQ(liste1D.find("MyFunction")->z[0], 2);
}

TEST_F(Session, FitUpdatesTheParameterVector) {
    addSinglePoint();
    settings.parameters[0].value = -3;
    session.readSettings(settings);
    const FitResult r = session.fit(FitMethod::Marquardt);
    EXPECT_TRUE(r.converged);
    EXPECT_NEAR(session.parameterVector()[0], 5, 1e-6);
    EXPECT_NEAR(session.parser().variable("A"), 5, 1e-6);
    EXPECT_EQ(session.parameterVector()[1], 1); // not in the model
}

TEST_F(Session, FullListAndMissingSpectrumAreReported) {
    addSinglePoint();
    for (int n = 0; liste1D.create("filler" + std::to_string(n), 1, 1, 1) != -1; ++n) {
    }
    session.readSettings(settings);
    const FitSpectraReport report = session.buildSpectra();
    EXPECT_TRUE(report.built);
    EXPECT_EQ(report.modelSlot, -1);
    EXPECT_EQ(report.differenceSlot, -1);
    EXPECT_EQ(liste1D.find("P")->z[0], 5);

    settings.spectrumName = "nothing";
    session.readSettings(settings);
    EXPECT_EQ(session.slot(), -1);
    EXPECT_THROW(session.cost(), FitError);
    EXPECT_THROW(session.buildSpectra(), FitError);
    EXPECT_THROW(session.fit(FitMethod::Simplex), FitError);
}

TEST_F(Session, RejectedExpressionThrowsAndKeepsTheFormerModel) {
    session.readSettings(settings);
    settings.expression = "1+*2";
    EXPECT_THROW(session.readSettings(settings), ExpressionError);
    settings.expression = kDefaultModel;
    settings.modelName = "";
    session.readSettings(settings);
    EXPECT_THROW(session.buildSpectra(), FitError);
}
