// Names longer than the NeXus library's 128-byte buffers. Such members are passed over (and
// listed as skipped); a read is refused, naming the member, only when the signal or an axis
// is one of them; HDF4 files, which the library scans name by name, are refused whole where
// the library must open them (a save into one, the NOX layout). The files come from
// make_long_names.py (longnames/).

#include "nexustestutil.h"

#include "common/errors.h"

#include <optional>

using namespace kestrel;
using namespace nexustest;

namespace {

const std::string kFixtures = NEXUS_TEST_DIR "/longnames/";

class LongNames : public NexusTest {};

} // namespace

TEST_F(LongNames, AreSkippedOrRefusedByName) {
    struct Case {
        const char* file;
        bool nox;
        const char* skipped; // the one member passed over, or nullptr
        const char* refusal; // the start of the error, or nullptr when the file reads
    };
    const std::string beyond = " has a name longer than the 127 characters the NeXus library "
                               "can hold";
    const Case cases[] = {
        {"member200.nxs", false,
         "entry/data/mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm\u2026 (200 characters)", nullptr},
        {"member5000.nxs", false,
         "entry/data/mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm\u2026 (5000 characters)", nullptr},
        {"root5000.nxs", false, "rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr\u2026 (5000 characters)",
         nullptr},
        {"attribute5000.nxs", false, nullptr, nullptr},
        {"hdf4-attribute200.nxs", false, nullptr, nullptr},
        {"signal200.nxs", false, nullptr, "the signal entry/data/ssssssssssssssssssssssssssssssss"},
        {"groupsignal200.nxs", false, nullptr,
         "the signal entry/data/cccccccccccccccccccccccccccccccc"},
        {"axis200.nxs", false, nullptr, "the axis entry/data/xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
        {"axestext200.nxs", false, nullptr, "the axis entry/data/tttttttttttttttttttttttttttttttt"},
        {"noxsignal200.nex", true, nullptr,
         "the signal entry/data/iiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii"},
        {"entry200.nxs", false, nullptr,
         "has no group of class NXentry (members with names longer than the NeXus library can "
         "hold are passed over)"},
        // HDF4 files are read through HDF4's own interfaces, which give each name's length.
        {"hdf4-group200.nxs", false,
         "entry/gggggggggggggggggggggggggggggggg\u2026 (200 characters)", nullptr},
        {"hdf4-dataset200.nxs", false,
         "entry/data/dddddddddddddddddddddddddddddddd\u2026 (200 characters)", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = kFixtures + c.file;
        std::optional<IoError> error;
        std::unique_ptr<spectre> s;
        NexusReadReport report;
        try {
            NexusOptions options;
            options.report = &report;
            s = c.nox ? readNexusNoxFile(path, "s", messages, options)
                      : readNexusFile(path, "s", messages, options);
        } catch (const IoError& e) {
            error = e;
        }
        if (c.refusal) {
            ASSERT_TRUE(error) << "read";
            EXPECT_EQ(error->path(), path);
            EXPECT_EQ(error->reason().rfind(c.refusal, 0), 0u) << error->reason();
            const bool named = std::string(c.refusal).rfind("the ", 0) == 0;
            if (named)
                EXPECT_NE(error->reason().find("(200 characters)" + beyond), std::string::npos);
            continue;
        }
        ASSERT_FALSE(error) << error->reason();
        ASSERT_TRUE(s);
        EXPECT_EQ(s->nx, 3);
        EXPECT_EQ(s->z, (std::vector<double>{1, 2, 3}));
        EXPECT_EQ(s->x, (std::vector<double>{0.5, 1.5, 2.5}));
        if (c.skipped)
            EXPECT_EQ(report.skipped, std::vector<std::string>{c.skipped});
        else
            EXPECT_TRUE(report.skipped.empty());
    }
}

// Saving into an existing file: an HDF5 file keeps its long-named member and takes the new
// data; an HDF4 one, which the library cannot open safely, is refused and left as it was.
TEST_F(LongNames, SavesIntoFilesHoldingThem) {
    const std::string hdf5 = file("member.nxs");
    fs::copy_file(kFixtures + "member5000.nxs", hdf5);
    ASSERT_TRUE(saveNexus(pattern(3, 1), hdf5, saving()));
    spectre back;
    ASSERT_TRUE(readNexus(back, hdf5, messages));
    EXPECT_EQ(back.z, pattern(3, 1).z);
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    const hid_t f = H5Fopen(hdf5.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    ASSERT_GE(f, 0);
    EXPECT_GT(H5Lexists(f, ("entry/data/" + std::string(5000, 'm')).c_str(), H5P_DEFAULT), 0);
    H5Fclose(f);

    const std::string hdf4 = file("dataset.nxs");
    fs::copy_file(kFixtures + "hdf4-dataset200.nxs", hdf4);
    const std::string before = readAll(hdf4);
    try {
        saveNexus(pattern(3, 1), hdf4, saving());
        ADD_FAILURE() << "no error";
    } catch (const IoError& e) {
        EXPECT_EQ(e.path(), hdf4);
        EXPECT_EQ(e.reason().rfind("holds the dataset \"dddd", 0), 0u) << e.reason();
    }
    EXPECT_TRUE(readAll(hdf4) == before);

    // HDF4 names a group of its own after the path a file was made under: a long one is cut
    // to the file's name when the file is saved into.
    const std::string made = file("made.nxs");
    fs::copy_file(kFixtures + "hdf4-made-under-a-long-path.nxs", made);
    ASSERT_TRUE(saveNexus(pattern(3, 1), made, saving()));
    spectre again;
    ASSERT_TRUE(readNexus(again, made, messages));
    EXPECT_EQ(again.z, pattern(3, 1).z);
}
