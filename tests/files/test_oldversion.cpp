#include "common/errors.h"
#include "files/oldversion.h"
#include "fileutil.h"

#include <gtest/gtest.h>

using namespace kestrel;
using namespace kestrel::test;

namespace {

std::string base(const TempFolder& t) {
    return t.path("A");
}

} // namespace

TEST(OldVersion, FreeNameNumbering) {
    struct Case {
        const char* typX;
        std::vector<std::string> existing;
        const char* expected;
    };
    const Case cases[] = {
        {"q", {}, "A.spe"},           {"q", {"A.spe", "A1.spe"}, "A2.spe"},
        {"raw", {"A.raw"}, "A1.raw"}, {"raw", {"A.spe"}, "A.raw"},
        {"RAW", {}, "A.spe"}, // the values-only choice is case-sensitive
    };
    for (const Case& c : cases) {
        TempFolder t;
        for (const auto& e : c.existing) writeBytes(t.path(e), "keep");
        spectre s = sample(2, 2, 1, "A");
        s.typX = c.typX;
        EXPECT_EQ(saveOldVersion(s, base(t)), t.path(c.expected));
        for (const auto& e : c.existing) EXPECT_EQ(readBytes(t.path(e)), "keep");
    }
}

TEST(OldVersion, FullPointsLayout) {
    TempFolder t;
    spectre s = sample(2, 3, 1, "Nom");
    s.com = "commentaire";
    s.typX = "deg";
    s.typY = "single";
    s.curi = 7;
    s.curj = -2;
    const std::string b = readBytes(saveOldVersion(s, base(t)));
    ASSERT_EQ(b.size(), 8000u + 40 * 6);
    EXPECT_EQ(at<std::int32_t>(b, 0), 2);
    EXPECT_EQ(at<std::int32_t>(b, 4), 3);
    EXPECT_EQ(b.substr(8, 4), "\x03Nom");
    EXPECT_EQ(b.substr(29, 12), "\x0b"
                                "commentaire");
    EXPECT_EQ(b.substr(130, 4), "\x03"
                                "deg");
    EXPECT_EQ(b.substr(137, 7), "\x06single");
    EXPECT_EQ(at<std::int32_t>(b, 144), 7);
    EXPECT_EQ(at<std::int32_t>(b, 148), -2);
    // The rest of the reserved area: 40-byte blocks of a point with monitor 1.
    EXPECT_EQ(b.substr(152, 8), std::string(8, '\0'));
    EXPECT_EQ(at<double>(b, 160), 1.0);
    EXPECT_EQ(at<double>(b, 168), 0.0);
    EXPECT_EQ(at<double>(b, 7960), 1.0);
    // Points i outer, j inner: mon, x, y, lt, z.
    const pointspectre p = at<pointspectre>(b, 8000 + 40 * 4); // point (1, 1)
    EXPECT_EQ(p.mon, s.mon[4]);
    EXPECT_EQ(p.x, 1.25);
    EXPECT_EQ(p.y, 0.5);
    EXPECT_EQ(p.z, 6.0);
}

TEST(OldVersion, ValuesOnlyLayout) {
    TempFolder t;
    spectre s = sample(2, 2, 3, "R");
    s.typX = "raw";
    const std::string b = readBytes(saveOldVersion(s, base(t)));
    ASSERT_EQ(b.size(), 1600u + 8 * 4);
    EXPECT_EQ(b.substr(152, 1600 - 152), std::string(1600 - 152, '\0'));
    // Only the plane k = 0.
    for (int c = 0; c < 4; ++c) EXPECT_EQ(at<double>(b, 1600 + 8 * c), s.z[c * 3]);
}

TEST(OldVersion, RoundTripOfBothVariants) {
    for (const char* typX : {"deg", "raw"}) {
        TempFolder t;
        spectre s = sample(3, 2, 1, "A");
        s.typX = typX;
        s.typY = "real";
        s.com = "été";
        s.curi = 4;
        s.curj = 1;
        const std::string name = saveOldVersion(s, base(t));
        spectre r = sample(1, 1, 1, "other");
        r.setCondition("X0", 3);
        readOldVersion(r, name);
        SCOPED_TRACE(typX);
        EXPECT_EQ(r.nom, "other");
        EXPECT_EQ(r.nx, 3);
        EXPECT_EQ(r.ny, 2);
        EXPECT_EQ(r.nz, 1);
        EXPECT_EQ(r.com, "été");
        EXPECT_EQ(r.typX, typX);
        EXPECT_EQ(r.typY, "real");
        EXPECT_EQ(r.curi, 4);
        EXPECT_EQ(r.curj, 1);
        EXPECT_EQ(r.z, s.z);
        if (std::string(typX) == "raw") {
            // Values only: the cursor field lands in the first monitor, the conditions go,
            // the other fields keep what they held (the first point's were those of r).
            EXPECT_EQ(r.mon[0], 4.0);
            EXPECT_EQ(r.x[0], 0.25);
            EXPECT_EQ(r.x[1], 0.0);
            EXPECT_EQ(r.nbcond(), 0);
        } else {
            EXPECT_EQ(r.mon, s.mon);
            EXPECT_EQ(r.x, s.x);
            EXPECT_EQ(r.y, s.y);
            EXPECT_EQ(r.nbcond(), 1);
        }
    }
}

TEST(OldVersion, BadSizesAreRefused) {
    TempFolder t;
    spectre s = sample(2, 2, 1, "A");
    const std::string name = saveOldVersion(s, base(t));
    const std::string good = readBytes(name);
    const std::pair<std::int32_t, std::int32_t> sizes[] = {
        {-1, 2}, {2, -3}, {0x10000, 0x10000}, {100, 100}};
    for (auto [nx, ny] : sizes) {
        std::string b = good;
        put<std::int32_t>(b, 0, nx);
        put<std::int32_t>(b, 4, ny);
        writeBytes(name, b);
        spectre r = sample(1, 1, 1);
        EXPECT_THROW(readOldVersion(r, name), IoError) << nx << " x " << ny;
        EXPECT_EQ(r.nx, 1);
    }
    writeBytes(name, good.substr(0, 100));
    spectre r;
    EXPECT_THROW(readOldVersion(r, name), IoError);
}

TEST(OldVersionLog, FullPointsSavesHaveALogLineAndValuesOnlyNone) {
    TempFolder data;
    spectre s = sample(1, 1, 1, "A");
    const std::string spe = saveOldVersion(s, data.path("A"));
    EXPECT_EQ(oldVersionLogLine(s, spe), "sauvegarde sous " + spe);
    s.typX = "raw";
    EXPECT_EQ(oldVersionLogLine(s, saveOldVersion(s, data.path("A"))), std::nullopt);
}

TEST(OldVersionLog, SaveAllWritesEverySpectrumUnderItsName) {
    TempFolder data;
    spectlist list;
    list.insertCopy(sample(2, 1, 1, data.path("first")));
    list.insertCopy(sample(1, 2, 1, data.path("second")));
    list.at(2)->typX = "raw";
    EXPECT_EQ(saveAll(list), std::vector<std::string>{"sauvegarde sous " + data.path("first.spe")});
    EXPECT_EQ(readBytes(data.path("first.spe")).size(), 8000u + 80);
    EXPECT_EQ(readBytes(data.path("second.raw")).size(), 1600u + 16);
}
