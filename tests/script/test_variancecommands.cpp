// The sequence commands that set, carry and report the variance of spectra, and the log's
// single warning when one drops it.

#include "scripttestsupport.h"
#include "store/uncertainty.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace kestrel;

namespace {

class VarianceCommands : public test::ScriptFixture, public ::testing::Test {
protected:
    // A spectrum of the 1D (ny = 1) or 2D list with z = the given values on x = i, y = j.
    spectre& given(spectlist& list, const std::string& name, int nx, int ny,
                   std::vector<double> z) {
        spectre* s = list.at(list.create(name, nx, ny, 1));
        s->x.indexAxis();
        s->y.indexAxis();
        std::copy(z.begin(), z.end(), s->z.write());
        return *s;
    }
    long countLines(const std::string& part) const {
        return std::count_if(log.lines.begin(), log.lines.end(), [&](const std::string& l) {
            return l.find(part) != std::string::npos;
        });
    }
};

} // namespace

TEST_F(VarianceCommands, SetPoissonGivesTheCountsTheirVariance) {
    given(ws.liste2D, "M", 2, 2, {0, 3, 7.5, 100});
    given(ws.liste1D, "C", 3, 1, {2, 0, 5});
    run({"SetPoisson[M]", "SetPoisson[c]", "SetPoisson[\"nothing\"]"});
    EXPECT_EQ(ws.liste2D.find("M")->variance, (std::vector<double>{1, 3, 7.5, 100}));
    EXPECT_EQ(ws.liste1D.find("C")->variance, (std::vector<double>{2, 1, 5}));
    EXPECT_EQ(countLines("!! echec SetPoisson : nothing non trouvé"), 1);
}

// Arithmetic carries the variance; an operation without a rule, or an operand without a
// variance, leaves the result without one, and the log says so once per operation.
TEST_F(VarianceCommands, ADroppedVarianceIsLoggedOncePerOperation) {
    given(ws.liste1D, "A", 4, 1, {4, 9, 16, 25});
    given(ws.liste1D, "B", 4, 1, {1, 1, 1, 1});
    run({"SetPoisson[A]", "sqrt1D[A,\"R\"]", "add1D[A,B,\"S\"]", "add1D[A,B,\"S2\"]", "FFT[A,0,4]",
         "FFT[A,0,4]"});
    ASSERT_NE(ws.liste1D.find("R"), nullptr);
    ASSERT_NE(ws.liste1D.find("S"), nullptr);
    ASSERT_NE(ws.liste1D.find("A_FFT"), nullptr);
    EXPECT_EQ(ws.liste1D.find("R")->variance, (std::vector<double>{0.25, 0.25, 0.25, 0.25}));
    EXPECT_FALSE(ws.liste1D.find("S")->hasVariance());
    EXPECT_FALSE(ws.liste1D.find("A_FFT")->hasVariance());
    EXPECT_EQ(countLines("sum : B n'a pas de variance, S n'en a pas"), 1);
    EXPECT_EQ(countLines("Fourier transform : pas de règle de propagation"), 1);
    EXPECT_EQ(countLines("sum :"), 1) << "told once";
}

// The integrals store the standard deviation of the sum into an optional further variable:
// the square root of the summed variances, NaN without a variance.
TEST_F(VarianceCommands, IntegralsGiveTheSigmaOfTheSum) {
    given(ws.liste1D, "C", 5, 1, {1, 2, 3, 4, 5});
    given(ws.liste1D, "D", 2, 1, {1, 2});
    given(ws.liste2D, "M", 3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    run({"SetPoisson[C]", "SetPoisson[M]", "IntegraleSpectre1D[C,1,3,\"s\",\"ds\"]",
         "IntegraleSpectre2D[M,0,1,1,2,\"t\",\"dt\"]", "IntegraleSpectre1D[D,0,1,\"u\",\"du\"]"});
    EXPECT_EQ(var("s"), 9);
    EXPECT_NEAR(double(var("ds")), 3, 1e-15);
    EXPECT_EQ(var("t"), 16);
    EXPECT_NEAR(double(var("dt")), 4, 1e-15);
    EXPECT_TRUE(std::isnan(double(var("du"))));
}
