#include "store/demo.h"
#include "views/mapcursors.h"

#include <gtest/gtest.h>

using namespace kestrel;

namespace {

spectre indexMap(int nx, int ny) {
    spectre s;
    s.nom = "M";
    s.typX = "tx";
    s.typY = "ty";
    s.resize(nx, ny, 1);
    s.reset();
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < ny; ++j) {
            const std::size_t k = s.index(i, j);
            s.x[k] = i;
            s.y[k] = j;
            s.z[k] = 1000 * i + j;
        }
    return s;
}

} // namespace

TEST(MapCursors, DiagonalStepsAlongTheLongerSideRoundingHalfToEven) {
    const spectre s = indexMap(16, 16);
    const CurvePoints d = diagonalSeries(s, 2, 3, 10, 5);
    const int expectedJ[] = {3, 3, 4, 4, 4, 4, 4, 5, 5};
    ASSERT_EQ(d.size(), 9u);
    for (int n = 0; n < 9; ++n) {
        EXPECT_EQ(d[n].first, 2 + n);
        EXPECT_EQ(d[n].second, 1000 * (2 + n) + expectedJ[n]) << n;
    }
    // The cursors swapped give the same points; a steep line steps along Y.
    EXPECT_EQ(diagonalSeries(s, 10, 5, 2, 3), d);
    const CurvePoints steep = diagonalSeries(s, 1, 0, 2, 4);
    ASSERT_EQ(steep.size(), 5u);
    EXPECT_EQ(steep[2].second, 1000 * 2 + 2); // i = round(1*2/4 + 1) = round(1.5) = 2
    EXPECT_EQ(steep[1].second, 1000 * 1 + 1); // round(1.25) = 1
    // Both cursors on one point: that point alone.
    ASSERT_EQ(diagonalSeries(s, 4, 4, 4, 4).size(), 1u);
}

TEST(MapCursors, SeriesOfRowAndColumn) {
    const spectre s = indexMap(4, 3);
    const CurvePoints row = rowSeries(s, 2);
    ASSERT_EQ(row.size(), 4u);
    EXPECT_EQ(row[3], std::make_pair(3.0, 3002.0));
    const CurvePoints col = columnSeries(s, 1);
    ASSERT_EQ(col.size(), 3u);
    EXPECT_EQ(col[2], std::make_pair(2.0, 1002.0));
    EXPECT_TRUE(rowSeries(s, 3).empty());
    EXPECT_TRUE(columnSeries(s, -1).empty());
}

TEST(MapCursors, InsideTestIncludesTheBounds) {
    spectre s = indexMap(10, 5);
    struct Case {
        CursorCoordinates c;
        bool inside;
    };
    const Case cases[] = {{{0, 0, 9, 4}, true},
                          {{-0.1, 0, 9, 4}, false},
                          {{0, 0, 9.5, 4}, false},
                          {{3, 4.01, 2, 1}, false},
                          {{5, 2, 5, 2}, true}};
    for (const Case& c : cases) EXPECT_EQ(cursorsInside(s, c.c), c.inside);
    // Decreasing axes count by their range, not their order.
    for (double& v : s.x.writable()) v = -v;
    EXPECT_TRUE(cursorsInside(s, {-9, 0, -1, 4}));
}

TEST(MapCursors, PublishedCutsAndProjections) {
    spectlist l1;
    const spectre s = indexMap(8, 6);
    publishCuts(s, 2, 3, 4, l1);
    const spectre* h = l1.find("C2H");
    const spectre* v = l1.find("C2V");
    ASSERT_TRUE(h && v);
    EXPECT_EQ(h->nx, 8);
    EXPECT_EQ(h->z[h->index(5, 0)], 5004);
    EXPECT_EQ(h->typX, "tx");
    EXPECT_EQ(v->nx, 6);
    EXPECT_EQ(v->z[v->index(1, 0)], 3001);
    EXPECT_EQ(v->typX, "ty");

    // Both cursors on row 2: only that row is summed into PH.
    const auto sum = publishProjections(s, {1, 2, 3, 2}, l1);
    ASSERT_TRUE(sum);
    EXPECT_EQ(*sum, 1002 + 2002 + 3002);
    const spectre* ph = l1.find("PH");
    const spectre* pv = l1.find("PV");
    ASSERT_TRUE(ph && pv);
    EXPECT_EQ(ph->nx, 8);
    EXPECT_EQ(ph->x[ph->index(7, 0)], 7);
    EXPECT_EQ(ph->z[ph->index(7, 0)], 7002);
    EXPECT_EQ(ph->typX, "tx");
    EXPECT_EQ(pv->nx, 6);
    EXPECT_EQ(pv->z[pv->index(2, 0)], 1002 + 2002 + 3002);
    EXPECT_EQ(pv->typX, "ty");
    // Outside: nothing is published.
    spectlist empty;
    EXPECT_FALSE(publishProjections(s, {1, 2, 30, 2}, empty));
    EXPECT_EQ(empty.indexOf("PH"), -1);
}

TEST(MapCursors, CircularSumAndMonitor) {
    spectlist l1;
    spectre s = indexMap(9, 9);
    publishCircularSum(s, 4.4, 3.5, 1, l1); // centre (4, 4)
    const spectre* c = l1.find("Circulaire");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->z[0], 4004);

    s.moniteur = 5;
    EXPECT_TRUE(divideByMonitor(s, 2));
    EXPECT_EQ(s.moniteur, 1);
    EXPECT_EQ(s.z[s.index(1, 1)], 500.5);
    EXPECT_FALSE(divideByMonitor(s, 0));
    EXPECT_EQ(s.z[s.index(1, 1)], 500.5);
}

TEST(MapCursors, ProjectionOfTheDemonstration3DSpectrum) {
    spectlist l3, l2;
    fillDemo3D(l3);
    fillDemo2D(l2);
    spectre& t = *l3.find("data3D");
    t.moniteur = 7;
    ProjectionRanges r{{{1, 128}, {1, 128}, {0, 30}}};
    // Abscissa Y, ordinate X: a 64 x 32 map whose x are y coordinates.
    ASSERT_TRUE(projectSpectrum3D(t, 1, 0, r, "ACUP", l2));
    const spectre& p = *l2.find("ACUP");
    EXPECT_EQ(p.nx, 64);
    EXPECT_EQ(p.ny, 32);
    EXPECT_EQ(p.moniteur, 7);
    const std::size_t k = p.index(10, 3);
    EXPECT_EQ(p.x[k], 10);
    EXPECT_EQ(p.y[k], 3);
    double sum = 0;
    for (int plane = 0; plane < t.nz; ++plane) sum += t.z[t.index(3, 10, plane)];
    EXPECT_DOUBLE_EQ(p.z[k], sum);

    // Slice 2 integrates lt from plane 0's lt + 0.01 to plane 1's: plane 1 alone.
    const auto range = sliceRange(t, 2);
    ASSERT_TRUE(range);
    EXPECT_DOUBLE_EQ(range->first, 0.01);
    EXPECT_DOUBLE_EQ(range->second, 1);
    EXPECT_EQ(sliceRange(t, 1)->first, 0);
    EXPECT_FALSE(sliceRange(t, 9));
    r.range[2] = *range;
    ASSERT_TRUE(projectSpectrum3D(t, 0, 1, r, "ACUP", l2));
    const spectre& q = *l2.find("ACUP");
    EXPECT_EQ(q.nx, 32);
    EXPECT_EQ(q.ny, 64);
    EXPECT_DOUBLE_EQ(q.z[q.index(5, 6)], t.z[t.index(5, 6, 1)]);

    // The same axis twice changes only the monitor.
    t.moniteur = 9;
    EXPECT_FALSE(projectSpectrum3D(t, 2, 2, r, "ACUP", l2));
    EXPECT_EQ(l2.find("ACUP")->nx, 32);
    EXPECT_EQ(l2.find("ACUP")->moniteur, 9);
}

namespace {

// A 2 x 2 x nz spectrum whose planes have these lt (every point of a plane alike).
spectre planesAt(const std::vector<double>& lt) {
    spectre t;
    t.resize(2, 2, static_cast<int>(lt.size()));
    t.reset();
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            for (int k = 0; k < t.nz; ++k) t.lt[t.index(i, j, k)] = lt[k];
    return t;
}

// The planes whose lt lies in [lo, hi].
std::vector<int> planesIn(const spectre& t, std::pair<double, double> r) {
    std::vector<int> out;
    for (int k = 0; k < t.nz; ++k)
        if (t.lt[t.index(0, 0, k)] >= r.first && t.lt[t.index(0, 0, k)] <= r.second)
            out.push_back(k);
    return out;
}

} // namespace

TEST(MapCursors, EverySliceSelectsItsPlaneAlone) {
    const std::vector<std::vector<double>> cases = {
        {0, 1, 2, 3, 4, 5, 6, 7},        // the demonstration spectrum's planes
        {-2, -1, 0, 1, 2},               // slice 1 from 0 would miss plane 0
        {0, 0.001, 0.002, 0.003, 0.004}, // planes closer than 0.01
        {3, 2, 1, 0},                    // decreasing
        {0, 5, 0.5, 7.25, 100},          // out of order and irregular
        {-5},                            // one plane below 0
    };
    for (const auto& lt : cases) {
        const spectre t = planesAt(lt);
        for (int v = 1; v <= t.nz; ++v) {
            const auto r = sliceRange(t, v);
            ASSERT_TRUE(r);
            EXPECT_EQ(planesIn(t, *r), std::vector<int>{v - 1}) << "lt[0] " << lt[0] << " v " << v;
        }
    }
}

TEST(MapCursors, SliceRangesKeepTheDocumentedOneWhereItSelectsThePlane) {
    // Increasing planes more than 0.01 apart from 0 on: [lt(v-2) + 0.01, lt(v-1)].
    const spectre even = planesAt({0, 1, 2, 3});
    EXPECT_EQ(*sliceRange(even, 1), std::make_pair(0.0, 0.0));
    EXPECT_EQ(*sliceRange(even, 3), std::make_pair(1.01, 2.0));
    // Elsewhere the half-way points, mirrored beyond the end planes.
    const spectre signedPlanes = planesAt({-2, -1, 0, 1, 2});
    EXPECT_EQ(*sliceRange(signedPlanes, 1), std::make_pair(-2.5, -1.5));
    EXPECT_EQ(*sliceRange(signedPlanes, 2), std::make_pair(-1.99, -1.0));
    const spectre fine = planesAt({0, 0.001, 0.002});
    EXPECT_EQ(*sliceRange(fine, 2), std::make_pair(0.0005, 0.0015));
    EXPECT_EQ(*sliceRange(fine, 3), std::make_pair(0.0015, 0.0025));
    const spectre down = planesAt({3, 2, 1});
    EXPECT_EQ(*sliceRange(down, 1), std::make_pair(2.5, 3.5));
    // Planes sharing one lt: that lt, which holds both.
    const spectre twins = planesAt({0, 0, 1});
    EXPECT_EQ(*sliceRange(twins, 2), std::make_pair(0.0, 0.0));
    EXPECT_FALSE(sliceRange(twins, 0));
    EXPECT_FALSE(sliceRange(twins, 4));
}
