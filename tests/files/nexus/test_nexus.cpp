#include "nexustestutil.h"

#include "common/errors.h"
#include "files/nexushdf5.h"
#include "store/demo.h"
#include "store/spectlist.h"

#include <cmath>

using namespace kestrel;
using namespace nexustest;

namespace {

// Fills a list with the one- and two-dimensional demo spectra and looks one up by name. The result
// is a copy because the list ends with this function.
spectre demo(const std::string& name) {
    spectlist l;
    fillDemo1D(l);
    fillDemo2D(l);
    const int slot = l.indexOf(name);
    EXPECT_GT(slot, 0) << name;
    return *l.at(slot);
}

// Saves and reads in each HDF flavour chosen for new files.
class NexusFormats : public NexusTest, public ::testing::WithParamInterface<NexusFileFormat> {
protected:
    // The base set-up comes first because the setting is stored in an ini file below the test's
    // folder. After the base set-up alone, new files would be HDF4.
    void SetUp() override {
        NexusTest::SetUp();
        setNewNexusFileFormat(GetParam());
    }
};

// Google Test builds test names from this text, so it must be unique for each format and hold only
// letters, digits and underscores.
std::string paramName(const ::testing::TestParamInfo<NexusFileFormat>& p) {
    return formatName(p.param);
}

} // namespace

TEST_P(NexusFormats, OneDimensionalSpectrumLayout) {
    spectre c1h = demo("C1H");
    for (int i = 0; i < c1h.nx; ++i) {
        c1h.x[c1h.index(i, 0)] = 0.5 * i;
        c1h.z[c1h.index(i, 0)] = 3.0 * i + 1;
    }
    const std::string path = file("c1h.nxs");
    ASSERT_TRUE(saveNexus(c1h, path, saving()));
    EXPECT_EQ(compressed(path, "z"), 0); // no 2D save yet in this run

    EXPECT_EQ(H5Fis_hdf5(path.c_str()) > 0, GetParam() == NexusFileFormat::Hdf5);
    Opened f(path);
    ASSERT_TRUE(f.ok);
    int type = 0;
    EXPECT_EQ(f.dims("xaxis", &type), std::vector<int>{512});
    EXPECT_EQ(type, NX_FLOAT64);
    EXPECT_EQ(f.text("xaxis", "units"), "reflec");
    EXPECT_EQ(f.integer("xaxis", "primary"), 1);
    EXPECT_EQ(f.integer("xaxis", "axis"), 1);
    EXPECT_EQ(f.dims("z", &type), std::vector<int>{512});
    EXPECT_EQ(type, NX_FLOAT64);
    EXPECT_EQ(f.text("z", "units"), "raw");
    EXPECT_EQ(f.integer("z", "signal"), 1);
    EXPECT_EQ(f.dims("yaxis"), std::vector<int>{});
    const std::vector<double> x = f.values("xaxis"), z = f.values("z");
    EXPECT_EQ(x[511], 255.5);
    EXPECT_EQ(z[7], 22.0);
}

TEST_P(NexusFormats, TwoDimensionalSpectrumIsTransposedAndCompressed) {
    const spectre acup = demo("ACUP");
    const std::string path = file("acup.nxs");
    ASSERT_TRUE(saveNexus(acup, path, saving()));
    EXPECT_EQ(compressed(path, "z"), 1);
    Opened f(path);
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(f.dims("z"), (std::vector<int>{128, 128}));
    EXPECT_EQ(f.dims("yaxis"), std::vector<int>{128});
    EXPECT_EQ(f.integer("yaxis", "axis"), 2);
    EXPECT_EQ(f.text("yaxis", "units"), "raw");
    EXPECT_EQ(f.values("z")[64 * 128 + 64], 100.0);

    // An asymmetric map shows the orientation: file element [j][i] is z(i, j).
    const spectre p = pattern(7, 5);
    const std::string other = file("pattern.nxs");
    ASSERT_TRUE(saveNexus(p, other, saving()));
    Opened g(other);
    EXPECT_EQ(g.dims("z"), (std::vector<int>{5, 7}));
    const std::vector<double> z = g.values("z");
    for (int i = 0; i < 7; ++i)
        for (int j = 0; j < 5; ++j) EXPECT_EQ(z[j * 7 + i], p.z[p.index(i, j)]) << i << "," << j;
    EXPECT_EQ(g.values("yaxis")[4], 14.0);
    EXPECT_EQ(g.text("yaxis", "units"), "lambda");
}

TEST_P(NexusFormats, OneDimensionalSavesAreCompressedOnlyAfterATwoDimensionalSave) {
    const spectre curve = pattern(200, 1);
    ASSERT_TRUE(saveNexus(curve, file("before.nxs"), saving()));
    EXPECT_EQ(compressed(file("before.nxs"), "z"), 0);
    ASSERT_TRUE(saveNexus(pattern(4, 3), file("map.nxs"), saving()));
    EXPECT_EQ(compressed(file("map.nxs"), "z"), 0) << "12 values are below the threshold";
    ASSERT_TRUE(saveNexus(curve, file("after.nxs"), saving()));
    EXPECT_EQ(compressed(file("after.nxs"), "z"), 1);
    EXPECT_EQ(compressed(file("after.nxs"), "xaxis"), 1);
    EXPECT_EQ(compression.code, kCompressDeflate);
    EXPECT_EQ(compression.threshold, 100);
}

// The persisted level (setting NeXus/compressionLevel) is the level the first 2D save
// switches on; 0 never switches compression on; a level given for one save holds for it
// alone.
TEST_P(NexusFormats, TheCompressionLevelComesFromTheSettingOrTheSave) {
    const spectre map = pattern(40, 30);
    setNexusCompressionLevel(0);
    ASSERT_TRUE(saveNexus(map, file("none.nxs"), saving()));
    EXPECT_EQ(compressed(file("none.nxs"), "z"), 0);
    EXPECT_EQ(compression.code, kCompressNone);
    NexusOptions once;
    once.compressionLevel = 3;
    ASSERT_TRUE(saveNexus(map, file("once.nxs"), saving(), once));
    EXPECT_EQ(compressed(file("once.nxs"), "z"), 1);
    EXPECT_EQ(compression.code, kCompressNone) << "the workspace's compression is unchanged";
    setNexusCompressionLevel(2);
    ASSERT_TRUE(saveNexus(map, file("two.nxs"), saving()));
    EXPECT_EQ(compressed(file("two.nxs"), "z"), 1);
    EXPECT_EQ(compression.level, 2);
    EXPECT_EQ(nexusCompressionLevel(), 2);
}

TEST_P(NexusFormats, SavingTwiceOverwritesInPlaceAndKeepsTheFirstUnits) {
    spectre s = pattern(50, 1, "reflec");
    const std::string path = file("twice.nxs");
    ASSERT_TRUE(saveNexus(s, path, saving()));
    s.typX = "deg";
    for (double& v : s.z.writable()) v = -v;
    ASSERT_TRUE(saveNexus(s, path, saving()));
    Opened f(path);
    EXPECT_EQ(f.values("z")[3], -3000.5);
    EXPECT_EQ(f.text("xaxis", "units"), "reflec");
    std::string name;
    EXPECT_EQ(nxFindGroup(f.h, "SDS", 3, name), 0) << "still two datasets only";
    // Nothing but the file itself is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);

    spectre map = pattern(300, 200);
    ASSERT_TRUE(saveNexus(map, file("map.nxs"), saving()));
    for (double& v : map.z.writable()) v = 2 * v;
    ASSERT_TRUE(saveNexus(map, file("map.nxs"), saving()));
    spectre back;
    ASSERT_TRUE(readNexus(back, file("map.nxs"), messages));
    EXPECT_EQ(back.z, map.z);
}

TEST_P(NexusFormats, ConditionsBecomeFloatAttributesOfZ) {
    spectre s = pattern(10, 1);
    s.setCondition("X0", 12.5);
    s.setCondition("lambda", 5.25);
    const std::string path = file("conds.nxs");
    ASSERT_TRUE(saveNexus(s, path, saving()));
    Opened f(path);
    int type = 0;
    EXPECT_EQ(f.real("z", "X0", &type), 12.5);
    EXPECT_EQ(type, NX_FLOAT64);
    EXPECT_EQ(f.real("z", "lambda", &type), 5.25);
    EXPECT_EQ(type, NX_FLOAT64);
}

TEST_P(NexusFormats, SavedSpectraReadBack) {
    struct Case {
        int nx, ny;
    };
    for (const Case c : {Case{1, 1}, Case{300, 1}, Case{7, 5}, Case{1, 9}, Case{575, 575}}) {
        SCOPED_TRACE(std::to_string(c.nx) + "x" + std::to_string(c.ny));
        const spectre s = pattern(c.nx, c.ny);
        const std::string path = file("rt" + std::to_string(c.nx) + "x" + std::to_string(c.ny));
        ASSERT_TRUE(saveNexus(s, path, saving()));
        spectre r;
        r.resize(2, 3, 1);
        for (std::size_t n = 0; n < r.size(); ++n) {
            r.mon[n] = 7.0 + n;
            r.lt[n] = -1.0 - n;
            r.y[n] = 100.0 + n;
        }
        r.com = "kept";
        r.typY = "kept";
        // What the records outside x, y, z must become: new points get mon 1, as in a new
        // spectrum.
        spectre resized = r;
        resized.resize(c.nx, c.ny, 1, 1.0);
        ASSERT_TRUE(readNexus(r, path, messages));
        ASSERT_EQ(r.nx, c.nx);
        ASSERT_EQ(r.ny, c.ny);
        EXPECT_EQ(r.nz, 1);
        EXPECT_EQ(r.z, s.z);
        EXPECT_EQ(r.x, s.x);
        EXPECT_EQ(r.typX, "deg");
        EXPECT_EQ(r.com, "kept");
        EXPECT_EQ(r.mon, resized.mon) << "records outside x, y, z keep their contents";
        EXPECT_EQ(r.lt, resized.lt);
        if (c.ny > 1) {
            EXPECT_EQ(r.y, s.y);
            EXPECT_EQ(r.typY, "lambda");
        } else {
            EXPECT_EQ(r.y, resized.y) << "a curve leaves y alone";
            EXPECT_EQ(r.typY, "kept");
        }
    }
}

// The variance is saved as "errors" beside z (standard deviations, in z's file order) and
// read back; a later save of the spectrum without one leaves no stale errors behind.
TEST_P(NexusFormats, TheVarianceIsSavedAsErrorsAndReadBack) {
    for (const auto [nx, ny] : {std::pair{6, 1}, std::pair{4, 3}}) {
        SCOPED_TRACE(std::to_string(nx) + "x" + std::to_string(ny));
        spectre s = pattern(nx, ny);
        double* v = s.variance.overwrite(s.size());
        for (std::size_t n = 0; n < s.size(); ++n) v[n] = 0.25 * double(n * n) + 1;
        const std::string path = file("errors" + std::to_string(ny));
        ASSERT_TRUE(saveNexus(s, path, saving()));
        {
            Opened f(path);
            ASSERT_EQ(f.dims("errors"), f.dims("z"));
            const std::vector<double> errors = f.values("errors");
            // File order: [j][i].
            for (int i = 0; i < nx; ++i)
                for (int j = 0; j < ny; ++j)
                    EXPECT_DOUBLE_EQ(errors[static_cast<std::size_t>(j * nx + i)],
                                     std::sqrt(s.variance[s.index(i, j)]));
        }
        spectre r;
        ASSERT_TRUE(readNexus(r, path, messages));
        ASSERT_TRUE(r.hasVariance());
        for (std::size_t n = 0; n < s.size(); ++n)
            EXPECT_NEAR(r.variance[n], s.variance[n], 1e-12 * s.variance[n]) << n;
        s.variance.clear();
        ASSERT_TRUE(saveNexus(s, path, saving()));
        ASSERT_TRUE(readNexus(r, path, messages));
        EXPECT_FALSE(r.hasVariance()) << "the old errors do not come back";
        EXPECT_EQ(r.z, s.z);
    }
}

TEST_P(NexusFormats, OnlyThePlaneKZeroOfAStackIsStored) {
    spectre s;
    s.resize(4, 3, 2);
    for (std::size_t n = 0; n < s.size(); ++n) {
        s.z[n] = static_cast<double>(n);
        s.x[n] = static_cast<double>(n) + 0.5;
        s.y[n] = static_cast<double>(n) + 0.25;
    }
    const std::string path = file("stack.nxs");
    ASSERT_TRUE(saveNexus(s, path, saving()));
    spectre r;
    ASSERT_TRUE(readNexus(r, path, messages));
    ASSERT_EQ(r.nx, 4);
    ASSERT_EQ(r.ny, 3);
    ASSERT_EQ(r.nz, 1);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) {
            EXPECT_EQ(r.z[r.index(i, j)], s.z[s.index(i, j, 0)]);
            EXPECT_EQ(r.x[r.index(i, j)], s.x[s.index(i, 0, 0)]);
            EXPECT_EQ(r.y[r.index(i, j)], s.y[s.index(0, j, 0)]);
        }
}

TEST_P(NexusFormats, LargeMapBeyondTheOldTransferLimit) {
    const spectre s = pattern(2048, 2048);
    const std::string path = file("big.nxs");
    ASSERT_TRUE(saveNexus(s, path, saving()));
    spectre r;
    ASSERT_TRUE(readNexus(r, path, messages));
    EXPECT_EQ(r.nx, 2048);
    EXPECT_EQ(r.ny, 2048);
    EXPECT_TRUE(r.z == s.z);
}

TEST_P(NexusFormats, MismatchedExistingDatasetsShowTheirMessageAndLeaveTheFile) {
    struct Case {
        const char* name;
        spectre first, second;
        const char* message;
    };
    const Case cases[] = {
        {"rank", pattern(20, 1), pattern(20, 3),
         "Rank of existing data item does not match new data"},
        {"larger", pattern(20, 3), pattern(30, 3), "Size of new data too large for existing item"},
        {"smaller", pattern(20, 3), pattern(10, 3),
         "Size of new data does not match existing item"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = file(std::string(c.name) + ".nxs");
        ASSERT_TRUE(saveNexus(c.first, path, saving()));
        const std::string before = readAll(path);
        RecordingNotifier rec;
        ScopedNotifier scope(messages, rec);
        EXPECT_FALSE(saveNexus(c.second, path, saving()));
        ASSERT_EQ(rec.messages.size(), 1u);
        EXPECT_EQ(rec.messages[0].text, c.message);
        EXPECT_EQ(readAll(path), before) << "the file is left as it was";
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 4)
        << "no temporary file left behind (3 files and the settings folder)";
}

TEST_P(NexusFormats, DatasetsFoundByTheirAttributesNotTheirNames) {
    const std::string path = file("foreign.nxs");
    {
        silenceNexusLibrary();
        kestrel::NexusHandle h{nullptr, messages};
        ASSERT_EQ(NXopen(path.c_str(),
                         GetParam() == NexusFileFormat::Hdf5 ? NXACC_CREATE5 : NXACC_CREATE4,
                         &h.handle),
                  NX_OK);
        ASSERT_TRUE(nxMakeOpenGroup(h, "run7", "NXentry"));
        ASSERT_TRUE(nxMakeOpenGroup(h, "detector", "NXdata"));
        auto put = [&](const char* name, std::vector<int> dims, const std::vector<double>& v,
                       std::vector<std::pair<const char*, int>> attrs) {
            ASSERT_EQ(NXmakedata(h, name, NX_FLOAT64, static_cast<int>(dims.size()), dims.data()),
                      NX_OK);
            NXopendata(h, name);
            NXputdata(h, v.data());
            for (auto [a, value] : attrs) NXputattr(h, a, &value, 1, NX_INT32);
            NXputattr(h, "units", "mm", 2, NX_CHAR);
            NXclosedata(h);
        };
        put("decoy", {3}, {9, 9, 9}, {{"axis", 1}, {"primary", 0}});
        put("counts", {2, 3}, {1, 2, 3, 4, 5, 6}, {{"signal", 1}});
        put("tth", {3}, {0.5, 1.5, 2.5}, {{"axis", 1}, {"primary", 1}});
        put("height", {2}, {-1, 1}, {{"axis", 2}, {"primary", 1}});
        NXclose(&h.handle);
    }
    spectre s;
    ASSERT_TRUE(readNexus(s, path, messages));
    ASSERT_EQ(s.nx, 3);
    ASSERT_EQ(s.ny, 2);
    EXPECT_EQ(s.x[s.index(2, 0)], 2.5);
    EXPECT_EQ(s.y[s.index(0, 1)], 1.0);
    EXPECT_EQ(s.z[s.index(2, 1)], 6.0); // file [1][2]
    EXPECT_EQ(s.z[s.index(0, 1)], 4.0);
    EXPECT_EQ(s.typX, "mm");
}

TEST_P(NexusFormats, AxesNamedByTheSignalsAxesText) {
    const std::string path = file("axes.nxs");
    {
        silenceNexusLibrary();
        kestrel::NexusHandle h{nullptr, messages};
        ASSERT_EQ(NXopen(path.c_str(),
                         GetParam() == NexusFileFormat::Hdf5 ? NXACC_CREATE5 : NXACC_CREATE4,
                         &h.handle),
                  NX_OK);
        nxMakeOpenGroup(h, "entry", "NXentry");
        nxMakeOpenGroup(h, "data", "NXdata");
        auto put = [&](const char* name, std::vector<int> dims, const std::vector<double>& v) {
            NXmakedata(h, name, NX_FLOAT64, static_cast<int>(dims.size()), dims.data());
            NXopendata(h, name);
            NXputdata(h, v.data());
        };
        put("height", {2}, {-1, 1});
        NXclosedata(h);
        put("tth", {3}, {0.5, 1.5, 2.5});
        NXputattr(h, "units", "deg", 3, NX_CHAR);
        NXclosedata(h);
        put("counts", {2, 3}, {1, 2, 3, 4, 5, 6});
        const int one = 1;
        NXputattr(h, "signal", &one, 1, NX_INT32);
        NXputattr(h, "axes", "height:tth", 10, NX_CHAR);
        NXclosedata(h);
        NXclose(&h.handle);
    }
    spectre s;
    ASSERT_TRUE(readNexus(s, path, messages));
    ASSERT_EQ(s.nx, 3);
    ASSERT_EQ(s.ny, 2);
    EXPECT_EQ(s.x[s.index(2, 0)], 2.5);
    EXPECT_EQ(s.y[s.index(0, 1)], 1.0);
    EXPECT_EQ(s.z[s.index(2, 1)], 6.0);
    EXPECT_EQ(s.typX, "deg");
}

TEST_P(NexusFormats, NoxLayoutReadsWithRawTypes) {
    const std::string path = file("nox.nex");
    {
        silenceNexusLibrary();
        kestrel::NexusHandle h{nullptr, messages};
        ASSERT_EQ(NXopen(path.c_str(),
                         GetParam() == NexusFileFormat::Hdf5 ? NXACC_CREATE5 : NXACC_CREATE4,
                         &h.handle),
                  NX_OK);
        ASSERT_TRUE(nxMakeOpenGroup(h, "scan", "NXentry"));
        ASSERT_TRUE(nxMakeOpenGroup(h, "data", "NXdata"));
        auto put = [&](const char* name, int d0, int d1, const std::vector<float>& v, int signal) {
            int dims[2] = {d0, d1};
            NXmakedata(h, name, NX_FLOAT32, 2, dims);
            NXopendata(h, name);
            NXputdata(h, v.data());
            if (signal) NXputattr(h, "signal", &signal, 1, NX_INT32);
            NXputattr(h, "units", "mm", 2, NX_CHAR);
            NXclosedata(h);
        };
        put("x_axis", 2, 3, {0.25f, 1.25f, 2.25f, 9, 9, 9}, 0);
        put("y_axis", 1, 2, {5, 6}, 0);
        put("intensity", 2, 3, {1, 2, 3, 4, 5, 6}, 1);
        NXclose(&h.handle);
    }
    spectre s;
    s.typX = s.typY = "deg";
    ASSERT_TRUE(readNexusNox(s, path, messages));
    ASSERT_EQ(s.nx, 3);
    ASSERT_EQ(s.ny, 2);
    EXPECT_EQ(s.x[s.index(1, 0)], 1.25);
    EXPECT_EQ(s.y[s.index(0, 1)], 6.0);
    EXPECT_EQ(s.z[s.index(2, 0)], 3.0);
    EXPECT_EQ(s.z[s.index(1, 1)], 5.0);
    EXPECT_EQ(s.typX, "raw");
    EXPECT_EQ(s.typY, "raw");
}

TEST_P(NexusFormats, NoxOneDimensionalSignal) {
    const std::string path = file("nox1.nex");
    {
        silenceNexusLibrary();
        kestrel::NexusHandle h{nullptr, messages};
        ASSERT_EQ(NXopen(path.c_str(),
                         GetParam() == NexusFileFormat::Hdf5 ? NXACC_CREATE5 : NXACC_CREATE4,
                         &h.handle),
                  NX_OK);
        nxMakeOpenGroup(h, "scan", "NXentry");
        nxMakeOpenGroup(h, "data", "NXdata");
        const std::vector<float> x = {1, 2, 3, 4}, z = {0.1f, 0.2f, 0.3f, 0.4f};
        int dims[2] = {1, 4}, one = 1;
        NXmakedata(h, "x_axis", NX_FLOAT32, 2, dims);
        NXopendata(h, "x_axis");
        NXputdata(h, x.data());
        NXclosedata(h);
        NXmakedata(h, "counts", NX_FLOAT32, 2, dims);
        NXopendata(h, "counts");
        NXputdata(h, z.data());
        NXputattr(h, "signal", &one, 1, NX_INT32);
        NXclosedata(h);
        NXclose(&h.handle);
    }
    spectre s;
    ASSERT_TRUE(readNexusNox(s, path, messages));
    ASSERT_EQ(s.nx, 4);
    ASSERT_EQ(s.ny, 1);
    EXPECT_EQ(s.x[3], 4.0);
    EXPECT_EQ(s.z[2], static_cast<double>(0.3f)) << "widened from 32 bits";
    EXPECT_EQ(s.typX, "raw");
}

// The empty first argument leaves the suite name without a prefix. Google Test combines tests and
// values at start-up, so the parameterised tests defined further down also run in both formats.
INSTANTIATE_TEST_SUITE_P(, NexusFormats,
                         ::testing::Values(NexusFileFormat::Hdf4, NexusFileFormat::Hdf5),
                         paramName);

using NexusFiles = NexusTest;

TEST_F(NexusFiles, NewFilesAreHdf4UnlessTheSettingSaysHdf5) {
    EXPECT_EQ(newNexusFileFormat(), NexusFileFormat::Hdf4);
    ASSERT_TRUE(saveNexus(pattern(3, 1), file("a.nxs"), saving()));
    EXPECT_LE(H5Fis_hdf5(file("a.nxs").c_str()), 0);
    setNewNexusFileFormat(NexusFileFormat::Hdf5);
    EXPECT_TRUE(fs::exists(dir / "config" / "Kestrel" / "KestrelDriver.ini"));
    EXPECT_EQ(newNexusFileFormat(), NexusFileFormat::Hdf5);
    ASSERT_TRUE(saveNexus(pattern(3, 1), file("b.nxs"), saving()));
    EXPECT_GT(H5Fis_hdf5(file("b.nxs").c_str()), 0);
    // An existing file keeps its own format.
    ASSERT_TRUE(saveNexus(pattern(3, 1), file("a.nxs"), saving()));
    EXPECT_LE(H5Fis_hdf5(file("a.nxs").c_str()), 0);
}

TEST_F(NexusFiles, AMissingFileSaysSoAndReadsNothing) {
    RecordingNotifier rec;
    ScopedNotifier scope(messages, rec);
    spectre s = pattern(3, 2);
    const spectre before = s;
    EXPECT_FALSE(readNexus(s, file("none.nxs"), messages));
    EXPECT_FALSE(readNexusNox(s, file("none.nex"), messages));
    ASSERT_EQ(rec.messages.size(), 2u);
    for (const auto& m : rec.messages) {
        EXPECT_EQ(m.text, "File does not exist");
        EXPECT_EQ(m.kind, MessageKind::Information);
    }
    EXPECT_EQ(s.z, before.z);
    EXPECT_EQ(s.nx, 3);
}

TEST_F(NexusFiles, FilesThatAreNotNexusGiveAnErrorNamingThem) {
    const std::string text = file("notes.nxs");
    std::ofstream(text) << "not an HDF file\n";
    spectre s = pattern(2, 2);
    std::string shown;
    const std::string terminal = captureTerminal([&] {
        try {
            readNexus(s, text, messages);
        } catch (const IoError& e) {
            shown = e.what();
        }
        EXPECT_THROW(saveNexus(pattern(3, 1), text, saving()), IoError);
        EXPECT_THROW(readNexusNox(s, text, messages), IoError);
    });
    EXPECT_EQ(shown, text + ": is not an HDF4 or HDF5 file");
    EXPECT_EQ(readAll(text), "not an HDF file\n") << "a failed save leaves the file alone";
    EXPECT_EQ(s.nx, 2);
    EXPECT_EQ(terminal, "") << "the libraries print nothing";
}

TEST_F(NexusFiles, UnreadableContentIsAnErrorAndLeavesTheSpectrum) {
    struct Case {
        const char* name;
        std::function<void(NXhandle)> build;
        const char* reason;
    };
    auto dataset = [](NXhandle h, const char* name, std::vector<int> dims,
                      std::vector<std::pair<const char*, int>> attrs) {
        std::size_t n = 1;
        for (int d : dims) n *= static_cast<std::size_t>(d);
        std::vector<double> v(n, 1.0);
        NXmakedata(h, name, NX_FLOAT64, static_cast<int>(dims.size()), dims.data());
        NXopendata(h, name);
        NXputdata(h, v.data());
        for (auto [a, value] : attrs) NXputattr(h, a, &value, 1, NX_INT32);
        NXclosedata(h);
    };
    const Case cases[] = {
        {"no entry", [](NXhandle) {}, "has no group of class NXentry"},
        {"no signal",
         [&](NXhandle h) {
             nxMakeOpenGroup(h, "entry", "NXentry");
             nxMakeOpenGroup(h, "data", "NXdata");
             dataset(h, "x", {4}, {{"axis", 1}, {"primary", 1}});
         },
         "entry has NXdata groups but none has a signal"},
        {"axis too short",
         [&](NXhandle h) {
             nxMakeOpenGroup(h, "entry", "NXentry");
             nxMakeOpenGroup(h, "data", "NXdata");
             dataset(h, "x", {3}, {{"axis", 1}, {"primary", 1}});
             dataset(h, "z", {4}, {{"signal", 1}});
         },
         "the axis entry/data/x has 3 values, which fit no dimension of the signal (4)"},
        {"rank 4",
         [&](NXhandle h) {
             nxMakeOpenGroup(h, "entry", "NXentry");
             nxMakeOpenGroup(h, "data", "NXdata");
             dataset(h, "z", {2, 2, 3, 2}, {{"signal", 1}});
         },
         "the signal entry/data/z has 4 dimensions (2 \u00d7 2 \u00d7 3 \u00d7 2); a spectrum has "
         "at most 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = file(std::string(c.name) + ".nxs");
        kestrel::NexusHandle h{nullptr, messages};
        silenceNexusLibrary();
        ASSERT_EQ(NXopen(path.c_str(), NXACC_CREATE5, &h.handle), NX_OK);
        c.build(h);
        NXclose(&h.handle);
        spectre s = pattern(2, 2);
        try {
            readNexus(s, path, messages);
            ADD_FAILURE() << "no error";
        } catch (const IoError& e) {
            EXPECT_EQ(e.path(), path);
            EXPECT_EQ(e.reason(), c.reason);
        }
        EXPECT_EQ(s.nx, 2);
        EXPECT_EQ(s.z, pattern(2, 2).z);
    }
}

TEST_F(NexusFiles, PlainHdfExportHoldsTheDatasetsAtTheTopLevel) {
    spectre s = pattern(12, 10);
    s.setCondition("X0", 2.5);
    const std::string path = file("plain.hdf");
    saveHdf(s, path, saving());
    ASSERT_GT(H5Fis_hdf5(path.c_str()), 0);
    const hid_t f = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    ASSERT_GE(f, 0);
    const hid_t z = H5Dopen2(f, "/z", H5P_DEFAULT);
    ASSERT_GE(z, 0);
    const hid_t space = H5Dget_space(z);
    hsize_t dims[2] = {};
    EXPECT_EQ(H5Sget_simple_extent_ndims(space), 2);
    H5Sget_simple_extent_dims(space, dims, nullptr);
    EXPECT_EQ(dims[0], 10u);
    EXPECT_EQ(dims[1], 12u);
    std::vector<double> v(120);
    H5Dread(z, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, v.data());
    EXPECT_EQ(v[3 * 12 + 5], s.z[s.index(5, 3)]);
    int signal = 0;
    const hid_t a = H5Aopen(z, "signal", H5P_DEFAULT);
    H5Aread(a, H5T_NATIVE_INT, &signal);
    EXPECT_EQ(signal, 1);
    double x0 = 0;
    const hid_t c = H5Aopen(z, "X0", H5P_DEFAULT);
    H5Aread(c, H5T_NATIVE_DOUBLE, &x0);
    EXPECT_EQ(x0, 2.5);
    EXPECT_GT(H5Lexists(f, "/yaxis", H5P_DEFAULT), 0);
    EXPECT_GT(H5Lexists(f, "/xaxis", H5P_DEFAULT), 0);
    H5Aclose(a);
    H5Aclose(c);
    H5Sclose(space);
    H5Dclose(z);
    H5Fclose(f);
    EXPECT_GT(hdf5Filters(path, "/z"), 0) << "the 2D export is compressed as saveNexus does";

    spectre stack;
    stack.resize(3, 2, 2);
    for (std::size_t n = 0; n < stack.size(); ++n) stack.z[n] = static_cast<double>(n);
    saveHdf(stack, file("stack.hdf"), saving());
    const hid_t g = H5Fopen(file("stack.hdf").c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    const hid_t sz = H5Dopen2(g, "/z", H5P_DEFAULT);
    std::vector<double> plane(6);
    H5Dread(sz, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, plane.data());
    H5Dclose(sz);
    H5Fclose(g);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 2; ++j) EXPECT_EQ(plane[j * 3 + i], stack.z[stack.index(i, j, 0)]);
}

// The export reads back through the NeXus reader (its signal and axes at the top level):
// values, axes, units, conditions and the comment (a top-level title); a map of one row or
// one column stays a map.
TEST_F(NexusFiles, ThePlainHdfExportReadsBack) {
    struct Case {
        int nx, ny;
    };
    for (const Case c : {Case{1, 1}, Case{9, 1}, Case{7, 5}, Case{1, 6}, Case{130, 129}}) {
        SCOPED_TRACE(std::to_string(c.nx) + "x" + std::to_string(c.ny));
        spectre s = pattern(c.nx, c.ny, "deg", "q");
        s.setCondition("X0", 2.5);
        s.setCondition("lambda", 5.5);
        s.com = "d\u00e9j\u00e0 vu";
        const std::string path = file("plain.hdf");
        saveHdf(s, path, saving());
        NexusReadReport report;
        NexusOptions options;
        options.report = &report;
        spectre r;
        ASSERT_TRUE(readNexus(r, path, messages, options));
        ASSERT_EQ(r.nx, c.nx);
        ASSERT_EQ(r.ny, c.ny);
        EXPECT_EQ(r.nz, 1);
        EXPECT_EQ(r.z, s.z);
        EXPECT_EQ(r.x, s.x);
        EXPECT_EQ(r.typX, "deg");
        if (c.ny > 1) {
            EXPECT_EQ(r.y, s.y);
            EXPECT_EQ(r.typY, "q");
        }
        ASSERT_EQ(r.conds.size(), 2u);
        EXPECT_EQ(r.conds[r.conditionIndex("X0")].value, 2.5);
        EXPECT_EQ(r.conds[r.conditionIndex("lambda")].value, 5.5);
        EXPECT_EQ(r.com, s.com);
        EXPECT_EQ(report.group, "");
    }
    // An HDF5 file with neither NXentry groups nor a signal at its top says so.
    const std::string bare = file("bare.hdf");
    {
        const hid_t f = H5Fcreate(bare.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
        const hsize_t three = 3;
        const hid_t space = H5Screate_simple(1, &three, nullptr);
        const std::vector<double> v = {1, 2, 3};
        const hid_t d =
            H5Dcreate2(f, "values", H5T_IEEE_F64LE, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
        H5Dwrite(d, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, v.data());
        H5Dclose(d);
        H5Sclose(space);
        H5Fclose(f);
    }
    spectre r = pattern(2, 2);
    try {
        readNexus(r, bare, messages);
        ADD_FAILURE() << "no error";
    } catch (const IoError& e) {
        EXPECT_EQ(e.reason(), "has no group of class NXentry");
    }
    EXPECT_EQ(r.z, pattern(2, 2).z);
}

TEST_F(NexusFiles, AnEmptySpectrumIsRefused) {
    spectre empty;
    try {
        saveNexus(empty, file("empty.nxs"), saving());
        ADD_FAILURE() << "no error";
    } catch (const IoError& e) {
        EXPECT_EQ(e.reason(), "the spectrum has no points");
    }
    EXPECT_FALSE(fs::exists(file("empty.nxs")));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 0);
}

TEST_F(NexusFiles, LibraryErrorsStaySilentOnTheTerminal) {
    const std::string plain = file("plain.hdf");
    saveHdf(pattern(3, 1), plain, saving());
    const std::string before = readAll(plain);
    std::vector<std::string> reasons;
    const std::string terminal = captureTerminal([&] {
        for (const auto& action : std::vector<std::function<void()>>{
                 [&] { saveNexus(pattern(3, 1), plain, saving()); },
                 [&] {
                     spectre s;
                     readNexus(s, plain, messages);
                 },
                 [&] {
                     spectre s;
                     readNexusNox(s, plain, messages);
                 },
             }) {
            try {
                action();
                reasons.push_back("no error");
            } catch (const IoError& e) {
                reasons.push_back(e.reason());
            }
        }
    });
    EXPECT_EQ(terminal, "");
    // The NeXus reader takes the export's top-level signal (listing its members by creation
    // order fails first: the file does not keep it); the NOX reader wants an NXentry.
    EXPECT_EQ(reasons, (std::vector<std::string>{"has no group \"entry\" of class NXentry",
                                                 "no error", "has no group of class NXentry"}));
    EXPECT_EQ(readAll(plain), before);
}

TEST_P(NexusFormats, CommentAndMonitorAreTheTitleAndTheMonitorIntegral) {
    spectre s = pattern(6, 4);
    s.com = "Échantillon 3, 1.5 K";
    s.moniteur = 987654.25;
    const std::string path = file("titled.nxs");
    ASSERT_TRUE(saveNexus(s, path, saving()));
    spectre back;
    back.com = "old";
    ASSERT_TRUE(readNexus(back, path, messages));
    EXPECT_EQ(back.com, s.com);
    EXPECT_EQ(back.moniteur, s.moniteur);

    // Saving again into the file keeps its title (as it keeps its units) and updates the
    // monitor with the data.
    s.com = "another comment";
    s.moniteur = 5;
    ASSERT_TRUE(saveNexus(s, path, saving()));
    ASSERT_TRUE(readNexus(back, path, messages));
    EXPECT_EQ(back.com, "Échantillon 3, 1.5 K");
    EXPECT_EQ(back.moniteur, 5);

    // A file without them leaves the spectrum's own.
    const std::string bare = file("bare.nxs");
    {
        kestrel::NexusHandle h{nullptr, messages};
        ASSERT_EQ(NXopen(bare.c_str(),
                         GetParam() == NexusFileFormat::Hdf5 ? NXACC_CREATE5 : NXACC_CREATE4,
                         &h.handle),
                  NX_OK);
        nxMakeOpenGroup(h, "entry", "NXentry");
        nxMakeOpenGroup(h, "data", "NXdata");
        const std::vector<double> x = {1, 2}, z = {3, 4};
        ASSERT_TRUE(nxWriteVector(h, "x", x.data(), 2, ""));
        const int one = 1;
        NXputattr(h, "axis", &one, 1, NX_INT32);
        NXputattr(h, "primary", &one, 1, NX_INT32);
        NXclosedata(h);
        ASSERT_TRUE(nxWriteVector(h, "counts", z.data(), 2, ""));
        NXputattr(h, "signal", &one, 1, NX_INT32);
        NXclosedata(h);
        NXclose(&h.handle);
    }
    back.com = "kept";
    back.moniteur = 42;
    ASSERT_TRUE(readNexus(back, bare, messages));
    EXPECT_EQ(back.nx, 2);
    EXPECT_EQ(back.com, "kept");
    EXPECT_EQ(back.moniteur, 42);
}

// Saving into a file of the older layout adds the current convention; attributes the file
// has already are kept.
TEST_P(NexusFormats, SavingIntoAnOlderFileAddsTheCurrentConvention) {
    const std::string path = file("older.nxs");
    {
        kestrel::NexusHandle h{nullptr, messages};
        ASSERT_EQ(NXopen(path.c_str(),
                         GetParam() == NexusFileFormat::Hdf5 ? NXACC_CREATE5 : NXACC_CREATE4,
                         &h.handle),
                  NX_OK);
        nxMakeOpenGroup(h, "entry", "NXentry");
        NXputattr(h, "default", "other", 5, NX_CHAR);
        nxMakeOpenGroup(h, "data", "NXdata");
        NXclose(&h.handle);
    }
    ASSERT_TRUE(saveNexus(pattern(5, 3), path, saving()));
    Opened f(path);
    ASSERT_TRUE(f.ok);
    auto groupText = [&](const char* name) {
        char value[64] = {};
        int length = 63, type = NX_CHAR;
        return NXgetattr(f.h, name, value, &length, &type) == NX_OK ? std::string(value) : "<none>";
    };
    EXPECT_EQ(groupText("signal"), "z");
    if (GetParam() == NexusFileFormat::Hdf4) EXPECT_EQ(groupText("axes"), "yaxis:xaxis");
    NXclosegroup(f.h);
    EXPECT_EQ(groupText("default"), "other") << "the file's own is kept";
    NXclosegroup(f.h);
    EXPECT_EQ(groupText("default"), "entry");
}

// The check after a save: the checksums ending the stored chunks stand for the values only
// when they are those values (edges of partial chunks included); a changed value, a damaged
// chunk end or a dataset stored without deflate leaves the comparison to the values read
// back.
TEST_F(NexusFiles, StoredChunkChecksumsStandForTheValuesSaved) {
    setNewNexusFileFormat(NexusFileFormat::Hdf5);
    for (const auto [nx, ny] : {std::pair{130, 129}, std::pair{700, 1}, std::pair{64, 64}}) {
        SCOPED_TRACE(std::to_string(nx) + "x" + std::to_string(ny));
        spectre s = pattern(nx, ny);
        NexusCompression compression;
        compression.code = kCompressDeflate;
        const std::string path = file("sum" + std::to_string(nx) + ".nxs");
        ASSERT_TRUE(saveNexus(s, path, {messages, nullptr, compression}));
        const bool twoD = ny > 1;
        const std::vector<double> z = s.z.values();
        const std::size_t rows = static_cast<std::size_t>(ny);
        EXPECT_TRUE(hdf5ChunksHold(path, "/entry/data/z", z, nx, rows, twoD));
        std::vector<double> changed = z;
        changed[changed.size() / 2] += 1;
        EXPECT_FALSE(hdf5ChunksHold(path, "/entry/data/z", changed, nx, rows, twoD));
        EXPECT_FALSE(hdf5ChunksHold(path, "/entry/data/xaxis", z, nx, rows, twoD));
    }
    // A chunk whose stored checksum was damaged no longer holds the values.
    const std::string plain = file("plain.hdf");
    spectre map = pattern(40, 30);
    NexusCompression deflate;
    deflate.code = kCompressDeflate;
    saveHdf(map, plain, {messages, nullptr, deflate});
    const std::vector<double> z = map.z.values();
    ASSERT_TRUE(hdf5ChunksHold(plain, "z", z, 40, 30, true));
    haddr_t address = 0;
    hsize_t size = 0;
    {
        const hid_t f = H5Fopen(plain.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
        const hid_t d = H5Dopen2(f, "z", H5P_DEFAULT);
        const hid_t space = H5Dget_space(d);
        hsize_t offset[2];
        unsigned mask = 0;
        ASSERT_GE(H5Dget_chunk_info(d, space, 0, offset, &mask, &address, &size), 0);
        H5Sclose(space);
        H5Dclose(d);
        H5Fclose(f);
    }
    std::string bytes = readAll(plain);
    ASSERT_LE(address + size, bytes.size());
    bytes[address + size - 1] = static_cast<char>(bytes[address + size - 1] ^ 0x5a);
    std::ofstream(plain, std::ios::binary | std::ios::trunc) << bytes;
    EXPECT_FALSE(hdf5ChunksHold(plain, "z", z, 40, 30, true));
}
