/*
 * Checks conversion between UTF-8 and Windows-1252 both ways, including what has no counterpart.
 */
#include "common/encoding.h"

#include <gtest/gtest.h>

using namespace kestrel;

TEST(Encoding, Windows1252RoundTrip) {
    const std::string utf8 = "réflectivité € 5°";
    const std::string bytes = utf8ToCp1252(utf8);
    // The literal is split because \x takes every hex digit that follows, and f is one.
    EXPECT_EQ(bytes, "r\xE9"
                     "flectivit\xE9 \x80 5\xB0");
    EXPECT_EQ(cp1252ToUtf8(bytes), utf8);
}

TEST(Encoding, UnmappableCharactersBecomeQuestionMarks) {
    EXPECT_EQ(utf8ToCp1252("Å→b"), "\xC5?b");
    EXPECT_EQ(utf8ToCp1252("a\xFF"
                           "b"),
              "a?b");                            // invalid UTF-8
    EXPECT_EQ(cp1252ToUtf8("\x81"), "\xC2\x81"); // undefined byte kept as a C1 control
}
