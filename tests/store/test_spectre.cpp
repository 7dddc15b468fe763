#include "store/spectre.h"

#include "common/errors.h"
#include "common/parallel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#ifdef _OPENMP
#include <omp.h>
#endif

using namespace kestrel;

TEST(Spectre, NewSpectrumIsEmpty) {
    spectre s;
    EXPECT_EQ(s.nx, 0);
    EXPECT_EQ(s.size(), 0u);
    EXPECT_EQ(s.minMax(), std::make_pair(0.0, 0.0));
    EXPECT_EQ(s.total(), 0.0);
}

TEST(Spectre, MinMaxLooksAtPlaneZeroOnly) {
    spectre s;
    s.resize(2, 2, 2);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            s.z[s.index(i, j, 0)] = 5;
            s.z[s.index(i, j, 1)] = 100 * (i + j) - 50;
        }
    EXPECT_EQ(s.minMax(), std::make_pair(5.0, 5.0));
    EXPECT_EQ(s.total(), 4 * 5 + (-50 + 50 + 50 + 150));
}

TEST(Spectre, ResizeKeepsValuesAtTheirIndices) {
    spectre s;
    s.resize(3, 2, 1);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 2; ++j) s.z[s.index(i, j)] = 10 * i + j;
    s.resize(2, 3, 1);
    EXPECT_EQ(s.z[s.index(0, 1)], 1);
    EXPECT_EQ(s.z[s.index(1, 0)], 10);
    EXPECT_EQ(s.z[s.index(1, 1)], 11);
    EXPECT_EQ(s.z[s.index(1, 2)], 0);
    s.resize(4, 3, 1);
    EXPECT_EQ(s.z[s.index(1, 1)], 11);
    EXPECT_EQ(s.z[s.index(3, 2)], 0);
    EXPECT_THROW(s.resize(-1, 1, 1), std::length_error);
}

TEST(Spectre, SetConditionIsExactCaseAndCutsNamesTo20Characters) {
    spectre s;
    s.setCondition("X0", 1);
    s.setCondition("x0", 2);
    ASSERT_EQ(s.nbcond(), 2);
    s.setCondition("X0", 3);
    EXPECT_EQ(s.conds[0].value, 3);
    EXPECT_EQ(s.conds[1].value, 2);

    const std::string longName = "abcdefghijklmnopqrstuvwxy"; // 25 characters
    s.setCondition(longName, 4);
    ASSERT_EQ(s.nbcond(), 3);
    EXPECT_EQ(s.conds[2].name(), longName.substr(0, 20));
    EXPECT_EQ(s.conds[2].nameLength, 20);
    s.setCondition(longName, 5);
    EXPECT_EQ(s.nbcond(), 4);
    // A name of exactly 20 characters matches the stored one.
    s.setCondition(longName.substr(0, 20), 6);
    EXPECT_EQ(s.nbcond(), 4);
    EXPECT_EQ(s.conds[3].value, 6);
    EXPECT_EQ(s.conds[2].value, 4);
}

TEST(Spectre, ConditionRecordLayout) {
    expcond c;
    c.setName("lambda");
    c.value = 6.0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(&c);
    EXPECT_EQ(bytes[0], 6);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 1), 6), "lambda");
    double v;
    std::memcpy(&v, bytes + 24, 8);
    EXPECT_EQ(v, 6.0);
    c.setName("dist Ech/detect");
    EXPECT_EQ(c.name(), "dist Ech/detect");
}

TEST(Spectre, AResizeBeyondMemoryThrowsAndKeepsThePoints) {
    spectre s;
    s.resize(2, 1, 1);
    s.z = {3, 4};
    EXPECT_THROW(s.resize(46340, 46340, 1), MemoryError);
    EXPECT_EQ(s.nx, 2);
    EXPECT_EQ(s.ny, 1);
    EXPECT_EQ(s.z, (std::vector<double>{3, 4}));
    EXPECT_EQ(s.mon.size(), 2u);
}

// Large enough to be cut into blocks and shared among four threads.
TEST(Spectre, RangeAndTotalOfALargeSpectrumFollowTheIndexOrderRules) {
    static_assert(700 * 800 * 2 >= 4 * kPointsPerThread);
    spectre s;
    s.resize(700, 800, 2);
    for (std::size_t n = 0; n < s.size(); ++n) s.z[n] = static_cast<double>(n % 1000) - 400;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    s.z[s.index(500, 7, 1)] = -1e9; // plane 1: not part of the range
    s.z[s.index(600, 3, 0)] = nan;  // passed over
    s.z[s.index(650, 9, 0)] = 1e6;
    EXPECT_EQ(s.minMax(), std::make_pair(-400.0, 1e6));
    s.z[s.index(600, 3, 0)] = 0;
    s.z[s.index(500, 7, 1)] = 0;
    double exact = 0;
    for (double v : s.z) exact += v; // integers: every order gives the same sum
    EXPECT_EQ(s.total(), exact);
    s.z[0] = nan; // a NaN first stays the range
    const auto [lo, hi] = s.minMax();
    EXPECT_TRUE(std::isnan(lo) && std::isnan(hi));
}

TEST(Spectre, TotalHasTheSameBitsOnOneThreadAndOnSeveral) {
    static_assert(1024 * 1024 >= 4 * kPointsPerThread);
    spectre s;
    s.resize(1024, 1024, 1);
    for (std::size_t n = 0; n < s.size(); ++n) s.z[n] = std::sin(0.37 * static_cast<double>(n));
#ifdef _OPENMP
    const int threads = omp_get_max_threads();
    omp_set_num_threads(1);
    const double one = s.total();
    omp_set_num_threads(4);
    EXPECT_EQ(s.total(), one);
    omp_set_num_threads(threads);
#endif
    double sequential = 0;
    for (double v : s.z) sequential += v;
    EXPECT_NEAR(s.total(), sequential, 1e-9);
}
