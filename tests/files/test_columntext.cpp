#include "common/errors.h"
#include "files/columntext.h"
#include "fileutil.h"
#include "store/spectlist.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kestrel;
using namespace kestrel::test;

namespace {

class ColumnText : public ::testing::Test {
protected:
    TempFolder t;
    spectlist curves;
};

} // namespace

TEST_F(ColumnText, FieldsCutAtTabsAndCommas) {
    struct Case {
        const char* text;
        std::vector<double> x, z;
    };
    const Case cases[] = {
        {"header\r\n1\t10\r\n2\t20\r\n3\t30\r\n", {1, 2, 3}, {10, 20, 30}},
        {"header\r\n1,10\r\n2,20\r\n3,30", {1, 2, 3}, {10, 20, 30}},
        {"header\r\n4.5\t7\t99\t100\r\n", {4.5}, {7}},
        {"h\r\n\r\n5\r\n -1e2,\t3\r\n", {0, 5, -100}, {0, 0, 0}},
        {"header only\r\n", {}, {}},
    };
    for (const Case& c : cases) {
        writeBytes(t.path("c.00"), c.text);
        curves.clear();
        readColumnText(curves, t.path("c.00"), "curve");
        const spectre* s = curves.find("curve");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->x, c.x) << c.text;
        EXPECT_EQ(s->z, c.z) << c.text;
        EXPECT_EQ(s->mon, std::vector<double>(c.x.size(), 1.0));
    }
}

TEST_F(ColumnText, AnExistingSpectrumKeepsItsSizeAndOtherFields) {
    writeBytes(t.path("c.00"), "h\n1\t10\n2\t20\n3\t30\n");
    curves.insertCopy(sample(2, 1, 1, "curve"));
    readColumnText(curves, t.path("c.00"), "CURVE");
    const spectre* s = curves.find("curve");
    EXPECT_EQ(s->nx, 2);
    EXPECT_EQ(s->x, (std::vector<double>{1, 2}));
    EXPECT_EQ(s->z, (std::vector<double>{10, 20}));
    EXPECT_EQ(s->y, (std::vector<double>{-0.5, -0.5}));
}

TEST_F(ColumnText, LinesBeyondAThousandAreRead) {
    std::string text = "h\n";
    for (int n = 0; n < 1500; ++n) text += std::to_string(n) + "," + std::to_string(2 * n) + "\n";
    writeBytes(t.path("c.00"), text);
    readColumnText(curves, t.path("c.00"), "long");
    EXPECT_EQ(curves.find("long")->nx, 1500);
    EXPECT_EQ(curves.find("long")->z[1499], 2998);
}

TEST_F(ColumnText, ErrorsLeaveTheListUnchanged) {
    curves.insertCopy(sample(3, 1, 1, "curve"));
    const spectre before = *curves.find("curve");
    writeBytes(t.path("bad.00"), "h\n1\t2\n3\tfour\n");
    try {
        readColumnText(curves, t.path("bad.00"), "curve");
        FAIL();
    } catch (const ConvertError& e) {
        EXPECT_NE(std::string(e.what()).find(t.path("bad.00") + ", line 3"), std::string::npos);
    }
    EXPECT_EQ(curves.find("curve")->x, before.x);
    EXPECT_THROW(readColumnText(curves, t.path("missing.00"), "new"), IoError);
    EXPECT_EQ(curves.find("new"), nullptr);
}

// Only a column headed "sigma" holds standard deviations; the variance is their square.
TEST_F(ColumnText, ASigmaColumnIsReadOnlyWhenSoHeaded) {
    struct Case {
        const char* text;
        std::vector<double> variance; // empty: none read
    };
    const Case cases[] = {
        {"# x,I,sigma\n1,10,3\n2,20,0.5\n", {9, 0.25}},
        {"# x [deg],I [single],mon, Sigma \n1,10,1,3\n2,20,1,2\n", {9, 4}},
        {"x\tI\tSIGMA\n1\t10\t3\n2\t20\n", {9, NAN}},
        {"x,I,err\n1,10,3\n2,20,4\n", {}},
        {"sigma,I,z\n1,10,3\n2,20,4\n", {}},
    };
    for (const Case& c : cases) {
        writeBytes(t.path("c.txt"), c.text);
        curves.clear();
        readColumnText(curves, t.path("c.txt"), "curve");
        const spectre* s = curves.find("curve");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->z, (std::vector<double>{10, 20})) << c.text;
        if (c.variance.empty())
            EXPECT_FALSE(s->hasVariance()) << c.text;
        else
            for (std::size_t n = 0; n < c.variance.size(); ++n)
                EXPECT_TRUE(s->variance[n] == c.variance[n] ||
                            (std::isnan(s->variance[n]) && std::isnan(c.variance[n])))
                    << c.text << " at " << n;
    }
}

// Reading into an existing spectrum: the file's sigma replaces its variance point by point,
// and a file without one leaves none behind (the old variance belonged to the old values).
TEST_F(ColumnText, AnExistingSpectrumTakesTheFilesVarianceOrNone) {
    curves.insertCopy(sample(3, 1, 1, "curve"));
    curves.find("curve")->variance.assign(3, 7.0);
    writeBytes(t.path("s.txt"), "x,I,sigma\n1,10,2\n2,20,3\n");
    readColumnText(curves, t.path("s.txt"), "curve");
    EXPECT_EQ(curves.find("curve")->variance, (std::vector<double>{4, 9, 7}));
    writeBytes(t.path("n.txt"), "x,I\n1,10\n2,20\n");
    readColumnText(curves, t.path("n.txt"), "curve");
    EXPECT_FALSE(curves.find("curve")->hasVariance());
}
