#include "views/mappooling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace kestrel;

namespace {

ByteImage flat(int w, int h, std::uint8_t level) {
    ByteImage b;
    b.width = w;
    b.height = h;
    b.bytes.assign(static_cast<std::size_t>(w) * h, level);
    return b;
}

void set(ByteImage& b, int i, int j, std::uint8_t v) {
    b.bytes[static_cast<std::size_t>(i) * b.height + j] = v;
}

// The runs of a view that shows the whole axis of n points from pixel 0 at this scale.
PointRuns runsAt(int n, double scale) {
    PointRuns r;
    const PixelSpan all = imagePixels(n, 0, scale, 1);
    pointRuns(all, 0, scale, 1, n, r);
    return r;
}

} // namespace

TEST(MapPooling, EveryPointFallsInExactlyOnePixel) {
    for (double scale : {0.25, 0.3, 0.5, 0.07, 1.0, 2.5}) {
        const int n = 101;
        const PointRuns r = runsAt(n, scale);
        ASSERT_FALSE(r.first.empty());
        EXPECT_EQ(r.first.front(), 0) << scale;
        EXPECT_EQ(r.end.back(), n) << scale;
        for (std::size_t k = 0; k < r.first.size(); ++k) {
            EXPECT_LT(r.first[k], r.end[k]);
            // The first point of a pixel is the one the mouse readout names there.
            EXPECT_EQ(r.first[k], std::clamp(indexOfPixel(int(k), 0, scale, 1), 0, n - 1));
            // Reduced: runs follow each other; magnified: a point repeats over its pixels.
            if (k > 0 && scale < 1) EXPECT_EQ(r.first[k], r.end[k - 1]) << scale << " " << k;
            if (scale >= 1) EXPECT_EQ(r.end[k] - r.first[k], 1);
        }
    }
    const PointRuns quarter = runsAt(16, 0.25);
    EXPECT_EQ(quarter.first, (std::vector<int>{0, 4, 8, 12}));
    EXPECT_EQ(quarter.end, (std::vector<int>{4, 8, 12, 16}));
}

TEST(MapPooling, AHotAndADeadPointStayInSightAt25Percent) {
    ByteImage image = flat(16, 12, 100);
    set(image, 13, 7, 255); // hot
    set(image, 2, 1, 0);    // dead
    const PointRuns cols = runsAt(16, 0.25), rows = runsAt(12, 0.25);
    struct Case {
        ZoomOutPooling mode;
        std::uint8_t hotPixel, deadPixel;
    } cases[] = {
        {ZoomOutPooling::Max, 255, 100},
        {ZoomOutPooling::Min, 100, 0},
        {ZoomOutPooling::Mean, 110, 94}, // (15 * 100 + 255) / 16 = 109.7; 1500 / 16 = 93.75
        {ZoomOutPooling::Nearest, 100, 100},
    };
    for (const Case& c : cases) {
        ByteImage out;
        poolLevels(image, nullptr, cols, rows, c.mode, out, nullptr);
        ASSERT_EQ(out.width, 4);
        ASSERT_EQ(out.height, 3);
        EXPECT_EQ(out.at(3, 1), c.hotPixel) << int(c.mode);
        EXPECT_EQ(out.at(0, 0), c.deadPixel) << int(c.mode);
        EXPECT_EQ(out.at(1, 2), 100) << int(c.mode);
    }
}

TEST(MapPooling, NaNPointsStayInSightExceptInTheMean) {
    ByteImage image = flat(8, 8, 50);
    ByteImage nan = flat(8, 8, 0);
    set(nan, 5, 5, 1);
    set(image, 5, 5, 0); // NaN points have level 0
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) set(nan, i, j, 1); // one pixel of NaN only
    const PointRuns r = runsAt(8, 0.25);
    ByteImage out, outNaN;
    poolLevels(image, &nan, r, r, ZoomOutPooling::Max, out, &outNaN);
    EXPECT_EQ(outNaN.bytes, (std::vector<std::uint8_t>{1, 0, 0, 1}));
    poolLevels(image, &nan, r, r, ZoomOutPooling::Mean, out, &outNaN);
    EXPECT_EQ(outNaN.bytes, (std::vector<std::uint8_t>{1, 0, 0, 0}));
    EXPECT_EQ(out.at(1, 1), 50); // the mean of the other 15 points
    poolLevels(image, &nan, r, r, ZoomOutPooling::Nearest, out, &outNaN);
    EXPECT_EQ(outNaN.bytes, (std::vector<std::uint8_t>{1, 0, 0, 0}));
}

TEST(MapPooling, MaxIsTheLargestLevelOfThePointsEachPixelCovers) {
    std::mt19937 random(7);
    ByteImage image = flat(97, 61, 0);
    for (auto& b : image.bytes) b = static_cast<std::uint8_t>(random() % 256);
    for (double sx : {0.13, 0.5, 3.0})
        for (double sy : {0.2, 0.9}) {
            PointRuns cols, rows;
            pointRuns(imagePixels(97, 0, sx, 1), 0, sx, 1, 97, cols);
            pointRuns(imagePixels(61, 0, sy, 1), 0, sy, 1, 61, rows);
            ByteImage out;
            poolLevels(image, nullptr, cols, rows, ZoomOutPooling::Max, out, nullptr);
            for (int c = 0; c < out.width; ++c)
                for (int r = 0; r < out.height; ++r) {
                    std::uint8_t m = 0;
                    for (int i = cols.first[c]; i < cols.end[c]; ++i)
                        for (int j = rows.first[r]; j < rows.end[r]; ++j)
                            m = std::max(m, image.at(i, j));
                    ASSERT_EQ(out.at(c, r), m) << sx << " " << sy << " " << c << " " << r;
                }
        }
}

TEST(MapPooling, RunsBeyondTheImageGiveBlackRatherThanReadOutside) {
    const ByteImage image = flat(4, 4, 9);
    const PointRuns wide = runsAt(8, 0.5); // runs for 8 points over a 4-point image
    ByteImage out;
    poolLevels(image, nullptr, wide, wide, ZoomOutPooling::Max, out, nullptr);
    EXPECT_EQ(out.bytes, std::vector<std::uint8_t>(16, 0));
}
