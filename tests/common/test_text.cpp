/*
 * Checks ASCII-only case handling and the splitting and joining of paths with either kind of
 * slash.
 */
#include "common/text.h"

#include <gtest/gtest.h>

using namespace kestrel;

TEST(Text, CaseInsensitiveCompareIsAsciiOnly) {
    EXPECT_TRUE(equalsNoCase("ACUP", "acup"));
    EXPECT_TRUE(equalsNoCase("Data3D", "DATA3d"));
    EXPECT_FALSE(equalsNoCase("ACUP", "ACUP "));
    // Non-ASCII letters compare exactly.
    EXPECT_FALSE(equalsNoCase("é", "É"));
    EXPECT_EQ(toUpperAscii("acup-é1"), "ACUP-é1");
}

TEST(Text, PathPiecesAcceptBothSeparators) {
    EXPECT_EQ(fileNameOf("c:\\boite\\run12.txt"), "run12.txt");
    EXPECT_EQ(fileNameOf("/home/u/boite/run12.txt"), "run12.txt");
    EXPECT_EQ(baseNameOf("d:\\exp\\march.txt"), "march");
    EXPECT_EQ(baseNameOf("noext"), "noext");
    // A separator is added only when the folder does not already end in one, so both calls give
    // the same path.
    EXPECT_EQ(joinPath("/a/b/", "c"), "/a/b/c");
    EXPECT_EQ(joinPath("/a/b", "c"), "/a/b/c");
}
