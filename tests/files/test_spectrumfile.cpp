#include "common/errors.h"
#include "expression/parser.h"
#include "files/oldversion.h"
#include "files/spectrumfile.h"
#include "fileutil.h"
#include "store/arithmetic.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kestrel;
using namespace kestrel::test;

TEST(SpectrumFile, DataOffsetRoundsHalfToEven) {
    const std::pair<int, std::int64_t> cases[] = {
        {0, 496}, {1, 528}, {5, 640}, {15, 8 * (62 + 56)}, {21, 1120}, {25, 8 * (62 + 92)}};
    for (auto [nbcond, offset] : cases) EXPECT_EQ(spectrumFileDataOffset(nbcond), offset) << nbcond;
    // 21 conditions end exactly where the data begins.
    EXPECT_EQ(448 + 32 * 21, spectrumFileDataOffset(21));
}

TEST(SpectrumFile, LayoutOfHeaderConditionsAndData) {
    struct Case {
        int nbcond;
        std::size_t data;
    };
    for (const Case c : {Case{0, 496}, Case{1, 528}, Case{5, 640}}) {
        TempFolder t;
        spectre s = sample(3, 2, 1, "Nom du spectre");
        s.com = "comment é";
        s.typX = "deg";
        s.typY = "q";
        s.typZ = "lambda";
        s.moniteur = 1234.5;
        for (int n = 0; n < c.nbcond; ++n) s.setCondition("C" + std::to_string(n), n + 0.5);
        const std::string path = t.path("a.2D");
        saveSpectre(s, path);
        const std::string b = readBytes(path);
        SCOPED_TRACE(c.nbcond);
        ASSERT_EQ(b.size(), c.data + 8 * (3 + 2 + 1 + 6));
        EXPECT_EQ(b.substr(0, 15), std::string("\x0e") + "Nom du spectre");
        EXPECT_EQ(b.substr(21, 10), std::string("\x09") + "comment \xe9");
        EXPECT_EQ(at<double>(b, 280), 1234.5);
        EXPECT_EQ(at<std::int32_t>(b, 288), 3);
        EXPECT_EQ(at<std::int32_t>(b, 292), 2);
        EXPECT_EQ(at<std::int32_t>(b, 296), 1);
        EXPECT_EQ(at<std::int32_t>(b, 300), c.nbcond);
        EXPECT_EQ(b.substr(304, 4), "\x03"
                                    "deg");
        EXPECT_EQ(b.substr(311, 2), "\x01q");
        EXPECT_EQ(b.substr(318, 7), "\x06lambda");
        for (int n = 0; n < c.nbcond; ++n) {
            EXPECT_EQ(b.substr(448 + 32 * n, 3), "\x02"
                                                 "C" +
                                                     std::to_string(n));
            EXPECT_EQ(at<double>(b, 448 + 32 * n + 24), n + 0.5);
        }
        // X axis, Y axis, third axis, then the values with i outermost.
        EXPECT_EQ(at<double>(b, c.data), 0.25);
        EXPECT_EQ(at<double>(b, c.data + 16), 2.25);
        EXPECT_EQ(at<double>(b, c.data + 24), -0.5);
        EXPECT_EQ(at<double>(b, c.data + 32), 0.5);
        EXPECT_EQ(at<double>(b, c.data + 40), 0.0);
        for (int n = 0; n < 6; ++n) EXPECT_EQ(at<double>(b, c.data + 48 + 8 * n), n * 1.5);
    }
}

TEST(SpectrumFile, RoundTripKeepsNameAndMonitorCountsAndSpreadsAxes) {
    TempFolder t;
    spectre s = sample(4, 3, 2);
    s.com = "round trip";
    s.typX = "raw";
    s.typZ = "lambda";
    s.moniteur = 99;
    s.setCondition("lambda", 6.5);
    s.setCondition("dist Ech/detect", 2.25);
    saveSpectre(s, t.path("s.3D"));

    spectre r;
    r.nom = "kept";
    r.resize(1, 1, 1);
    r.reset();
    openSpectre(r, t.path("s.3D"));
    EXPECT_EQ(r.nom, "kept");
    EXPECT_EQ(r.com, "round trip");
    EXPECT_EQ(r.typX, "raw");
    EXPECT_EQ(r.typZ, "lambda");
    EXPECT_EQ(r.moniteur, 99);
    ASSERT_EQ(r.nbcond(), 2);
    EXPECT_EQ(r.conds[1].name(), "dist Ech/detect");
    EXPECT_EQ(r.conds[1].value, 2.25);
    ASSERT_EQ(r.nx * r.ny * r.nz, 24);
    EXPECT_EQ(r.z, s.z);
    EXPECT_EQ(r.x, s.x);
    EXPECT_EQ(r.y, s.y);
    EXPECT_EQ(r.lt, s.lt);
    // mon is not stored: the point that existed keeps its value, the new ones get 1 as in a
    // new spectrum (so that a map read from a file can be divided by its monitor).
    EXPECT_EQ(r.mon[0], 1.0);
    EXPECT_EQ(r.mon[5], 1.0);
}

TEST(SpectrumFile, MoreThan21ConditionsAreRefusedAndTheOldFileStays) {
    TempFolder t;
    const std::string path = t.path("c.2D");
    writeBytes(path, "previous");
    spectre s = sample(2, 2, 1);
    for (int n = 0; n < 22; ++n) s.setCondition("c" + std::to_string(n), n);
    EXPECT_THROW(saveSpectre(s, path), IoError);
    EXPECT_EQ(readBytes(path), "previous");
    s.conds.resize(21);
    saveSpectre(s, path);
    spectre r;
    openSpectre(r, path);
    EXPECT_EQ(r.nbcond(), 21);
    EXPECT_EQ(r.z, s.z);
}

TEST(SpectrumFile, BadHeadersAreRefusedWithoutTouchingTheSpectrum) {
    TempFolder t;
    spectre good = sample(2, 3, 1);
    saveSpectre(good, t.path("good.2D"));
    const std::string bytes = readBytes(t.path("good.2D"));
    struct Case {
        const char* what;
        std::size_t offset;
        std::int32_t value;
        std::size_t keep; // bytes kept of the file
    };
    const Case cases[] = {
        {"negative nx", 288, -1, bytes.size()},
        {"product overflows", 288, 0x40000000, bytes.size()},
        {"more points than the file holds", 292, 1000, bytes.size()},
        {"huge third size", 296, 0x7fffffff, bytes.size()},
        {"negative conditions", 300, -5, bytes.size()},
        {"absurd conditions", 300, 0x7fffffff, bytes.size()},
        {"truncated values", 288, 2, bytes.size() - 1},
        {"truncated header", 288, 2, 200},
    };
    for (const Case& c : cases) {
        std::string b = bytes.substr(0, c.keep);
        if (c.offset + 4 <= b.size()) put<std::int32_t>(b, c.offset, c.value);
        const std::string path = t.path("bad.2D");
        writeBytes(path, b);
        spectre s = sample(1, 1, 1, "unchanged");
        const spectre before = s;
        try {
            openSpectre(s, path);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const IoError& e) {
            EXPECT_EQ(e.path(), path) << c.what;
        }
        EXPECT_EQ(s.z, before.z) << c.what;
        EXPECT_EQ(s.nx, 1) << c.what;
    }
    spectre s;
    EXPECT_THROW(openSpectre(s, t.path("missing.2D")), IoError);
}

TEST(SpectrumFile, SavingIntoAMissingFolderIsAnIoErrorNamingTheFile) {
    TempFolder t;
    const std::string path = t.path("no/such/folder/a.2D");
    try {
        saveSpectre(sample(1, 1, 1), path);
        FAIL();
    } catch (const IoError& e) {
        EXPECT_EQ(e.path(), path);
    }
}

// A map read from a spectrum file holds z, its axes and a constant mon: 8 bytes a point.
TEST(SpectrumFile, AMapReadHoldsItsValuesAndAxesOnly) {
    TempFolder t;
    spectre s;
    s.clearTo(300, 200, 1);
    double* x = s.x.overwriteAxis();
    for (int i = 0; i < 300; ++i) x[i] = 0.5 * i;
    s.y.indexAxis();
    double* z = s.z.write();
    for (std::size_t n = 0; n < s.size(); ++n) z[n] = std::sin(0.01 * n);
    saveSpectre(s, t.path("m.2D"));
    spectlist l;
    spectre* r = l.at(l.create("M", 1, 1, 1));
    openSpectre(*r, t.path("m.2D"));
    EXPECT_TRUE(r->onGrid());
    EXPECT_TRUE(r->mon.isConstant());
    EXPECT_EQ(r->mon.constant(), 1.0);
    EXPECT_LE(r->heldBytes(), 8 * r->size() + 8 * (300 + 200 + 1));
    EXPECT_EQ(r->x, s.x);
    EXPECT_EQ(r->z, s.z);
}

// Dividing a map read from a file by its monitor gives no infinity: every point a read adds
// has mon 1, as in a new spectrum.
TEST(SpectrumFile, AReadMapDividedByItsMonitorStaysFinite) {
    spectlist l;
    spectre* a = l.at(l.create("A", 1, 1, 1));
    openSpectre(*a, std::string(KESTREL_EXAMPLES) + "/sample.2D");
    ASSERT_GT(a->size(), 1000u);
    Parser parser;
    evaluate(l, parser, "D=A/Amon");
    const spectre* d = l.find("D");
    ASSERT_NE(d, nullptr);
    std::size_t infinite = 0;
    for (std::size_t n = 0; n < d->size(); ++n) infinite += std::isinf(d->z[n]);
    EXPECT_EQ(infinite, 0u);
    EXPECT_EQ(d->z, a->z);
}

// A full-points old-version file read back: coordinates on a grid as axes, mon as it was
// (one value, or one per point).
TEST(OldVersion, AReadGridKeepsAxesAndItsMonitor) {
    for (bool varyingMon : {false, true}) {
        SCOPED_TRACE(varyingMon ? "mon per point" : "mon constant");
        TempFolder t;
        spectre s;
        s.nom = "G";
        s.typX = "deg";
        s.clearTo(64, 48, 1);
        s.x.indexAxis();
        s.y.indexAxis();
        s.z.assign(s.size(), 3.0);
        if (varyingMon) s.mon.write()[100] = 7;
        const std::string path = saveOldVersion(s, t.path("G"));
        spectre r;
        readOldVersion(r, path);
        EXPECT_TRUE(r.onGrid());
        EXPECT_EQ(r.mon.perPoint(), varyingMon);
        EXPECT_EQ(r.mon, s.mon);
        EXPECT_EQ(r.x, s.x);
        EXPECT_EQ(r.y, s.y);
        EXPECT_LE(r.heldBytes(), (varyingMon ? 16 : 8) * r.size() + 8 * (64 + 48 + 1));
    }
}
