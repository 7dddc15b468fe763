// NeXus files of other software (tests/files/nexus/conventions, written by
// make_conventions.py): each convention read with the values h5py finds in the file, HDF4
// files like their HDF5 twins, and the refusals that say what is missing.

#include "common/errors.h"
#include "nexustestutil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <array>
#include <vector>

using namespace kestrel;
using namespace nexustest;

namespace {

const std::string kFixtures = NEXUS_TEST_DIR "/conventions/";
const std::string kPython = "/usr/bin/python3 '" NEXUS_TEST_DIR "/nexus_h5py.py'";

// What nexus_h5py.py "expect" finds: sizes fastest first, values in that order, axes.
struct Expected {
    std::vector<int> sizes;
    std::vector<double> z;
    std::vector<std::vector<double>> axes;
};

std::vector<double> doubles(const QJsonArray& a) {
    std::vector<double> out;
    for (const QJsonValue& v : a) out.push_back(v.toDouble());
    return out;
}

Expected h5pyExpects(const std::string& path, const std::string& signal,
                     const std::vector<std::string>& axes) {
    std::string command = kPython + " expect '" + path + "' '" + signal + "'";
    for (const std::string& a : axes) command += " '" + a + "'";
    int status = -1;
    const std::string out = run(command, &status);
    EXPECT_EQ(status, 0) << out;
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
    Expected e;
    for (const QJsonValue& v : o["sizes"].toArray()) e.sizes.push_back(v.toInt());
    e.z = doubles(o["z"].toArray());
    for (const QJsonValue& a : o["axes"].toArray()) e.axes.push_back(doubles(a.toArray()));
    return e;
}

spectre read(const std::string& path, Notifier& messages, NexusReadReport* report = nullptr,
             const std::string& entry = {}) {
    spectre s;
    NexusOptions options;
    options.entry = entry;
    options.report = report;
    EXPECT_TRUE(readNexus(s, path, messages, options));
    return s;
}

std::string refusal(const std::string& path, Notifier& messages, const std::string& entry = {}) {
    spectre s = pattern(2, 2);
    NexusOptions options;
    options.entry = entry;
    try {
        readNexus(s, path, messages, options);
    } catch (const IoError& e) {
        EXPECT_EQ(e.path(), path);
        EXPECT_EQ(s.z, pattern(2, 2).z) << "the spectrum changed";
        return e.reason();
    }
    ADD_FAILURE() << "no error";
    return {};
}

class Conventions : public NexusTest {};

} // namespace

TEST_F(Conventions, EachConventionReadsTheValuesH5pyFinds) {
    struct Case {
        const char* file;
        const char* group; // the NXdata group read
        const char* signal;
        std::vector<std::string> axes; // fastest first, "-" for none
        const char* typX;
        const char* typY;
        const char* note; // what --info says of the axes, "" for nothing
    };
    const Case cases[] = {
        {"text-marks",
         "entry/data",
         "entry/data/counts",
         {"entry/data/x", "entry/data/y"},
         "mm",
         "mm",
         ""},
        {"axes-colon",
         "entry/data",
         "entry/data/counts",
         {"entry/data/time_of_flight", "entry/data/polar_angle"},
         "microsecond",
         "",
         ""},
        {"axes-comma",
         "entry/data",
         "entry/data/counts",
         {"entry/data/time_of_flight", "entry/data/polar_angle"},
         "microsecond",
         "",
         ""},
        {"bin-edges",
         "entry/data",
         "entry/data/counts",
         {"entry/data/tof"},
         "",
         "",
         "X from the 8 bin edges of entry/data/tof"},
        {"no-axes", "entry/data", "entry/data/data", {"-", "-"}, "", "", ""},
        {"stack",
         "entry/data",
         "entry/data/frames",
         {"entry/data/column", "entry/data/row", "entry/data/frame"},
         "pixel",
         "",
         ""},
        {"length-one", "entry/data", "entry/data/counts", {"entry/data/tof", "-", "-"}, "", "", ""},
        {"indices",
         "entry/data",
         "entry/data/counts",
         {"entry/data/wavelength", "entry/data/angle"},
         "",
         "",
         ""},
        {"zero-based",
         "entry/data",
         "entry/data/counts",
         {"entry/data/fast", "entry/data/slow"},
         "",
         "",
         ""},
        {"two-entries", "entry2/data2", "entry2/data2/y", {"-"}, "", "", ""},
        {"several-created", "entry1/zeta", "entry1/zeta/y", {"-"}, "", "", ""},
        {"several-named", "entry1/alpha", "entry1/alpha/y", {"-"}, "", "", ""},
        {"described",
         "entry/data",
         "entry/data/counts",
         {"entry/data/two_theta"},
         "degrees",
         "",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = kFixtures + c.file + ".nxs";
        const Expected e = h5pyExpects(path, c.signal, c.axes);
        ASSERT_FALSE(e.sizes.empty());
        NexusReadReport report;
        const spectre s = read(path, messages, &report);
        const int nx = e.sizes[0];
        const int ny = e.sizes.size() > 1 ? e.sizes[1] : 1;
        const int nz = e.sizes.size() > 2 ? e.sizes[2] : 1;
        ASSERT_EQ(s.nx, nx);
        ASSERT_EQ(s.ny, ny);
        ASSERT_EQ(s.nz, nz);
        ASSERT_EQ(e.z.size(), static_cast<std::size_t>(nx) * ny * nz);
        for (int k = 0; k < nz; ++k)
            for (int j = 0; j < ny; ++j)
                for (int i = 0; i < nx; ++i) {
                    const std::size_t n = s.index(i, j, k);
                    ASSERT_EQ(s.z[n], e.z[(static_cast<std::size_t>(k) * ny + j) * nx + i])
                        << i << ", " << j << ", " << k;
                    ASSERT_DOUBLE_EQ(s.x[n], e.axes[0][i]);
                    if (ny > 1) ASSERT_DOUBLE_EQ(s.y[n], e.axes[1][j]);
                    if (nz > 1) ASSERT_DOUBLE_EQ(s.lt[n], e.axes[2][k]);
                }
        EXPECT_EQ(s.typX, c.typX);
        EXPECT_EQ(s.typY, c.typY);
        EXPECT_EQ(report.group, c.group);
        EXPECT_EQ(report.notes, std::string(c.note).empty() ? std::vector<std::string>{}
                                                            : std::vector<std::string>{c.note});
    }
}

// The signal's errors of a stack are its variance, in the program's order as z.
TEST_F(Conventions, TheErrorsOfAStackAreItsVariance) {
    const spectre s = read(kFixtures + "stack.nxs", messages);
    ASSERT_TRUE(s.hasVariance());
    // frames_errors[k][j][i] = sqrt(1 + (k * 4 + j) * 5 + i).
    for (const auto [i, j, k] : {std::array{0, 0, 0}, std::array{4, 1, 2}, std::array{2, 3, 1}})
        EXPECT_NEAR(s.variance[s.index(i, j, k)], 1.0 + (k * 4 + j) * 5 + i, 1e-12)
            << i << ", " << j << ", " << k;
}

// Another program's entry title, monitor and the signal's real-valued attributes come back
// as the comment, the monitor and the conditions.
TEST_F(Conventions, TitleMonitorAndConditionsOfAnotherProgramReadBack) {
    const spectre s = read(kFixtures + "described.nxs", messages);
    EXPECT_EQ(s.com, "powder at 300 K");
    EXPECT_EQ(s.moniteur, 2500.0);
    ASSERT_EQ(s.conds.size(), 2u);
    EXPECT_EQ(s.conds[s.conditionIndex("temperature")].value, 300.0);
    EXPECT_EQ(s.conds[s.conditionIndex("pressure")].value, 1.5);
}

// Files written through the NeXus API over HDF4 follow the same rules as their HDF5 twins.
TEST_F(Conventions, Hdf4FilesReadLikeTheirHdf5Twins) {
    for (const char* name : {"text-marks", "axes-colon", "stack", "bin-edges"}) {
        SCOPED_TRACE(name);
        NexusReadReport hdf4Report, hdf5Report;
        const spectre hdf4 = read(kFixtures + "hdf4-" + name + ".nxs", messages, &hdf4Report);
        const spectre hdf5 = read(kFixtures + name + ".nxs", messages, &hdf5Report);
        EXPECT_EQ(hdf4.nx, hdf5.nx);
        EXPECT_EQ(hdf4.ny, hdf5.ny);
        EXPECT_EQ(hdf4.nz, hdf5.nz);
        EXPECT_EQ(hdf4.z, hdf5.z);
        EXPECT_EQ(hdf4.x, hdf5.x);
        EXPECT_EQ(hdf4.y, hdf5.y);
        EXPECT_EQ(hdf4.lt, hdf5.lt);
        EXPECT_EQ(hdf4.typX, hdf5.typX);
        EXPECT_EQ(hdf4.typY, hdf5.typY);
        EXPECT_EQ(hdf4Report.group, hdf5Report.group);
        EXPECT_EQ(hdf4Report.notes, hdf5Report.notes);
    }
}

TEST_F(Conventions, FilesWithNothingToReadSayWhatIsMissing) {
    const struct {
        const char* file;
        const char* reason;
    } cases[] = {
        {"missing-external",
         "the signal entry/data/data is an external link to a missing file gone.h5"},
        {"missing-virtual",
         "the signal entry/data/data is a virtual dataset whose source file src.h5 is missing"},
        {"no-signal", "entry1 has NXdata groups but none has a signal"},
        {"rank-four",
         "the signal entry/data/counts has 4 dimensions (2 \u00d7 2 \u00d7 3 \u00d7 2); a spectrum "
         "has at most 3"},
        {"table-signal", "the signal entry/data/rows (3) holds records of several fields, not "
                         "numbers"},
        {"single-value", "the signal entry/data/total is a single value, not a curve or a map"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(refusal(kFixtures + c.file + ".nxs", messages), c.reason);
    }
}

// An entry or an NXdata group named by the caller is read instead of the default, and a name
// the file does not have is refused with the groups it has.
TEST_F(Conventions, TheEntryChosenIsReadInsteadOfTheDefault) {
    const std::string path = kFixtures + "two-entries.nxs";
    for (const char* entry : {"entry1", "entry1/data1", "/entry1/data1/"}) {
        SCOPED_TRACE(entry);
        NexusReadReport report;
        const spectre s = read(path, messages, &report, entry);
        EXPECT_EQ(s.z, (std::vector<double>{1.0, 2.0, 3.0}));
        EXPECT_EQ(report.group, "entry1/data1");
    }
    EXPECT_EQ(read(path, messages, nullptr, "entry2").z, (std::vector<double>{100, 101, 102}));
    EXPECT_EQ(refusal(path, messages, "entry3"),
              "has no NXentry group \"entry3\" (it has entry1/data1, entry2/data2)");
    EXPECT_EQ(refusal(path, messages, "entry1/data2"),
              "has no NXdata group \"entry1/data2\" (it has entry1/data1, entry2/data2)");
    // A group without a signal, named, is refused; its entry's other groups are then read.
    const std::string several = kFixtures + "several-created.nxs";
    EXPECT_EQ(refusal(several, messages, "entry1/empty"), "entry1/empty has no signal");
    NexusReadReport report;
    read(several, messages, &report, "entry1/alpha");
    EXPECT_EQ(report.group, "entry1/alpha");
}

// The list of NXdata groups, in creation order where the file keeps it, else in name order,
// with the signal's shape in the file's order.
TEST_F(Conventions, TheNxdataGroupsAreListedInTheFilesOrder) {
    struct Listed {
        std::string path;
        bool signal;
        std::vector<std::uint64_t> shape;
    };
    auto listed = [&](const std::string& file) {
        std::vector<Listed> out;
        for (const NexusDataGroup& g : listNexusGroups(kFixtures + file, messages).groups)
            out.push_back({g.path, g.signal, {g.shape.begin(), g.shape.end()}});
        return out;
    };
    auto paths = [](const std::vector<Listed>& l) {
        std::vector<std::string> out;
        for (const Listed& g : l) out.push_back(g.path + (g.signal ? "" : " (no signal)"));
        return out;
    };
    EXPECT_EQ(
        paths(listed("several-created.nxs")),
        (std::vector<std::string>{"entry1/empty (no signal)", "entry1/zeta", "entry1/alpha"}));
    EXPECT_EQ(
        paths(listed("several-named.nxs")),
        (std::vector<std::string>{"entry1/alpha", "entry1/empty (no signal)", "entry1/zeta"}));
    const auto stack = listed("length-one.nxs");
    ASSERT_EQ(stack.size(), 1u);
    EXPECT_EQ(stack[0].shape, (std::vector<std::uint64_t>{2, 3, 4, 1}));
    EXPECT_EQ(listed("hdf4-stack.nxs")[0].shape, (std::vector<std::uint64_t>{3, 4, 5}));
}
