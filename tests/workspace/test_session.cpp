#include "common/errors.h"
#include "common/notifier.h"
#include "files/nexus.h"
#include "store/spectre.h"
#include "workspace/session.h"
#include "workspace/workspace.h"

#include "sessioncompare.h"

#include <hdf5.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

using namespace kestrel;
using namespace kestrel::test;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Values no text format keeps: both zeros, infinities, NaNs with payloads, the smallest
// subnormal, the largest double.
const double kOddValues[] = {0.0,
                             -0.0,
                             kInf,
                             -kInf,
                             std::numeric_limits<double>::quiet_NaN(),
                             std::bit_cast<double>(std::uint64_t{0xFFF8'0000'DEAD'BEEF}),
                             std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::max(),
                             -1.0 / 3.0};

// A workspace holding every kind of field layout and text.
void fill(Workspace& ws) {
    // A curve with per-point x, per-point mon and odd values.
    spectre* c = ws.liste1D.at(ws.liste1D.create("scan/1", 9, 1, 1));
    for (int i = 0; i < 9; ++i) {
        c->x[i] = 0.5 * i * i;
        c->z[i] = kOddValues[i];
        c->mon[i] = 1000 + i;
    }
    c->com = "température 4 K — été";      // UTF-8
    c->typX = std::string("\xE9t\xE9", 3); // Windows-1252 bytes, not UTF-8
    c->typY = std::string("a\0b", 3);      // a NUL inside
    c->typZ = "";
    c->moniteur = -kInf;
    c->curi = 7;
    c->setCondition("T", 4.2);
    c->setCondition("field/B", std::numeric_limits<double>::quiet_NaN());
    expcond odd; // a name whose unused bytes are not zero
    odd.nameLength = 2;
    std::memcpy(odd.nameBytes, "ABCDEFGHIJKLMNOPQRST", 20);
    odd.value = -0.0;
    c->conds.push_back(odd);
    c->conds.push_back(c->conds[0]); // the same name twice

    // The same name in another list: a grid map with axes and a constant mon.
    spectre* m = ws.liste2D.at(ws.liste2D.create("scan/1", 5, 4, 1));
    m->x.indexAxis();
    for (int j = 0; j < 4; ++j) m->y.writeAxis()[j] = -2.5 * j;
    m->mon.fill(3.0);
    for (std::size_t n = 0; n < m->size(); ++n) m->z[n] = n % 3 == 0 ? kInf : 0.1 * n;
    m->curi = 4;
    m->curj = 3;
    // Its variance, odd values included; the curves have none.
    double* variance = m->variance.overwrite(m->size());
    for (std::size_t n = 0; n < m->size(); ++n) variance[n] = n < 9 ? kOddValues[n] : 0.7 * n;

    // A map held point by point with several planes, in slot 17.
    ws.liste2D.create("filler", 1, 1, 1);
    spectre* p = ws.liste2D.at(ws.liste2D.create("planes", 3, 2, 2));
    for (std::size_t n = 0; n < p->size(); ++n) {
        p->x[n] = std::sin(n);
        p->y[n] = std::cos(n);
        p->lt[n] = n;
        p->z[n] = kOddValues[n % 9];
    }
    double* planeVariance = p->variance.overwrite(p->size());
    for (std::size_t n = 0; n < p->size(); ++n) planeVariance[n] = n == 1 ? NAN : 0.5 * n;
    auto moved = std::make_unique<spectre>(*p);
    ws.liste2D.removeByName("planes");
    ws.liste2D.removeByName("filler");
    ASSERT_TRUE(ws.liste2D.placeAt(17, std::move(moved)));

    // A volume with an lt axis, and a spectrum without points.
    spectre* v = ws.liste3D.at(ws.liste3D.create("vol", 2, 3, 4));
    v->lt.indexAxis();
    for (std::size_t n = 0; n < v->size(); ++n) v->z[n] = static_cast<double>(n);
    ws.liste1D.at(ws.liste1D.create("empty", 0, 0, 0))->com = "nothing here";

    ws.selections.curveRed = std::numeric_limits<double>::quiet_NaN();
    ws.selections.mapBox = CursorCoordinates{0.1, -0.0, kInf, 1e-300};
    ws.selections.mapBoxSpectrum = "scan/1";
    ws.selections.mapMask = "mask";
    ws.selections.curveExponents = {1, 6, 9, 31};
}

class SessionTest : public ::testing::Test {
protected:
    std::string path(const std::string& name) const {
        return dir.path().toStdString() + "/" + name;
    }
    QTemporaryDir dir;
};

TEST_F(SessionTest, RoundTripKeepsEveryFieldBitForBit) {
    Workspace saved;
    fill(saved);
    const std::string file = path("all.nxs");
    saveSession(saved, file, {{"script.page.1", "ligne 1\r\nligne 2\0"}, {"view.empty", ""}});

    Workspace loaded;
    loaded.liste1D.create("stale", 2, 1, 1);
    const SessionContent content = readSession(file);
    EXPECT_EQ(content.stateText("script.page.1"), "ligne 1\r\nligne 2");
    ASSERT_TRUE(content.stateText("view.empty", "missing").empty());
    const SessionApplied applied = applySession(loaded, content, SessionMode::Replace);
    EXPECT_EQ(applied.placed, 5);
    EXPECT_TRUE(applied.left.empty());
    expectSameLists(saved, loaded);
    EXPECT_EQ(loaded.liste2D.indexOf("planes"), 17);

    const ViewSelections& v = loaded.selections;
    ASSERT_TRUE(v.curveRed && std::isnan(*v.curveRed));
    EXPECT_FALSE(v.curveBlue);
    ASSERT_TRUE(v.mapBox);
    EXPECT_TRUE(std::signbit(v.mapBox->y1));
    EXPECT_EQ(v.mapBox->x2, kInf);
    EXPECT_EQ(v.mapBox->y2, 1e-300);
    EXPECT_EQ(v.mapBoxSpectrum, "scan/1");
    EXPECT_EQ(v.mapMask, "mask");
    EXPECT_EQ(v.curveExponents, (std::array<int, 4>{1, 6, 9, 31}));

    // Saved again, the file says the same.
    saveSession(loaded, path("again.nxs"));
    Workspace third;
    applySession(third, readSession(path("again.nxs")), SessionMode::Replace);
    expectSameLists(saved, third);
}

TEST_F(SessionTest, StateTextsKeepTheirOrderAndBytes) {
    SessionContent c;
    const std::string withNul("x\0y\xFF", 4);
    c.state = {{"z.last", "1"}, {"a.first", withNul}, {"m", "é\n"}};
    writeSession(c, path("state.nxs"));
    EXPECT_EQ(readSession(path("state.nxs")).state, c.state);
    c.state.push_back({"bad/name", "x"});
    EXPECT_THROW(writeSession(c, path("bad.nxs")), IoError);
    EXPECT_FALSE(std::filesystem::exists(path("bad.nxs")));
}

TEST_F(SessionTest, MergeReplacesNamesAndKeepsTheRest) {
    Workspace saved;
    saved.liste1D.create("a", 3, 1, 1);
    saved.liste1D.at(saved.liste1D.create("b", 3, 1, 1))->z[0] = 42;
    saveSession(saved, path("s.nxs"));

    Workspace ws;
    ws.liste1D.create("mine", 1, 1, 1);                       // slot 1: a's slot is taken
    ws.liste1D.at(ws.liste1D.create("B", 5, 1, 1))->z[0] = 1; // same name, other case
    const SessionApplied applied = applySession(ws, readSession(path("s.nxs")), SessionMode::Merge);
    EXPECT_EQ(applied.placed, 2);
    EXPECT_EQ(ws.liste1D.indexOf("mine"), 1);
    EXPECT_EQ(ws.liste1D.indexOf("b"), 2);
    EXPECT_EQ(ws.liste1D.find("b")->z[0], 42);
    EXPECT_EQ(ws.liste1D.find("b")->nx, 3);
    EXPECT_EQ(ws.liste1D.indexOf("a"), 3);

    // A full list leaves a new name out and says so.
    Workspace full;
    for (int k = 0; k < spectlist::kSlots; ++k)
        full.liste1D.create("f" + std::to_string(k), 1, 1, 1);
    const SessionApplied some = applySession(full, readSession(path("s.nxs")), SessionMode::Merge);
    EXPECT_EQ(some.placed, 0);
    EXPECT_EQ(some.left, (std::vector<std::string>{"1D a", "1D b"}));
}

// Edits a session file's objects with the HDF5 library.
void editFile(const std::string& file, const std::function<void(hid_t)>& edit) {
    const hid_t f = H5Fopen(file.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
    ASSERT_GE(f, 0);
    edit(f);
    H5Fclose(f);
}

struct Damage {
    const char* name;
    std::function<void(const std::string&)> apply;
    const char* says;
};

void PrintTo(const Damage& d, std::ostream* os) {
    *os << d.name;
}

class SessionRefusal : public SessionTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(SessionRefusal, NamesTheFileAndWhatIsWrong) {
    Workspace saved;
    fill(saved);
    const std::string file = path("s.nxs");
    saveSession(saved, file);
    GetParam().apply(file);
    try {
        readSession(file);
        FAIL() << "read";
    } catch (const IoError& e) {
        EXPECT_EQ(e.path(), file);
        EXPECT_NE(e.reason().find(GetParam().says), std::string::npos) << e.reason();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, SessionRefusal,
    ::testing::Values(
        Damage{"Text",
               [](const std::string& f) { std::ofstream(f, std::ios::trunc) << "1D_1 scan\n"; },
               "not a session file"},
        Damage{"CutShort",
               [](const std::string& f) {
                   std::filesystem::resize_file(f, std::filesystem::file_size(f) / 2);
               },
               "not a session file"},
        Damage{"ForeignNexus",
               [](const std::string& f) {
                   std::filesystem::remove(f);
                   spectre s;
                   s.nom = "x";
                   s.clearTo(4, 1, 1);
                   NexusCompression c;
                   NotifierSlot n;
                   NexusOptions hdf5;
                   hdf5.format = NexusFileFormat::Hdf5;
                   ASSERT_TRUE(saveNexus(s, f, {n, nullptr, c}, hdf5));
               },
               "not a session file of this program"},
        Damage{"LaterVersion",
               [](const std::string& f) {
                   editFile(f, [](hid_t file) {
                       const int v = 2;
                       const hid_t a = H5Aopen(file, "kestrel_session", H5P_DEFAULT);
                       H5Awrite(a, H5T_NATIVE_INT, &v);
                       H5Aclose(a);
                   });
               },
               "later version"},
        Damage{"MissingValues",
               [](const std::string& f) {
                   editFile(f, [](hid_t file) { H5Ldelete(file, "2D_17/data/z", H5P_DEFAULT); });
               },
               "2D_17/data has no dataset \"z\""},
        Damage{"SizesDoNotFit",
               [](const std::string& f) {
                   editFile(f, [](hid_t file) {
                       const hid_t e = H5Gopen2(file, "3D_1", H5P_DEFAULT);
                       const hid_t a = H5Aopen(e, "sizes", H5P_DEFAULT);
                       const int sizes[3] = {2, 3, 5};
                       H5Awrite(a, H5T_NATIVE_INT, sizes);
                       H5Aclose(a);
                       H5Gclose(e);
                   });
               },
               "does not fit the sizes"},
        Damage{"WrongSlot",
               [](const std::string& f) {
                   editFile(f, [](hid_t file) {
                       H5Lmove(file, "3D_1", file, "3D_2", H5P_DEFAULT, H5P_DEFAULT);
                   });
               },
               "3D_2 says it holds slot 1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionTest, FailedSaveLeavesTheOldFile) {
    Workspace ws;
    ws.liste1D.create("a", 3, 1, 1);
    const std::string file = path("keep.nxs");
    saveSession(ws, file);
    const std::string before = bytesOf(file);
    SessionContent bad = sessionOf(ws, {{"no good", "x"}});
    EXPECT_THROW(writeSession(bad, file), IoError);
    EXPECT_EQ(bytesOf(file), before);
}

} // namespace
