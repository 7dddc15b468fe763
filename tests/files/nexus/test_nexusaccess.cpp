#include "nexustestutil.h"

using namespace kestrel;
using namespace nexustest;

namespace {

class NexusAccess : public NexusTest, public ::testing::WithParamInterface<NXaccess> {
protected:
    void SetUp() override {
        NexusTest::SetUp();
        silenceNexusLibrary();
        ASSERT_EQ(NXopen(file("access.nxs").c_str(), GetParam(), &h.handle), NX_OK);
        ASSERT_TRUE(nxMakeOpenGroup(h, "entry", "NXentry"));
        ASSERT_TRUE(nxMakeOpenGroup(h, "data", "NXdata"));
    }
    void TearDown() override {
        if (h.handle) NXclose(&h.handle);
        NexusTest::TearDown();
    }
    kestrel::NexusHandle h{nullptr, messages};
};

// Supplies the suffix of the test names; CREATE4 and CREATE5 are the only values instantiated, so
// the rest can count as hdf4.
std::string accessName(const ::testing::TestParamInfo<NXaccess>& p) {
    return p.param == NXACC_CREATE5 ? "hdf5" : "hdf4";
}

} // namespace

TEST_P(NexusAccess, FindDataTellsDatasetsGroupsAndAbsence) {
    const int dims[1] = {3};
    ASSERT_TRUE(nxWriteDataset(h, "values", NX_FLOAT64, dims, 1));
    NXclosedata(h);
    ASSERT_EQ(NXmakegroup(h, "sample", "NXsample"), NX_OK);
    RecordingNotifier rec;
    ScopedNotifier scope(messages, rec);
    EXPECT_EQ(nxFindData(h, "values"), 1);
    EXPECT_EQ(nxFindData(h, "nothing"), -1);
    EXPECT_EQ(rec.messages.size(), 0u);
    EXPECT_EQ(nxFindData(h, "sample"), 0);
    ASSERT_EQ(rec.messages.size(), 1u);
    EXPECT_EQ(rec.messages[0].text, "Not a data item");
    std::string name;
    EXPECT_EQ(nxFindGroup(h, "NXsample", 1, name), 1);
    EXPECT_EQ(name, "sample");
    EXPECT_EQ(nxFindGroup(h, "NXsample", 2, name), 0);
}

TEST_P(NexusAccess, WriteDatasetChecksAnExistingItem) {
    const int dims[2] = {4, 3}; // program order: nx = 4, ny = 3
    ASSERT_TRUE(nxWriteDataset(h, "m", NX_FLOAT64, dims, 2));
    NXclosedata(h);
    struct Case {
        int type, rank, nx, ny;
        const char* message;
    };
    const Case cases[] = {
        {NX_FLOAT64, 2, 4, 3, nullptr},
        {NX_FLOAT32, 2, 4, 3, "Type of existing data item does not match new data"},
        {NX_FLOAT64, 1, 12, 1, "Rank of existing data item does not match new data"},
        {NX_FLOAT64, 2, 5, 3, "Size of new data too large for existing item"},
        {NX_FLOAT64, 2, 4, 4, "Size of new data too large for existing item"},
        {NX_FLOAT64, 2, 4, 2, "Size of new data does not match existing item"},
    };
    for (const Case& c : cases) {
        RecordingNotifier rec;
        ScopedNotifier scope(messages, rec);
        const int d[2] = {c.nx, c.ny};
        const int result = nxWriteDataset(h, "m", c.type, d, c.rank);
        EXPECT_EQ(result, c.message ? 0 : 1) << c.nx << "x" << c.ny;
        if (c.message) {
            ASSERT_EQ(rec.messages.size(), 1u);
            EXPECT_EQ(rec.messages[0].text, c.message);
        } else {
            EXPECT_EQ(rec.messages.size(), 0u);
            NXclosedata(h);
        }
    }
}

TEST_P(NexusAccess, CheckDatasetComparesRankAndKind) {
    const int dims[1] = {3};
    ASSERT_TRUE(nxWriteDataset(h, "v", NX_INT32, dims, 1));
    const int values[3] = {1, 2, 3};
    NXputdata(h, values);
    NXclosedata(h);
    ASSERT_EQ(NXmakedata(h, "label", NX_CHAR, 1, const_cast<int*>(dims)), NX_OK);
    NXopendata(h, "label");
    NXputdata(h, "abc");
    NXclosedata(h);
    struct Case {
        const char* name;
        int type, rank;
        const char* message;
    };
    const Case cases[] = {
        {"v", NX_FLOAT64, 1, nullptr}, // numbers are converted
        {"v", NX_FLOAT64, 2, "Ranks do not match"},
        {"label", NX_FLOAT64, 1, "Types do not match"},
    };
    for (const Case& c : cases) {
        RecordingNotifier rec;
        ScopedNotifier scope(messages, rec);
        EXPECT_EQ(nxCheckDataset(h, c.name, c.type, c.rank), c.message ? 0 : 1) << c.name;
        const std::string shown = rec.messages.empty() ? "" : rec.messages[0].text;
        EXPECT_EQ(shown, c.message ? c.message : "") << c.name;
    }
    std::vector<double> read;
    std::string units = "x";
    EXPECT_TRUE(nxReadVector(h, "v", read, units));
    EXPECT_EQ(read, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(units, "");
}

TEST_P(NexusAccess, MatrixRoundTripAndSignalAxisSearch) {
    const int nx = 40, ny = 3;
    std::vector<double> m(nx * ny);
    // The second index runs fastest: m[i * ny + j] holds 10 i + j, so each element tells its
    // position and swapped dimensions would show up.
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < ny; ++j) m[i * ny + j] = i * 10 + j;
    ASSERT_TRUE(nxWriteMatrix(h, "img", m.data(), nx, ny, "counts"));
    int one = 1;
    NXputattr(h, "signal", &one, 1, NX_INT32);
    NXclosedata(h);
    // Only the first 40 values of m are used as the axis, to match nx.
    ASSERT_TRUE(nxWriteVector(h, "ax", m.data(), nx, "mm"));
    NXputattr(h, "axis", &one, 1, NX_INT32);
    NXputattr(h, "primary", &one, 1, NX_INT32);
    NXclosedata(h);

    NexusDataset signal;
    ASSERT_TRUE(nxFindSignal(h, 1, signal));
    EXPECT_EQ(signal.name, "img");
    EXPECT_EQ(signal.rank, 2);
    EXPECT_EQ(signal.dims[0], nx) << "dimensions come back in the program's order";
    EXPECT_EQ(signal.dims[1], ny);
    EXPECT_EQ(signal.type, NX_FLOAT64);
    EXPECT_FALSE(nxFindSignal(h, 2, signal));
    std::string axis;
    std::int64_t length = 0;
    ASSERT_TRUE(nxFindAxis(h, 1, 1, axis, length));
    EXPECT_EQ(axis, "ax");
    EXPECT_EQ(length, nx);
    EXPECT_FALSE(nxFindAxis(h, 2, 1, axis, length));

    NexusMatrix<double> back;
    std::string units;
    ASSERT_TRUE(nxReadMatrix(h, "img", back, units));
    EXPECT_EQ(back.nx, nx);
    EXPECT_EQ(back.ny, ny);
    EXPECT_EQ(back.values, m);
    EXPECT_EQ(units, "counts");
    NexusMatrix<float> back32;
    ASSERT_TRUE(nxReadMatrix32(h, "img", back32, units));
    // Row 13, column 2 is element 13 * 3 + 2 = 41 and holds 13 * 10 + 2 = 132, which a float
    // represents exactly.
    EXPECT_EQ(back32.values[13 * ny + 2], 132.0f);
}

TEST_P(NexusAccess, EveryCompressionCodeWritesReadableData) {
    std::vector<double> v(200);
    for (int k = 0; k < 200; ++k) v[k] = k % 7;
    for (int code : {kCompressNone, kCompressRunLength, kCompressHuffman, kCompressDeflate}) {
        ASSERT_TRUE(nxSetCompress(h.compression, code, 100, messages));
        const std::string name = "v" + std::to_string(code);
        // HDF5 has deflate only: run-length and Huffman fall back to it.
        ASSERT_TRUE(nxWriteVector(h, name, v.data(), 200, "")) << code;
        NXclosedata(h);
        std::vector<double> back;
        std::string units;
        ASSERT_TRUE(nxReadVector(h, name, back, units)) << code;
        EXPECT_EQ(back, v) << code;
    }
}

INSTANTIATE_TEST_SUITE_P(, NexusAccess, ::testing::Values(NXACC_CREATE4, NXACC_CREATE5),
                         accessName);

TEST(NexusCompress, AcceptsTheFourCodesOnly) {
    struct Case {
        int code;
        bool accepted;
    };
    for (const Case c : {Case{0, true}, Case{1, true}, Case{3, true}, Case{4, true}, Case{2, false},
                         Case{5, false}, Case{-1, false}, Case{200, false}}) {
        NexusCompression kept{kCompressDeflate, 100};
        RecordingNotifier rec;
        EXPECT_EQ(nxSetCompress(kept, c.code, 7, rec), c.accepted ? 1 : 0) << c.code;
        if (c.accepted) {
            EXPECT_TRUE(rec.messages.empty());
            EXPECT_EQ(kept.code, c.code);
            EXPECT_EQ(kept.threshold, 7);
        } else {
            ASSERT_EQ(rec.messages.size(), 1u);
            EXPECT_EQ(rec.messages[0].text, "Invalid compression option");
            EXPECT_EQ(kept.code, kCompressDeflate) << "the setting is kept";
        }
    }
}

TEST(NexusTranspose, BlocksCoverEveryElement) {
    for (auto [rows, cols] : {std::pair{1, 1}, {1, 70}, {70, 1}, {33, 65}, {64, 64}}) {
        // The output is filled with -1, a value the input never holds, so an element the blocks
        // skip is noticed.
        std::vector<int> in(rows * cols), out(rows * cols, -1);
        for (int k = 0; k < rows * cols; ++k) in[k] = k;
        transposeBlocked(in.data(), out.data(), rows, cols);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) ASSERT_EQ(out[c * rows + r], in[r * cols + c]);
    }
    // A band of 3 columns out of a 9 x 7 matrix into a 3 x 9 buffer, as the writer does.
    std::vector<int> in(9 * 7), out(3 * 9, -1);
    for (int k = 0; k < 9 * 7; ++k) in[k] = k;
    // The last two arguments are the row lengths of the output (9) and of the whole input (7),
    // since the band is narrower than its matrix. Starting at column 2, the element at r = 1, c =
    // 2 goes from in[11] to out[19].
    transposeBlocked(in.data() + 2, out.data(), 9, 3, 9, 7);
    for (int r = 0; r < 9; ++r)
        for (int c = 0; c < 3; ++c) ASSERT_EQ(out[c * 9 + r], in[r * 7 + 2 + c]);
}
