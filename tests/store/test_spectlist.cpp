#include "store/spectlist.h"

#include "common/errors.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace kestrel;

TEST(Spectlist, IndexOfIgnoresCaseAndFindsTheLowestSlot) {
    spectlist l;
    EXPECT_EQ(l.indexOf("ACUP"), -1);
    ASSERT_EQ(l.create("ACUP", 2, 2, 1), 1);
    ASSERT_EQ(l.create("B", 1, 1, 1), 2);
    EXPECT_EQ(l.indexOf("acup"), 1);
    EXPECT_EQ(l.indexOf("AcUp"), 1);
    EXPECT_EQ(l.indexOf("b"), 2);
    // Only case is ignored; a trailing blank makes it another name.
    EXPECT_EQ(l.indexOf("ACUP "), -1);
}

TEST(Spectlist, CreateResetsPointsAndLeavesTextsEmpty) {
    spectlist l;
    spectre* s = l.at(l.create("A", 3, 2, 2));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->nom, "A");
    EXPECT_EQ(s->size(), 12u);
    for (std::size_t n = 0; n < s->size(); ++n) {
        // The monitor array starts at 1 while the other values start at 0.
        EXPECT_EQ(s->mon[n], 1.0);
        EXPECT_EQ(s->z[n], 0.0);
    }
    EXPECT_TRUE(s->com.empty() && s->typX.empty() && s->typZ.empty());
    EXPECT_EQ(s->moniteur, 0.0);
    EXPECT_EQ(s->nbcond(), 0);
}

TEST(Spectlist, RecreatingANameLandsInTheLowestFreeSlot) {
    spectlist l;
    for (int n = 1; n <= 5; ++n) l.create("S" + std::to_string(n), 1, 1, 1);
    l.removeAt(2);
    l.at(5)->z[0] = 42;
    // The old S5 is dropped and the new one goes to the lowest free slot, 2 rather than 5. Slot
    // numbers held from before are therefore stale after a name is created again.
    EXPECT_EQ(l.create("s5", 4, 1, 1), 2);
    EXPECT_EQ(l.at(5), nullptr);
    EXPECT_EQ(l.at(2)->nx, 4);
    EXPECT_EQ(l.at(2)->z[0], 0.0);
}

TEST(Spectlist, AFullListRefusesAndChangesNothing) {
    spectlist l;
    for (int n = 1; n <= spectlist::kSlots; ++n)
        ASSERT_EQ(l.create("S" + std::to_string(n), 1, 1, 1), n);
    EXPECT_EQ(l.create("other", 2, 2, 1), -1);
    for (int n = 1; n <= spectlist::kSlots; ++n) EXPECT_EQ(l.at(n)->nom, "S" + std::to_string(n));
    // A name already there can always be re-created.
    EXPECT_EQ(l.create("S7", 2, 1, 1), 7);
}

TEST(Spectlist, InvalidSizesAreRefusedWithoutLosingTheOldSpectrum) {
    spectlist l;
    l.create("A", 2, 2, 1);
    // Sizes have to be checked before the old spectrum is given up. The second request asks for
    // 10^13 points, far more than an int can count.
    EXPECT_EQ(l.create("A", -1, 2, 1), -1);
    EXPECT_EQ(l.create("A", 100000, 100000, 1000), -1);
    ASSERT_NE(l.find("A"), nullptr);
    EXPECT_EQ(l.find("A")->nx, 2);
}

TEST(Spectlist, RemoveIgnoresBadSlotsAndMinusOne) {
    spectlist l;
    l.create("A", 1, 1, 1);
    // indexOf gives -1 for an unknown name, so its result can be passed to removeAt directly. The
    // calls by name likewise ignore a name that is not there.
    l.removeAt(-1);
    l.removeAt(0);
    l.removeAt(61);
    l.removeByName("nothing");
    l.clearByName("nothing");
    l.addPoint("nothing", 1, 2, 3, 4, 5);
    EXPECT_EQ(l.indexOf("A"), 1);
    l.removeByName("a");
    EXPECT_EQ(l.indexOf("A"), -1);
}

TEST(Spectlist, InsertCopyCopiesEverythingAndKeepsTheOriginal) {
    spectlist l;
    spectre s;
    s.nom = "copy";
    s.resize(2, 1, 1);
    s.com = "c";
    s.typX = "deg";
    s.typY = "real";
    s.typZ = "lambda";
    s.moniteur = 7;
    s.curi = 1;
    // The values are assigned after resize and must keep its length of 2, since assignment also
    // sets a vector's size.
    s.z = {3, 4};
    s.mon = {5, 6};
    s.setCondition("X0", 1.5);
    l.insertCopy(s);
    const spectre* c = l.find("COPY");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->com, "c");
    EXPECT_EQ(c->typY, "real");
    EXPECT_EQ(c->typZ, "lambda");
    EXPECT_EQ(c->moniteur, 7);
    EXPECT_EQ(c->curi, 1);
    EXPECT_EQ(c->z, (std::vector<double>{3, 4}));
    EXPECT_EQ(c->mon, (std::vector<double>{5, 6}));
    ASSERT_EQ(c->nbcond(), 1);
    EXPECT_EQ(c->conds[0].name(), "X0");
    EXPECT_EQ(c->conds[0].value, 1.5);
    EXPECT_EQ(s.nom, "copy");
}

TEST(Spectlist, AddPointFillsAOneDimensionalSpectrumFromPointOne) {
    spectlist l;
    l.create("C", 4, 1, 1);
    // The cursor moves before it writes, so the first call fills point 1 and point 0 keeps its
    // reset values. Calls 1 to 3 fill the four-point curve, and calls 4 and 5 are dropped.
    for (int n = 1; n <= 5; ++n) l.addPoint("c", 10.0 * n, 0, 0, n, 100 + n);
    const spectre* s = l.find("C");
    EXPECT_EQ(s->z, (std::vector<double>{0, 1, 2, 3}));
    EXPECT_EQ(s->x, (std::vector<double>{0, 10, 20, 30}));
    EXPECT_EQ(s->mon, (std::vector<double>{1, 101, 102, 103}));
}

TEST(Spectlist, AddPointSkipsTheLastRowOfAMap) {
    spectlist l;
    l.create("M", 3, 3, 1);
    // Eight points are offered but only five are stored; calls 6 to 8 change nothing. In the table
    // below the outer index is i and the inner one j, so the third call's 3 stands at [0][1].
    for (int n = 1; n <= 8; ++n) l.addPoint("M", n, n, 0, n, 1);
    const spectre* s = l.find("M");
    // Filled in order (1,0), (2,0), (0,1), (1,1), (2,1); row 2 and point (0,0) untouched.
    const double expected[3][3] = {{0, 3, 0}, {1, 4, 0}, {2, 5, 0}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(s->z[s->index(i, j)], expected[i][j]) << i << "," << j;
    EXPECT_EQ(s->curk, 0);
}

TEST(Spectlist, ClearByNameResetsPointsAndCursor) {
    spectlist l;
    l.create("C", 3, 1, 1);
    l.addPoint("C", 1, 1, 1, 9, 2);
    spectre* s = l.find("C");
    s->moniteur = 4;
    // Clearing resets the points and puts the cursor back, but keeps the spectrum in its slot
    // along with its moniteur. s therefore stays usable.
    l.clearByName("c");
    EXPECT_EQ(s->z[1], 0);
    EXPECT_EQ(s->mon[1], 1);
    EXPECT_EQ(s->curi, 0);
    EXPECT_EQ(s->moniteur, 4);
}

// 46340 x 46340 points need 86 GB for their five arrays: more than any test machine gives.
TEST(Spectlist, ASpectrumBeyondMemoryIsRefusedWithItsSizesAndNothingChanges) {
    spectlist l;
    l.create("OLD", 2, 1, 1);
    l.find("OLD")->z = {5, 6};
    try {
        // 46340 * 46340 = 2147395600 still fits a 32-bit int, so the request fails on memory and
        // not on the count of points.
        l.createChecked("NEW", 46340, 46340, 1);
        FAIL() << "no MemoryError";
    } catch (const MemoryError& e) {
        EXPECT_STREQ(e.what(), "not enough memory for a 46340 \u00d7 46340 \u00d7 1 spectrum");
    }
    EXPECT_EQ(l.indexOf("NEW"), -1);
    EXPECT_THROW(l.createChecked("OLD", 46340, 46340, 1), MemoryError);
    // create reports the same failure as -1 instead of throwing. In both forms the old spectrum
    // must survive with its values.
    EXPECT_EQ(l.create("OLD", 46340, 46340, 1), -1);
    ASSERT_NE(l.find("OLD"), nullptr);
    EXPECT_EQ(l.find("OLD")->nx, 2);
    EXPECT_EQ(l.find("OLD")->z, (std::vector<double>{5, 6}));
}

TEST(Spectlist, ReplacingASpectrumResetsItWhetherItsArraysAreReusedOrNot) {
    spectlist l;
    for (const auto& [first, second] : {std::pair{6, 4}, std::pair{4, 6}}) {
        spectre* s = l.at(l.create("A", first, 1, 1));
        for (std::size_t n = 0; n < s->size(); ++n) {
            s->mon[n] = s->x[n] = s->y[n] = s->lt[n] = s->z[n] = 7;
        }
        s->com = "old";
        s->curi = 3;
        s = l.at(l.create("A", second, 1, 1));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->size(), static_cast<std::size_t>(second));
        EXPECT_EQ(s->mon, std::vector<double>(second, 1.0));
        for (const auto* f : {&s->x, &s->y, &s->lt})
            EXPECT_EQ(*f, std::vector<double>(second, 0.0));
        EXPECT_EQ(s->z, std::vector<double>(second, 0.0));
        EXPECT_TRUE(s->com.empty());
        EXPECT_EQ(s->curi, 0);
    }
}
