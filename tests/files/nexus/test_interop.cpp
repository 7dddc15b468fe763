// Files of the program checked with tools written elsewhere (h5py, h5dump, hdp), and files
// written by h5py read by the program.

#include "nexustestutil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace kestrel;
using namespace nexustest;

namespace {

// NEXUS_TEST_DIR is a string literal joined to its neighbours at compile time, and the single
// quotes keep a folder with spaces as one shell word. Callers append a subcommand, starting with a
// space.
const std::string kPython = "/usr/bin/python3 '" NEXUS_TEST_DIR "/nexus_h5py.py'";

// The script prints JSON on standard output, which is parsed into one object keyed by the path
// inside the file, such as "entry/data/z". A failed run is reported but does not stop the test:
// text that is not JSON parses to an empty object, so the caller's later checks fail on missing
// values instead of crashing.
QJsonObject h5pyDump(const std::string& path) {
    int status = -1;
    const std::string out = run(kPython + " dump '" + path + "'", &status);
    EXPECT_EQ(status, 0) << out;
    return QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
}

// Qt gives an undefined value for a missing key at any step of the chain, and that converts to an
// empty text or 0. An expected text or non-zero number therefore also proves that the object and
// its attribute exist.
QJsonValue attr(const QJsonObject& dump, const char* object, const char* name) {
    return dump[object].toObject()["attrs"].toObject()[name].toObject()["value"];
}

class Interop : public NexusTest {
protected:
    // The sides differ, so exchanged dimensions cannot go unnoticed, and the 120 values exceed the
    // compression threshold of 100. 64.5 and 5.5 have exact binary forms, which allows comparison
    // without a tolerance.
    spectre mapWithConditions() {
        spectre s = pattern(12, 10, "deg", "q");
        s.setCondition("X0", 64.5);
        s.setCondition("lambda", 5.5);
        return s;
    }
};

} // namespace

TEST_F(Interop, H5pyReadsTheProgramsHdf5NexusFile) {
    setNewNexusFileFormat(NexusFileFormat::Hdf5);
    const spectre s = mapWithConditions();
    const std::string path = file("map.nxs");
    ASSERT_TRUE(saveNexus(s, path, saving()));
    const QJsonObject d = h5pyDump(path);
    EXPECT_EQ(attr(d, "entry", "NX_class").toString(), "NXentry");
    EXPECT_EQ(attr(d, "entry/data", "NX_class").toString(), "NXdata");
    const QJsonObject z = d["entry/data/z"].toObject();
    EXPECT_EQ(z["shape"].toArray(), (QJsonArray{10, 12}));
    EXPECT_EQ(z["dtype"].toString(), "float64");
    EXPECT_EQ(z["compression"].toString(), "gzip");
    EXPECT_EQ(attr(d, "entry/data/z", "units").toString(), "raw");
    EXPECT_EQ(attr(d, "entry/data/z", "signal").toInt(), 1);
    EXPECT_EQ(attr(d, "entry/data/z", "X0").toDouble(), 64.5);
    EXPECT_EQ(attr(d, "entry/data/z", "lambda").toDouble(), 5.5);
    // Row j of the file is y index j: element [3][5] is z(5, 3).
    EXPECT_EQ(z["values"].toArray()[3 * 12 + 5].toDouble(), s.z[s.index(5, 3)]);
    EXPECT_EQ(attr(d, "entry/data/xaxis", "units").toString(), "deg");
    EXPECT_EQ(attr(d, "entry/data/yaxis", "units").toString(), "q");
    EXPECT_EQ(attr(d, "entry/data/yaxis", "axis").toInt(), 2);
    EXPECT_EQ(d["entry/data/xaxis"].toObject()["values"].toArray()[11].toDouble(), 1.1);
}

TEST_F(Interop, H5dumpShowsTheLayout) {
    setNewNexusFileFormat(NexusFileFormat::Hdf5);
    const std::string path = file("map.nxs");
    ASSERT_TRUE(saveNexus(mapWithConditions(), path, saving()));
    const std::string out = run("h5dump -p -H '" + path + "'");
    for (const char* expected :
         {"GROUP \"entry\"", "GROUP \"data\"", "DATASET \"z\"", "DATASET \"xaxis\"",
          "DATASET \"yaxis\"", "DATASPACE  SIMPLE { ( 10, 12 ) / ( 10, 12 ) }",
          "COMPRESSION DEFLATE { LEVEL 6 }", "H5T_IEEE_F64LE", "ATTRIBUTE \"lambda\""})
        EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out;
}

TEST_F(Interop, HdpListsTheProgramsHdf4File) {
    const std::string path = file("map.nxs");
    ASSERT_TRUE(saveNexus(mapWithConditions(), path, saving()));
    const std::string groups = run("hdp dumpvg '" + path + "'");
    EXPECT_NE(groups.find("name = entry; class = NXentry;"), std::string::npos) << groups;
    EXPECT_NE(groups.find("name = data; class = NXdata;"), std::string::npos) << groups;
    const std::string sds = run("hdp dumpsds -n z '" + path + "'");
    for (const char* expected : {"Variable Name = z", "Type= 64-bit floating point", "Rank = 2",
                                 "Compression method = DEFLATE", "Size = 10", "Size = 12",
                                 "Name = units", "Value = raw", "Name = lambda", "Value = 5.5"})
        EXPECT_NE(sds.find(expected), std::string::npos) << expected << "\n" << sds;
    // The first values in file order: z(0, 0), z(1, 0), ... (X varies fastest).
    EXPECT_NE(sds.find("0.500000 1000.500000 2000.500000"), std::string::npos) << sds;
}

TEST_F(Interop, H5pyReadsThePlainHdfExport) {
    const spectre s = mapWithConditions();
    const std::string path = file("export.hdf");
    saveHdf(s, path, saving());
    const QJsonObject d = h5pyDump(path);
    EXPECT_FALSE(d.contains("entry"));
    EXPECT_EQ(d["z"].toObject()["shape"].toArray(), (QJsonArray{10, 12}));
    EXPECT_EQ(attr(d, "z", "signal").toInt(), 1);
    EXPECT_EQ(attr(d, "z", "lambda").toDouble(), 5.5);
    EXPECT_EQ(attr(d, "xaxis", "units").toString(), "deg");
    EXPECT_EQ(attr(d, "yaxis", "axis").toInt(), 2);
    EXPECT_EQ(d["yaxis"].toObject()["values"].toArray()[9].toDouble(), 19.0);
}

// The current convention (group attributes "signal" and "axes", string arrays) and the
// older one (integer attributes on the datasets) as numpy and h5py store them.
TEST_F(Interop, NxdataFilesWrittenByH5pyRead) {
    struct Case {
        const char* kind;
        int nx, ny;
        double x1, y1, zAt10; // x of i = 1, y of j = 1, z(1, 0)
        const char* typX;
        const char* typY;
    };
    const Case cases[] = {
        {"2d", 4, 3, 0.2, 0.0, 10, "1/angstrom", "deg"},
        {"1d", 3, 1, 200, 0, 6, "microsecond", "kept"},
        {"dot", 3, 2, 8, 1, 1, "", ""},
        {"legacy", 3, 2, 20, 1, 2, "deg", ""},
        {"conflict", 3, 1, 2, 0, 20, "deg", "kept"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::string path = file(std::string(c.kind) + ".nxs");
        int status = -1;
        run(kPython + " nxdata '" + path + "' " + c.kind, &status);
        ASSERT_EQ(status, 0);
        spectre s;
        s.typY = "kept";
        const std::string terminal =
            captureTerminal([&] { EXPECT_TRUE(readNexus(s, path, messages)); });
        EXPECT_EQ(terminal, "");
        ASSERT_EQ(s.nx, c.nx);
        ASSERT_EQ(s.ny, c.ny);
        EXPECT_DOUBLE_EQ(s.x[s.index(1, 0)], c.x1);
        if (c.ny > 1) {
            EXPECT_DOUBLE_EQ(s.y[s.index(0, 1)], c.y1);
        }
        EXPECT_EQ(s.z[s.index(1, 0)], c.zAt10);
        EXPECT_EQ(s.typX, c.typX);
        EXPECT_EQ(s.typY, c.typY);
    }
    // Orientation: counts[j][i] of the file is z(i, j).
    spectre s;
    ASSERT_TRUE(readNexus(s, file("2d.nxs"), messages));
    EXPECT_EQ(s.z[s.index(3, 2)], 110.0);
    EXPECT_EQ(s.z[s.index(2, 1)], 60.0);
}

namespace {

// Works like h5pyDump, but the script's answer describes the plot silx picks by following the
// default attributes, so it tests that chain and not single attributes.
QJsonObject silxDefault(const std::string& path) {
    int status = -1;
    const std::string out = run(kPython + " silx '" + path + "'", &status);
    EXPECT_EQ(status, 0) << out;
    return QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
}

QJsonArray strings(std::initializer_list<const char*> values) {
    QJsonArray a;
    for (const char* v : values) a.append(QString::fromUtf8(v));
    return a;
}

} // namespace

// The current convention beside the program's own: silx finds the default plot of a saved
// map, with its axes the right way round on a map that is not square.
TEST_F(Interop, SilxFindsTheDefaultPlotOfAnHdf5File) {
    setNewNexusFileFormat(NexusFileFormat::Hdf5);
    spectre s = mapWithConditions();
    s.com = "sample 12, 5 K";
    s.moniteur = 123456;
    const std::string path = file("map.nxs");
    ASSERT_TRUE(saveNexus(s, path, saving()));

    const QJsonObject plot = silxDefault(path);
    ASSERT_TRUE(plot["found"].toBool());
    EXPECT_EQ(plot["group"].toString(), "/entry/data");
    EXPECT_EQ(plot["signal"].toString(), "z");
    EXPECT_EQ(plot["axes"].toArray(), strings({"yaxis", "xaxis"}));
    EXPECT_TRUE(plot["image"].toBool());
    EXPECT_EQ(plot["shape"].toArray(), (QJsonArray{10, 12}));
    EXPECT_DOUBLE_EQ(plot["x"].toArray()[11].toDouble(), 1.1);

    const QJsonObject d = h5pyDump(path);
    EXPECT_EQ(attr(d, "/", "default").toString(), "entry");
    EXPECT_EQ(attr(d, "entry", "default").toString(), "data");
    EXPECT_EQ(attr(d, "entry/data", "signal").toString(), "z");
    EXPECT_EQ(attr(d, "entry/data", "axes").toArray(), strings({"yaxis", "xaxis"}));
    EXPECT_EQ(attr(d, "entry/data", "xaxis_indices").toInt(), 1);
    EXPECT_EQ(attr(d, "entry/data", "yaxis_indices").toInt(), 0);
    EXPECT_EQ(attr(d, "/", "file_name").toString(), QString::fromStdString(path));
    EXPECT_EQ(d["entry/title"].toObject()["values"].toArray(), strings({"sample 12, 5 K"}));
    EXPECT_EQ(attr(d, "entry/monitor", "NX_class").toString(), "NXmonitor");
    EXPECT_EQ(d["entry/monitor/integral"].toObject()["values"].toArray(), (QJsonArray{123456.0}));
    // What the program's own readers rely on is all still there.
    EXPECT_EQ(attr(d, "entry/data/z", "signal").toInt(), 1);
    EXPECT_EQ(attr(d, "entry/data/xaxis", "axis").toInt(), 1);
    EXPECT_EQ(attr(d, "entry/data/yaxis", "primary").toInt(), 1);

    spectre curve = pattern(30, 1, "q");
    ASSERT_TRUE(saveNexus(curve, file("curve.nxs"), saving()));
    const QJsonObject line = silxDefault(file("curve.nxs"));
    ASSERT_TRUE(line["found"].toBool());
    EXPECT_EQ(line["axes"].toArray(), strings({"xaxis"}));
    EXPECT_TRUE(line["curve"].toBool());
    EXPECT_EQ(attr(h5pyDump(file("curve.nxs")), "entry/data", "xaxis_indices").toInt(), 0);
}

// silx shows a saved variance as the signal's error bars; the "<signal>_errors" of a file
// written by h5py becomes the variance, in the program's orientation, and errors shaped
// unlike the signal are refused.
TEST_F(Interop, ErrorsAreTheSignalsErrorBarsBothWays) {
    setNewNexusFileFormat(NexusFileFormat::Hdf5);
    spectre s = pattern(5, 1, "q");
    double* v = s.variance.overwrite(s.size());
    for (std::size_t n = 0; n < s.size(); ++n) v[n] = double((n + 1) * (n + 1));
    ASSERT_TRUE(saveNexus(s, file("sigma.nxs"), saving()));
    const QJsonObject plot = silxDefault(file("sigma.nxs"));
    ASSERT_TRUE(plot["found"].toBool());
    EXPECT_EQ(plot["errors"].toArray(), (QJsonArray{1.0, 2.0, 3.0, 4.0, 5.0}));

    int status = -1;
    run(kPython + " nxdata '" + file("errors.nxs") + "' errors", &status);
    ASSERT_EQ(status, 0);
    spectre r;
    ASSERT_TRUE(readNexus(r, file("errors.nxs"), messages));
    ASSERT_TRUE(r.hasVariance());
    // counts_errors[j][i] = (3 j + i) / 2.
    EXPECT_DOUBLE_EQ(r.variance[r.index(2, 1)], 2.5 * 2.5);
    EXPECT_DOUBLE_EQ(r.variance[r.index(1, 0)], 0.25);

    run(kPython + " nxdata '" + file("bad.nxs") + "' bad_errors", &status);
    ASSERT_EQ(status, 0);
    spectre kept = pattern(2, 2);
    const spectre before = kept;
    EXPECT_THROW(readNexus(kept, file("bad.nxs"), messages), IoError);
    EXPECT_EQ(kept.z, before.z);
}

// HDF4 files hold the same convention in the form the NeXus API writes there (texts;
// "axes" is one text), and the NeXus API's own converter still copies them to HDF5.
TEST_F(Interop, Hdf4FilesCarryTheConventionThroughNxconvert) {
    spectre s = mapWithConditions();
    s.com = "hdf4 run";
    s.moniteur = 2500;
    const std::string path = file("map4.nxs");
    ASSERT_TRUE(saveNexus(s, path, saving()));
    ASSERT_LE(H5Fis_hdf5(path.c_str()), 0);
    {
        silenceNexusLibrary();
        kestrel::NexusHandle h{nullptr, messages};
        ASSERT_EQ(NXopen(path.c_str(), NXACC_READ, &h.handle), NX_OK);
        auto text = [&](const char* name) {
            char value[256] = {};
            int length = 255, type = NX_CHAR;
            return NXgetattr(h, name, value, &length, &type) == NX_OK ? std::string(value)
                                                                      : "<none>";
        };
        EXPECT_EQ(text("default"), "entry");
        NXopengroup(h, "entry", "NXentry");
        EXPECT_EQ(text("default"), "data");
        NXopengroup(h, "data", "NXdata");
        EXPECT_EQ(text("signal"), "z");
        EXPECT_EQ(text("axes"), "yaxis:xaxis");
        NXclose(&h.handle);
    }
    const std::string converted = file("map5.nxs");
    int status = -1;
    const std::string out = run("nxconvert -h 5 '" + path + "' '" + converted + "' 2>&1", &status);
    ASSERT_EQ(status, 0) << out;
    const QJsonObject d = h5pyDump(converted);
    EXPECT_EQ(attr(d, "/", "default").toString(), "entry");
    EXPECT_EQ(attr(d, "entry", "default").toString(), "data");
    EXPECT_EQ(attr(d, "entry/data", "signal").toString(), "z");
    EXPECT_EQ(attr(d, "entry/data", "axes").toString(), "yaxis:xaxis");
    EXPECT_EQ(attr(d, "entry/data/z", "signal").toInt(), 1);
    spectre back;
    ASSERT_TRUE(readNexus(back, converted, messages));
    EXPECT_EQ(back.z, s.z);
    EXPECT_EQ(back.com, "hdf4 run");
    EXPECT_EQ(back.moniteur, 2500);
}
