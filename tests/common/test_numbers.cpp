/*
 * Checks rounding of halves, number formatting and number parsing, each against fixed expected
 * values.
 */
#include "common/errors.h"
#include "common/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kestrel;

TEST(RoundEven, HalvesGoToTheEvenNeighbour) {
    const struct {
        double in;
        std::int64_t out;
    } cases[] = {{0.5, 0},   {1.5, 2},   {2.5, 2},    {3.5, 4},    {-0.5, 0},
                 {-1.5, -2}, {-2.5, -2}, {2.4999, 2}, {2.5001, 3}, {-7.2, -7}};
    for (const auto& c : cases) EXPECT_EQ(roundEven(c.in), c.out) << c.in;
}

// NaN gives 0, and values beyond the 64-bit range stop at its nearest limit instead of
// overflowing.
TEST(RoundEven, NaNAndHugeValuesAreSafe) {
    EXPECT_EQ(roundEven(std::nan("")), 0);
    EXPECT_EQ(roundEven(1e300), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(roundEven(-1e300), std::numeric_limits<std::int64_t>::min());
}

TEST(FormatGeneral, FifteenSignificantDigits) {
    // The pairs mark where the notation changes: 0.0001 stays plain but 0.00001 becomes 1E-5, and
    // fifteen digits before the point stay plain while 1e15 needs sixteen and becomes 1E15.
    // Rounding to fifteen digits also turns 0.1 + 0.2, stored as about 0.30000000000000004, into
    // 0.3.
    const struct {
        double in;
        const char* out;
    } cases[] = {
        {0, "0"},
        {100, "100"},
        {-3, "-3"},
        {1.5, "1.5"},
        {0.1, "0.1"},
        {1.0 / 3.0, "0.333333333333333"},
        {2.0 / 3.0, "0.666666666666667"},
        {0.0001, "0.0001"},
        {0.00001, "1E-5"},
        {1.25e-7, "1.25E-7"},
        {123456789012345.0, "123456789012345"},
        {1e15, "1E15"},
        {1.5e20, "1.5E20"},
        {0.1 + 0.2, "0.3"},
        {258.9, "258.9"},
        {-0.000123, "-0.000123"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatGeneral(c.in, '.'), c.out) << c.in;
}

TEST(FormatGeneral, UsesTheGivenSeparatorAndSpecialValues) {
    EXPECT_EQ(formatGeneral(2.5, ','), "2,5");
    EXPECT_EQ(formatGeneral(1.5e-9, ','), "1,5E-9");
    EXPECT_EQ(formatGeneral(std::nan(""), '.'), "NAN");
    EXPECT_EQ(formatGeneral(-INFINITY, '.'), "-INF");
}

TEST(ParseNumber, AcceptsPointOrCommaAndBlanks) {
    EXPECT_DOUBLE_EQ(parseNumber(" 2.5 "), 2.5);
    EXPECT_DOUBLE_EQ(parseNumber("2,5"), 2.5);
    EXPECT_DOUBLE_EQ(parseNumber("-1e3"), -1000);
    // 7 is a marker: a failed parse must leave the output variable untouched.
    double v = 7;
    EXPECT_FALSE(tryParseNumber("12abc", v));
    EXPECT_FALSE(tryParseNumber("", v));
    EXPECT_EQ(v, 7);
    EXPECT_THROW(parseNumber("abc"), ConvertError);
}
