#include "views/axisunits.h"

#include <gtest/gtest.h>

using namespace kestrel;

TEST(AxisUnits, KnownWordsHaveTheirUnitOthersAreTheirOwnQuantity) {
    const struct {
        const char* word;
        const char* title;
    } cases[] = {{"raw", "x (channel)"},
                 {"deg", "angle (°)"},
                 {"q", "q (Å⁻¹)"},
                 {"lambda", "λ (Å)"},
                 {"reflec", "reflec"},
                 {"", "x"},
                 {"Q", "Q"}};
    for (const auto& c : cases) EXPECT_EQ(axisTitle(c.word, "x"), c.title) << c.word;
    EXPECT_EQ(axisUnit("raw", "y").quantity, "y");
    EXPECT_EQ(axisUnit("q", "y").unit, "Å⁻¹");
    EXPECT_TRUE(axisUnit("single", "y").unit.empty());
}
