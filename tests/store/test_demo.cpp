#include "store/demo.h"
#include "store/spectlist.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kestrel;

TEST(Demo, TwoDimensionalSpectra) {
    spectlist l;
    fillDemo2D(l);
    const spectre* acup = l.at(1);
    ASSERT_NE(acup, nullptr);
    EXPECT_EQ(acup->nom, "ACUP");
    EXPECT_EQ(acup->com, "spectre upup");
    EXPECT_EQ(acup->typX, "raw");
    EXPECT_EQ(acup->minMax().second, 100.0);
    EXPECT_EQ(acup->z[acup->index(64, 64)], 100.0);
    EXPECT_EQ(acup->x[acup->index(5, 7)], 5);
    EXPECT_EQ(acup->y[acup->index(5, 7)], 7);
    EXPECT_EQ(acup->mon[acup->index(5, 7)], 1);

    const spectre* down = l.at(2);
    EXPECT_EQ(down->nom, "ACDOWN");
    const auto top = down->minMax().second;
    EXPECT_EQ(down->z[down->index(127, 32)], top);
    EXPECT_NEAR(top, 40 * std::exp(-1.0 / 10000), 1e-12);

    const spectre* proj = l.at(3);
    EXPECT_EQ(proj->nom, "PROJ");
    EXPECT_EQ(proj->nx, 64);
    EXPECT_EQ(proj->ny, 256);
    EXPECT_DOUBLE_EQ(proj->z[proj->index(3, 4)], std::sin(7.0));
}

TEST(Demo, CurvesAndTheThreeDimensionalSpectrum) {
    spectlist one, three;
    fillDemo1D(one);
    const char* names[] = {"C1H", "C1V", "C2H", "C2V", "PH", "PV"};
    for (int n = 0; n < 6; ++n) {
        const spectre* s = one.at(n + 1);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->nom, names[n]);
        EXPECT_EQ(s->nx, 512);
        EXPECT_EQ(s->z[511], 0.00001);
        EXPECT_EQ(s->x[511], 0);
    }
    EXPECT_EQ(one.at(1)->com, "curseur 1, coupe horizontale");
    EXPECT_EQ(one.at(2)->com, "réflectivité downdown");
    EXPECT_EQ(one.at(5)->typX, "raw");

    fillDemo3D(three);
    const spectre* d = three.at(1);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->nom, "data3D");
    EXPECT_EQ(d->typZ, "lambda");
    EXPECT_EQ(d->nz, 8);
    EXPECT_EQ(d->lt[d->index(1, 2, 5)], 5);
    EXPECT_NEAR(d->z[d->index(31, 63, 7)],
                8 * std::exp(-33.0 * 33 / 10000) * std::exp(-1.0 / 10000), 1e-12);
}
