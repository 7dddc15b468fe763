#include "common/errors.h"
#include "views/mapbitmap.h"
#include "views/mapimage.h"
#include "views/mappalette.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace kestrel;

namespace {

std::uint32_t rgb(std::uint32_t v) {
    return 0xFF000000u | v;
}

spectre mapOf(int nx, int ny, double (*f)(int, int)) {
    spectre s;
    s.resize(nx, ny, 1);
    s.reset();
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < ny; ++j) {
            const std::size_t k = s.index(i, j);
            s.x[k] = i;
            s.y[k] = j;
            s.z[k] = f(i, j);
        }
    return s;
}

} // namespace

TEST(MapPalette, ReferenceColoursAtBothEnds) {
    const PaletteTable t = buildPalettes(false, PaletteGauges{});
    struct Case {
        int item;
        std::uint32_t first, last;
    };
    const Case cases[] = {
        {0, 0x000000, 0xFFFFFF}, {1, 0xFF0000, 0xFF0099}, {2, 0x521414, 0xFFFFFF},
        {3, 0x24082B, 0xFFF5E5}, {4, 0x4D1A1A, 0x66CC8F}, {5, 0x000000, 0xFFFFFF},
        {6, 0x000000, 0xFFFFFF}, {7, 0x40BFBF, 0xFFFFFF},
    };
    for (const Case& c : cases) {
        const int block = paletteBlockOfItem(c.item);
        EXPECT_EQ(t[block * 256], rgb(c.first)) << "item " << c.item;
        EXPECT_EQ(t[block * 256 + 255], rgb(c.last)) << "item " << c.item;
    }
    EXPECT_EQ(paletteBlockOfItem(99), 7);
}

TEST(MapPalette, InversionMirrorsGrayAndKeepsTheCustomHue) {
    const PaletteTable t = buildPalettes(true, PaletteGauges{});
    EXPECT_EQ(t[0], rgb(0xFFFFFF));
    EXPECT_EQ(t[255], rgb(0x000000));
    // Custom inverted: hue 0.5 + 0.5 t kept; S and L mirrored, so index 255 is black and
    // index 0 has S = L = 0.5 as before.
    EXPECT_EQ(t[7 * 256], rgb(0x40BFBF));
    EXPECT_EQ(t[7 * 256 + 255], rgb(0x000000));
}

TEST(MapPalette, CustomChannelsOutOfRangeAreHeld) {
    PaletteGauges g{100, 100, 100, 100, 100, 100};
    const PaletteTable t = buildPalettes(false, g);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(t[7 * 256 + i] >> 24, 0xFFu);
    EXPECT_EQ(hslToArgb(0.0f, 0.0f, 2.0f), rgb(0xFFFFFF));
    EXPECT_EQ(hslToArgb(0.0f, 0.0f, -1.0f), rgb(0x000000));
}

TEST(MapImage, LinearBytesRoundHalfToEvenAndClamp) {
    struct Case {
        double q;
        int byte;
    };
    const Case cases[] = {{-1, 0},        {0, 0},   {0.5, 128}, {0.5 / 255, 0},
                          {1.5 / 255, 2}, {1, 255}, {7, 255},   {NAN, 0}};
    for (const Case& c : cases) EXPECT_EQ(scaleToByte(c.q), c.byte) << c.q;
}

TEST(MapImage, ImageIsTransposedWithRowZeroAtTheTop) {
    const spectre s = mapOf(3, 2, [](int i, int j) { return double(10 * i + j); });
    ByteImage img;
    buildByteImage(s, 0, 21, false, img);
    ASSERT_EQ(img.width, 3);
    ASSERT_EQ(img.height, 2);
    EXPECT_EQ(img.at(0, 0), 0);
    EXPECT_EQ(img.at(2, 0), scaleToByte(20.0 / 21));
    EXPECT_EQ(img.at(2, 1), 255);
    EXPECT_EQ(img.at(1, 1), scaleToByte(11.0 / 21));
}

TEST(MapImage, LargeMapMatchesThePointByPointRule) {
    // Beyond the tile size and the parallel threshold, with odd sides.
    const spectre s = mapOf(301, 517, [](int i, int j) { return std::sin(i * 0.1) * j; });
    ByteImage img;
    buildByteImage(s, -200, 300, false, img);
    for (int i = 0; i < s.nx; i += 7)
        for (int j = 0; j < s.ny; j += 5)
            ASSERT_EQ(img.at(i, j), scaleToByte((s.z[s.index(i, j)] + 200) / 500)) << i << "," << j;
}

TEST(MapImage, EqualValuesAndLogScale) {
    const spectre flat = mapOf(4, 4, [](int, int) { return 3.0; });
    ByteImage img;
    buildByteImage(flat, 3, 3, false, img);
    for (auto b : img.bytes) EXPECT_EQ(b, 0);

    const spectre s = mapOf(4, 1, [](int i, int) { return i == 0 ? -5.0 : std::pow(10.0, i); });
    buildByteImage(s, 10, 1000, true, img);
    EXPECT_EQ(img.at(0, 0), 0);   // z <= 0
    EXPECT_EQ(img.at(1, 0), 0);   // at Zmin
    EXPECT_EQ(img.at(2, 0), 128); // half way in decades
    EXPECT_EQ(img.at(3, 0), 255);
    // A typed minimum of 0 on the log scale reads as Zmax / 100.
    buildByteImage(s, 0, 1000, true, img);
    EXPECT_EQ(img.at(1, 0), 0);
    EXPECT_EQ(img.at(2, 0), 128);
    EXPECT_EQ(logRange(-1, -1), std::make_pair(1.0, 1.0));
}

TEST(MapImage, AutomaticRangeRaisesANonPositiveLogMinimum) {
    const spectre s = mapOf(2, 2, [](int i, int j) { return double(i + j) * 50; });
    EXPECT_EQ(autoZRange(s, false), std::make_pair(0.0, 100.0));
    EXPECT_EQ(autoZRange(s, true), std::make_pair(1.0, 100.0));
}

TEST(MapImage, PaletteMapping) {
    ByteImage img{2, 1, {0, 255}};
    const PaletteTable t = buildPalettes(false, {});
    std::uint32_t out[2];
    mapThroughPalette(img, t.data(), out);
    EXPECT_EQ(out[0], t[0]);
    EXPECT_EQ(out[1], t[255]);
}

TEST(MapImage, OneDigitLabels) {
    struct Case {
        double v;
        const char* text;
    };
    const Case cases[] = {{5, "5"},          {0.37, "0.4"},    {100, "1E+002"},    {0, "0"},
                          {-3, "-3"},        {95, "1E+002"},   {0.0001, "0.0001"}, {2e-6, "2E-006"},
                          {12345, "1E+004"}, {-0.06, "-0.06"}, {9.6, "1E+001"}};
    for (const Case& c : cases) EXPECT_EQ(formatOneDigit(c.v, '.'), c.text) << c.v;
    EXPECT_EQ(formatOneDigit(0.37, ','), "0,4");
}

TEST(MapImage, ColourBarLabelsLinearAndLog) {
    const auto lin = colourBarLabels(0, 8, false, 10, 200, '.');
    ASSERT_EQ(lin.size(), 5u);
    EXPECT_EQ(lin[4].text, "8");
    EXPECT_EQ(lin[4].top, 10);
    EXPECT_EQ(lin[3].text, "6"); // a quarter down: Zmin + 3r/4
    EXPECT_EQ(lin[3].top, 10 + 50 - 3);
    EXPECT_EQ(lin[2].text, "4");
    EXPECT_EQ(lin[2].top, 10 + 100 - 6);
    EXPECT_EQ(lin[1].text, "2");
    EXPECT_EQ(lin[1].top, 10 + 150 - 9);
    EXPECT_EQ(lin[0].text, "0");
    EXPECT_EQ(lin[0].top, 10 + 200 - 12);
    const auto lg = colourBarLabels(1, 10000, true, 0, 100, '.');
    EXPECT_EQ(lg[3].text, "1E+003");
    EXPECT_EQ(lg[2].text, "1E+002");
    EXPECT_EQ(lg[1].text, "1E+001");
}

TEST(MapImage, ZoomTexts) {
    struct Case {
        const char* text;
        double current;
        int percent;
        bool applies;
        int gauge;
    };
    const Case cases[] = {
        {"50 %", 1.0, 50, true, -30},    {"  200%", 1.0, 200, true, 30},
        {"1600%", 1.0, 1600, true, 100}, {"0", 1.5, 150, false, 18},
        {"2500", 2.0, 200, false, 30},   {"abc", 1.0, 100, false, 0},
        {"2000", 1.0, 2000, true, 100},  {"    25%", 1.0, 25, true, -60},
    };
    for (const Case& c : cases) {
        const auto z = parseZoomText(c.text, c.current);
        ASSERT_TRUE(z) << c.text;
        EXPECT_EQ(z->percent, c.percent) << c.text;
        EXPECT_EQ(z->applies, c.applies) << c.text;
        EXPECT_EQ(z->gauge, c.gauge) << c.text;
    }
    EXPECT_FALSE(parseZoomText(" % ", 1.0));
    EXPECT_NEAR(zoomOfGauge(-30), 0.501, 1e-3);
}

TEST(MapImage, ViewPixelsToPoints) {
    const PointPosition p = pointAtViewPixel(30, 50, 10, 10, 1.0, 2.0, 1.0);
    EXPECT_DOUBLE_EQ(p.xc, 10);
    EXPECT_DOUBLE_EQ(p.yc, 40);
    EXPECT_TRUE(p.inside(11, 41));
    EXPECT_FALSE(p.inside(10, 41));
    EXPECT_EQ(stretchedSide(128, 2.0), 256);
    EXPECT_EQ(stretchedSide(5, 1.5), 8); // 7.5 rounds to 8
}

TEST(MapBitmap, Writes32BitBottomUpRows) {
    const auto path = std::filesystem::temp_directory_path() / "map2d_bitmap_test.bmp";
    const std::uint32_t px[] = {0xFF112233u, 0xFF445566u, 0xFFAABBCCu,
                                0xFF000000u, 0xFFFFFFFFu, 0xFF010203u};
    saveBitmap32(path.string(), 3, 2, px);
    std::ifstream in(path, std::ios::binary);
    const std::string b((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(b.size(), 54u + 24u);
    EXPECT_EQ(b.substr(0, 2), "BM");
    EXPECT_EQ(static_cast<unsigned char>(b[28]), 32); // bits per pixel
    // First stored row is the bottom one: pixel (0, 1) = 0xFF000000 in BGRA.
    EXPECT_EQ(static_cast<unsigned char>(b[54]), 0x00);
    EXPECT_EQ(static_cast<unsigned char>(b[57]), 0xFF);
    // Top row, first pixel 0x112233 stored as 33 22 11 FF.
    EXPECT_EQ(static_cast<unsigned char>(b[54 + 12]), 0x33);
    EXPECT_EQ(static_cast<unsigned char>(b[54 + 14]), 0x11);
    std::filesystem::remove(path);
    EXPECT_THROW(saveBitmap32(path.string(), 0, 0, px), IoError);
}
