// The variance of spectra: how it is held, and its propagation through the operations of the
// store, checked against formulas derived by hand and against the spread of simulated runs.

#include "common/notifier.h"
#include "expression/parser.h"
#include "store/arithmetic.h"
#include "store/linecut.h"
#include "store/reductions.h"
#include "store/reshape.h"
#include "store/spectrumarithmetic.h"
#include "store/uncertainty.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <set>
#include <vector>

using namespace kestrel;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A curve (ny = 1) or map of nx x ny points on the grid x = i, y = j, with z and variance
// from f(i, j) and v(i, j) (no variance when v is null).
template <typename Z, typename V = std::nullptr_t>
spectre grid(int nx, int ny, Z z, V v = nullptr) {
    spectre s;
    s.nom = "G";
    s.typX = "raw";
    s.clearTo(nx, ny, 1);
    double* px = s.x.overwriteAxis();
    for (int i = 0; i < nx; ++i) px[i] = i;
    double* py = s.y.overwriteAxis();
    for (int j = 0; j < ny; ++j) py[j] = j;
    double* pz = s.z.write();
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < ny; ++j) pz[s.index(i, j)] = z(i, j);
    if constexpr (!std::is_same_v<V, std::nullptr_t>) {
        double* pv = s.variance.overwrite(s.size());
        for (int i = 0; i < nx; ++i)
            for (int j = 0; j < ny; ++j) pv[s.index(i, j)] = v(i, j);
    }
    return s;
}

spectre curve(std::vector<double> z, std::vector<double> v) {
    return grid(
        int(z.size()), 1, [&](int i, int) { return z[i]; }, [&](int i, int) { return v[i]; });
}

void expectValues(const Values& got, const std::vector<double>& want, const char* what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t n = 0; n < want.size(); ++n) {
        if (std::isnan(want[n]))
            EXPECT_TRUE(std::isnan(got[n])) << what << " at " << n << ": " << got[n];
        else
            EXPECT_NEAR(got[n], want[n], 1e-12 * std::max(1.0, std::fabs(want[n])))
                << what << " at " << n;
    }
}

} // namespace

TEST(VarianceField, AbsentCostsNothingAndCopiesShareIt) {
    spectre s = grid(512, 512, [](int i, int j) { return i + j; });
    const std::size_t without = s.heldBytes();
    EXPECT_FALSE(s.hasVariance());
    setPoissonVariance(s);
    EXPECT_TRUE(s.hasVariance());
    EXPECT_EQ(s.heldBytes(), without + s.size() * sizeof(double));
    const spectre copy = s;
    EXPECT_TRUE(copy.variance.sharesMemoryWith(s.variance));
    const std::uint64_t before = s.version();
    s.variance.write()[0] = 7;
    EXPECT_GT(s.version(), before);
    EXPECT_EQ(copy.variance[0], 1.0);
}

TEST(VarianceField, PoissonVarianceIsTheCountsButAtLeastOne) {
    const std::vector<double> z = {0, 0.5, 1, 37, -4, kNaN};
    spectre s = grid(6, 1, [&](int i, int) { return z[i]; });
    setPoissonVariance(s);
    expectValues(s.variance, {1, 1, 1, 37, 1, kNaN}, "Poisson");
}

TEST(VarianceField, ResizingKeepsItPointByPointAndResettingDropsIt) {
    spectre s = grid(
        2, 2, [](int i, int j) { return i + j; }, [](int i, int j) { return 10 * i + j + 1; });
    s.resize(3, 2, 1);
    expectValues(s.variance, {1, 2, 11, 12, kNaN, kNaN}, "grown along i");
    s.resize(3, 1, 1);
    expectValues(s.variance, {1, 11, kNaN}, "cut along j");
    s.setPoint(1, 0, 0, {1, 5, 0, 0, 9});
    expectValues(s.variance, {1, kNaN, kNaN}, "a point record written");
    s.clearTo(3, 1, 1);
    EXPECT_FALSE(s.hasVariance());
    setPoissonVariance(s);
    s.reset();
    EXPECT_FALSE(s.hasVariance());
}

TEST(VariancePropagation, ArithmeticFollowsTheFirstOrderRules) {
    const spectre a = curve({3, -2, 5, 4}, {0.5, 2, 1, 3});
    const spectre b = curve({2, 4, 0, -1}, {1, 0.25, 2, 0});
    struct Case {
        ArithmeticOp op;
        std::vector<double> variance;
    };
    // var(A*B) = B^2 vA + A^2 vB; var(A/B) = (vA + (A/B)^2 vB) / B^2, NaN where B is 0.
    const Case cases[] = {
        {ArithmeticOp::Add, {1.5, 2.25, 3, 3}},
        {ArithmeticOp::Subtract, {1.5, 2.25, 3, 3}},
        {ArithmeticOp::Multiply, {4 * 0.5 + 9 * 1, 16 * 2 + 4 * 0.25, 0 + 25 * 2, 1 * 3 + 0}},
        {ArithmeticOp::Divide, {(0.5 + 2.25 * 1) / 4, (2 + 0.25 * 0.25) / 16, kNaN, 3}},
    };
    for (const Case& c : cases) {
        const auto r = combineSpectra(a, b, c.op, "C");
        expectValues(r->variance, c.variance, "new result");
        // Into an existing spectrum that is A itself.
        spectre inPlace = a;
        ASSERT_TRUE(combineSpectraInto(inPlace, inPlace, b, c.op));
        expectValues(inPlace.variance, c.variance, "into A");
    }
    struct ScalarCase {
        ArithmeticOp op;
        double s;
        std::vector<double> variance;
    };
    const ScalarCase scalars[] = {
        {ArithmeticOp::Add, 7, {0.5, 2, 1, 3}},
        {ArithmeticOp::Subtract, 7, {0.5, 2, 1, 3}},
        {ArithmeticOp::Multiply, -3, {4.5, 18, 9, 27}},
        {ArithmeticOp::Divide, 2, {0.125, 0.5, 0.25, 0.75}},
    };
    for (const ScalarCase& c : scalars)
        expectValues(combineScalar(a, c.s, c.op, "C")->variance, c.variance, "with a number");
    // d sqrt(A) = dA / (2 sqrt(A)); NaN where the root is NaN.
    expectValues(squareRootOf(a, "C")->variance, {0.5 / 12, kNaN, 1.0 / 20, 3.0 / 16},
                 "square root");
}

TEST(VariancePropagation, AnOperandWithoutVarianceLeavesTheResultWithout) {
    spectre a = curve({1, 2}, {1, 1});
    spectre b = curve({1, 2}, {1, 1});
    b.variance.clear();
    EXPECT_FALSE(combineSpectra(a, b, ArithmeticOp::Add, "C")->hasVariance());
    // An existing C loses the variance it had.
    spectre c = a;
    ASSERT_TRUE(combineSpectraInto(c, a, b, ArithmeticOp::Multiply));
    EXPECT_FALSE(c.hasVariance());
}

TEST(VariancePropagation, OperationsWithoutARuleDropIt) {
    spectlist l;
    for (const char* name : {"A", "T"}) {
        l.at(l.create(name, 4, 1, 1));
        setPoissonVariance(*l.find(name));
    }
    fftSpectrum(l, "A", 0, 4, "F");
    modulus(l, "A", "M");
    Parser parser;
    evaluate(l, parser, "T=A*2");
    for (const char* name : {"F", "M", "T"}) EXPECT_FALSE(l.find(name)->hasVariance()) << name;
    const VarianceRule* rule = varianceRule("Fourier transform");
    ASSERT_TRUE(rule);
    EXPECT_FALSE(rule->propagated);
    EXPECT_TRUE(varianceRule("circular average")->propagated);
    EXPECT_FALSE(varianceRule("no such operation"));
}

TEST(VariancePropagation, CutsProjectionsAndIntegralsCarryAndSumIt) {
    const spectre m = grid(
        3, 4, [](int i, int j) { return i + 10 * j; }, [](int i, int j) { return 1 + i + 3 * j; });
    expectValues(cutAtY(m, "H", 2)->variance, {7, 8, 9}, "row cut");
    expectValues(cutAtX(m, "V", 1)->variance, {2, 5, 8, 11}, "column cut");
    // Rows 1..2 of each column; columns 0..1 of each row.
    expectValues(projectOnX(m, "PH", 1, 2)->variance, {4 + 7, 5 + 8, 6 + 9}, "projection on x");
    expectValues(projectOnY(m, "PV", 0, 1)->variance, {1 + 2, 4 + 5, 7 + 8, 10 + 11},
                 "projection on y");
    EXPECT_EQ(projectVarianceOnX(m, 1, 2), (std::vector<double>{11, 13, 15}));
    EXPECT_DOUBLE_EQ(integral2DVariance(m, 0, 1, 1, 2), 4 + 5 + 7 + 8);
    const spectre c = curve({1, 2, 3}, {0.5, 1, 2});
    EXPECT_DOUBLE_EQ(integral1DVariance(c, 0.5, 2), 3);
    spectre none = c;
    none.variance.clear();
    EXPECT_TRUE(std::isnan(integral1DVariance(none, 0, 2)));
    EXPECT_FALSE(projectOnX(grid(2, 2, [](int, int) { return 1.0; }), "P", 0, 1)->hasVariance());
}

TEST(VariancePropagation, AveragesGiveTheVarianceOfEachBinsMean) {
    // Around (2, 2) with step 1: bin 0 the centre, bin 1 the four neighbours at distance 1,
    // bin 2 those at distance sqrt(2) (rounds to 1) ... ; the mean of n values has variance
    // sum(v) / n^2.
    const spectre m = grid(
        5, 5, [](int i, int j) { return i * j; }, [](int i, int j) { return 1 + i + j; });
    ReductionBins bins;
    const auto r = circularAverage(m, "C", 2, 2, 1, nullptr, &bins);
    ASSERT_GE(r->nx, 2);
    ASSERT_EQ(bins.counts.size(), std::size_t(r->nx));
    std::vector<double> sum(r->nx, 0.0), count(r->nx, 0.0);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) {
            const auto b = std::size_t(std::nearbyint(std::hypot(i - 2.0, j - 2.0)));
            if (b >= sum.size()) continue;
            sum[b] += 1 + i + j;
            count[b] += 1;
        }
    for (std::size_t b = 0; b < sum.size(); ++b) {
        EXPECT_EQ(bins.counts[b], count[b]) << b;
        EXPECT_DOUBLE_EQ(r->variance[b], sum[b] / (count[b] * count[b])) << b;
        EXPECT_EQ(bins.centres[b], double(b));
    }
    // A ring no point falls in has no value: NaN.
    const spectre wide = grid(
        1, 9, [](int, int) { return 4.0; }, [](int, int) { return 4.0; });
    ReductionBins wideBins;
    const auto gaps = circularAverage(wide, "C", 0, 0, 0.5, nullptr, &wideBins);
    ASSERT_GE(gaps->nx, 2);
    EXPECT_EQ(wideBins.counts[1], 0);
    EXPECT_TRUE(std::isnan(gaps->variance[1]));
    EXPECT_EQ(gaps->variance[2], 4.0);
}

TEST(VariancePropagation, SmallAngleSumBinsCarryTheVarianceOfTheirMean) {
    spectlist masks;
    const spectre m = grid(
        16, 16, [](int i, int j) { return 100 + i - j; }, [](int i, int j) { return 2 + i; });
    ReductionBins bins;
    const auto r = smallAngleSum(m, "Q", "none", 8, 8, 6, 5, 1, 100, masks, nullptr, &bins);
    ASSERT_EQ(bins.counts.size(), std::size_t(r->nx));
    double pixels = 0;
    for (int b = 0; b < r->nx; ++b) {
        pixels += bins.counts[b];
        if (bins.counts[b] == 0) {
            EXPECT_TRUE(std::isnan(r->variance[b])) << b;
            continue;
        }
        EXPECT_GT(r->variance[b], 0) << b;
        EXPECT_EQ(r->x[b], bins.centres[b]) << b;
    }
    EXPECT_EQ(pixels, 256);
    // Every pixel of one bin: the mean of n values of variance v has variance v / n when they
    // all have v.
    const spectre flat = grid(
        4, 4, [](int, int) { return 9.0; }, [](int, int) { return 9.0; });
    const auto one = smallAngleSum(flat, "Q", "none", 2, 2, 1, 5, 1e-9, 1e9, masks, nullptr, &bins);
    ASSERT_GE(one->nx, 1);
    EXPECT_EQ(bins.counts[0], 16);
    EXPECT_DOUBLE_EQ(one->variance[0], 9.0 / 16);
}

TEST(VariancePropagation, TheLineCutCountsAPointReadTwiceAcrossTheBandOnce) {
    // A horizontal line at j = 1.5 reads rows 1 and 2 with weights 1/2: var = (v1 + v2) / 4.
    const spectre m = grid(
        3, 4, [](int, int j) { return j; }, [](int, int j) { return 1.0 + j; });
    const auto half = lineCutOfIndices(m, "L", 0, 1.5, 2, 1.5, 1);
    ASSERT_EQ(half->nx, 3);
    for (int n = 0; n < 3; ++n) EXPECT_DOUBLE_EQ(half->variance[n], (2 + 3) / 4.0);
    // Width 2 across it: values at j = 1 and j = 2 exactly, mean of two: (v1 + v2) / 4.
    const auto band = lineCutOfIndices(m, "L", 0, 1.5, 2, 1.5, 2);
    for (int n = 0; n < 3; ++n) EXPECT_DOUBLE_EQ(band->variance[n], (2 + 3) / 4.0);
    // A vertical line at i = 0.25 of width 2 reads i = -0.25 (the edge's value: weight 1 on
    // column 0) and i = 0.75 (0.25 on column 0, 0.75 on column 1): column 0 is read twice,
    // with weight 1.25 in all, not as two independent values (1^2 + 0.25^2).
    const spectre v = grid(
        3, 2, [](int i, int) { return i; }, [](int i, int) { return 1.0 + i; });
    const auto across = lineCutOfIndices(v, "L", 0.25, 0, 0.25, 1, 2);
    ASSERT_EQ(across->nx, 2);
    EXPECT_DOUBLE_EQ(across->variance[0], (1.25 * 1.25 * 1 + 0.75 * 0.75 * 2) / 4);
}

TEST(VariancePropagation, SectorMaskZeroesTheVarianceWithTheValues) {
    spectre m = grid(
        5, 5, [](int, int) { return 3.0; }, [](int, int) { return 3.0; });
    maskSector(m, 2, 2, 90, 40);
    for (std::size_t n = 0; n < m.size(); ++n)
        EXPECT_EQ(m.variance[n], m.z[n] == 0 ? 0.0 : 3.0) << n;
}

TEST(VariancePropagation, ReshapingCarriesItAndSmoothingSumsIt) {
    spectlist curves, maps;
    curves.insertCopy([] {
        spectre c = curve({0, 3, 0, 3, 0}, {1, 2, 3, 4, 5});
        c.nom = "C";
        return c;
    }());
    ASSERT_TRUE(smooth1D(curves, "C", 3, "S"));
    // h = 1: the moving sum over 3 points divided by w = 3, its variance by 9; ends kept.
    expectValues(curves.find("S")->variance, {1, 6.0 / 9, 9.0 / 9, 12.0 / 9, 5}, "Smooth1D");
    ASSERT_TRUE(extract1D(curves, "C", 1, 3, "E"));
    expectValues(curves.find("E")->variance, {2, 3, 4}, "extract1D");
    ASSERT_TRUE(resize1D(curves, "C", -1, 5, "R"));
    expectValues(curves.find("R")->variance, {kNaN, 1, 2, 3, 4, 5, kNaN}, "resize1D");
    ASSERT_TRUE(curveToColumn(curves, "C", maps, "COL"));
    expectValues(maps.find("COL")->variance, {1, 2, 3, 4, 5}, "Convert1Dto2Dcol");

    maps.insertCopy([] {
        spectre m = grid(
            3, 3, [](int, int) { return 1.0; }, [](int i, int j) { return i + 3.0 * j; });
        m.nom = "M";
        return m;
    }());
    ASSERT_TRUE(smooth2D(maps, "M", 3, "S2"));
    // The centre: the sum of all nine variances (0 .. 8) divided by w^4.
    EXPECT_DOUBLE_EQ(maps.find("S2")->variance[maps.find("S2")->index(1, 1)], 36.0 / 81);
    EXPECT_EQ(maps.find("S2")->variance[0], 0.0);
    // Gaps of concat2D and the points the appended curve lacks: NaN.
    RecordingNotifier messages;
    maps.insertCopy([] {
        spectre m = grid(
            1, 1, [](int, int) { return 1.0; }, [](int, int) { return 7.0; });
        double* x = m.x.writeAxis();
        x[0] = 2;
        m.nom = "B";
        return m;
    }());
    ASSERT_TRUE(concat2D(maps, "COL", "B", "J", messages));
    const spectre& joined = *maps.find("J");
    ASSERT_EQ(joined.nx, 3);
    EXPECT_EQ(joined.variance[joined.index(0, 3)], 4.0);
    EXPECT_TRUE(std::isnan(joined.variance[joined.index(1, 0)]));
    EXPECT_EQ(joined.variance[joined.index(2, 0)], 7.0);
    ASSERT_TRUE(appendRow(maps, "M", curves, "E", messages));
    const spectre& grown = *maps.find("M");
    ASSERT_EQ(grown.ny, 4);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(grown.variance[grown.index(i, 0)], i) << i;
        EXPECT_EQ(grown.variance[grown.index(i, 3)], i + 2.0) << i;
    }
}

TEST(VariancePropagation, ACurveWithoutVarianceMakesResultsWithout) {
    spectlist curves, maps;
    curves.insertCopy([] {
        spectre c = grid(4, 1, [](int i, int) { return i; });
        c.nom = "C";
        return c;
    }());
    ASSERT_TRUE(smooth1D(curves, "C", 3, "S"));
    ASSERT_TRUE(curveToRow(curves, "C", maps, "R"));
    EXPECT_FALSE(curves.find("S")->hasVariance());
    EXPECT_FALSE(maps.find("R")->hasVariance());
}

// The propagated sigma of a reduction against the spread of simulated runs: 200 Poisson
// images of a ring pattern, each with its Poisson variance, scaled to a monitor, less a
// measured background and averaged in rings. The sample standard deviation of 200 runs has a
// relative spread of 1 / sqrt(2 * 199) (5 %) in each bin; over all bins the mean of the
// ratios is known to about 1 %.
TEST(VariancePropagation, ThePropagatedSigmaOfAReductionIsTheSpreadOfSimulatedRuns) {
    constexpr int kRuns = 200, kSide = 48;
    std::mt19937_64 random(26);
    auto rate = [](int i, int j) {
        return 40 + 400 * std::exp(-std::hypot(i - 24.0, j - 20.0) / 9);
    };
    auto poissonImage = [&](auto mean) {
        spectre s = grid(kSide, kSide, [&](int i, int j) {
            return double(std::poisson_distribution<int>(mean(i, j))(random));
        });
        setPoissonVariance(s);
        return s;
    };
    std::vector<std::vector<double>> values;
    std::vector<double> propagated;
    for (int run = 0; run < kRuns; ++run) {
        const spectre sample = poissonImage(rate);
        const spectre background = poissonImage([](int, int) { return 30.0; });
        const auto normalised = combineScalar(sample, 2.5, ArithmeticOp::Multiply, "N");
        const auto scaledBackground = combineScalar(background, 2.5, ArithmeticOp::Multiply, "B");
        const auto net =
            combineSpectra(*normalised, *scaledBackground, ArithmeticOp::Subtract, "D");
        const auto rings = circularAverage(*net, "R", 24, 20, 2);
        if (run == 0) {
            values.resize(rings->size());
            propagated.assign(rings->size(), 0.0);
        }
        ASSERT_EQ(rings->size(), values.size());
        for (std::size_t b = 0; b < values.size(); ++b) {
            values[b].push_back(rings->z[b]);
            propagated[b] += rings->variance[b] / kRuns;
        }
    }
    double ratios = 0, worst = 0;
    int bins = 0;
    for (std::size_t b = 0; b < values.size(); ++b) {
        double mean = 0, spread = 0;
        for (double v : values[b]) mean += v / kRuns;
        for (double v : values[b]) spread += (v - mean) * (v - mean) / (kRuns - 1);
        const double ratio = std::sqrt(propagated[b]) / std::sqrt(spread);
        EXPECT_NEAR(ratio, 1, 0.25) << "bin " << b;
        ratios += ratio;
        worst = std::max(worst, std::fabs(ratio - 1));
        ++bins;
    }
    ASSERT_GT(bins, 10);
    EXPECT_NEAR(ratios / bins, 1, 0.10);
    RecordProperty("mean_sigma_ratio", std::to_string(ratios / bins));
    std::printf("Monte-Carlo: %d bins, propagated / observed sigma %.4f on average, %.1f %% at "
                "most from 1 in a bin\n",
                bins, ratios / bins, 100 * worst);
}

// The manual's table is the table of rules, row for row: every operation once, with its
// places and its rule as the code has them, and no operation the code does not know.
TEST(VarianceRules, TheManualShowsEveryRuleAsTheCodeHasIt) {
    std::ifstream in(KESTREL_UNCERTAINTIES_PAGE);
    ASSERT_TRUE(in) << KESTREL_UNCERTAINTIES_PAGE;
    const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto escaped = [](std::string_view t) {
        std::string out;
        for (char c : t) {
            if (c == '<')
                out += "&lt;";
            else if (c == '>')
                out += "&gt;";
            else if (c == '&')
                out += "&amp;";
            else
                out += c;
        }
        return out;
    };
    std::set<std::string_view> names;
    for (const VarianceRule& r : varianceRules()) {
        EXPECT_TRUE(names.insert(r.operation).second) << r.operation << " twice";
        const std::string row = "<tr><td>" + escaped(r.operation) + "</td><td>" + escaped(r.where) +
                                "</td><td>" + escaped(r.rule) + "</td></tr>";
        EXPECT_NE(page.find(row), std::string::npos) << row;
        EXPECT_EQ(varianceRule(r.operation), &r);
    }
    std::size_t rows = 0;
    for (std::size_t at = page.find("<tr><td>"); at != std::string::npos;
         at = page.find("<tr><td>", at + 1))
        ++rows;
    EXPECT_EQ(rows, varianceRules().size()) << "a row of the manual that the code has not";
    EXPECT_EQ(varianceRule("no such operation"), nullptr);
}
