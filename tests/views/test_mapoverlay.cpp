#include "views/mapimage.h"
#include "views/mapoverlay.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kestrel;

TEST(MapOverlay, ACursorLineCoversItsOwnColumnAtTheCommonZooms) {
    const struct {
        double offset, zoom, stretch;
        int index;
        PixelSpan line;
    } cases[] = {
        {10, 1, 1, 10, {20, 1}},     // 100 %: the column's one pixel
        {0, 8, 1, 10, {83, 2}},      // 800 %: two pixels in the middle of the eight
        {0, 0.25, 1, 10, {2, 1}},    // 25 %: the pixel that holds the point's centre
        {4, 1, 10, 3, {38, 2}},      // stretch 10: pixels 34..43 show column 3
        {0, 2, 1.5, 7, {22, 1}},     // three pixels a point
        {-300, 4, 1, 100, {101, 2}}, // scrolled
    };
    for (const auto& c : cases) {
        const PixelSpan s = cursorLineSpan(c.index, c.offset, c.zoom, c.stretch);
        EXPECT_EQ(s.first, c.line.first) << c.zoom << " x " << c.stretch;
        EXPECT_EQ(s.count, c.line.count) << c.zoom << " x " << c.stretch;
    }
}

TEST(MapOverlay, TheLineReadsBackItsIndexThroughTheMouseMapping) {
    // Wherever a pixel shows a single point, the line's pixels read that point, as the
    // mouse readout does, and lie in the middle of the pixels that show it.
    for (double zoom : {1.0, 1.1, 1.7, 3.0, std::pow(10.0, 0.3), 8.0, 16.0})
        for (double stretch : {1.0, 1.3, 2.0, 10.0})
            for (int index = 0; index < 300; index += 7) {
                const PixelSpan shown = pixelsOfIndex(index, 3, zoom, stretch);
                const PixelSpan line = cursorLineSpan(index, 3, zoom, stretch);
                ASSERT_GE(shown.count, 1);
                for (int p = line.first; p <= line.last(); ++p) {
                    ASSERT_EQ(indexOfPixel(p, 3, zoom, stretch), index) << zoom << " " << stretch;
                    const PointPosition m = pointAtViewPixel(p, 0, 3, 0, zoom, stretch, 1);
                    ASSERT_EQ(static_cast<int>(std::floor(m.xc)), index);
                }
                EXPECT_LE(std::abs((line.first - shown.first) - (shown.last() - line.last())), 1);
            }
}

TEST(MapOverlay, ImagePixelsAndThePointOfEachPixel) {
    const PixelSpan full = imagePixels(128, 5, 1, 1);
    EXPECT_EQ(full.first, 5);
    EXPECT_EQ(full.count, 128);
    const PixelSpan quarter = imagePixels(2048, 0, 0.25, 1);
    EXPECT_EQ(quarter.first, 0);
    EXPECT_EQ(quarter.count, 512);
    const PixelSpan stretched = imagePixels(2400, 0, 1, 10);
    EXPECT_EQ(stretched.count, 24000);
    EXPECT_EQ(imagePixels(0, 0, 1, 1).count, 0);

    std::vector<int> indices;
    indicesOfPixels({-2, 40}, 0, 4, 1, 8, indices);
    ASSERT_EQ(indices.size(), 40u);
    EXPECT_EQ(indices[0], 0); // held to the map
    EXPECT_EQ(indices[2], 0);
    EXPECT_EQ(indices[6], 1);
    EXPECT_EQ(indices[39], 7);
    EXPECT_DOUBLE_EQ(pixelOfPosition(2.5, 10, 4, 2), 30);
}
