// kestrel-convert with the NeXus formats: nexus (read and write), nox (read), hdf (read and
// write).

#include "nexustestutil.h"

#include "files/spectrumfile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <limits>

using namespace kestrel;
using namespace nexustest;

namespace {

struct ToolRun {
    int code;
    std::string out, err;
};

ToolRun convert(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(KESTREL_CONVERT), args);
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            p.readAllStandardOutput().toStdString(), p.readAllStandardError().toStdString()};
}

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

using ConvertNexus = NexusTest;

} // namespace

TEST_F(ConvertNexus, SpectrumFileToNexusAndBack) {
    spectre s = pattern(6, 4, "deg", "q");
    s.setCondition("lambda", 5.5);
    saveSpectre(s, file("in.2D"));
    ToolRun r = convert({q(file("in.2D")), q(file("out.nxs"))});
    ASSERT_EQ(r.code, 0) << r.err;
    r = convert({"--info", q(file("out.nxs"))});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("name: out\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("sizes: 6 x 4 x 1\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("typX: deg\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("typY: q\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("max: 5003.5\n"), std::string::npos) << r.out;

    // An existing file at OUT is replaced, even by a spectrum of another shape.
    saveSpectre(pattern(9, 1), file("curve.1D"));
    r = convert({"--to", "nexus", q(file("curve.1D")), q(file("out.nxs"))});
    ASSERT_EQ(r.code, 0) << r.err;
    spectre back;
    ASSERT_TRUE(readNexus(back, file("out.nxs"), messages));
    EXPECT_EQ(back.nx, 9);
    EXPECT_EQ(back.ny, 1);
}

TEST_F(ConvertNexus, NoxAndHdf) {
    const std::string nox = file("scan.nex");
    {
        silenceNexusLibrary();
        kestrel::NexusHandle h{nullptr, messages};
        ASSERT_EQ(NXopen(nox.c_str(), NXACC_CREATE4, &h.handle), NX_OK);
        nxMakeOpenGroup(h, "scan", "NXentry");
        nxMakeOpenGroup(h, "data", "NXdata");
        const std::vector<float> x = {1, 2, 3}, z = {4, 5, 6};
        int dims[2] = {1, 3}, one = 1;
        NXmakedata(h, "x_axis", NX_FLOAT32, 2, dims);
        NXopendata(h, "x_axis");
        NXputdata(h, x.data());
        NXputattr(h, "units", "mm", 2, NX_CHAR);
        NXclosedata(h);
        NXmakedata(h, "i", NX_FLOAT32, 2, dims);
        NXopendata(h, "i");
        NXputdata(h, z.data());
        NXputattr(h, "signal", &one, 1, NX_INT32);
        NXclosedata(h);
        NXclose(&h.handle);
    }
    ToolRun r = convert({"--info", "--from", "nox", q(nox)});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("sizes: 3 x 1 x 1\ntypX: raw\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("total: 15\n"), std::string::npos) << r.out;

    r = convert({"--from", "nox", q(nox), q(file("plain.hdf"))});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_GT(H5Fis_hdf5(file("plain.hdf").c_str()), 0);
    EXPECT_EQ(hdf5Filters(file("plain.hdf"), "/z"), 0);
    // The export reads back, chosen by its extension.
    r = convert({"--info", q(file("plain.hdf"))});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("sizes: 3 x 1 x 1\ntypX: raw\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("total: 15\n"), std::string::npos) << r.out;
}

// ".h5" is a NeXus file, always HDF5 when new (the setting for new files says HDF4 here), and
// reads back; --nexus-format still decides when given.
TEST_F(ConvertNexus, H5FilesAreHdf5NexusFiles) {
    saveSpectre(pattern(6, 4, "deg", "q"), file("in.2D"));
    ASSERT_EQ(newNexusFileFormat(), NexusFileFormat::Hdf4);
    ToolRun r = convert({q(file("in.2D")), q(file("out.h5"))});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_GT(H5Fis_hdf5(file("out.h5").c_str()), 0);
    r = convert({"--info", q(file("out.h5"))});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("sizes: 6 x 4 x 1\ntypX: deg\ntypY: q\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("container: hdf5\n"), std::string::npos) << r.out;
    r = convert({"--nexus-format", "hdf4", q(file("in.2D")), q(file("four.h5"))});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_LE(H5Fis_hdf5(file("four.h5").c_str()), 0);
}

TEST_F(ConvertNexus, FailuresExitWithOneAndSayWhy) {
    ToolRun r = convert({"--info", q(file("missing.nxs"))});
    EXPECT_EQ(r.code, 1);
    // Like every format's, the error names the file.
    EXPECT_NE(r.err.find(file("missing.nxs") + ": cannot open the file"), std::string::npos)
        << r.err;
    std::ofstream(file("text.nxs")) << "plain text\n";
    r = convert({"--info", q(file("text.nxs"))});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("is not an HDF4 or HDF5 file"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

TEST_F(ConvertNexus, NexusFormatChoosesTheContainerForOneConversion) {
    saveSpectre(pattern(5, 3), file("in.2D"));
    for (const char* format : {"hdf5", "hdf4"}) {
        const std::string out = file(std::string(format) + ".nxs");
        ToolRun r = convert({"--nexus-format", format, q(file("in.2D")), q(out)});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(H5Fis_hdf5(out.c_str()) > 0, std::string(format) == "hdf5");
        r = convert({"--info", q(out)});
        EXPECT_NE(r.out.find(std::string("\ncontainer: ") + format + "\n"), std::string::npos)
            << r.out;
    }
    EXPECT_EQ(newNexusFileFormat(), NexusFileFormat::Hdf4) << "the setting is not changed";
    const ToolRun plain = convert({"--info", q(file("in.2D"))});
    EXPECT_EQ(plain.out.find("container:"), std::string::npos) << "only HDF files have one";
}

namespace {

// The deflate level of an HDF5 dataset, -1 when it is not compressed.
int deflateLevel(const std::string& path, const std::string& dataset) {
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    const hid_t f = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    const hid_t d = H5Dopen2(f, dataset.c_str(), H5P_DEFAULT);
    const hid_t p = H5Dget_create_plist(d);
    unsigned flags = 0, values[4] = {};
    std::size_t count = 4;
    const bool deflate = H5Pget_filter_by_id2(p, H5Z_FILTER_DEFLATE, &flags, &count, values, 0,
                                              nullptr, nullptr) >= 0;
    H5Pclose(p);
    H5Dclose(d);
    H5Fclose(f);
    return deflate && count > 0 ? static_cast<int>(values[0]) : -1;
}

} // namespace

// --compression chooses the deflate level of one conversion's NeXus or HDF datasets of more
// than 100 values (0: none); by default a map is compressed at level 6, and so are the HDF4
// files.
TEST_F(ConvertNexus, CompressionChoosesTheDeflateLevel) {
    saveSpectre(pattern(20, 10), file("map.2D"));
    struct Case {
        const char* level; // nullptr: not given
        const char* to;
        int expected;
    };
    const Case cases[] = {{nullptr, "nexus", 6},
                          {"1", "nexus", 1},
                          {"9", "nexus", 9},
                          {"0", "nexus", -1},
                          {"4", "hdf", 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level ? c.level : "default");
        const std::string out = file(std::string(c.level ? c.level : "d") + "." + c.to);
        QStringList args{"--to", c.to, "--nexus-format", "hdf5"};
        if (std::string(c.to) == "hdf") args = {"--to", c.to};
        if (c.level) args << "--compression" << c.level;
        const ToolRun r = convert(args << q(file("map.2D")) << q(out));
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(deflateLevel(out, std::string(c.to) == "hdf" ? "z" : "entry/data/z"), c.expected);
    }
    const std::string hdf4 = file("nine.nxs");
    ASSERT_EQ(
        convert({"--nexus-format", "hdf4", "--compression", "9", q(file("map.2D")), q(hdf4)}).code,
        0);
    EXPECT_NE(run("hdp dumpsds -h -n z '" + hdf4 + "'").find("Deflate level = 9"),
              std::string::npos);
}

TEST_F(ConvertNexus, BadOptionsSayWhichAndWhy) {
    saveSpectre(pattern(2, 2), file("in.2D"));
    struct Case {
        QStringList args;
        const char* message;
    };
    const Case cases[] = {
        {{"--nexus-format", "hdf6", q(file("in.2D")), q(file("o.nxs"))},
         "--nexus-format: 'hdf6' is neither hdf4 nor hdf5"},
        {{"--nexus-format", "hdf5", q(file("in.2D")), q(file("o.2D"))},
         "--nexus-format: the output format is spectre, not nexus"},
        {{"--nexus-format", "hdf5", "--info", q(file("in.2D"))},
         "--nexus-format has no use with --info"},
        {{"--json", q(file("in.2D")), q(file("o.nxs"))}, "--json goes with --info"},
        {{"--from", "bogus", q(file("in.2D")), q(file("o.nxs"))}, "--from: unknown format 'bogus'"},
        {{"--to", "bogus", q(file("in.2D")), q(file("o.nxs"))}, "--to: unknown format 'bogus'"},
        {{"--nexus-format"}, "--nexus-format needs a value"},
        {{"--compression", "10", q(file("in.2D")), q(file("o.nxs"))},
         "--compression: '10' is not a deflate level from 0 (none) to 9"},
        {{"--compression", "x", q(file("in.2D")), q(file("o.nxs"))}, "'x' is not a deflate level"},
        {{"--compression", "3", q(file("in.2D")), q(file("o.2D"))},
         "--compression: the output format is spectre, neither nexus nor hdf"},
        {{"--compression", "3", "--info", q(file("in.2D"))},
         "--compression has no use with --info"},
        {{"--entry", "entry1", "--info", q(file("in.2D"))},
         "--entry: the input format is spectre, not nexus"},
        {{"--info", "--entry"}, "--entry needs a value"},
    };
    for (const Case& c : cases) {
        const ToolRun r = convert(c.args);
        EXPECT_EQ(r.code, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    const ToolRun help = convert({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.out.rfind("usage: kestrel-convert", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("--nexus-format hdf4|hdf5] [--compression 0-9]"), std::string::npos);
    EXPECT_NE(help.out.find("--info [--json]"), std::string::npos);
    EXPECT_EQ(help.err, "");
}

// --info --json: the facts of --info as one JSON object that a strict parser takes, for any
// text in names and comments and for values JSON cannot hold (NaN and infinities: null).
TEST_F(ConvertNexus, InfoAsJsonParsesForAnyTextAndValue) {
    spectre s = pattern(3, 2, "deg", "q");
    s.com = std::string("\"quoted\" back\\slash\ttab\nline \x01 \x7f end \xff\xfe");
    s.moniteur = std::numeric_limits<double>::infinity();
    s.z[1] = std::numeric_limits<double>::quiet_NaN();
    s.variance.assign(s.size(), 4.0);
    setNewNexusFileFormat(NexusFileFormat::Hdf5);
    ASSERT_TRUE(saveNexus(s, file("odd.nxs"), saving()));
    spectre t = pattern(4, 1, "tof");
    t.com = "plain";
    t.moniteur = 1e-300;
    t.setCondition("T\"1", -0.125);
    saveSpectre(t, file("curve.1D"));

    const std::string check = "import json, sys\n"
                              "def refuse(name): raise ValueError('not JSON: ' + name)\n"
                              "for line in sys.stdin.read().strip().split('\\n'):\n"
                              "    d = json.loads(line, parse_constant=refuse)\n"
                              "    print(json.dumps(d, sort_keys=True))\n";
    std::ofstream(file("check.py")) << check;
    auto parsed = [&](const std::string& in) {
        ToolRun r = convert({"--info", "--json", q(in)});
        EXPECT_EQ(r.code, 0) << r.err;
        std::ofstream(file("out.json"), std::ios::binary) << r.out;
        int status = -1;
        const std::string out = run(
            "/usr/bin/python3 '" + file("check.py") + "' < '" + file("out.json") + "'", &status);
        EXPECT_EQ(status, 0) << r.out;
        return QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
    };
    const QJsonObject odd = parsed(file("odd.nxs"));
    EXPECT_EQ(odd["name"].toString(), "odd");
    EXPECT_EQ(odd["sizes"].toArray(), (QJsonArray{3, 2, 1}));
    EXPECT_EQ(odd["typX"].toString(), "deg");
    EXPECT_EQ(odd["typY"].toString(), "q");
    EXPECT_EQ(odd["comment"].toString(),
              QString::fromUtf8("\"quoted\" back\\slash\ttab\nline \x01 \x7f end \uFFFD\uFFFD"));
    EXPECT_TRUE(odd["monitor"].isNull());
    EXPECT_TRUE(odd["total"].isNull()) << "a NaN makes the total NaN";
    EXPECT_EQ(odd["container"].toString(), "hdf5");
    EXPECT_EQ(odd["sigma"], QJsonValue(true));

    const QJsonObject curve = parsed(file("curve.1D"));
    EXPECT_EQ(curve["comment"].toString(), "plain");
    EXPECT_EQ(curve["monitor"].toDouble(), 1e-300);
    EXPECT_EQ(curve["conditions"].toArray(), (QJsonArray{QJsonArray{"T\"1", -0.125}}));
    EXPECT_EQ(curve["max"].toDouble(), 3000.5);
    EXPECT_EQ(curve["total"].toDouble(), 6002.0);
    EXPECT_TRUE(curve["container"].isNull());
    EXPECT_EQ(curve["sigma"], QJsonValue(false)) << "the spectrum file format holds no sigma";

    // The conditions keep their order; values JSON cannot hold are null.
    spectre c = pattern(2, 1);
    c.setCondition("X0", 1.5);
    c.setCondition("lambda", std::numeric_limits<double>::quiet_NaN());
    c.setCondition("T", -std::numeric_limits<double>::infinity());
    saveSpectre(c, file("conds.1D"));
    const QJsonArray conds = parsed(file("conds.1D"))["conditions"].toArray();
    ASSERT_EQ(conds.size(), 3);
    EXPECT_EQ(conds[0], (QJsonArray{"X0", 1.5}));
    EXPECT_EQ(conds[1].toArray()[0].toString(), "lambda");
    EXPECT_TRUE(conds[1].toArray()[1].isNull());
    EXPECT_TRUE(conds[2].toArray()[1].isNull());
}

// --info names the members that the reader passed over because their names are too long for
// the NeXus library, as text and in JSON.
TEST_F(ConvertNexus, InfoNamesTheSkippedMembers) {
    const QString path = QStringLiteral(NEXUS_TEST_DIR "/longnames/member200.nxs");
    const ToolRun text = convert({"--info", path});
    EXPECT_EQ(text.code, 0) << text.err;
    EXPECT_NE(text.out.find("skipped: entry/data/" + std::string(32, 'm') +
                            "\u2026 (200 characters): its name is longer than the 127 characters "
                            "the NeXus library can hold\n"),
              std::string::npos)
        << text.out;
    const ToolRun json = convert({"--info", "--json", path});
    EXPECT_EQ(json.code, 0) << json.err;
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(json.out)).object();
    EXPECT_EQ(o["skipped"].toArray(),
              (QJsonArray{QString::fromStdString("entry/data/" + std::string(32, 'm') +
                                                 "\u2026 (200 characters)")}));
    EXPECT_EQ(convert({"--info", "--json", q(file("none.nxs"))}).code, 1);
}

// Files of other software: --info says which NXdata group was read and lists them all with
// their signal's shape, --entry reads another, and a refusal exits 1 naming the file.
TEST_F(ConvertNexus, InfoListsTheNxdataGroupsAndEntryChoosesOne) {
    const std::string fixtures = NEXUS_TEST_DIR "/conventions/";
    const ToolRun text = convert({"--info", q(fixtures + "several-created.nxs")});
    EXPECT_EQ(text.code, 0) << text.err;
    EXPECT_NE(text.out.find("read: entry1/zeta\n"
                            "nxdata: entry1/empty (no signal)\n"
                            "nxdata: entry1/zeta [4]\n"
                            "nxdata: entry1/alpha [4]\n"),
              std::string::npos)
        << text.out;
    const ToolRun edges = convert({"--info", q(fixtures + "bin-edges.nxs")});
    EXPECT_NE(edges.out.find("note: X from the 8 bin edges of entry/data/tof\n"), std::string::npos)
        << edges.out;

    const ToolRun json = convert({"--info", "--json", q(fixtures + "length-one.nxs")});
    EXPECT_EQ(json.code, 0) << json.err;
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(json.out)).object();
    EXPECT_EQ(o["nxdata"].toArray(),
              (QJsonArray{QJsonObject{{"path", "entry/data"}, {"shape", QJsonArray{2, 3, 4, 1}}}}));
    EXPECT_EQ(o["read"].toString(), "entry/data");
    EXPECT_EQ(o["sizes"].toArray(), (QJsonArray{4, 3, 2}));
    const QJsonObject several =
        QJsonDocument::fromJson(
            QByteArray::fromStdString(
                convert({"--info", "--json", q(fixtures + "several-named.nxs")}).out))
            .object();
    EXPECT_EQ(several["nxdata"].toArray()[1].toObject(),
              (QJsonObject{{"path", "entry1/empty"}, {"shape", QJsonValue()}}));

    const ToolRun chosen =
        convert({"--entry", "entry1/data1", q(fixtures + "two-entries.nxs"), q(file("one.1D"))});
    EXPECT_EQ(chosen.code, 0) << chosen.err;
    const ToolRun back = convert({"--info", "--json", q(file("one.1D"))});
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(back.out)).object()["max"], 3.0);

    const ToolRun refused = convert({"--info", q(fixtures + "no-signal.nxs")});
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.err.find(fixtures + "no-signal.nxs: entry1 has NXdata groups but none has a "
                                          "signal"),
              std::string::npos)
        << refused.err;
}
