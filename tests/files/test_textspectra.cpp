#include "common/errors.h"
#include "common/numbers.h"
#include "files/textspectra.h"
#include "fileutil.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

using namespace kestrel;
using namespace kestrel::test;

namespace {

// A UXD text of n counts, the given count lines from line 31 on.
std::string uxd(const std::string& step, const std::string& start, const std::string& n,
                const std::vector<std::string>& counts) {
    std::string text;
    for (int l = 1; l <= 30; ++l) {
        if (l == 16)
            text += "_STEPSIZE " + step;
        else if (l == 18)
            text += "_START=" + start;
        else if (l == 29)
            text += "_STEPS= " + n;
        else
            text += "; line " + std::to_string(l) + " = ignored";
        text += "\r\n";
    }
    for (const auto& c : counts) text += c + "\r\n";
    return text;
}

} // namespace

TEST(Ascii, TabSeparatedPointsWithTheLocaleSeparator) {
    TempFolder t;
    spectre s = sample(2, 1, 1);
    s.com = "déjà";
    for (char sep : {'.', ','}) {
        saveAscii(s, t.path("a.txt"), sep);
        const std::string d(1, sep);
        EXPECT_EQ(readBytes(t.path("a.txt")), "d\xe9j\xe0\r\n2\r\n1\r\n1\r\n0" + d + "25\t-0" + d +
                                                  "5\t0\t0\r\n1" + d + "25\t-0" + d + "5\t0\t1" +
                                                  d + "5\r\n");
    }
}

TEST(Ascii, WhatSaveAsciiWritesReadsBack) {
    TempFolder t;
    spectre s = sample(3, 2, 2);
    s.com = "déjà vu";
    s.z[1] = std::nan("");
    s.z[2] = -INFINITY;
    s.x[3] = 1.0 / 3.0; // 15 digits written
    for (char sep : {'.', ','}) {
        saveAscii(s, t.path("a.txt"), sep);
        const std::unique_ptr<spectre> r = readAscii(t.path("a.txt"), "back");
        EXPECT_EQ(r->nom, "back");
        EXPECT_EQ(r->com, "déjà vu");
        ASSERT_EQ(r->size(), s.size());
        EXPECT_EQ((std::array{r->nx, r->ny, r->nz}), (std::array{3, 2, 2}));
        EXPECT_EQ(r->y, s.y);
        EXPECT_EQ(r->lt, s.lt);
        EXPECT_TRUE(std::isnan(r->z[1]));
        EXPECT_EQ(r->z[2], -INFINITY);
        EXPECT_EQ(r->z[5], s.z[5]);
        EXPECT_NEAR(r->x[3], 1.0 / 3.0, 1e-15);          // to the 15 digits written
        EXPECT_EQ(r->mon, std::vector<double>(12, 1.0)); // mon is not written
    }
    // A file of zero points and the blank lines an editor may add at the end.
    writeBytes(t.path("e.txt"), "empty\r\n0\r\n1\r\n1\r\n\r\n  \r\n");
    EXPECT_EQ(readAscii(t.path("e.txt"), "e")->size(), 0u);
}

TEST(Ascii, FilesNotOfTheLayoutAreRefusedNamingTheLine) {
    TempFolder t;
    const std::string head = "c\r\n2\r\n1\r\n1\r\n";
    const std::pair<std::string, std::string> cases[] = {
        {"c\r\n2\r\n1\r\n", "the file ends before the sizes"},
        {"c\r\ntwo\r\n1\r\n1\r\n", "line 2: 'two' is not a valid integer"},
        {"c\r\n-2\r\n1\r\n1\r\n", "line 2: the sizes -2 x 1 x 1 are not those of a spectrum"},
        {"c\r\n65536\r\n65536\r\n1\r\n", "line 2: the sizes 65536 x 65536 x 1"},
        // A few bytes announcing a billion points: refused before anything is allocated.
        {"c\r\n1000\r\n1000\r\n1000\r\n1\t2\t3\t4\r\n", "before the 1000000000 points"},
        {head + "0\t0\t0\t1\r\n", "the file ends at line 5, before the 2 points"},
        {head + "0\t0\t0\t1\r\n1\t0\t0\t2\r\n9\t9\t9\t9\r\n", "line 7: more lines than"},
        {head + "0\t0\t0\t1\r\n1\t0\t0\r\n", "line 6: not the 4 tab-separated values"},
        {head + "0\t0\t0\t1\r\n1\t0\t0\t2\t5\r\n", "line 6: not the 4 tab-separated values"},
        {head + "0\t0\t0\t1\r\n1\t0\tx\t2\r\n", "line 6: 'x' is not a valid floating point"},
    };
    for (const auto& [content, message] : cases) {
        SCOPED_TRACE(message);
        writeBytes(t.path("bad.txt"), content);
        try {
            readAscii(t.path("bad.txt"), "b");
            ADD_FAILURE() << "read";
        } catch (const KestrelError& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("bad.txt"), std::string::npos) << e.what();
        }
    }
}

TEST(Uxd, CountsEndAtPeriodsAcrossLines) {
    TempFolder t;
    writeBytes(t.path("a.uxd"),
               uxd("0. 05", "10.5", "5", {"   12.   7.  3.", "4. 5. 6. 7.", "junk"}));
    spectre s = sample(1, 1, 1);
    s.com = "stays";
    readUxd(s, t.path("a.uxd"));
    ASSERT_EQ(s.nx, 5);
    EXPECT_EQ(s.z, (std::vector<double>{12, 7, 3, 4, 5}));
    EXPECT_DOUBLE_EQ(s.x[4], 10.7);
    EXPECT_EQ(s.x[0], 10.5);
    EXPECT_EQ(s.typX, "deg");
    EXPECT_EQ(s.com, "stays");
    EXPECT_EQ(s.mon[0], 0.5); // kept from the point that existed
}

TEST(Uxd, Errors) {
    TempFolder t;
    const std::pair<std::string, std::string> cases[] = {
        {uxd("0.1", "1", "4", {"1. 2. 3."}), "3 of the 4 counts"},
        {uxd("0.1", "1", "2", {"1. x."}), "line 31"},
        {uxd("abc", "1", "1", {"1."}), "line 16"},
        {uxd("0.1", "1", "-2", {}), "negative"},
        {"too short\r\n", "ends before"},
    };
    for (const auto& [text, message] : cases) {
        writeBytes(t.path("bad.uxd"), text);
        spectre s;
        try {
            readUxd(s, t.path("bad.uxd"));
            ADD_FAILURE() << message;
        } catch (const KestrelError& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(t.path("bad.uxd")), std::string::npos);
        }
        EXPECT_EQ(s.nx, 0);
    }
}

TEST(R57, StartStepEndAndValuesOverLines) {
    TempFolder t;
    writeBytes(t.path("a.r57"), "Comment line\r\n2\r\n3\r\n4\r\n10 0.5  12 1.5 2e1\r\n3  4\r\n"
                                "5 6 7\r\n");
    spectre s;
    readR57(s, t.path("a.r57"));
    EXPECT_EQ(s.com, "Comment line");
    EXPECT_EQ(s.typX, "deg");
    EXPECT_EQ(s.x, (std::vector<double>{10, 10.5, 11, 11.5, 12}));
    EXPECT_EQ(s.z, (std::vector<double>{1.5, 20, 3, 4, 5}));
}

TEST(R57, Errors) {
    TempFolder t;
    const std::pair<std::string, std::string> cases[] = {
        {"c\n2\n3\n4\n1 1 3 7 8\n", "2 of the 3 values"},
        {"c\n2\n3\n4\n1 0 3\n", "number of points"},
        {"c\n2\n3\n4\n3 1 1\n", "number of points"},
        {"c\n2\n3\n4\n1 1\n", "start, step and end"},
        {"c\n2\n3\n4\n1 1 2 3 a\n", "line 5"},
        {"c\n2\n", "ends before"},
    };
    for (const auto& [text, message] : cases) {
        writeBytes(t.path("bad.r57"), text);
        spectre s;
        try {
            readR57(s, t.path("bad.r57"));
            ADD_FAILURE() << message;
        } catch (const KestrelError& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
        EXPECT_EQ(s.com, "");
    }
}
