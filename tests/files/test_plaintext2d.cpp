#include "files/plaintext2d.h"
#include "store/spectlist.h"

#include <gtest/gtest.h>

using namespace kestrel;

TEST(PlainText2D, ATwoByTwoMapHasSixLines) {
    spectlist l;
    spectre* s = l.at(l.create("M", 2, 2, 1));
    s->z = {1, 2.5, -3, 1e20};
    s->moniteur = 1000;
    EXPECT_EQ(plainText2D(*s, "run 7", '.'), "run 7\r\n1000\r\n1\r\n2.5\r\n-3\r\n1E20\r\n");
}
