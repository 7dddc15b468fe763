#include "common/errors.h"
#include "files/kora.h"
#include "fileutil.h"

#include <gtest/gtest.h>

using namespace kestrel;
using namespace kestrel::test;

namespace {

spectre image() {
    spectre s;
    s.nom = "kora image name";
    s.resize(kKoraSide, kKoraSide, 1);
    s.reset();
    return s;
}

} // namespace

TEST(Kora, HeaderAndBigEndianRowsFromTheTop) {
    TempFolder t;
    spectre s = image();
    s.com = "abc";
    s.moniteur = 1234.9;
    s.z[s.index(0, 127)] = 258.9; // row 0, column 0
    s.z[s.index(5, 0)] = 65535.5; // row 127, column 5
    s.z[s.index(1, 127)] = 70000; // held to 65535
    s.z[s.index(2, 127)] = -3;    // held to 0
    saveKora(s, t.path("k.dat"));
    const std::string b = readBytes(t.path("k.dat"));
    ASSERT_EQ(b.size(), 33024u);
    EXPECT_EQ(b.substr(0, 67),
              "KR0000abc   kora image nunknow00001234unknown   unknown 11111111111");
    EXPECT_EQ(b.substr(67, 189), "abc" + std::string(186, ' '));
    EXPECT_EQ(b.substr(256, 6), std::string("\x01\x02\xff\xff\x00\x00", 6));
    const std::size_t last = 256 + 2 * (127 * 128 + 5);
    EXPECT_EQ(b.substr(last, 2), "\xff\xff");
}

TEST(Kora, MonitorField) {
    const std::pair<double, const char*> cases[] = {
        {0, "00000000"}, {-5.7, "-0000005"}, {123456789012.0, "56789012"}};
    for (auto [monitor, text] : cases) {
        TempFolder t;
        spectre s = image();
        s.moniteur = monitor;
        saveKora(s, t.path("k.dat"));
        EXPECT_EQ(readBytes(t.path("k.dat")).substr(30, 8), text);
    }
}

TEST(Kora, RoundTrip) {
    TempFolder t;
    spectre s = image();
    s.com = "comment";
    s.moniteur = 42;
    for (int i = 0; i < 128; ++i)
        for (int j = 0; j < 128; ++j) s.z[s.index(i, j)] = i * 300 + j + 0.75;
    saveKora(s, t.path("k.dat"));

    spectre r = image();
    r.mon[3] = 8;
    readKora(r, t.path("k.dat"));
    EXPECT_EQ(r.moniteur, 42);
    EXPECT_EQ(r.com, "comment" + std::string(182, ' '));
    EXPECT_EQ(r.typX, "raw");
    EXPECT_EQ(r.typY, "raw");
    EXPECT_EQ(r.mon[3], 8);
    for (int i : {0, 17, 127})
        for (int j : {0, 64, 127}) {
            const std::size_t n = r.index(i, j);
            EXPECT_EQ(r.z[n], i * 300 + j);
            EXPECT_EQ(r.x[n], 127 - j);
            EXPECT_EQ(r.y[n], i);
        }
}

TEST(Kora, MissingShortAndSmallTargets) {
    TempFolder t;
    spectre r = image();
    // A missing file is an error naming it; the spectrum is left as it was.
    try {
        readKora(r, t.path("missing.dat"));
        ADD_FAILURE() << "no error for a missing file";
    } catch (const IoError& e) {
        EXPECT_NE(std::string(e.what()).find(t.path("missing.dat")), std::string::npos);
    }
    EXPECT_EQ(r.typX, "");
    writeBytes(t.path("short.dat"), std::string(1000, '1'));
    EXPECT_THROW(readKora(r, t.path("short.dat")), IoError);

    // A spectrum smaller than the image reads and writes only its own points.
    spectre big = image();
    big.z.assign(big.z.size(), 9);
    saveKora(big, t.path("k.dat"));
    spectre small;
    small.resize(3, 2, 1);
    readKora(small, t.path("k.dat"));
    EXPECT_EQ(small.z, std::vector<double>(6, 9));
    saveKora(small, t.path("small.dat"));
    const std::string b = readBytes(t.path("small.dat"));
    EXPECT_EQ(b.size(), 33024u);
    EXPECT_EQ(b.substr(256 + 2 * 126 * 128, 6), std::string("\0\x09\0\x09\0\x09", 6));
    EXPECT_EQ(b.substr(256, 2), std::string(2, '\0'));
}

TEST(Kora, FileNumberDigitsKeepTheLastFour) {
    const std::pair<double, const char*> cases[] = {
        {7, "0007"}, {5, "0005"}, {123, "0123"}, {12345, "2345"}, {0, "0000"}};
    for (const auto& [n, digits] : cases) EXPECT_EQ(koraDigits(n, '.'), digits) << n;
}
