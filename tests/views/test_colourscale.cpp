#include "views/colourscale.h"
#include "views/mappalette.h"
#include "views/uniformpalettes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

using namespace kestrel;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

spectre mapOf(int nx, int ny, const std::vector<double>& z, int nz = 1) {
    spectre s;
    s.resize(nx, ny, nz);
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < ny; ++j) s.z[s.index(i, j)] = z[static_cast<std::size_t>(i * ny + j)];
    return s;
}

// The percentile as numpy computes it by default: linear between the nearest ranks.
double reference(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const double r = p / 100 * double(v.size() - 1);
    const auto k = static_cast<std::size_t>(std::floor(r));
    const std::size_t k1 = std::min(k + 1, v.size() - 1);
    return v[k] + (r - double(k)) * (v[k1] - v[k]);
}

double deltaE(std::uint32_t a, std::uint32_t b) {
    const Lab p = labOf(a), q = labOf(b);
    return std::sqrt((p.l - q.l) * (p.l - q.l) + (p.a - q.a) * (p.a - q.a) +
                     (p.b - q.b) * (p.b - q.b));
}

} // namespace

TEST(ZCensus, CountsNaNAndInfinitiesAndKeepsTheFiniteRange) {
    const spectre s = mapOf(2, 3, {4, kInf, -2, kNaN, -kInf, 9});
    const ZCensus c = zCensus(s);
    EXPECT_EQ(c.min, -2);
    EXPECT_EQ(c.max, 9);
    EXPECT_EQ(c.finite, 3u);
    EXPECT_EQ(c.nan, 1u);
    EXPECT_EQ(c.positiveInf, 1u);
    EXPECT_EQ(c.negativeInf, 1u);
    EXPECT_EQ(finiteZRange(s, c, false), std::make_pair(-2.0, 9.0));
    EXPECT_EQ(finiteZRange(s, c, true), std::make_pair(4.0, 9.0)); // the smallest positive
    // Only the plane k = 0 counts; a map of no finite value has the range [0, 0].
    const spectre planes = mapOf(1, 2, {kNaN, kInf, 5, 6}, 2);
    EXPECT_EQ(zCensus(planes).finite, 0u);
    EXPECT_EQ(zCensus(planes).max, 0);
    EXPECT_EQ(zCensus(spectre{}).finite, 0u);
}

TEST(PercentileZRange, MatchesTheSortedValuesAndIgnoresNonFiniteOnes) {
    std::mt19937 random(7);
    std::exponential_distribution<double> counts(0.01);
    std::vector<double> z(300 * 200), finite;
    for (double& v : z) v = std::floor(counts(random));
    z[10] = 1e300; // an outlier squeezes the histogram into its first bin
    z[11] = kNaN;
    z[12] = kInf;
    z[13] = -kInf;
    for (double v : z)
        if (std::isfinite(v)) finite.push_back(v);
    const spectre s = mapOf(300, 200, z);
    for (const auto& [lo, hi] : {std::pair{0.5, 99.5}, {0.0, 100.0}, {10.0, 90.0}, {50.0, 50.0}}) {
        const auto r = percentileZRange(s, lo, hi);
        ASSERT_TRUE(r);
        EXPECT_DOUBLE_EQ(r->first, reference(finite, lo)) << lo;
        EXPECT_DOUBLE_EQ(r->second, reference(finite, hi)) << hi;
    }
    // Held to 0..100 and put in order.
    EXPECT_EQ(percentileZRange(s, 120, -5), percentileZRange(s, 0, 100));
    EXPECT_EQ(percentileZRange(mapOf(1, 3, {5, 5, kNaN}), 1, 99), std::make_pair(5.0, 5.0));
    EXPECT_FALSE(percentileZRange(mapOf(1, 2, {kNaN, kInf}), 1, 99));
}

TEST(ZCensus, TheLogRangeStartsAtTheSmallestPositiveValue) {
    // Values from 0.01 to 1e5 with zeros and a negative one: every decade is drawn.
    const spectre s = mapOf(2, 4, {0, 0.01, -3, 1e5, kNaN, 5, 0, kInf});
    EXPECT_EQ(smallestPositive(s), 0.01);
    EXPECT_EQ(finiteZRange(s, zCensus(s), true), std::make_pair(0.01, 1e5));
    // No positive value below the maximum: (max - min) / 100 as before.
    const spectre one = mapOf(1, 3, {0, 0, 5});
    EXPECT_EQ(finiteZRange(one, zCensus(one), true), std::make_pair(0.05, 5.0));
    const spectre none = mapOf(1, 2, {-1, kNaN});
    EXPECT_FALSE(smallestPositive(none));
    // A positive minimum stays.
    EXPECT_EQ(positiveLogRange(s, {2, 7}), std::make_pair(2.0, 7.0));
}

TEST(DrawnZRange, ACentredScaleHasZeroInTheMiddle) {
    EXPECT_EQ(drawnZRange(-1, 10, false, true), std::make_pair(-10.0, 10.0));
    EXPECT_EQ(drawnZRange(-8, 2, false, true), std::make_pair(-8.0, 8.0));
    // A range that does not span 0, or a logarithmic one, is drawn as it is.
    EXPECT_EQ(drawnZRange(0, 10, false, true), std::make_pair(0.0, 10.0));
    EXPECT_EQ(drawnZRange(2, 10, false, true), std::make_pair(2.0, 10.0));
    EXPECT_EQ(drawnZRange(1, 100, true, true), std::make_pair(1.0, 100.0));
    EXPECT_EQ(drawnZRange(-1, 10, false), std::make_pair(-1.0, 10.0));
}

TEST(DrawnZRange, IsWhatTheImageIsDrawnWith) {
    EXPECT_EQ(drawnZRange(3, 7, false), std::make_pair(3.0, 7.0));
    EXPECT_EQ(drawnZRange(3, 3, false), std::make_pair(3.0, 4.0));
    // A typed minimum of 0 on the log scale is drawn as zmax / 100.
    EXPECT_EQ(drawnZRange(0, 1e6, true), std::make_pair(1e4, 1e6));
    EXPECT_EQ(drawnZRange(-5, -1, true), std::make_pair(1.0, 1.0));
}

TEST(ColourBarTicks, RoundValuesOnALinearScale) {
    const auto ticks = colourBarTicks(0, 100, false, 6, '.');
    std::vector<std::string> texts;
    for (const ScaleTick& t : ticks) texts.push_back(t.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"0", "20", "40", "60", "80", "100"}));
    EXPECT_DOUBLE_EQ(ticks[1].position, 0.2);
    // Steps of 0.1 do not print the sums' rounding, nor "-0".
    std::vector<std::string> small;
    for (const ScaleTick& t : colourBarTicks(-0.25, 0.35, false, 7, ',')) small.push_back(t.text);
    EXPECT_EQ(small, (std::vector<std::string>{"-0,2", "-0,1", "0", "0,1", "0,2", "0,3"}));
    EXPECT_TRUE(colourBarTicks(5, 5, false, 6, '.').empty());
    EXPECT_TRUE(colourBarTicks(0, kInf, false, 6, '.').empty());
}

TEST(ColourBarTicks, DecadesOnALogarithmicScale) {
    std::vector<std::string> labels;
    for (const ScaleTick& t : colourBarTicks(1, 1e6, true, 8, '.'))
        if (!t.text.empty()) labels.push_back(t.text);
    // One style for all: "1000000" is longer than "1E+06".
    EXPECT_EQ(labels, (std::vector<std::string>{"1E+00", "1E+01", "1E+02", "1E+03", "1E+04",
                                                "1E+05", "1E+06"}));
    // Few decades get minor ticks at 2..9, unlabelled, in order of value.
    const auto two = colourBarTicks(1, 100, true, 8, '.');
    EXPECT_EQ(two.size(), 3u + 16u);
    EXPECT_TRUE(std::is_sorted(two.begin(), two.end(), [](const ScaleTick& a, const ScaleTick& b) {
        return a.value < b.value;
    }));
    EXPECT_DOUBLE_EQ(two.back().position, 1);
    EXPECT_DOUBLE_EQ(two[1].position, std::log10(2.0) / 2);
    // Many decades: every n-th is labelled.
    int labelled = 0;
    for (const ScaleTick& t : colourBarTicks(1e-10, 1e10, true, 5, '.'))
        labelled += !t.text.empty();
    EXPECT_LE(labelled, 5);
    // Within one decade: 1, 2, 5 steps.
    std::vector<std::string> narrow;
    for (const ScaleTick& t : colourBarTicks(1.5, 60, true, 8, '.')) narrow.push_back(t.text);
    EXPECT_EQ(narrow, (std::vector<std::string>{"2", "5", "10", "20", "50"}));
    EXPECT_TRUE(colourBarTicks(0, 10, true, 8, '.').empty());
}

TEST(TickText, ShortTextsWithTheLocaleSeparator) {
    EXPECT_EQ(tickText(0.3, '.'), "0.3");
    EXPECT_EQ(tickText(12345, '.'), "12345");
    EXPECT_EQ(tickText(12345678, '.'), "12345678");
    EXPECT_EQ(tickText(1e5, '.'), "1E+05");
    EXPECT_EQ(tickText(-2.5e-5, ','), "-2,5E-05");
    EXPECT_EQ(tickText(-2.5e-4, ','), "-0,00025"); // as long as "-2,5E-04": fixed
    EXPECT_EQ(tickText(0, '.'), "0");
}

TEST(TickText, LabelsTellTheValuesApartInOneStyle) {
    const auto texts = [](const std::vector<ScaleTick>& ticks) {
        std::vector<std::string> out;
        for (const ScaleTick& t : ticks)
            if (!t.text.empty()) out.push_back(t.text);
        return out;
    };
    const auto oneStyle = [](const std::vector<std::string>& labels) {
        std::size_t scientific = 0;
        for (const std::string& t : labels) scientific += t.find('E') != std::string::npos;
        return scientific == 0 || scientific == labels.size();
    };
    // A large offset with small increments (z = 12345600 + i + 10 j on 64 x 48 points).
    const std::vector<std::string> offset =
        texts(colourBarTicks(12345600, 12346133, false, 27, '.'));
    ASSERT_GE(offset.size(), 5u);
    EXPECT_EQ(offset.front(), "12345600");
    for (std::size_t k = 1; k < offset.size(); ++k) EXPECT_NE(offset[k], offset[k - 1]);
    EXPECT_TRUE(oneStyle(offset));
    const std::vector<std::string> huge = texts(colourBarTicks(1e10, 1e10 + 5, false, 6, '.'));
    EXPECT_EQ(huge, (std::vector<std::string>{"10000000000", "10000000001", "10000000002",
                                              "10000000003", "10000000004", "10000000005"}));
    // A linear axis has as many decimals on every label.
    EXPECT_EQ(tickLabels({0, 5e-6, 1e-5, 1.5e-5}, true, '.'),
              (std::vector<std::string>{"0", "5.0E-06", "1.0E-05", "1.5E-05"}));
    EXPECT_EQ(texts(colourBarTicks(0, 1.5, false, 4, '.')),
              (std::vector<std::string>{"0", "0.5", "1.0", "1.5"}));
    // Decades few enough to read in full stay fixed, each with its own digits.
    EXPECT_EQ(texts(colourBarTicks(0.01, 100, true, 8, '.')),
              (std::vector<std::string>{"0.01", "0.1", "1", "10", "100"}));
    for (double hi : {1e3, 1e5, 1e9, 1e30})
        EXPECT_TRUE(oneStyle(texts(colourBarTicks(1e-3, hi, true, 8, '.')))) << hi;
}

TEST(NaNColour, StandsApartFromThePaletteAndIsPaintedOnNaNPoints) {
    const PaletteTable table = buildPalettes(false, {});
    const std::uint32_t* gray = table.data() + paletteBlockOfItem(0) * kPaletteSize;
    const std::uint32_t nan = nanColourFor(gray);
    for (int k = 0; k < 256; ++k) EXPECT_GT(deltaE(nan, gray[k]), 20) << k;
    const auto& viridis = uniformPalette(UniformPalette::Viridis, false);
    const std::uint32_t other = nanColourFor(viridis.data());
    for (std::uint32_t c : viridis) EXPECT_GT(deltaE(other, c), 20);

    const spectre s = mapOf(3, 2, {1, kNaN, 2, 3, kNaN, 4});
    std::vector<std::uint32_t> argb(6, 0);
    paintNaNPoints(s, 0xFFABCDEF, argb.data());
    // Point (i, j) is pixel j * nx + i: (0, 1) and (2, 0).
    EXPECT_EQ(argb, (std::vector<std::uint32_t>{0, 0, 0xFFABCDEF, 0xFFABCDEF, 0, 0}));
}

TEST(UniformPalettes, ViridisRisesEvenlyInLightness) {
    const auto& v = uniformPalette(UniformPalette::Viridis, false);
    EXPECT_EQ(v[0], 0xFF440154u);
    EXPECT_EQ(v[255], 0xFFFDE725u);
    EXPECT_EQ(v[128], 0xFF21918Cu); // the reference colours are kept
    for (int k = 1; k < 256; ++k)
        EXPECT_GT(labOf(v[k]).l, labOf(v[k - 1]).l - 0.3) << k; // rounding to bytes aside
    // Even steps of colour: over eight entries the difference varies by less than 3 times.
    double smallest = 1e9, largest = 0;
    for (int k = 8; k < 256; ++k) {
        smallest = std::min(smallest, deltaE(v[k], v[k - 8]));
        largest = std::max(largest, deltaE(v[k], v[k - 8]));
    }
    EXPECT_LT(largest, 3 * smallest);
    EXPECT_GT(labOf(v[255]).l - labOf(v[0]).l, 60);
    const auto& inverted = uniformPalette(UniformPalette::Viridis, true);
    EXPECT_EQ(inverted[0], v[255]);
    EXPECT_EQ(inverted[255], v[0]);
}

TEST(UniformPalettes, TheDivergingPaletteIsLightestInTheMiddle) {
    const auto& d = uniformPalette(UniformPalette::Diverging, false);
    EXPECT_EQ(d[0], 0xFF3B4CC0u);
    EXPECT_EQ(d[255], 0xFFB40426u);
    const Lab low = labOf(d[0]), middle = labOf(d[128]), high = labOf(d[255]);
    EXPECT_GT(middle.l, low.l + 30);
    EXPECT_GT(middle.l, high.l + 30);
    EXPECT_LT(std::hypot(middle.a, middle.b), 5); // nearly grey
    EXPECT_LT(low.b, 0);                          // blue below
    EXPECT_GT(high.a, 30);                        // red above
    for (int k = 1; k < 256; ++k) EXPECT_LT(deltaE(d[k], d[k - 1]), 3) << k;
}
