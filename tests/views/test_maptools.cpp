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

TEST(MapTools, TicksLabelEveryStepBelowTheEnd) {
    const auto width = [](const std::string& t) { return 6 * static_cast<int>(t.size()); };
    const auto ticks = computeTicks(10, 5, 138, 133, 0, 127, 0, 127, 20, 50, width, 12, '.');
    std::vector<std::string> xs, ys;
    for (const Tick& t : ticks) (t.y1 == 133 ? xs : ys).push_back(t.text);
    EXPECT_EQ(xs, (std::vector<std::string>{"0", "20", "40", "60", "80", "100", "120"}));
    EXPECT_EQ(ys, (std::vector<std::string>{"0", "50", "100"}));
    // Tick 1 along X: px = 128 * 20 / 127; c = round(px + 10); label centred under it.
    const Tick& t1 = ticks[1];
    const double px = 128.0 * 20 / 127;
    EXPECT_EQ(t1.x1, static_cast<int>(std::nearbyint(px + 10)));
    EXPECT_EQ(t1.y2, 136);
    EXPECT_EQ(t1.textX, static_cast<int>(std::nearbyint(px + 10 - 6.0)));
    EXPECT_EQ(t1.textY, 137);
    const Tick& v1 = ticks[8];
    EXPECT_EQ(v1.x1, 10);
    EXPECT_EQ(v1.x2, 7);
    EXPECT_EQ(v1.textX, 10 - 12 - 4);

    // Empty ranges and steps that are not positive draw nothing.
    EXPECT_TRUE(computeTicks(0, 0, 10, 10, 5, 5, 3, 1, 1, 1, width, 12, '.').empty());
    EXPECT_TRUE(computeTicks(0, 0, 10, 10, 0, 5, 0, 5, 0, -1, width, 12, '.').empty());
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
