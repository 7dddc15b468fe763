#include "views/maptools.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kestrel;

namespace {

spectre indexMap(const std::string& name, int nx, int ny) {
    spectre s;
    s.nom = name;
    s.typX = "tx";
    s.typY = "ty";
    s.resize(nx, ny, 1);
    s.reset();
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < ny; ++j) {
            const std::size_t k = s.index(i, j);
            s.x[k] = i;
            s.y[k] = j;
            s.z[k] = 1 + i + 1000.0 * j;
        }
    return s;
}

double zAt(const spectre& s, int i, int j) {
    return s.z[s.index(i, j)];
}

} // namespace

TEST(MapTools, MasksOfOneNameAccumulate) {
    spectlist l2;
    l2.insertCopy(indexMap("ACUP", 128, 128));
    const spectre& s = *l2.find("ACUP");
    ASSERT_TRUE(setMask(l2, s, "rectangulaire int.", "Masque1", 10.4, 20, 30.9, 40));
    const spectre* rect = l2.find("Masque1");
    ASSERT_TRUE(rect);
    EXPECT_EQ(zAt(*rect, 10, 20), 0);
    EXPECT_EQ(zAt(*rect, 30, 40), 0);
    EXPECT_EQ(zAt(*rect, 31, 40), 1);
    EXPECT_EQ(zAt(*rect, 9, 30), 1);

    ASSERT_TRUE(setMask(l2, *l2.find("ACUP"), "circulaire int.", "Masque1", 64, 64, 64, 74));
    const spectre* previous = l2.find("Masque1_Z");
    const spectre* product = l2.find("Masque1");
    ASSERT_TRUE(previous && product);
    EXPECT_EQ(zAt(*previous, 20, 30), 0); // the rectangle alone
    EXPECT_EQ(zAt(*previous, 64, 64), 1);
    EXPECT_EQ(zAt(*product, 20, 30), 0); // rectangle
    EXPECT_EQ(zAt(*product, 64, 74), 0); // disc edge included
    EXPECT_EQ(zAt(*product, 74, 64), 0);
    EXPECT_EQ(zAt(*product, 64, 75), 1);

    // A third mask replaces the older "_Z".
    ASSERT_TRUE(setMask(l2, *l2.find("ACUP"), "rectangulaire ext.", "Masque1", 0, 0, 127, 127));
    EXPECT_EQ(zAt(*l2.find("Masque1_Z"), 64, 74), 0);
    EXPECT_EQ(zAt(*l2.find("Masque1"), 64, 74), 0);
    EXPECT_EQ(zAt(*l2.find("Masque1"), 100, 100), 1);

    const int before = l2.indexOf("Masque1");
    EXPECT_FALSE(setMask(l2, *l2.find("ACUP"), "rectangulaire", "Masque1", 0, 0, 1, 1));
    EXPECT_EQ(l2.indexOf("Masque1"), before);
    // A cursor off the map has no coordinates: no mask, and the masks stay as they were.
    EXPECT_FALSE(
        setMask(l2, *l2.find("ACUP"), "circulaire ext.", "Masque1", std::nan(""), 3, 1, 1));
    EXPECT_EQ(l2.indexOf("Masque1"), before);
    EXPECT_EQ(zAt(*l2.find("Masque1"), 100, 100), 1);
    EXPECT_STREQ(maskExplanation(1),
                 "Les curseurs représentent les coins du rectangle, les points extérieurs "
                 "sont masqués");
    EXPECT_EQ(maskExplanation(4), nullptr);
}

TEST(MapTools, ExtractionTakesTheBoxOnTheGrid) {
    spectlist l2;
    l2.insertCopy(indexMap("ACUP", 128, 128));
    const auto size = extractSelection(l2, *l2.find("ACUP"), 19, 24, 10, 20);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->nx, 10);
    EXPECT_EQ(size->ny, 5);
    const spectre& e = *l2.find("ACUP_e");
    EXPECT_EQ(e.nx, 10);
    EXPECT_EQ(e.ny, 5);
    EXPECT_EQ(e.typY, "ty");
    EXPECT_EQ(e.x[0], 10);
    EXPECT_EQ(e.y[0], 20);
    EXPECT_EQ(zAt(e, 0, 0), zAt(*l2.find("ACUP"), 10, 20));
    EXPECT_EQ(zAt(e, 9, 4), zAt(*l2.find("ACUP"), 19, 24));

    // A map of one column has no grid step: nothing is made.
    l2.insertCopy(indexMap("LINE", 1, 5));
    EXPECT_FALSE(extractSelection(l2, *l2.find("LINE"), 0, 0, 0, 4));
    EXPECT_EQ(l2.indexOf("LINE_e"), -1);
}

TEST(MapTools, RotationKeepsTheTotal) {
    spectlist l2;
    l2.insertCopy(indexMap("A", 128, 128));
    const auto same = rotateMap(l2, *l2.find("A"), 0);
    ASSERT_TRUE(same);
    const spectre& a = *l2.find("A");
    const spectre& r0 = *l2.find("A_r");
    ASSERT_EQ(r0.nx, 128);
    ASSERT_EQ(r0.ny, 128);
    EXPECT_EQ(r0.z, a.z);
    EXPECT_EQ(r0.x, a.x);

    const auto quarter = rotateMap(l2, *l2.find("A"), 90);
    ASSERT_TRUE(quarter);
    EXPECT_EQ(quarter->nx, 128);
    EXPECT_EQ(quarter->ny, 128);
    const spectre& r90 = *l2.find("A_r");
    EXPECT_DOUBLE_EQ(r90.total(), l2.find("A")->total());
    // About (64, 64): (0, 0) goes to (128, 0), i.e. target (127, 0) after the shift X0 = 1.
    EXPECT_EQ(r90.x[0], 1);
    EXPECT_EQ(zAt(r90, 127, 0), zAt(*l2.find("A"), 0, 0));

    const double total45 = [&] {
        rotateMap(l2, *l2.find("A"), 45);
        return l2.find("A_r")->total();
    }();
    // Points whose rounded target falls outside are dropped; with these whole steps none is.
    EXPECT_NEAR(total45, l2.find("A")->total(), 1e-6 * total45);
}

namespace {

// Labels 6 pixels a character and 12 high.
int sixPerCharacter(const std::string& t) {
    return 6 * static_cast<int>(t.size());
}

TickAxis axis(double first, double last, int points, double offset, double scale, double step) {
    return TickAxis{first, last, points, offset, scale, false, step};
}

struct AxisMarks {
    std::vector<std::string> texts;
    std::vector<int> at; // the tick's pixel along its axis
    std::vector<Tick> ticks;
};

AxisMarks marksOf(const TickLayout& l, bool xAxis) {
    AxisMarks m;
    for (const Tick& t : l.ticks) {
        if ((t.x1 == t.x2) != xAxis) continue;
        m.texts.push_back(t.text);
        m.at.push_back(xAxis ? t.x1 : t.y1);
        m.ticks.push_back(t);
    }
    return m;
}

} // namespace

TEST(MapTicks, EachTickSitsOnThePointOfItsCoordinateEndsIncluded) {
    // 101 points 0..100 at 200 %, the image's left edge at pixel 40.
    const TickAxis x = axis(0, 100, 101, 40, 2, 20);
    const TickAxis y = axis(0, 50, 51, 5, 2, 10);
    const TickLayout l = layoutTicks(x, y, 400, 400, sixPerCharacter, 12, '.');
    const AxisMarks xs = marksOf(l, true), ys = marksOf(l, false);
    EXPECT_EQ(xs.texts, (std::vector<std::string>{"0", "20", "40", "60", "80", "100"}));
    // Point i is pixels 40 + 2i and 41 + 2i; its middle is the second.
    EXPECT_EQ(xs.at, (std::vector<int>{41, 81, 121, 161, 201, 241}));
    EXPECT_EQ(ys.texts, (std::vector<std::string>{"0", "10", "20", "30", "40", "50"}));
    EXPECT_EQ(ys.at.back(), 5 + 2 * 50 + 1);
    EXPECT_EQ(l.xStep, 20);
    // Below the image (5 + 102 = 107), labels centred under their tick.
    const Tick& t20 = xs.ticks[1];
    EXPECT_EQ(t20.y1, 107);
    EXPECT_EQ(t20.textX, 81 - 6);
    EXPECT_FALSE(t20.overImage);
    // Left of the image: no y tick line reaches column 0 (pixel 40).
    for (const Tick& t : ys.ticks) {
        EXPECT_FALSE(t.overImage);
        EXPECT_LT(t.x1, 40);
        EXPECT_LT(t.x2, t.x1);
        EXPECT_LE(t.textX + sixPerCharacter(t.text), t.x2);
    }
    // Decreasing coordinates tick from the first point on; the step is a length.
    const AxisMarks down = marksOf(
        layoutTicks(axis(100, 0, 101, 40, 2, 25), y, 400, 400, sixPerCharacter, 12, '.'), true);
    EXPECT_EQ(down.texts, (std::vector<std::string>{"100", "75", "50", "25", "0"}));
    EXPECT_EQ(down.at, (std::vector<int>{41, 91, 141, 191, 241}));
    // Rows counted from the bottom: the first row's tick is the lowest.
    TickAxis up = y;
    up.reversed = true;
    const AxisMarks rising = marksOf(layoutTicks(x, up, 400, 400, sixPerCharacter, 12, '.'), false);
    EXPECT_EQ(rising.texts.front(), "0");
    EXPECT_EQ(rising.at.front(), 5 + 2 * 50 + 1);
}

TEST(MapTicks, LabelsAreThinnedSoThatNoneOverlap) {
    // 2048 points at step 2, at 25 %: a label every 0.5 pixels as asked.
    const TickAxis x = axis(0, 2047, 2048, 0, 0.25, 2);
    const TickAxis y = axis(0, 2047, 2048, 0, 0.25, 2);
    const TickLayout l = layoutTicks(x, y, 1000, 1000, sixPerCharacter, 12, '.');
    EXPECT_EQ(l.xStep, 200); // 2, 4, 10, 20, 40, 100 leave labels overlapping
    EXPECT_EQ(l.yStep, 100); // rows need only a label's height
    const AxisMarks xs = marksOf(l, true);
    ASSERT_GE(xs.ticks.size(), 5u);
    for (std::size_t k = 1; k < xs.ticks.size(); ++k)
        EXPECT_LT(xs.ticks[k - 1].textX + sixPerCharacter(xs.texts[k - 1]), xs.ticks[k].textX);
    const AxisMarks ys = marksOf(l, false);
    for (std::size_t k = 1; k < ys.ticks.size(); ++k)
        EXPECT_GE(ys.ticks[k].textY - ys.ticks[k - 1].textY, 12);
    // At 100 % three-digit labels 20 pixels apart would touch: every other one stays.
    const AxisMarks full = marksOf(
        layoutTicks(axis(0, 127, 128, 20, 1, 20), y, 400, 400, sixPerCharacter, 16, '.'), true);
    EXPECT_EQ(full.texts, (std::vector<std::string>{"0", "40", "80", "120"}));
    // A label that would stick out of the view is left out.
    const AxisMarks edge = marksOf(
        layoutTicks(axis(0, 127, 128, 0, 1, 40), y, 400, 400, sixPerCharacter, 16, '.'), true);
    EXPECT_EQ(edge.texts, (std::vector<std::string>{"40", "80", "120"}));
}

TEST(MapTicks, AtHighZoomTheTicksStayInViewOverTheImage) {
    // 64 x 48 points at 2000 %, scrolled to points 30..49 of a 400 x 300 view: the image's
    // bottom and left edges are out of view.
    const TickAxis x = axis(0, 63, 64, -600, 20, 20);
    const TickAxis y = axis(0, 47, 48, -400, 20, 20);
    const TickLayout l = layoutTicks(x, y, 400, 300, sixPerCharacter, 12, '.');
    const AxisMarks xs = marksOf(l, true), ys = marksOf(l, false);
    // One tick of 20 (at 40) in view: the step is halved to show two.
    EXPECT_EQ(l.xStep, 10);
    EXPECT_EQ(xs.texts, (std::vector<std::string>{"30", "40"}));
    EXPECT_EQ(xs.at, (std::vector<int>{10, 210}));
    for (const Tick& t : xs.ticks) {
        EXPECT_TRUE(t.overImage);
        EXPECT_LE(t.textY + 12, 300); // inside the view
    }
    ASSERT_FALSE(ys.ticks.empty());
    for (const Tick& t : ys.ticks) {
        EXPECT_TRUE(t.overImage);
        EXPECT_GE(t.textX, 0);
    }
    // Nothing of the image in view: no tick.
    EXPECT_TRUE(layoutTicks(axis(0, 63, 64, 500, 1, 20), axis(0, 47, 48, 500, 1, 20), 400, 300,
                            sixPerCharacter, 12, '.')
                    .ticks.empty());
}

TEST(MapTicks, AxesWithoutARangeOrAStepHaveNoTicks) {
    const TickAxis good = axis(0, 10, 11, 0, 10, 5);
    const double nan = std::nan("");
    const TickAxis bad[] = {axis(0, 10, 11, 0, 10, 0),   axis(0, 10, 11, 0, 10, -1),
                            axis(5, 5, 11, 0, 10, 1),    axis(nan, 10, 11, 0, 10, 1),
                            axis(0, 10, 11, 0, 10, nan), axis(0, 10, 0, 0, 10, 1)};
    for (const TickAxis& b : bad) {
        const TickLayout l = layoutTicks(b, good, 200, 200, sixPerCharacter, 12, '.');
        EXPECT_TRUE(marksOf(l, true).ticks.empty());
        EXPECT_EQ(l.xStep, 0);
        EXPECT_FALSE(marksOf(l, false).ticks.empty());
    }
    // A single column: one tick on it.
    const AxisMarks one = marksOf(
        layoutTicks(axis(7.5, 7.5, 1, 40, 10, 1), good, 200, 200, sixPerCharacter, 12, ','), true);
    EXPECT_EQ(one.texts, std::vector<std::string>{"7,5"});
    EXPECT_EQ(one.at, std::vector<int>{45});
}

TEST(MapTools, NameAfterDeletion) {
    spectlist l;
    EXPECT_EQ(nameAfterDeletion(l, true), "");
    l.create("a", 1, 1, 1);
    l.create("b", 1, 1, 1);
    l.create("c", 1, 1, 1);
    l.removeAt(2);
    EXPECT_EQ(nameAfterDeletion(l, true), "c");
    EXPECT_EQ(nameAfterDeletion(l, false), "a");
}
