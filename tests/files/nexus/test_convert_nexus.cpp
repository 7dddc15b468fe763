// kestrel-convert with the NeXus formats: nexus (read and write), nox (read), hdf (write).

#include "nexustestutil.h"

#include "files/spectrumfile.h"

#include <QProcess>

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
    ASSERT_TRUE(readNexus(back, file("out.nxs")));
    EXPECT_EQ(back.nx, 9);
    EXPECT_EQ(back.ny, 1);
}

TEST_F(ConvertNexus, NoxAndHdf) {
    const std::string nox = file("scan.nex");
    {
        silenceNexusLibrary();
        NXhandle h;
        ASSERT_EQ(NXopen(nox.c_str(), NXACC_CREATE4, &h), NX_OK);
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
        NXclose(&h);
    }
    ToolRun r = convert({"--info", "--from", "nox", q(nox)});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("sizes: 3 x 1 x 1\ntypX: raw\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("total: 15\n"), std::string::npos) << r.out;

    r = convert({"--from", "nox", q(nox), q(file("plain.hdf"))});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_GT(H5Fis_hdf5(file("plain.hdf").c_str()), 0);
    EXPECT_EQ(hdf5Filters(file("plain.hdf"), "/z"), 0);
}

TEST_F(ConvertNexus, FailuresExitWithOneAndSayWhy) {
    ToolRun r = convert({"--info", q(file("missing.nxs"))});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("File does not exist"), std::string::npos) << r.err;
    std::ofstream(file("text.nxs")) << "plain text\n";
    r = convert({"--info", q(file("text.nxs"))});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("is not an HDF4 or HDF5 file"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}
