#include "common/errors.h"
#include "common/numbers.h"
#include "store/spectlist.h"
#include "views/curvecursors.h"
#include "views/curveseries.h"
#include "views/curveslots.h"

#include <gtest/gtest.h>

#include <cmath>

#include <stdexcept>
#include <utility>
#include <vector>

using namespace kestrel;

namespace {

std::vector<std::pair<double, double>> pointsOf(const CurveSeries& c) {
    std::vector<std::pair<double, double>> out;
    for (const CurvePoint& p : c.points()) out.emplace_back(p.x, p.y);
    return out;
}

// A 1D spectrum with x = xs[i], z = zs[i], mon = 10 * zs[i].
spectre curve(const std::string& typX, const std::vector<double>& xs,
              const std::vector<double>& zs) {
    spectre s;
    s.nom = "S";
    s.typX = typX;
    s.resize(static_cast<int>(xs.size()), 1, 1);
    for (std::size_t i = 0; i < xs.size(); ++i) {
        s.x[i] = xs[i];
        s.z[i] = zs[i];
        s.mon[i] = 10 * zs[i];
    }
    return s;
}

} // namespace

TEST(CurveSeries, KeepsXOrderReplacesEqualXAndNumbersInOrderOfAddition) {
    CurveSeries c;
    c.add(3, 30);
    c.add(1, 10);
    c.add(2, 20);
    c.add(1, 11); // replaces the value at X = 1, keeps its number
    c.add(std::nan(""), 5);
    EXPECT_EQ(pointsOf(c), (std::vector<std::pair<double, double>>{{1, 11}, {2, 20}, {3, 30}}));
    EXPECT_EQ(c.byNumber(1)->x, 3);
    EXPECT_EQ(c.byNumber(2)->x, 1);
    EXPECT_EQ(c.byNumber(3)->x, 2);
    EXPECT_FALSE(c.byNumber(0));
    EXPECT_FALSE(c.byNumber(4));
    c.clear();
    c.add(7, 1);
    EXPECT_EQ(c.byNumber(1)->x, 7);
}

TEST(CurveSeries, BulkAddMatchesAddingOneAfterAnother) {
    // Increasing, decreasing, with repeats and NaN, and onto points already stored.
    const std::vector<std::vector<double>> orders = {
        {1, 2, 3, 4},
        {4, 3, 2, 1},
        {2, 2, 1, 3, 1, 2},
        {5, std::nan(""), 0, 5, 5, -1},
    };
    for (const auto& xs : orders) {
        for (bool prefilled : {false, true}) {
            CurveSeries one, bulk;
            if (prefilled)
                for (CurveSeries* c : {&one, &bulk}) {
                    c->add(2, -1);
                    c->add(10, -2);
                }
            std::vector<double> ys;
            for (std::size_t i = 0; i < xs.size(); ++i) ys.push_back(double(i + 1));
            for (std::size_t i = 0; i < xs.size(); ++i) one.add(xs[i], ys[i] * 3);
            bulk.addPoints(xs.data(), ys.data(), xs.size(), 1, 3);
            ASSERT_EQ(one.size(), bulk.size());
            for (std::size_t i = 0; i < one.size(); ++i) {
                EXPECT_EQ(one.points()[i].x, bulk.points()[i].x);
                EXPECT_EQ(one.points()[i].y, bulk.points()[i].y);
                EXPECT_EQ(one.points()[i].number, bulk.points()[i].number);
            }
            // Later additions go on numbering after the bulk.
            one.add(100, 0);
            bulk.add(100, 0);
            EXPECT_EQ(one.points().back().number, bulk.points().back().number);
        }
    }
}

TEST(CurveSeries, NearestPointInX) {
    CurveSeries c;
    for (double x : {0.0, 1.0, 2.0, 4.0}) c.add(x, x * 10);
    struct Case {
        double x;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {-0.5, std::nullopt}, // left of the axis range
        {0, 0},
        {0.4, 0},
        {0.5, 0}, // at the midpoint: the point before
        {0.6, 1},
        {3.0, 2},
        {3.1, 4},
        {4, 4},
        {4.5, std::nullopt}, // beyond the last point
        {11, std::nullopt},  // beyond the axis range
    };
    for (const Case& k : cases) {
        const auto p = c.nearest(k.x, -0.1, 10);
        ASSERT_EQ(p.has_value(), k.expected.has_value()) << "x = " << k.x;
        if (p) EXPECT_EQ(p->x, *k.expected) << "x = " << k.x;
    }
    EXPECT_FALSE(CurveSeries().nearest(1, 0, 10));
}

TEST(CurveSlots, ScaleLabels) {
    const std::pair<int, const char*> cases[] = {
        {1, "1/32"},  {5, " 1/2"},  {6, "   1"},  {7, "   2"}, {15, " 512"}, {16, "  1k"},
        {25, "512k"}, {26, "  1M"}, {31, " 32M"}, {0, "1/32"}, {40, " 32M"},
    };
    for (const auto& [v, label] : cases) EXPECT_EQ(scaleLabel(v), label) << v;
    EXPECT_EQ(scaleFactor(1), 1.0 / 32);
    EXPECT_EQ(scaleFactor(31), 33554432.0);
}

TEST(CurveSlots, DrawsRawComplexSpectraWithTheirImaginaryCompanion) {
    spectre s = curve("raw", {0, 1, 2}, {1, 2, 3});
    s.setCondition("Complex", 1);
    SeriesSet set;
    drawSlot(set, 2, &s, 0.5);
    const CurveSeries& re = *set.find(2);
    const CurveSeries& im = *set.find(6);
    EXPECT_EQ(re.name, "S_re");
    EXPECT_EQ(re.colour, 0x0000FFu); // red, slot B
    EXPECT_EQ(pointsOf(re), (std::vector<std::pair<double, double>>{{0, .5}, {1, 1}, {2, 1.5}}));
    EXPECT_EQ(im.name, "S_im");
    EXPECT_EQ(im.colour, 0xFF00FFu); // fuchsia
    EXPECT_EQ(pointsOf(im), (std::vector<std::pair<double, double>>{{0, 5}, {1, 10}, {2, 15}}));

    // Another spectrum in the slot takes the companion curve away.
    const spectre plain = curve("deg", {0, 1}, {4, 5});
    drawSlot(set, 2, &plain, 1);
    EXPECT_EQ(set.find(2)->name, "S");
    EXPECT_TRUE(set.find(6)->empty());
    drawSlot(set, 2, nullptr, 1);
    EXPECT_TRUE(set.find(2)->empty());
}

TEST(CurveSlots, ComplexNeedsExactlyOneConditionAndAnAllPointsType) {
    spectre twoConds = curve("FFT", {0, 1}, {1, 2});
    twoConds.setCondition("Complex", 1);
    twoConds.setCondition("T", 2);
    spectre other = curve("q", {0, 1}, {1, 2});
    other.setCondition("Complex", 1);
    for (const spectre* s : {&twoConds, &other}) {
        SeriesSet set;
        drawSlot(set, 1, s, 1);
        EXPECT_EQ(set.find(1)->name, "S");
        EXPECT_TRUE(set.find(5)->empty());
    }
}

TEST(CurveSlots, ReflectivityShowsPointsOneToCuri) {
    spectre s = curve("reflec", {0, 1, 2, 3, 4, 5, 6, 7}, {9, 1, 2, 3, 4, 5, 6, 7});
    SeriesSet set;
    drawSlot(set, 1, &s, 1);
    EXPECT_TRUE(set.find(1)->empty());
    s.curi = 5;
    drawSlot(set, 1, &s, 1);
    EXPECT_EQ(pointsOf(*set.find(1)),
              (std::vector<std::pair<double, double>>{{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}));
    s.curi = 1000; // never beyond the points
    drawSlot(set, 1, &s, 1);
    EXPECT_EQ(set.find(1)->size(), 7u);
}

TEST(CurveSlots, EqualXKeepsTheLaterValue) {
    const spectre s = curve("raw", {1, 2, 2, 3}, {10, 20, 25, 30});
    SeriesSet set;
    drawSlot(set, 1, &s, 1);
    EXPECT_EQ(pointsOf(*set.find(1)),
              (std::vector<std::pair<double, double>>{{1, 10}, {2, 25}, {3, 30}}));
}

TEST(CurveSlots, IntegralTakesPointsAboveTheRedUpToTheBlue) {
    CurveSeries c;
    for (double x : {1.0, 2.0, 3.0, 4.0, 5.0, 6.0}) c.add(x, x * 100);
    EXPECT_EQ(cursorIntegral(c, 2, 5), 300 + 400 + 500);
    EXPECT_EQ(cursorIntegral(c, 5, 2), 0);
    EXPECT_EQ(cursorIntegral(c, 3, 3), 0);
    EXPECT_EQ(slotOfLetter("C"), 3);
    EXPECT_EQ(slotOfLetter("a"), 0);
    EXPECT_EQ(slotOfLetter("E"), 0);
    EXPECT_EQ(slotOfLetter("AB"), 0);
}

TEST(CurveSlots, HintListsTheConditions) {
    spectre s = curve("raw", {0}, {0});
    s.com = "mesure";
    s.setCondition("T", 1.5);
    s.setCondition("H", 1e-5);
    EXPECT_EQ(curveHint(s, '.'), "mesure\nT : 1.5\nH : 1E-5");
    EXPECT_EQ(curveHint(s, ','), "mesure\nT : 1,5\nH : 1E-5");
}

TEST(CurveSlots, DeleteAllKeepsTheCutSpectra) {
    spectlist list;
    // The kept names are compared exactly: "c2v" goes.
    for (const char* n : {"ACUP", "C1H", "PV", "c2v", "PH", "X", "C1V", "C2H"})
        list.create(n, 2, 1, 1);
    std::array<std::string, 4> boxes{"acup", "PV", "X", "c2v"};
    deleteAllButCuts(list, boxes);
    std::vector<std::string> left;
    for (int slot = 1; slot <= spectlist::kSlots; ++slot)
        if (list.at(slot)) left.push_back(list.at(slot)->nom);
    EXPECT_EQ(left, (std::vector<std::string>{"C1H", "PV", "PH", "C1V", "C2H"}));
    EXPECT_EQ(boxes, (std::array<std::string, 4>{"C1H", "PV", "C2H", "C2V"}));
}

TEST(CurveSlots, ReadIntoListReplacesOnlyAfterASuccessfulRead) {
    spectlist list;
    list.create("old", 3, 1, 1);
    list.at(1)->z[0] = 42;
    // A reader that throws leaves the spectrum as it was.
    EXPECT_THROW(readIntoList(list, "old",
                              [](spectre& s) -> bool {
                                  s.z[0] = -1;
                                  throw IoError("f.1D", "bad");
                              }),
                 IoError);
    EXPECT_EQ(list.at(1)->z[0], 42);
    EXPECT_EQ(readIntoList(list, "old", [](spectre&) { return false; }), 0);
    EXPECT_EQ(readIntoList(list, "OLD",
                           [](spectre& s) {
                               s.z[0] = 7;
                               return true;
                           }),
              1);
    EXPECT_EQ(list.at(1)->z[0], 7);
    EXPECT_EQ(list.at(1)->nom, "old");

    // A new spectrum starts as 1 x 1 x 1 reset points.
    EXPECT_EQ(readIntoList(list, "new",
                           [](spectre& s) {
                               EXPECT_EQ(s.size(), 1u);
                               EXPECT_EQ(s.mon[0], 1);
                               return true;
                           }),
              2);
    EXPECT_EQ(list.at(2)->nom, "new");
    EXPECT_THROW(readIntoList(list, "failed", [](spectre&) -> bool { throw IoError("x", "y"); }),
                 IoError);
    EXPECT_EQ(list.indexOf("failed"), -1);

    for (int n = 3; n <= spectlist::kSlots; ++n) list.create("s" + std::to_string(n), 1, 1, 1);
    bool called = false;
    EXPECT_EQ(readIntoList(list, "more",
                           [&](spectre&) {
                               called = true;
                               return true;
                           }),
              -1);
    EXPECT_FALSE(called);
}

TEST(CurveSlots, SpectrumNameOfPath) {
    EXPECT_EQ(spectrumNameOfPath("/data/run.12/scan7.1D"), "scan7");
    EXPECT_EQ(spectrumNameOfPath("c:\\boite\\courbe.nxs"), "courbe");
    EXPECT_EQ(spectrumNameOfPath("/data/noext"), "noext");
}

TEST(CurveCursors, ReadoutFormats) {
    struct Case {
        double v;
        int precision;
        int digits;
        const char* text;
    };
    const Case cases[] = {
        {2, 5, 7, "2.0000000"},
        {3.14159265, 5, 7, "3.1416000"},
        {-12345.678, 5, 7, "-12346.0000000"},
        {123456, 5, 7, "1.2346E+005"},
        {0.000012345, 5, 7, "0.0000123"},
        {0, 5, 7, "0.0000000"},
        {1.23456, 4, 8, "1.23500000"},
        {0.5, 4, 8, "0.50000000"},
        {99999.7, 5, 7, "1.0000E+005"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatFixed(c.v, c.precision, c.digits, '.'), c.text) << c.v;
    EXPECT_EQ(cursorXText(2.5, ','), "2,5000000");
}

TEST(CurveCursors, StepsAlongPointNumbers) {
    CurveSeries a;
    for (double x : {0.0, 1.0, 2.0}) a.add(x, x + 0.5);
    CurveCursor c;
    EXPECT_FALSE(c.step(a, -1, '.'));
    EXPECT_TRUE(c.step(a, +1, '.'));
    EXPECT_EQ(c.number(), 1);
    EXPECT_EQ(c.xText(), "0.0000000");
    EXPECT_EQ(c.valueText(), "0.50000000");
    c.place(*a.byNumber(3), '.');
    EXPECT_FALSE(c.step(a, +1, '.'));
    EXPECT_EQ(c.number(), 3);
    EXPECT_EQ(c.x(), 2);
}

TEST(ZoomHistory, BlueLeftOfRedOnlyRemembersTheView) {
    ZoomHistory z;
    EXPECT_FALSE(z.zoomIn({0, 11, 5, 3}));
    EXPECT_EQ(z.depth(), 0);
    EXPECT_EQ(z.entry(0).xmax, 11);
    EXPECT_FALSE(z.zoomOut());
    const auto v = z.zoomIn({0, 11, 2, 4});
    ASSERT_TRUE(v);
    EXPECT_EQ(v->xmin, 2);
    EXPECT_EQ(v->xmax, 4);
    EXPECT_EQ(z.depth(), 1);
}

TEST(ZoomHistory, SixteenZoomsKeepFifteenAndTheFirstView) {
    ZoomHistory z;
    ZoomView view{0, 100, 1, 99};
    const ZoomView first = view;
    for (int n = 0; n < 16; ++n) {
        view = *z.zoomIn(view);
        view.red += 1; // the cursors move in a little before each zoom
        view.blue -= 1;
    }
    EXPECT_EQ(z.depth(), 15);
    EXPECT_EQ(z.entry(15).xmin, 16);
    EXPECT_EQ(z.entry(1).xmin, 2); // the first zoom (1) was forgotten
    std::optional<ZoomView> back;
    for (int n = 0; n < 15; ++n) back = z.zoomOut();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->xmin, first.xmin);
    EXPECT_EQ(back->xmax, first.xmax);
    EXPECT_EQ(back->red, first.red);
    EXPECT_EQ(back->blue, first.blue);
    EXPECT_FALSE(z.zoomOut());
}
