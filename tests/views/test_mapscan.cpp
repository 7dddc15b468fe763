#include "store/reductions.h"
#include "views/mapcursors.h"
#include "views/mappalette.h"
#include "views/mapscan.h"

#include <gtest/gtest.h>

#include <bit>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

using namespace kestrel;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Values whose sums round differently in another order: every other point scaled by a power
// of 2 up to 2^30, so that the sums' roundings show in the total; every few points a special
// value.
enum class Specials { None, NaN, Inf };

spectre randomMap(int nx, int ny, int nz, Specials specials, unsigned seed) {
    spectre s;
    s.resize(nx, ny, nz);
    s.reset();
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> value(-50.0, 1000.0);
    std::uniform_int_distribution<int> exponent(0, 30);
    for (int k = 0; k < nz; ++k)
        for (int i = 0; i < nx; ++i)
            for (int j = 0; j < ny; ++j) {
                const std::size_t p = s.index(i, j, k);
                s.x[p] = 0.5 * i - 3;
                s.y[p] = 2.0 * j + 1;
                s.z[p] = value(rng);
                if (p % 2 == 0) s.z[p] = std::ldexp(s.z[p], exponent(rng));
                if (specials == Specials::NaN && p % 7 == 3) s.z[p] = kNaN;
                if (specials == Specials::Inf && p % 11 == 5) s.z[p] = (p % 2) ? kInf : -kInf;
            }
    return s;
}

bool sameBits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

::testing::AssertionResult sameSums(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << a.size() << " sums against " << b.size();
    for (std::size_t k = 0; k < a.size(); ++k)
        if (!sameBits(a[k], b[k]))
            return ::testing::AssertionFailure()
                   << "sum " << k << ": " << a[k] << " against " << b[k];
    return ::testing::AssertionSuccess();
}

void expectSameScan(const MapScan& fused, const MapScan& separate) {
    EXPECT_TRUE(sameBits(fused.census.min, separate.census.min));
    EXPECT_TRUE(sameBits(fused.census.max, separate.census.max));
    EXPECT_EQ(fused.census.finite, separate.census.finite);
    EXPECT_EQ(fused.census.nan, separate.census.nan);
    EXPECT_EQ(fused.census.positiveInf, separate.census.positiveInf);
    EXPECT_EQ(fused.census.negativeInf, separate.census.negativeInf);
    EXPECT_TRUE(sameBits(fused.total, separate.total)) << fused.total << " " << separate.total;
    ASSERT_EQ(fused.boxSum.has_value(), separate.boxSum.has_value());
    if (fused.boxSum) EXPECT_TRUE(sameBits(*fused.boxSum, *separate.boxSum));
    EXPECT_TRUE(sameSums(fused.columnSums, separate.columnSums));
    EXPECT_TRUE(sameSums(fused.rowSums, separate.rowSums));
    EXPECT_EQ(fused.bytesChanged, separate.bytesChanged);
}

// What the image is compared with.
enum class Previous {
    None,
    ItselfUnchanged,
    ItselfChanged,
    ItselfResized,
    OtherEqual,
    OtherChanged
};

struct ScanCase {
    const char* name;
    int nx, ny, nz;
    Specials specials;
    std::optional<MapBox> box;
    bool projections;
    std::optional<ByteRange> bytes;
    Previous previous;
};

void PrintTo(const ScanCase& c, std::ostream* os) {
    *os << c.name;
}

const MapBox kInside{-1, 3, 4, 40};
const MapBox kPartlyOutside{10, -100, 1000, 20}; // beyond x's last column and y's first row
const MapBox kOutside{1000, 1000, 2000, 2000};
const ByteRange kLinear{0, 800, false};
const ByteRange kLog{1, 1000, true};

const ScanCase kCases[] = {
    {"one point", 1, 1, 1, Specials::None, kInside, true, kLinear, Previous::None},
    {"census and total", 37, 23, 1, Specials::None, std::nullopt, false, std::nullopt,
     Previous::None},
    {"box sum", 23, 37, 1, Specials::None, kInside, false, std::nullopt, Previous::None},
    {"several blocks", 131, 97, 1, Specials::None, kInside, true, kLinear, Previous::None},
    {"box across blocks", 131, 97, 1, Specials::None, kPartlyOutside, true, std::nullopt,
     Previous::None},
    {"rows across blocks", 61, 67, 1, Specials::NaN, kPartlyOutside, true, kLinear,
     Previous::ItselfUnchanged},
    {"NaN points", 70, 59, 1, Specials::NaN, kInside, true, kLog, Previous::ItselfChanged},
    {"infinities", 45, 101, 1, Specials::Inf, kInside, true, kLinear, Previous::OtherChanged},
    {"infinities on the log scale", 45, 101, 1, Specials::Inf, kPartlyOutside, false, kLog,
     Previous::OtherEqual},
    {"box outside", 33, 17, 1, Specials::None, kOutside, true, kLinear, Previous::ItselfResized},
    {"range of width 0", 19, 40, 1, Specials::None, std::nullopt, false, ByteRange{5, 5, false},
     Previous::OtherChanged},
    {"log range not positive", 19, 40, 1, Specials::NaN, kInside, true, ByteRange{-5, -1, true},
     Previous::None},
    {"several planes", 20, 30, 3, Specials::NaN, kInside, true, kLinear, Previous::ItselfUnchanged},
    {"one row", 1, 5000, 1, Specials::None, kPartlyOutside, true, kLinear, Previous::None},
    {"one column", 5000, 1, 1, Specials::NaN, kPartlyOutside, true, kLog, Previous::None},
};

// The image before the scan for a case, made from a map that differs from s or not.
ByteImage previousImage(const ScanCase& c, const spectre& s) {
    ByteImage image;
    const ByteRange r = c.bytes.value_or(kLinear);
    switch (c.previous) {
    case Previous::None:
        break;
    case Previous::ItselfUnchanged:
    case Previous::OtherEqual:
        buildByteImage(s, r.zmin, r.zmax, r.logScale, image);
        break;
    case Previous::ItselfChanged:
    case Previous::OtherChanged:
        buildByteImage(s, r.zmin, r.zmax, r.logScale, image);
        image.bytes[image.bytes.size() / 2] ^= 1;
        break;
    case Previous::ItselfResized: {
        const spectre other = randomMap(s.nx + 1, s.ny, 1, Specials::None, 9);
        buildByteImage(other, r.zmin, r.zmax, r.logScale, image);
        break;
    }
    }
    return image;
}

// scan(s, request, image, previous) with the image and previous of the case.
template <typename Scan>
MapScan scanCase(const ScanCase& c, const spectre& s, Scan scan, ByteImage& image) {
    const MapScanRequest request{c.box, c.projections, c.bytes};
    image = previousImage(c, s);
    switch (c.previous) {
    case Previous::None:
        return scan(s, request, &image, nullptr);
    case Previous::OtherEqual:
    case Previous::OtherChanged: {
        const ByteImage other = image;
        image = ByteImage{};
        return scan(s, request, &image, &other);
    }
    default:
        return scan(s, request, &image, &image);
    }
}

class MapScanTable : public ::testing::TestWithParam<ScanCase> {};

// The same map with its coordinates per point, as axes, and with x as an axis beside y per
// point.
std::vector<std::pair<const char*, spectre>> layouts(const spectre& perPoint) {
    spectre grid = perPoint;
    grid.compact();
    EXPECT_TRUE(grid.onGrid());
    spectre mixed = perPoint;
    mixed.x.compact();
    EXPECT_TRUE(mixed.x.isAxis() || mixed.x.isConstant());
    return {{"per point", perPoint}, {"axes", grid}, {"x axis, y per point", mixed}};
}

} // namespace

TEST_P(MapScanTable, TheOnePassGivesTheBitsOfTheSeparateOperations) {
    const ScanCase& c = GetParam();
    const spectre s = randomMap(c.nx, c.ny, c.nz, c.specials, 42);
    ASSERT_TRUE(s.x.perPoint() && s.y.perPoint());
    ByteImage referenceImage;
    const MapScan reference = scanCase(c, s, scanMapSeparately, referenceImage);
    // Whatever the layout of the coordinates, the pass and the separate operations give the
    // bits of the separate operations on coordinates per point.
    for (const auto& [layout, m] : layouts(s)) {
        SCOPED_TRACE(layout);
        ByteImage fusedImage, separateImage;
        const MapScan fused = scanCase(c, m, scanMap, fusedImage);
        const MapScan separate = scanCase(c, m, scanMapSeparately, separateImage);
        expectSameScan(fused, reference);
        expectSameScan(separate, reference);
        if (c.box) {
            // The click's scan of the box alone: the same sums, whatever it leaves unread.
            const MapScan boxed = scanBox(m, *c.box);
            const MapScan whole = scanMapSeparately(s, MapScanRequest{c.box, true, std::nullopt});
            EXPECT_TRUE(sameBits(*boxed.boxSum, *whole.boxSum));
            EXPECT_TRUE(sameSums(boxed.columnSums, whole.columnSums));
            EXPECT_TRUE(sameSums(boxed.rowSums, whole.rowSums));
        }
        if (c.bytes) {
            EXPECT_EQ(fusedImage.width, referenceImage.width);
            EXPECT_EQ(fusedImage.height, referenceImage.height);
            EXPECT_EQ(fusedImage.bytes, referenceImage.bytes);
            EXPECT_EQ(separateImage.bytes, referenceImage.bytes);
        }
    }
}

TEST_P(MapScanTable, TheSeparateOperationsAreThoseOfTheStore) {
    const ScanCase& c = GetParam();
    const spectre s = randomMap(c.nx, c.ny, c.nz, c.specials, 7);
    ByteImage image;
    const MapScan scan = scanCase(c, s, scanMapSeparately, image);
    EXPECT_TRUE(sameBits(scan.total, s.total()));
    if (c.box) {
        const MapBox& b = *c.box;
        EXPECT_TRUE(sameBits(*scan.boxSum, integral2D(s, b.xmin, b.ymin, b.xmax, b.ymax)));
    }
    if (c.bytes) {
        ByteImage built;
        buildByteImage(s, c.bytes->zmin, c.bytes->zmax, c.bytes->logScale, built);
        EXPECT_EQ(image.bytes, built.bytes);
        const bool expectChanged =
            c.previous != Previous::ItselfUnchanged && c.previous != Previous::OtherEqual;
        EXPECT_EQ(scan.bytesChanged, expectChanged);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MapScanTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ScanCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST(MapScan, PublishedProjectionsAreThoseOfTheReductions) {
    spectre s = randomMap(41, 29, 1, Specials::NaN, 3);
    s.typX = 2;
    s.typY = 5;
    spectlist list1D;
    const CursorCoordinates c{10, 50, -1, 5};
    const auto sum = publishProjections(s, c, list1D);
    ASSERT_TRUE(sum);
    EXPECT_TRUE(sameBits(*sum, integral2D(s, -1, 5, 10, 50)));
    const auto ph = projectOnX(s, "PH", 5, 50);
    const auto pv = projectOnY(s, "PV", -1, 10);
    const spectre* publishedPh = list1D.find("PH");
    const spectre* publishedPv = list1D.find("PV");
    ASSERT_TRUE(publishedPh && publishedPv);
    EXPECT_TRUE(sameSums(publishedPh->z.values(), ph->z.values()));
    EXPECT_TRUE(sameSums(publishedPh->x.values(), ph->x.values()));
    EXPECT_EQ(publishedPh->mon, ph->mon);
    EXPECT_EQ(publishedPh->typX, s.typX);
    EXPECT_TRUE(sameSums(publishedPv->z.values(), pv->z.values()));
    EXPECT_TRUE(sameSums(publishedPv->x.values(), pv->x.values()));
    EXPECT_EQ(publishedPv->mon, pv->mon);
    EXPECT_EQ(publishedPv->typX, s.typY);
}

TEST(MapScan, PaletteMappingLaysThePointsOutAsTheImageShowsThem) {
    // Wider than a tile of the mapping, with a part tile at the right.
    ByteImage image;
    image.width = 37;
    image.height = 5;
    image.bytes.resize(37 * 5);
    for (int i = 0; i < image.width; ++i)
        for (int j = 0; j < image.height; ++j)
            image.bytes[static_cast<std::size_t>(i) * image.height + j] =
                static_cast<std::uint8_t>(7 * i + 3 * j);
    const PaletteTable t = buildPalettes(false, {});
    std::vector<std::uint32_t> argb(image.bytes.size());
    mapThroughPalette(image, t.data(), argb.data());
    for (int i = 0; i < image.width; ++i)
        for (int j = 0; j < image.height; ++j)
            ASSERT_EQ(argb[static_cast<std::size_t>(j) * image.width + i], t[image.at(i, j)])
                << i << "," << j;
}
