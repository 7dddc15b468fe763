#pragma once
// The small layer between spectra and the NeXus API: finding groups, datasets and
// attributes, and moving whole vectors and matrices of numbers in and out.
//
// Every function works on an open NeXus handle and returns 1 on success and 0 on failure
// (-1 where stated). The messages quoted in the comments are shown through the handle's
// notifier; errors the library itself detects stay silent (see silenceNexusLibrary).
//
// Orientation: the program indexes a matrix [i][j] with i the X index; the file stores the
// same matrix with its dimensions reversed, (ny, nx), X varying fastest. Dimension lists
// taken or given here are in the program's order; the reversal and the transposition of
// the values happen inside this layer.

#include "files/nexus.h"
#include "files/nexuswire.h"

#include <napi.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel {

// Turns off the libraries' own error printing (NeXus and HDF5) for the whole program; called
// by every file operation before it touches a file. No error handler of ours is installed in
// the library: its errors show up as failed calls.
void silenceNexusLibrary();

// An open NeXus file, closed when it goes out of scope. Files are read only when they are
// regular files carrying HDF5's signature or HDF4's magic number (the library leaks its file
// stack when it turns a file down, and would block on a named pipe), and HDF4 files only
// when every name in them fits the library's buffers (see hdf4NameBeyondNexus). shownPath
// names the file in the errors.
class NexusFile {
public:
    NexusFile(const std::string& path, NXaccess mode, const std::string& shownPath);
    ~NexusFile();
    NexusFile(const NexusFile&) = delete;
    NexusFile& operator=(const NexusFile&) = delete;
    NXhandle get() const { return handle_; }
    // Closes now; false when the library reports a failure.
    bool close();

private:
    NXhandle handle_ = nullptr;
};

// An open NeXus handle, where the layer's messages about it go and the compression of the
// datasets it makes. It stands for the library's handle in the library's own calls.
struct NexusHandle {
    NXhandle handle;
    Notifier& messages;
    NexusCompression compression{};
    operator NXhandle() const { return handle; }
};

// A dataset as stored: its name, rank, dimensions (program order, as large as the file
// declares them) and NeXus type.
struct NexusDataset {
    std::string name;
    int rank = 0;
    std::array<std::int64_t, NX_MAXRANK> dims{};
    int type = 0;
    // The number of values when every dimension is at least 1 and all of them fit one
    // spectrum (spectre::kMaxPoints), else -1.
    std::int64_t count() const;
};

// A member of a group as the access layer lists it: its name and class ("SDS" for a
// dataset, the NX_class of a group).
struct NexusEntry {
    std::string name;
    std::string nxclass;
    bool numbers = false; // a dataset of numbers, safe to open and size
    bool text = false;    // a dataset of characters, likewise
    // The integer attributes of a dataset of numbers that mark a signal and its axes
    // (listings of NexusDetail::Datasets only).
    std::optional<long long> signal, axis, primary;
};

// How much a listing finds out: the names only, also the classes (and whether a dataset
// holds numbers or text), or also the datasets' signal and axis marks.
enum class NexusDetail { Names, Classes, Datasets };

// The members of a group, and the names of those passed over because the NeXus API cannot
// hold their names (see nexusNameFits).
struct NexusListing {
    std::vector<NexusEntry> entries;
    std::vector<std::string> skipped;
};

// True when the NeXus API can hold that name (kLongestNexusName, nexus.h): it copies names
// into NXname buffers without a bound, so no longer name is ever given to it or taken from it.
static_assert(kLongestNexusName == sizeof(NXname) - 1);
bool nexusNameFits(std::string_view name);
// A name for messages: a long one cut short, with its length.
std::string shownLongName(std::string_view name);

// A matrix in the program's orientation: values[i * ny + j] is element (i, j).
template <typename T> struct NexusMatrix {
    int nx = 0;
    int ny = 0;
    std::vector<T> values;
};

// NXmakegroup, then NXopengroup of the new group.
int nxMakeOpenGroup(NXhandle h, const std::string& name, const std::string& nxclass);

// The name of the n-th entry (from 1) of the current level whose class is exactly nxclass;
// "No group opened" when the current level cannot be listed.
int nxFindGroup(const NexusHandle& h, const std::string& nxclass, int n, std::string& name);

// The members of the current group, in name order, with the names too long for the NeXus
// API apart; 0 when the group cannot be listed. One listing serves any number of look-ups:
// groups of thousands of members are listed once per read, not once per question.
int nxListMembers(NXhandle h, NexusListing& listing, NexusDetail detail = NexusDetail::Datasets);

// 1 when one of the members of the listing that are passed over for their long name carries
// the integer attribute attr equal to value (a signal or an axis that cannot be read), its
// name in name; else 0.
int nxSkippedWith(NXhandle h, const NexusListing& listing, const char* attr, long long value,
                  std::string& name);

// 1 when the current group holds a dataset of that name, -1 when it holds no entry of that
// name; an entry of that name that is a group gives "Not a data item" and 0.
int nxFindData(const NexusHandle& h, const std::string& name);

// The class of the entry of that name in the current group ("SDS" for a dataset): 1 when
// there is one, -1 when there is none, 0 when the group cannot be listed. Says nothing.
int nxFindEntry(NXhandle h, const std::string& name, std::string& nxclass);

// 1 when the open dataset (or group) has an attribute of that name, else -1.
int nxFindAttr(const NexusHandle& h, const std::string& name);

// 1 when the current group (no dataset open) has an attribute of that name, else -1.
int nxGroupHasAttr(const NexusHandle& h, const std::string& name);

// The rank, dimensions and type of the dataset of that name in the current group, found
// without reading any value: 1 for a dataset of numbers, 0 for anything else (no such
// dataset, text, other types), which is then never handed to the NeXus API's info and read
// calls: they read text datasets to size them, and fail on some (variable-length strings).
// In HDF5 files the type is taken from the HDF5 C API before the NeXus API opens the dataset.
int nxDatasetShape(NXhandle h, const std::string& name, NexusDataset& found);

// The first dataset of numbers of the current group whose integer attribute "signal" equals n;
// the second form looks in a listing of the current group (NexusDetail::Datasets).
int nxFindSignal(NXhandle h, int n, NexusDataset& found);
int nxFindSignal(NXhandle h, const NexusListing& listing, int n, NexusDataset& found);

// The first dataset whose integer attributes "axis" and "primary" equal the given values:
// its name and first dimension (program order).
int nxFindAxis(NXhandle h, int axis, int primary, std::string& name, std::int64_t& length);
int nxFindAxis(NXhandle h, const NexusListing& listing, int axis, int primary, std::string& name,
               std::int64_t& length);

// Keeps a compression code (0 none, 1 run-length, 3 Huffman, 4 deflate) and the number of
// values above which later writes compress in kept; another code shows "Invalid compression
// option" to messages and leaves kept as it was. Deflate compresses at level (0 to 9).
int nxSetCompress(NexusCompression& kept, int code, long long threshold, Notifier& messages,
                  int level = 6);

// Creates the dataset (dims in program order) or checks an existing one, and leaves it open.
// Existing datasets: "Type of existing data item does not match new data", "Rank of existing
// data item does not match new data", "Size of new data too large for existing item", and
// "Size of new data does not match existing item" for a smaller size (writing a smaller array
// over a larger one would leave stale values behind). New datasets are compressed when a
// compression code is set and they hold more values than the threshold.
int nxWriteDataset(const NexusHandle& h, const std::string& name, int type, const int* dims,
                   int rank);

// Opens the dataset and checks its rank ("Ranks do not match") and type ("Types do not
// match"); a numeric dataset matches any numeric type, as the readers convert the values.
int nxCheckDataset(const NexusHandle& h, const std::string& name, int type, int rank);

// Writes a 64-bit float vector or matrix (matrix.values[i * ny + j]); "units" is written
// only when the dataset has no "units" yet and the text is not empty. The dataset stays
// open for the attributes that follow.
int nxWriteVector(const NexusHandle& h, const std::string& name, const double* values, int n,
                  const std::string& units);
int nxWriteMatrix(const NexusHandle& h, const std::string& name, const double* values, int nx,
                  int ny, const std::string& units);

// Read a whole dataset (rank 1, or rank 2 for the matrices) as 64-bit or 32-bit floats,
// converting other numeric types, with its "units" attribute ("" when it has none). A
// dataset that does not fit one spectrum (see NexusDataset::count) is not read.
int nxReadVector(const NexusHandle& h, const std::string& name, std::vector<double>& values,
                 std::string& units);
int nxReadMatrix(const NexusHandle& h, const std::string& name, NexusMatrix<double>& matrix,
                 std::string& units);
int nxReadMatrix32(const NexusHandle& h, const std::string& name, NexusMatrix<float>& matrix,
                   std::string& units);

// Reads a text dataset of the current group (characters, rank 1, at most 65536 of them;
// in HDF5 files a fixed-length string) into text; 0 when there is none such.
int nxReadText(NXhandle h, const std::string& name, std::string& text);

// Chunk dimensions (file order) of compressed datasets: about 1 MiB of whole rows.
void nexusChunk(const int* fileDims, int rank, int elementBytes, int* chunk);

// Reads an integer attribute of the open dataset whatever its stored integer width.
bool nxGetIntAttr(NXhandle h, const std::string& name, long long& value);

// out[c * outStride + r] = in[r * inStride + c] for r < rows, c < cols, in cache-sized
// blocks; this turns the program's [i][j] order into the file's [j][i] order and back.
template <typename From, typename To>
void transposeBlocked(const From* in, To* out, std::size_t rows, std::size_t cols,
                      std::size_t outStride, std::size_t inStride) {
    // Small tiles walked output-first: each output column segment is one cache line, which
    // matters with power-of-two strides (measured 3x faster than 32 x 32 input-first tiles).
    constexpr std::size_t kBlock = 8;
    for (std::size_t c0 = 0; c0 < cols; c0 += kBlock) {
        const std::size_t c1 = c0 + kBlock < cols ? c0 + kBlock : cols;
        for (std::size_t r0 = 0; r0 < rows; r0 += kBlock) {
            const std::size_t r1 = r0 + kBlock < rows ? r0 + kBlock : rows;
            for (std::size_t c = c0; c < c1; ++c)
                for (std::size_t r = r0; r < r1; ++r)
                    out[c * outStride + r] = static_cast<To>(in[r * inStride + c]);
        }
    }
}
template <typename From, typename To>
void transposeBlocked(const From* in, To* out, std::size_t rows, std::size_t cols) {
    transposeBlocked(in, out, rows, cols, rows, cols);
}

} // namespace kestrel
