#include "common/errors.h"
#include "common/notifier.h"
#include "files/binaryio.h"
#include "files/formats.h"
#include "files/int32dump.h"
#include "files/mzo.h"
#include "fileutil.h"
#include "workspace/workspace.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kestrel;
using namespace kestrel::test;

namespace {

std::uint16_t pixel(int row, int column) {
    return static_cast<std::uint16_t>(row * 31 + column * 7);
}

// An image of n x n pixels plus the n further pixels the reader requires.
void writeImage(const std::string& path, int n, std::size_t cut = 0) {
    std::string bytes(2 * static_cast<std::size_t>(n) * (n + 1), '\0');
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            put<std::uint16_t>(bytes, 2 * (std::size_t(r) * n + c), pixel(r, c));
    bytes.resize(bytes.size() - cut);
    writeBytes(path, bytes);
}

class Foreign : public ::testing::Test {
protected:
    // Reads as the windows and commands do: the format's reader into a new spectrum, then
    // the list; the slot, or -1 when the reader said why it read nothing.
    int readInto(spectlist& list, std::string_view format, const std::string& path,
                 const std::string& name, const MzoOptions& mzo = {}) {
        ReadOptions o;
        o.name = name;
        o.mzo = mzo;
        o.messages = &ws.notifier;
        std::unique_ptr<spectre> s = readSpectrumFile(format, path, o);
        if (!s) return -1;
        return adoptRead(list, &list == &ws.liste3D ? "liste3D" : "liste2D", std::move(s));
    }

    TempFolder t;
    Workspace ws;
    RecordingNotifier told;
    ScopedNotifier scope{ws.notifier, told};
};

} // namespace

TEST_F(Foreign, MzoDefaultsSampleTheLastPixelOfEachBlock) {
    writeImage(t.path("plate.image"), 2300);
    const int slot = readInto(ws.liste2D, "mzo", t.path("plate.image"), "plate", MzoOptions{});
    const spectre* s = ws.liste2D.at(slot);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->nx, 575);
    EXPECT_EQ(s->ny, 575);
    EXPECT_EQ(s->typX, "raw");
    EXPECT_EQ(s->nbcond(), 0);
    const std::size_t top = s->index(0, 574);
    EXPECT_EQ(s->x[top], 1);
    EXPECT_EQ(s->y[top], 1);
    EXPECT_EQ(s->z[top], pixel(3, 3));
    // Point (i, 574 - j) is block (i, j).
    const std::size_t n = s->index(10, 574 - 20);
    EXPECT_EQ(s->x[n], 41);
    EXPECT_EQ(s->y[n], 81);
    EXPECT_EQ(s->z[n], pixel(43, 83));
    EXPECT_EQ(s->mon[n], 1);
    EXPECT_TRUE(told.messages.empty());
}

TEST_F(Foreign, MzoWindowsAndSampling) {
    writeImage(t.path("p.image"), 1200);
    struct Case {
        MzoOptions o;
        int nx, ny;
    };
    const Case cases[] = {
        {{1, 10, 1, 1200, 4, 1200}, 2, 300},
        {{5, 7, 11, 12, 1, 1200}, 3, 2},
        {{1, 1200, 1, 1200, 1, 1200}, 1200, 1200},
        {{1200, 1200, 1, 3, 3, 1200}, 0, 1},
    };
    for (const Case& c : cases) {
        auto s = readMzoImage(t.path("p.image"), "p", c.o, ws.notifier);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->nx, c.nx);
        EXPECT_EQ(s->ny, c.ny);
        ASSERT_EQ(s->z.size(), std::size_t(c.nx) * c.ny);
        const int a = c.o.sampling;
        for (int i = 0; i < c.nx; i += std::max(1, c.nx / 7))
            for (int j = 0; j < c.ny; j += std::max(1, c.ny / 5)) {
                const std::size_t n = s->index(i, c.ny - 1 - j);
                EXPECT_EQ(s->z[n],
                          pixel(c.o.xmin - 1 + a * i + a - 1, c.o.ymin - 1 + a * j + a - 1));
                EXPECT_EQ(s->x[n], a * i + c.o.xmin);
                EXPECT_EQ(s->y[n], a * j + c.o.ymin);
            }
    }
}

TEST_F(Foreign, MzoRefusals) {
    writeImage(t.path("p.image"), 1200);
    ws.liste2D.insertCopy(sample(1, 1, 1, "p"));
    EXPECT_EQ(readInto(ws.liste2D, "mzo", t.path("p.image"), "p", {1, 10, 1, 10, 4, 2000}), -1);
    ASSERT_EQ(told.messages.size(), 1u);
    EXPECT_EQ(told.messages[0].kind, MessageKind::Information);
    EXPECT_EQ(told.messages[0].text,
              "The image file does not have a standard size (1200, 1600, 2300 or 2400)");
    const MzoOptions refused[] = {{0, 10, 1, 10, 4, 1200}, {1, 1201, 1, 10, 4, 1200},
                                  {1, 10, 0, 10, 4, 1200}, {1, 10, 1, 1201, 4, 1200},
                                  {1, 10, 1, 10, 0, 1200}, {1, 10, 1, 10, -2, 1200},
                                  {10, 5, 1, 10, 1, 1200}, {1, 10, 1, 10, 4, 1600}};
    for (const MzoOptions& o : refused)
        EXPECT_THROW(readInto(ws.liste2D, "mzo", t.path("p.image"), "p", o), IoError)
            << o.xmax << " " << o.size;
    writeImage(t.path("short.image"), 1200, 1);
    EXPECT_THROW(readInto(ws.liste2D, "mzo", t.path("short.image"), "p", {1, 8, 1, 8, 4, 1200}),
                 IoError);
    EXPECT_EQ(ws.liste2D.find("p")->nx, 1); // the spectrum of that name is untouched
}

namespace {

std::string d17(int dataLines, const std::string& countLine = "  143500",
                const std::string& trailer = "trailer not read\r\n") {
    std::string text = "LAMP header\r\n 3 4 5\r\n" + countLine + " values follow\r\n";
    int n = 0;
    for (int l = 0; l < dataLines; ++l) {
        text += "  ";
        for (int k = 0; k < 10; ++k) text += std::to_string(n++ % 1000) + "   ";
        text += "\r\n";
    }
    return text + trailer;
}

} // namespace

TEST_F(Foreign, LampD17FillsTheMapFirstIndexFastest) {
    writeBytes(t.path("run5.dat"), d17(14350));
    const spectre* s = ws.liste2D.at(readInto(ws.liste2D, "d17", t.path("run5.dat"), "run5.dat"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->nom, "run5.dat");
    EXPECT_EQ(s->nx, 286);
    EXPECT_EQ(s->ny, 500);
    EXPECT_EQ(s->z[s->index(0, 0)], 0);
    EXPECT_EQ(s->z[s->index(285, 0)], 285);
    EXPECT_EQ(s->z[s->index(0, 1)], 286); // the 287th value
    EXPECT_EQ(s->x[s->index(7, 3)], 7);
    EXPECT_EQ(s->y[s->index(7, 3)], 3);
    EXPECT_EQ(s->z[s->index(285, 499)], 142999 % 1000);
}

TEST_F(Foreign, LampD17Refusals) {
    std::string wide = d17(14350);
    wide.insert(wide.find("\r\n", wide.find("values follow") + 15), " 11");
    const std::pair<std::string, std::string> cases[] = {
        {d17(14349, "  143500", ""), "14349 of the 14350"},
        {d17(14350, "1435000"), "count line"},
        {"no count\r\n", "count line"},
        {wide, "line 4: more than ten values"},
    };
    for (const auto& [text, message] : cases) {
        writeBytes(t.path("bad.dat"), text);
        try {
            readInto(ws.liste2D, "d17", t.path("bad.dat"), "bad");
            ADD_FAILURE() << message;
        } catch (const KestrelError& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
    std::string text = d17(14350);
    text.replace(text.find("  0   1"), 7, "  0   x");
    writeBytes(t.path("bad.dat"), text);
    EXPECT_THROW(readInto(ws.liste2D, "d17", t.path("bad.dat"), "bad"), ConvertError);
    EXPECT_EQ(ws.liste2D.find("bad"), nullptr);
}

TEST_F(Foreign, HadasOneNumberPerLineNamedAfterTheFile) {
    std::string ones;
    for (int n = 0; n < 65536; ++n) ones += n == 300 ? "2,5\r\n" : "1\n";
    writeBytes(t.path("run12.img"), ones);
    const spectre* s = ws.liste2D.at(readInto(ws.liste2D, "hadas", t.path("run12.img"), "run12"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->nom, "run12");
    EXPECT_EQ(s->nx, 256);
    EXPECT_EQ(s->ny, 256);
    EXPECT_EQ(s->total(), 65535 + 2.5);
    EXPECT_EQ(s->z[s->index(300 % 256, 1)], 2.5);
    EXPECT_EQ(s->x[s->index(44, 1)], 44);
    EXPECT_EQ(s->y[s->index(44, 1)], 1);

    writeBytes(t.path("short"), ones.substr(0, 1000));
    EXPECT_THROW(readInto(ws.liste2D, "hadas", t.path("short"), "short"), IoError);
    EXPECT_EQ(ws.liste2D.find("short"), nullptr);
}

TEST_F(Foreign, FourColumnsLineToPointMapping) {
    for (char sep : {',', '\t'}) {
        std::string text = "the comment\n2\n3\n4\n";
        for (int n = 0; n < 24; ++n) {
            const std::string v[] = {std::to_string(n), "0.5", "-1.25e1", std::to_string(n * 10)};
            text += v[0] + sep + v[1] + sep + v[2] + sep + v[3] + "\r\n";
        }
        text += "ignored line\n";
        writeBytes(t.path("c4.txt"), text);
        const spectre* s =
            ws.liste3D.at(readInto(ws.liste3D, "columns4", t.path("c4.txt"), "data3D"));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->nom, "data3D");
        EXPECT_EQ(s->com, "the comment");
        EXPECT_EQ(s->nx * 100 + s->ny * 10 + s->nz, 234);
        // Line 5 is point (0, 0, 0), line 6 (0, 0, 1), line 9 (0, 1, 0).
        EXPECT_EQ(s->x[s->index(0, 0, 0)], 0);
        EXPECT_EQ(s->x[s->index(0, 0, 1)], 1);
        EXPECT_EQ(s->x[s->index(0, 1, 0)], 4);
        EXPECT_EQ(s->z[s->index(1, 2, 3)], 230);
        EXPECT_EQ(s->lt[s->index(1, 2, 3)], -12.5);
        EXPECT_EQ(s->y[5], 0.5);
        EXPECT_EQ(s->mon[5], 1.0);
    }
}

TEST_F(Foreign, FourColumnsRefusals) {
    const std::pair<std::string, std::string> cases[] = {
        {"c\n1\n1\n2\n1,2,3,4\n", "1 data lines for 2 points"},
        {"c\n1\n1\n1\n1,2,3\n", "line 5: four fields"},
        {"c\n1\n1\n1\n1,2,z,4\n", "line 5"},
        {"c\n40000\n40000\n1\n1,2,3,4\n", "1 data lines for 1600000000 points"},
        {"c\n-1\n1\n1\n", "invalid sizes"},
        {"c\n70000\n70000\n1\n", "invalid sizes"},
        {"c\n1\n1.5\n1\n", "line 3"},
        {"c\n1\n", "size lines"},
    };
    for (const auto& [text, message] : cases) {
        writeBytes(t.path("bad.txt"), text);
        try {
            readInto(ws.liste3D, "columns4", t.path("bad.txt"), "data3D");
            ADD_FAILURE() << message;
        } catch (const KestrelError& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
        EXPECT_EQ(ws.liste3D.find("data3D"), nullptr);
    }
}

TEST_F(Foreign, Int32DumpRoundsHalfToEvenAndHoldsTheRange) {
    spectre s;
    s.resize(128, 128, 1);
    s.z[s.index(0, 0)] = 2.5;
    s.z[s.index(0, 1)] = 3.5;
    s.z[s.index(0, 2)] = -1;
    s.z[s.index(1, 0)] = 1e10;
    s.z[s.index(1, 1)] = -1e10;
    s.z[s.index(1, 2)] = std::numeric_limits<double>::quiet_NaN();
    saveInt32Dump(s, t.path("d.bin"));
    const std::string b = readBytes(t.path("d.bin"));
    ASSERT_EQ(b.size(), 65536u);
    EXPECT_EQ(b.substr(0, 12), std::string("\x02\0\0\0\x04\0\0\0\xff\xff\xff\xff", 12));
    EXPECT_EQ(at<std::int32_t>(b, 4 * 128), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(at<std::int32_t>(b, 4 * 129), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(at<std::int32_t>(b, 4 * 130), 0);
}
