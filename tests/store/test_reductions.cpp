#include "store/reductions.h"

#include "common/parallel.h"
#include "store/binindex.h"
#include "store/demo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#ifdef _OPENMP
#include <omp.h>
#endif

using namespace kestrel;

namespace {

struct Reductions : ::testing::Test {
    spectlist l;
    const spectre* acup = nullptr;
    void SetUp() override {
        fillDemo2D(l);
        acup = l.find("ACUP");
    }
    double z(int i, int j) const { return acup->z[acup->index(i, j)]; }
};

// A spectrum of nx x ny points with x = i, y = j and z given by f.
template <typename F> std::unique_ptr<spectre> grid(int nx, int ny, F f, const char* typX = "raw") {
    auto s = std::make_unique<spectre>();
    s->nom = "G";
    s->resize(nx, ny, 1);
    s->reset();
    s->typX = typX;
    s->typY = "raw";
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < ny; ++j) {
            const std::size_t k = s->index(i, j);
            s->x[k] = i;
            s->y[k] = j;
            s->z[k] = f(i, j);
        }
    return s;
}

} // namespace

TEST_F(Reductions, CutsTakeTheNearestRowOrColumnClampedToTheMap) {
    struct Case {
        double at;
        int line;
    };
    for (const Case c : {Case{64, 64}, Case{10.4, 10}, Case{10.5, 10}, Case{11.5, 12},
                         Case{-100, 0}, Case{1e9, 127}}) {
        const auto h = cutAtY(*acup, "C1H", c.at);
        const auto v = cutAtX(*acup, "C1V", c.at);
        ASSERT_EQ(h->nx, 128);
        ASSERT_EQ(v->nx, 128);
        EXPECT_EQ(h->nom, "C1H");
        EXPECT_EQ(h->typX, "raw");
        for (int k = 0; k < 128; ++k) {
            ASSERT_EQ(h->z[k], z(k, c.line)) << c.at;
            ASSERT_EQ(h->x[k], double(k));
            ASSERT_EQ(v->z[k], z(c.line, k)) << c.at;
            ASSERT_EQ(v->x[k], double(k));
        }
    }
}

TEST_F(Reductions, ProjectionsSumOverTheWindow) {
    const auto row = projectOnX(*acup, "PH", 20, 20);
    const auto col = projectOnY(*acup, "PV", 33, 33);
    const auto none = projectOnX(*acup, "PH", 30, 20);
    const auto band = projectOnY(*acup, "PV", 10.5, 12);
    for (int k = 0; k < 128; ++k) {
        EXPECT_EQ(row->z[k], z(k, 20));
        EXPECT_EQ(col->z[k], z(33, k));
        EXPECT_EQ(none->z[k], 0.0);
        EXPECT_EQ(band->z[k], z(11, k) + z(12, k));
        EXPECT_EQ(row->x[k], double(k));
        EXPECT_EQ(col->x[k], double(k));
    }
}

TEST(ReductionsLarge, ProjectionsOnSeveralThreadsMatchPlainSums) {
    const auto g = grid(300, 400, [](int i, int j) { return std::sin(i * 0.1) + j * 0.01; });
    const auto px = projectOnX(*g, "PH", 50, 250);
    const auto py = projectOnY(*g, "PV", 7, 299);
    for (int i = 0; i < 300; i += 13) {
        double s = 0;
        for (int j = 50; j <= 250; ++j) s += g->z[g->index(i, j)];
        ASSERT_EQ(px->z[i], s);
    }
    for (int j = 0; j < 400; j += 17) {
        double s = 0;
        for (int i = 7; i < 300; ++i) s += g->z[g->index(i, j)];
        ASSERT_EQ(py->z[j], s);
    }
}

TEST_F(Reductions, IntegralsSumTheWindow) {
    EXPECT_NEAR(integral2D(*acup, 0, 0, 127, 127), acup->total(), 1e-9 * acup->total());
    EXPECT_EQ(integral2D(*acup, 5, 7, 5, 7), z(5, 7));
    EXPECT_EQ(integral2D(*acup, 6, 0, 5, 127), 0.0);
    const auto curve = grid(10, 1, [](int i, int) { return i * 1.0; });
    EXPECT_EQ(integral1D(*curve, 2, 4), 9.0);
    EXPECT_EQ(integral1D(*curve, 2.5, 3.5), 3.0);
    EXPECT_EQ(integral1D(*curve, 4, 2), 0.0);
}

TEST_F(Reductions, CircularAverageAroundTheCentre) {
    const auto c = circularAverage(*acup, "Circulaire", 64, 64, 1);
    // The farthest point, (0, 0), is 90.5 away: bins 0 .. 90 are kept.
    ASSERT_EQ(c->nx, 91);
    EXPECT_EQ(c->typX, "raw");
    EXPECT_EQ(c->z[0], z(64, 64));
    for (int b = 0; b < c->nx; ++b) EXPECT_EQ(c->x[b], double(b)) << b;
    // Bin 1 holds the four neighbours at 1 and the four diagonals at 1.41.
    double ring = 0;
    for (int di = -1; di <= 1; ++di)
        for (int dj = -1; dj <= 1; ++dj)
            if (di || dj) ring += z(64 + di, 64 + dj);
    EXPECT_NEAR(c->z[1], ring / 8, 1e-12);
}

TEST_F(Reductions, CircularAverageWithoutAUsableCentreOrStepIsEmpty) {
    struct Case {
        double x0, y0, step;
    };
    for (const Case c : {Case{-1, 64, 1}, Case{64, 200, 1}, Case{64, 64, 0}, Case{64, 64, -2},
                         Case{64, 64, std::numeric_limits<double>::quiet_NaN()}}) {
        const auto r = circularAverage(*acup, "Circulaire", c.x0, c.y0, c.step);
        EXPECT_EQ(r->nx, 0);
        EXPECT_EQ(r->size(), 0u);
    }
}

TEST_F(Reductions, CircularAverageIgnoresPointsBeyondTheDiagonal) {
    // Non-monotonic axes: a point far outside the corners' box would fall past the last bin.
    auto g = grid(5, 5, [](int, int) { return 1.0; });
    g->x[g->index(2, 2)] = 1000;
    const auto r = circularAverage(*g, "C", 0, 0, 1);
    EXPECT_LE(r->nx, 7);
    for (double v : r->z) EXPECT_TRUE(v == 0 || v == 1);
}

TEST(SmallAngleSum, NonRawSpectrumGivesTwoZerosAndTheConditions) {
    spectlist masks;
    const auto a = grid(
        16, 16, [](int, int) { return 3.0; }, "q");
    const auto r = smallAngleSum(*a, "SPA", "MASK", 8, 8, 20, 6, 0.5, 300, masks);
    ASSERT_EQ(r->nx, 2);
    EXPECT_EQ(r->z, (std::vector<double>{0, 0}));
    EXPECT_EQ(r->x, (std::vector<double>{0, 0}));
    EXPECT_EQ(r->typX, "q");
    EXPECT_EQ(r->com, "Somme PA de : G, masque : MASK");
    const char* names[] = {"X0", "Y0", "dist Ech/detect", "Masque", "lambda", "delta"};
    const double values[] = {8, 8, 300, -1, 6, 0.5};
    ASSERT_EQ(r->nbcond(), 6);
    for (int n = 0; n < 6; ++n) {
        EXPECT_EQ(r->conds[n].name(), names[n]);
        EXPECT_EQ(r->conds[n].value, values[n]);
    }
}

TEST(SmallAngleSum, AveragesRawImageInBinsOfQ) {
    spectlist masks;
    const auto a = grid(32, 32, [](int, int) { return 5.0; });
    const int nbins = 10;
    const auto r = smallAngleSum(*a, "SPA", "NONE", 16, 16, nbins, 6, 1, 100, masks);
    ASSERT_GE(r->nx, 2);
    ASSERT_LE(r->nx, nbins + 2);
    // Every bin that received points averages to 5; the bin of the direct beam is 0.
    EXPECT_EQ(r->z[0], 5.0);
    EXPECT_EQ(r->x[0], 0.0);
    for (int b = 0; b < r->nx; ++b) EXPECT_TRUE(r->z[b] == 0 || r->z[b] == 5.0) << b;
    // x of a used bin is b / p, p = nbins / qmax: the last bins' x grow in equal steps.
    const double step = r->x[r->nx - 1] / (r->nx - 1);
    EXPECT_GT(step, 0);
    for (int b = 1; b < r->nx; ++b)
        if (r->z[b] != 0) EXPECT_NEAR(r->x[b], b * step, 1e-9);
}

TEST(SmallAngleSum, MaskSelectsThePointsThatHoldExactlyOne) {
    spectlist masks;
    const auto a = grid(8, 8, [](int i, int j) { return i + 10.0 * j; });
    spectre* m = masks.at(masks.create("M", 8, 8, 1));
    m->z.assign(m->size(), 0.999);
    const auto none = smallAngleSum(*a, "S", "m", 4, 4, 0, 6, 1, 100, masks);
    EXPECT_EQ(none->nx, 2);
    EXPECT_EQ(none->z, (std::vector<double>{0, 0}));
    EXPECT_EQ(none->conds[3].value, 1.0); // the mask's slot
    // nbins 0 puts every point in bin 0; only the masked-in points count.
    m->z[m->index(1, 2)] = 1.0;
    m->z[m->index(3, 0)] = 1.0;
    const auto two = smallAngleSum(*a, "S", "M", 4, 4, 0, 6, 1, 100, masks);
    EXPECT_EQ(two->z[0], (21.0 + 3.0) / 2);
    // A mask smaller than the image leaves the points outside it out.
    spectre* small = masks.at(masks.create("SMALL", 2, 2, 1));
    small->z.assign(small->size(), 1.0);
    const auto corner = smallAngleSum(*a, "S", "SMALL", 4, 4, 0, 6, 1, 100, masks);
    EXPECT_EQ(corner->z[0], (0.0 + 1 + 10 + 11) / 4);
}

TEST(SmallAngleSum, CentreOutsideTheImageGivesOnePoint) {
    spectlist masks;
    const auto a = grid(8, 8, [](int, int) { return 1.0; });
    EXPECT_EQ(smallAngleSum(*a, "S", "", -1, 4, 5, 6, 1, 100, masks)->nx, 1);
    EXPECT_EQ(smallAngleSum(*a, "S", "", 4, 9, 5, 6, 1, 100, masks)->nx, 1);
    EXPECT_EQ(smallAngleSum(*a, "S", "", 8, 8, 5, 6, 1, 100, masks)->nbcond(), 6);
}

TEST_F(Reductions, RectangleMasksCoverTheTruncatedCorners) {
    const auto keep = maskKeepRect(*acup, "MK", 10.7, 20, 5, 30.2);
    const auto excl = maskExcludeRect(*acup, "MX", 10.7, 20, 5, 30.2);
    EXPECT_EQ(keep->typX, "raw");
    EXPECT_EQ(keep->typY, "raw");
    EXPECT_EQ(keep->nz, 1);
    for (int i = 0; i < 128; ++i)
        for (int j = 0; j < 128; ++j) {
            const bool in = i >= 5 && i <= 10 && j >= 20 && j <= 30;
            const std::size_t k = keep->index(i, j);
            ASSERT_EQ(keep->z[k], in ? 1.0 : 0.0) << i << "," << j;
            ASSERT_EQ(excl->z[k], in ? 0.0 : 1.0);
            ASSERT_EQ(keep->x[k], acup->x[acup->index(i, j)]);
            ASSERT_EQ(keep->y[k], acup->y[acup->index(i, j)]);
        }
}

TEST_F(Reductions, RectangleCornersOutsideTheMapAreClipped) {
    const auto a = maskKeepRect(*acup, "M", -5, -1e300, 1e300, 2);
    double inside = 0;
    for (double v : a->z) inside += v;
    EXPECT_EQ(inside, 128.0 * 3);
    EXPECT_EQ(a->z[a->index(127, 2)], 1.0);
    const auto outside = maskKeepRect(*acup, "M", 200, 200, 300, 300);
    const auto nan = maskKeepRect(*acup, "M", std::nan(""), 0, 5, 5);
    for (std::size_t k = 0; k < outside->size(); ++k) {
        ASSERT_EQ(outside->z[k], 0.0);
        ASSERT_EQ(nan->z[k], 0.0);
    }
}

TEST_F(Reductions, DiscMasksIncludeTheirEdge) {
    const auto excl = maskExcludeDisc(*acup, "D", 64, 64, 64, 74);
    const auto keep = maskKeepDisc(*acup, "D", 64, 64, 64, 74);
    int zeros = 0;
    for (int i = 0; i < 128; ++i)
        for (int j = 0; j < 128; ++j) {
            const bool in = (i - 64) * (i - 64) + (j - 64) * (j - 64) <= 100;
            const std::size_t k = excl->index(i, j);
            ASSERT_EQ(excl->z[k], in ? 0.0 : 1.0) << i << "," << j;
            ASSERT_EQ(keep->z[k], in ? 1.0 : 0.0);
            zeros += in;
        }
    EXPECT_EQ(excl->z[excl->index(74, 64)], 0.0);
    EXPECT_EQ(excl->z[excl->index(75, 64)], 1.0);
    EXPECT_EQ(zeros, 317); // lattice points within radius 10
    const auto far = maskKeepDisc(*acup, "D", -500, -500, -499, -500);
    for (double v : far->z) ASSERT_EQ(v, 0.0);
}

TEST(MaskSector, ZeroesTheSectorAcrossZero) {
    struct Case {
        double centre, width;
    };
    for (const Case c : {Case{350, 40}, Case{90, 20}, Case{10, 60}, Case{180, 359}}) {
        auto a = grid(41, 41, [](int, int) { return 1.0; });
        maskSector(*a, 20, 20, c.centre, c.width);
        double lo = c.centre - c.width / 2, hi = c.centre + c.width / 2;
        lo = lo < 0 ? lo + 360 : lo;
        hi = hi > 360 ? hi - 360 : hi;
        int zeroed = 0;
        for (int i = 0; i < 41; ++i)
            for (int j = 0; j < 41; ++j) {
                const double v = a->z[a->index(i, j)];
                if (i == 20 && j == 20) {
                    EXPECT_EQ(v, 1.0);
                    continue;
                }
                // The angle seen from the centre: 0 towards decreasing j, 90 towards +i.
                double angle = std::atan2(i - 20.0, -(j - 20.0)) * 180 / std::acos(-1.0);
                if (angle < 0) angle += 360;
                const double margin = 0.01;
                auto near = [&](double b) {
                    return std::fabs(angle - b) < margin || std::fabs(angle - b) > 360 - margin;
                };
                if (near(lo) || near(hi)) continue;
                const bool in = lo < hi ? (angle > lo && angle < hi) : (angle < hi || angle > lo);
                ASSERT_EQ(v, in ? 0.0 : 1.0)
                    << c.centre << "/" << c.width << " at " << i << "," << j << " angle " << angle;
                zeroed += in;
            }
        EXPECT_GT(zeroed, 0);
    }
}

TEST(MaskSector, AngleZeroPointsTowardsDecreasingJ) {
    auto a = grid(11, 11, [](int, int) { return 2.0; });
    maskSector(*a, 5, 5, 0, 10);
    EXPECT_EQ(a->z[a->index(5, 0)], 0.0);  // straight towards j = 0
    EXPECT_EQ(a->z[a->index(5, 10)], 2.0); // the opposite direction
    EXPECT_EQ(a->z[a->index(10, 5)], 2.0); // 90 degrees
}

// A map large enough for the threads: the rings follow the definition point by point, and
// the same bits come out on one thread and on several. The steps give rings of a point or two
// along a row, rings many points wide, and more rings than a narrow index holds.
TEST(ReductionsThreads, CircularAverageOfALargeMapMatchesTheDefinitionOnAnyThreadCount) {
    spectre a;
    const int nx = 1200, ny = 900;
    static_assert(nx * ny >= 4 * kPointsPerThread);
    a.resize(nx, ny, 1);
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < ny; ++j) {
            const std::size_t k = a.index(i, j);
            a.x[k] = i * 0.5;
            a.y[k] = j * 0.5;
            a.z[k] = (i * 7 + j * 3) % 11; // integers: sums exact in any order
        }
    const double x0 = 60.25, y0 = 40.5;
    for (const double step : {0.75, 6.5, 0.003}) {
        SCOPED_TRACE(step);
        const auto r = circularAverage(a, "C", x0, y0, step);
        // The definition, point by point.
        const std::size_t bins = static_cast<std::size_t>(700 / step);
        std::vector<double> sum(bins, 0.0), lastX(bins, 0.0);
        std::vector<int> count(bins, 0);
        double w = 0;
        for (int i = 0; i < nx; ++i)
            for (int j = 0; j < ny; ++j) {
                const double d =
                    std::sqrt((i * 0.5 - x0) * (i * 0.5 - x0) + (j * 0.5 - y0) * (j * 0.5 - y0));
                const auto b = static_cast<std::size_t>(std::nearbyint(d / step));
                sum[b] += a.z[a.index(i, j)];
                count[b] += 1;
                lastX[b] = std::nearbyint(d);
                w = std::max(w, d);
            }
        const int m = static_cast<int>(std::nearbyint(w / step));
        ASSERT_EQ(r->nx, m);
        for (int b = 0; b < m; ++b) {
            ASSERT_EQ(r->z[b], count[b] ? sum[b] / count[b] : 0.0) << b;
            ASSERT_EQ(r->x[b], lastX[b]) << b;
        }
    }
#ifdef _OPENMP
    const int threads = omp_get_max_threads();
    a.z[a.index(3, 4)] = 0.1; // a sum that depends on its order
    a.z[a.index(200, 150)] = 1e-7;
    for (const double step : {0.75, 6.5}) {
        omp_set_num_threads(1);
        const auto one = circularAverage(a, "C", x0, y0, step);
        omp_set_num_threads(4);
        const auto several = circularAverage(a, "C", x0, y0, step);
        omp_set_num_threads(threads);
        EXPECT_EQ(one->z, several->z) << step;
    }
#endif
}

namespace {

bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](double u, double v) { return std::memcmp(&u, &v, sizeof u) == 0; });
}

// Every reduction of s, as the values of its results.
std::vector<std::vector<double>> reductionsOf(const spectre& s, const spectlist& masks) {
    std::vector<std::vector<double>> out;
    auto add = [&](const std::unique_ptr<spectre>& r) {
        out.push_back(r->x.values());
        out.push_back(r->y.values());
        out.push_back(r->z.values());
    };
    add(cutAtY(s, "A", 3.2));
    add(cutAtX(s, "B", -1.5));
    add(projectOnX(s, "C", 2, 9));
    add(projectOnY(s, "D", -2, 0.5));
    add(circularAverage(s, "E", -1, 4, 0.5));
    add(smallAngleSum(s, "F", "M", 10, 8, 7, 6, 1, 100, masks));
    add(maskKeepRect(s, "G", 2, 3, 9, 7));
    add(maskExcludeDisc(s, "H", 8, 6, 12, 9));
    out.push_back({integral2D(s, -2, 1, 1.5, 12), integral1D(s, -2, 0)});
    return out;
}

} // namespace

// The reductions read coordinates held as axes, or as a constant, as the same values per point.
TEST(ReductionLayouts, EveryLayoutOfTheCoordinatesGivesTheSameBits) {
    spectlist masks;
    spectre* m = masks.at(masks.create("M", 21, 17, 1));
    for (std::size_t n = 0; n < m->size(); n += 3) m->z[n] = 1.0;
    spectre perPoint;
    perPoint.resize(21, 17, 1);
    perPoint.reset();
    perPoint.typX = "raw";
    for (int i = 0; i < 21; ++i)
        for (int j = 0; j < 17; ++j) {
            const std::size_t k = perPoint.index(i, j);
            perPoint.x[k] = 0.25 * i - 3;
            perPoint.y[k] = 0.75 * j + 0.5;
            perPoint.z[k] = std::sin(0.3 * k) * 100 + (k % 5 == 0 ? 1e9 : 0);
        }
    ASSERT_TRUE(perPoint.x.perPoint() && perPoint.y.perPoint());
    spectre grid = perPoint;
    grid.compact();
    ASSERT_TRUE(grid.onGrid());
    spectre xAxis = perPoint;
    xAxis.x.compact();
    spectre flat = perPoint; // every y the same: y a constant
    flat.y.fill(2.0);
    spectre flatPerPoint = flat;
    flatPerPoint.y.write();
    const auto expected = reductionsOf(perPoint, masks);
    for (const spectre* s : {&grid, &xAxis}) {
        const auto got = reductionsOf(*s, masks);
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t r = 0; r < got.size(); ++r)
            EXPECT_TRUE(sameBits(got[r], expected[r])) << r;
    }
    const auto flatExpected = reductionsOf(flatPerPoint, masks);
    const auto flatGot = reductionsOf(flat, masks);
    for (std::size_t r = 0; r < flatGot.size(); ++r)
        EXPECT_TRUE(sameBits(flatGot[r], flatExpected[r])) << r;
}

// The same bits on one thread and on several, with a mask and without, for bins of q a few
// pixels wide and bins of one pixel.
TEST(ReductionsThreads, SmallAngleSumOfALargeImageIsTheSameOnAnyThreadCount) {
    const auto values = [](int i, int j) { return std::sin(0.01 * i * j) + 1e-9 * j; };
    static_assert(1100 * 960 >= 4 * kPointsPerThread);
    auto a = grid(1100, 960, values);
    spectlist masks;
    spectre* m = masks.at(masks.create("M", 400, 380, 1));
    for (std::size_t n = 0; n < m->size(); ++n) m->z[n] = n % 5 != 0 ? 1.0 : 0.0;
#ifdef _OPENMP
    const int threads = omp_get_max_threads();
    for (const int nbins : {40, 600})
        for (const char* mask : {"", "M"}) {
            omp_set_num_threads(1);
            const auto one = smallAngleSum(*a, "S", mask, 210, 180, nbins, 6, 0.5, 300, masks);
            omp_set_num_threads(4);
            const auto several = smallAngleSum(*a, "S", mask, 210, 180, nbins, 6, 0.5, 300, masks);
            omp_set_num_threads(threads);
            EXPECT_TRUE(sameBits(one->z.values(), several->z.values())) << nbins << mask;
            EXPECT_EQ(one->x, several->x);
        }
#endif
    // The points the mask leaves out (and those outside it, i >= 400) count in no bin.
    a = grid(420, 380, values);
    const auto r = smallAngleSum(*a, "S", "M", 210, 180, 40, 6, 0.5, 300, masks);
    const auto all = smallAngleSum(*a, "S", "", 210, 180, 40, 6, 0.5, 300, masks);
    ASSERT_EQ(r->nx, all->nx);
    int differ = 0;
    for (int b = 0; b < r->nx; ++b) differ += r->z[b] != all->z[b];
    EXPECT_GT(differ, r->nx / 2);
}

namespace {

bool sameResult(const spectre& u, const spectre& v) {
    return u.nx == v.nx && sameBits(u.z.values(), v.z.values()) &&
           sameBits(u.x.values(), v.x.values());
}

} // namespace

// Bins kept in a cache serve the next reduction of the same geometry only: another grid,
// centre or step (another size or instrument number for q) gives the bins made afresh, while
// new values on the same geometry are summed in the kept bins.
TEST(ReductionCaching, CircularAveragesFromTheCacheAreThoseOfTheirGeometry) {
    auto a = grid(40, 30, [](int i, int j) { return std::sin(0.1 * i) + 0.37 * j; });
    a->compact();
    ASSERT_TRUE(a->onGrid());
    ReductionCache cache;
    struct Case {
        double x0, y0, step;
    };
    for (const Case c : {Case{10, 12, 1}, Case{10, 12, 1}, Case{10.5, 12, 1}, Case{10, 12, 0.5}})
        EXPECT_TRUE(sameResult(*circularAverage(*a, "C", c.x0, c.y0, c.step, &cache),
                               *circularAverage(*a, "C", c.x0, c.y0, c.step)));
    EXPECT_EQ(cache.size(), 3u);
    spectre b = *a;
    b.x.writeAxis()[3] = 2.75; // another grid of the same sizes
    ASSERT_TRUE(b.onGrid());
    EXPECT_TRUE(sameResult(*circularAverage(b, "C", 10, 12, 1, &cache),
                           *circularAverage(b, "C", 10, 12, 1)));
    EXPECT_EQ(cache.size(), 4u);
    b.z.write()[b.index(9, 11)] += 100; // new values, the same grid
    EXPECT_TRUE(sameResult(*circularAverage(b, "C", 10, 12, 1, &cache),
                           *circularAverage(b, "C", 10, 12, 1)));
    EXPECT_EQ(cache.size(), 4u);
    // Coordinates per point are not kept (they would have to be compared point by point).
    b.x[b.index(2, 3)] = 2.5;
    ASSERT_FALSE(b.onGrid());
    EXPECT_TRUE(sameResult(*circularAverage(b, "C", 10, 12, 1, &cache),
                           *circularAverage(b, "C", 10, 12, 1)));
    EXPECT_EQ(cache.size(), 4u);
}

TEST(ReductionCaching, SmallAngleSumsFromTheCacheFollowTheMaskAndTheNumbers) {
    auto a = grid(48, 40, [](int i, int j) { return 1 + i % 7 + 0.25 * j; });
    spectlist masks;
    spectre* m = masks.at(masks.create("M", 48, 40, 1));
    m->z.assign(m->size(), 1.0);
    ReductionCache cache;
    auto both = [&](const char* mask, int nbins, double dist) {
        return sameResult(*smallAngleSum(*a, "S", mask, 20, 18, nbins, 6, 0.5, dist, masks, &cache),
                          *smallAngleSum(*a, "S", mask, 20, 18, nbins, 6, 0.5, dist, masks));
    };
    EXPECT_TRUE(both("M", 12, 100));
    m->z[m->index(20, 18)] = 0; // the direct beam masked: bin 0 loses its point
    EXPECT_TRUE(both("M", 12, 100));
    EXPECT_TRUE(both("", 12, 100));
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_TRUE(both("M", 13, 100));
    EXPECT_TRUE(both("M", 12, 120));
    EXPECT_EQ(cache.size(), 3u);
    // An image of other sizes.
    a = grid(40, 48, [](int i, int j) { return i - 0.5 * j; });
    EXPECT_TRUE(both("M", 12, 100));
    EXPECT_EQ(cache.size(), 4u);
}

// The cache keeps the most recently used entries within its bounds.
TEST(ReductionCaching, TheLeastRecentlyUsedEntriesGoFirst) {
    ReductionCache cache;
    using Kind = ReductionCache::Kind;
    for (int k = 0; k < 10; ++k)
        cache.keep(Kind::Rings, {double(k)}, std::make_shared<int>(k), 100);
    EXPECT_EQ(cache.size(), ReductionCache::kEntries);
    EXPECT_EQ(cache.find(Kind::Rings, {0.0}), nullptr);
    ASSERT_NE(cache.find(Kind::Rings, {2.0}), nullptr); // now the most recent
    EXPECT_EQ(cache.find(Kind::MomentumTransfer, {2.0}), nullptr);
    cache.keep(Kind::Rings, {10.0}, std::make_shared<int>(10), 100);
    EXPECT_NE(cache.find(Kind::Rings, {2.0}), nullptr);
    EXPECT_EQ(cache.find(Kind::Rings, {3.0}), nullptr);
    cache.keep(Kind::Rings, {11.0}, std::make_shared<int>(11), ReductionCache::kBytes);
    EXPECT_EQ(cache.size(), 1u);
    cache.keep(Kind::Rings, {12.0}, std::make_shared<int>(12), ReductionCache::kBytes + 1);
    EXPECT_EQ(cache.find(Kind::Rings, {12.0}), nullptr);
}
