#include "files/nexusaccess.h"

#include "common/notifier.h"
#include "files/fieldfill.h"
#include "store/spectre.h"

#include <hdf5.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace kestrel {

namespace {

NexusCompression gCompression;

void warn(const char* text) {
    notify(MessageKind::Warning, text);
}

bool isNumeric(int type);

// The group the NeXus API has open, opened a second time through the HDF5 C API, for what
// must be known before the NeXus API is asked (HDF5 files only: hdf5() is false for HDF4).
class Hdf5Group {
public:
    explicit Hdf5Group(NXhandle h) {
        char file[NX_MAXPATHLEN] = {};
        char path[NX_MAXPATHLEN] = {};
        if (NXinquirefile(h, file, sizeof file) != NX_OK || H5Fis_hdf5(file) <= 0) return;
        hdf5_ = true;
        if (NXgetpath(h, path, sizeof path) != NX_OK) return;
        // The NeXus API closes its files "strongly"; a second opening must say the same.
        const hid_t access = H5Pcreate(H5P_FILE_ACCESS);
        H5Pset_fclose_degree(access, H5F_CLOSE_STRONG);
        file_ = H5Fopen(file, H5F_ACC_RDONLY, access);
        H5Pclose(access);
        if (file_ >= 0) group_ = H5Gopen2(file_, path[0] ? path : "/", H5P_DEFAULT);
    }
    ~Hdf5Group() {
        if (group_ >= 0) H5Gclose(group_);
        if (file_ >= 0) H5Fclose(file_);
    }
    Hdf5Group(const Hdf5Group&) = delete;
    Hdf5Group& operator=(const Hdf5Group&) = delete;

    bool hdf5() const { return hdf5_; }

    // A dataset of integers or floating-point numbers of the usual sizes.
    bool holdsNumbers(const std::string& name) const {
        if (group_ < 0 || H5Lexists(group_, name.c_str(), H5P_DEFAULT) <= 0) return false;
        const hid_t data = H5Dopen2(group_, name.c_str(), H5P_DEFAULT);
        if (data < 0) return false;
        const hid_t type = H5Dget_type(data);
        bool numbers = false;
        if (type >= 0) {
            const H5T_class_t kind = H5Tget_class(type);
            const std::size_t size = H5Tget_size(type);
            numbers = (kind == H5T_INTEGER && (size == 1 || size == 2 || size == 4 || size == 8)) ||
                      (kind == H5T_FLOAT && (size == 4 || size == 8));
            H5Tclose(type);
        }
        H5Dclose(data);
        return numbers;
    }
    // One fixed-length string (a scalar, or an array of one).
    bool holdsText(const std::string& name) const {
        if (group_ < 0 || H5Lexists(group_, name.c_str(), H5P_DEFAULT) <= 0) return false;
        const hid_t data = H5Dopen2(group_, name.c_str(), H5P_DEFAULT);
        if (data < 0) return false;
        const hid_t type = H5Dget_type(data);
        const hid_t space = H5Dget_space(data);
        const bool text = type >= 0 && space >= 0 && H5Tget_class(type) == H5T_STRING &&
                          H5Tis_variable_str(type) == 0 && H5Sget_simple_extent_npoints(space) == 1;
        if (space >= 0) H5Sclose(space);
        if (type >= 0) H5Tclose(type);
        H5Dclose(data);
        return text;
    }
    bool hasAttribute(const std::string& name) const {
        return group_ >= 0 && H5Aexists(group_, name.c_str()) > 0;
    }

private:
    bool hdf5_ = false;
    hid_t file_ = -1;
    hid_t group_ = -1;
};

struct Entry {
    std::string name;
    std::string nxclass;
    bool numbers = false; // a dataset of numbers, safe to open and size
    bool text = false;    // a dataset of characters, likewise
};

bool isDataset(const Entry& e) {
    return e.nxclass == "SDS";
}

// The entries of the current level; listing first and working afterwards keeps the
// library's directory cursor out of the way of the NXopendata calls that follow.
bool listEntries(NXhandle h, std::vector<Entry>& entries) {
    if (NXinitgroupdir(h) != NX_OK) return false;
    NXname name, nxclass;
    int type = 0;
    std::vector<int> types;
    while (NXgetnextentry(h, name, nxclass, &type) == NX_OK) {
        entries.push_back({name, nxclass});
        types.push_back(type);
    }
    const Hdf5Group hdf5(h);
    for (std::size_t k = 0; k < entries.size(); ++k) {
        Entry& e = entries[k];
        if (!isDataset(e)) continue;
        e.numbers = hdf5.hdf5() ? hdf5.holdsNumbers(e.name) : isNumeric(types[k]);
        e.text = hdf5.hdf5() ? hdf5.holdsText(e.name) : types[k] == NX_CHAR;
    }
    return true;
}

const Entry* findEntry(const std::vector<Entry>& entries, const std::string& name) {
    for (const Entry& e : entries)
        if (e.name == name) return &e;
    return nullptr;
}

// Rank, dimensions (file order) and type of the open dataset; never reads its values.
bool rawInfo(NXhandle h, int& rank, std::int64_t* dims, int& type) {
    return NXgetrawinfo64(h, &rank, dims, &type) == NX_OK && rank >= 0 && rank <= NX_MAXRANK;
}

bool isNumeric(int type) {
    switch (type) {
    case NX_FLOAT32:
    case NX_FLOAT64:
    case NX_INT8:
    case NX_UINT8:
    case NX_INT16:
    case NX_UINT16:
    case NX_INT32:
    case NX_UINT32:
    case NX_INT64:
    case NX_UINT64:
        return true;
    default:
        return false;
    }
}

int libraryCompression(int code) {
    switch (code) {
    case kCompressRunLength:
        return NX_COMP_RLE;
    case kCompressHuffman:
        return NX_COMP_HUF;
    case kCompressDeflate:
        return NX_COMP_LZW; // deflate, level 6
    default:
        return NX_COMP_NONE;
    }
}

bool isHdf5(NXhandle h) {
    char path[NX_MAXPATHLEN] = {};
    return NXinquirefile(h, path, sizeof path) == NX_OK && H5Fis_hdf5(path) > 0;
}

long long productOf(const int* dims, int rank) {
    long long n = 1;
    for (int d = 0; d < rank; ++d) n *= dims[d];
    return n;
}

std::string readUnits(NXhandle h) {
    if (nxFindAttr(h, "units") != 1) return {};
    char buffer[257] = {};
    int length = 256; // elements, that is characters
    int type = NX_CHAR;
    if (NXgetattr(h, "units", buffer, &length, &type) != NX_OK || type != NX_CHAR) return {};
    buffer[256] = '\0';
    return buffer;
}

// Reads count values of the stored type into out, converted; get reads raw values.
template <typename T, typename Get>
bool getConverted(int type, std::size_t count, T* out, std::vector<unsigned char>& scratch,
                  Get get) {
    constexpr int wanted = sizeof(T) == 8 ? NX_FLOAT64 : NX_FLOAT32;
    if (type == wanted) return get(static_cast<void*>(out));
    auto convert = [&](auto tag) {
        using S = decltype(tag);
        scratch.resize(count * sizeof(S));
        if (!get(static_cast<void*>(scratch.data()))) return false;
        const S* raw = reinterpret_cast<const S*>(scratch.data());
        std::transform(raw, raw + count, out, [](S v) { return static_cast<T>(v); });
        return true;
    };
    switch (type) {
    case NX_FLOAT32:
        return convert(float{});
    case NX_FLOAT64:
        return convert(double{});
    case NX_INT8:
        return convert(std::int8_t{});
    case NX_UINT8:
        return convert(std::uint8_t{});
    case NX_INT16:
        return convert(std::int16_t{});
    case NX_UINT16:
        return convert(std::uint16_t{});
    case NX_INT32:
        return convert(std::int32_t{});
    case NX_UINT32:
        return convert(std::uint32_t{});
    case NX_INT64:
        return convert(std::int64_t{});
    case NX_UINT64:
        return convert(std::uint64_t{});
    default:
        return false;
    }
}

// Reads the open rank-2 dataset of ny rows of nx values into program order, a band of rows
// at a time: the band stays in cache while it is transposed, and no file-order copy of the
// whole matrix is made.
template <typename T> bool readRows(NXhandle h, int type, int nx, int ny, T* out) {
    const int fileDims[2] = {ny, nx};
    int chunk[2] = {};
    nexusChunk(fileDims, 2, static_cast<int>(sizeof(T)), chunk);
    const int band = chunk[0];
    std::vector<T> rows(static_cast<std::size_t>(band) * static_cast<std::size_t>(nx));
    std::vector<unsigned char> scratch;
    for (int r0 = 0; r0 < ny; r0 += band) {
        const int n = std::min(band, ny - r0);
        const int start[2] = {r0, 0};
        const int size[2] = {n, nx};
        const std::size_t count = static_cast<std::size_t>(n) * static_cast<std::size_t>(nx);
        const bool ok = getConverted(type, count, rows.data(), scratch, [&](void* into) {
            return NXgetslab(h, into, start, size) == NX_OK;
        });
        if (!ok) return false;
        transposeBlocked(rows.data(), out + r0, static_cast<std::size_t>(n),
                         static_cast<std::size_t>(nx), static_cast<std::size_t>(ny),
                         static_cast<std::size_t>(nx));
    }
    return true;
}

// Reads a numeric dataset of rank 1 or 2 into program order: nx is the fastest file
// dimension, ny the slowest (1 for rank 1).
template <typename T>
int readArray(NXhandle h, const std::string& name, int rank, NexusMatrix<T>& matrix,
              std::string& units) {
    constexpr int wanted = sizeof(T) == 8 ? NX_FLOAT64 : NX_FLOAT32;
    if (!nxCheckDataset(h, name, wanted, rank)) return 0;
    // No more values than a spectrum may hold: a small file may claim a huge dataset, and
    // the dimensions must not be cut to int on the way.
    NexusDataset shape;
    if (!nxDatasetShape(h, name, shape) || shape.rank != rank || shape.count() < 0) return 0;
    const int nx = static_cast<int>(shape.dims[0]);
    const int ny = rank == 2 ? static_cast<int>(shape.dims[1]) : 1;
    const std::size_t count = static_cast<std::size_t>(shape.count());
    // A dataset declared but never written takes no room in the file: its size alone must
    // not bring the machine to its knees. The values read and the spectrum's copy of them
    // are held at once.
    requireMemoryFor(nx, ny, 1, 2);
    if (NXopendata(h, name.c_str()) != NX_OK) return 0;
    matrix.nx = nx;
    matrix.ny = ny;
    if constexpr (std::is_same_v<T, double>)
        reserveValues(matrix.values, count); // huge pages: fewer page faults
    matrix.values.resize(count);
    int ok = 0;
    if (rank == 1 || ny == 1) {
        std::vector<unsigned char> scratch;
        ok = getConverted(shape.type, count, matrix.values.data(), scratch,
                          [&](void* into) { return NXgetdata(h, into) == NX_OK; });
    } else {
        ok = readRows(h, shape.type, nx, ny, matrix.values.data());
    }
    if (ok) units = readUnits(h);
    NXclosedata(h);
    return ok;
}

} // namespace

void nexusChunk(const int* fileDims, int rank, int elementBytes, int* chunk) {
    long long below = elementBytes;
    for (int d = rank - 1; d >= 0; --d) {
        const long long room = std::max<long long>(1, (1LL << 20) / below);
        chunk[d] = static_cast<int>(std::min<long long>(std::max(fileDims[d], 1), room));
        below *= chunk[d];
    }
}

void silenceNexusLibrary() {
    NXMDisableErrorReporting();
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
}

int nxMakeOpenGroup(NXhandle h, const std::string& name, const std::string& nxclass) {
    if (NXmakegroup(h, name.c_str(), nxclass.c_str()) != NX_OK) return 0;
    return NXopengroup(h, name.c_str(), nxclass.c_str()) == NX_OK ? 1 : 0;
}

int nxFindGroup(NXhandle h, const std::string& nxclass, int n, std::string& name) {
    std::vector<Entry> entries;
    if (!listEntries(h, entries)) {
        warn("No group opened");
        return 0;
    }
    int seen = 0;
    for (const Entry& e : entries)
        if (e.nxclass == nxclass && ++seen == n) {
            name = e.name;
            return 1;
        }
    return 0;
}

int nxFindData(NXhandle h, const std::string& name) {
    std::vector<Entry> entries;
    if (!listEntries(h, entries)) {
        warn("No group opened");
        return 0;
    }
    for (const Entry& e : entries)
        if (e.name == name) {
            if (isDataset(e)) return 1;
            warn("Not a data item");
            return 0;
        }
    return -1;
}

int nxFindEntry(NXhandle h, const std::string& name, std::string& nxclass) {
    std::vector<Entry> entries;
    if (!listEntries(h, entries)) return 0;
    const Entry* e = findEntry(entries, name);
    if (!e) return -1;
    nxclass = e->nxclass;
    return 1;
}

int nxFindAttr(NXhandle h, const std::string& name) {
    if (NXinitattrdir(h) != NX_OK) {
        warn("No group opened");
        return 0;
    }
    NXname attr;
    int rank = 0, type = 0;
    int dims[NX_MAXRANK] = {};
    while (NXgetnextattra(h, attr, &rank, dims, &type) == NX_OK)
        if (name == attr) return 1;
    return -1;
}

bool nxGetIntAttr(NXhandle h, const std::string& name, long long& value) {
    // Large enough for one element of any type: on HDF4 the library copies the stored
    // element as it is, on HDF5 it converts to the type asked for.
    alignas(8) unsigned char buffer[16] = {};
    int length = 1;
    int type = NX_INT32;
    if (NXgetattr(h, name.c_str(), buffer, &length, &type) != NX_OK) return false;
    auto as = [&](auto tag) {
        decltype(tag) v;
        std::memcpy(&v, buffer, sizeof v);
        value = static_cast<long long>(v);
        return true;
    };
    switch (type) {
    case NX_INT8:
        return as(std::int8_t{});
    case NX_UINT8:
        return as(std::uint8_t{});
    case NX_INT16:
        return as(std::int16_t{});
    case NX_UINT16:
        return as(std::uint16_t{});
    case NX_INT32:
        return as(std::int32_t{});
    case NX_UINT32:
        return as(std::uint32_t{});
    case NX_INT64:
        return as(std::int64_t{});
    case NX_UINT64:
        return as(std::uint64_t{});
    default:
        return false;
    }
}

std::int64_t NexusDataset::count() const {
    if (rank < 0 || rank > NX_MAXRANK) return -1;
    std::int64_t n = 1;
    for (int d = 0; d < rank; ++d) {
        if (dims[static_cast<std::size_t>(d)] < 1 ||
            dims[static_cast<std::size_t>(d)] > spectre::kMaxPoints / n)
            return -1;
        n *= dims[static_cast<std::size_t>(d)];
    }
    return n;
}

int nxGroupHasAttr(NXhandle h, const std::string& name) {
    // The NeXus API stops listing an HDF5 group's attributes at a string array.
    const Hdf5Group hdf5(h);
    if (hdf5.hdf5()) return hdf5.hasAttribute(name) ? 1 : -1;
    return nxFindAttr(h, name) == 1 ? 1 : -1;
}

namespace {
// Rank, dimensions (program order) and type of the open dataset.
bool openShape(NXhandle h, NexusDataset& found) {
    int rank = 0, type = 0;
    std::int64_t dims[NX_MAXRANK] = {};
    if (!rawInfo(h, rank, dims, type)) return false;
    found.rank = rank;
    found.type = type;
    found.dims.fill(0);
    for (int d = 0; d < rank; ++d) found.dims[static_cast<std::size_t>(d)] = dims[rank - 1 - d];
    return true;
}
} // namespace

int nxDatasetShape(NXhandle h, const std::string& name, NexusDataset& found) {
    std::vector<Entry> entries;
    if (!listEntries(h, entries)) return 0;
    const Entry* e = findEntry(entries, name);
    if (!e || !e->numbers || NXopendata(h, name.c_str()) != NX_OK) return 0;
    const bool ok = openShape(h, found);
    NXclosedata(h);
    found.name = name;
    return ok && isNumeric(found.type) ? 1 : 0;
}

int nxReadText(NXhandle h, const std::string& name, std::string& text) {
    constexpr std::int64_t kLongest = 65536;
    std::vector<Entry> entries;
    if (!listEntries(h, entries)) return 0;
    const Entry* e = findEntry(entries, name);
    if (!e || !e->text || NXopendata(h, name.c_str()) != NX_OK) return 0;
    int ok = 0;
    NexusDataset shape;
    if (openShape(h, shape) && shape.type == NX_CHAR && shape.rank == 1 && shape.dims[0] >= 1 &&
        shape.dims[0] <= kLongest) {
        // The library may write a terminating zero after the characters.
        std::string buffer(static_cast<std::size_t>(shape.dims[0]) + 1, '\0');
        if (NXgetdata(h, buffer.data()) == NX_OK) {
            buffer.resize(std::min(buffer.find('\0'), static_cast<std::size_t>(shape.dims[0])));
            text = std::move(buffer);
            ok = 1;
        }
    }
    NXclosedata(h);
    return ok;
}

int nxFindSignal(NXhandle h, int n, NexusDataset& found) {
    std::vector<Entry> entries;
    if (!listEntries(h, entries)) return 0;
    for (const Entry& e : entries) {
        if (!e.numbers || NXopendata(h, e.name.c_str()) != NX_OK) continue;
        long long signal = 0;
        const bool match = nxGetIntAttr(h, "signal", signal) && signal == n && openShape(h, found);
        NXclosedata(h);
        if (!match) continue;
        found.name = e.name;
        return 1;
    }
    return 0;
}

int nxFindAxis(NXhandle h, int axis, int primary, std::string& name, std::int64_t& length) {
    std::vector<Entry> entries;
    if (!listEntries(h, entries)) return 0;
    for (const Entry& e : entries) {
        if (!e.numbers || NXopendata(h, e.name.c_str()) != NX_OK) continue;
        long long a = 0, p = 0;
        NexusDataset shape;
        const bool match = nxGetIntAttr(h, "axis", a) && a == axis &&
                           nxGetIntAttr(h, "primary", p) && p == primary && openShape(h, shape) &&
                           shape.rank >= 1;
        NXclosedata(h);
        if (!match) continue;
        name = e.name;
        length = shape.dims[0];
        return 1;
    }
    return 0;
}

int nxSetCompress(int code, long long threshold) {
    switch (code) {
    case kCompressNone:
    case kCompressRunLength:
    case kCompressHuffman:
    case kCompressDeflate:
        gCompression = {code, threshold};
        return 1;
    default:
        warn("Invalid compression option");
        return 0;
    }
}

NexusCompression nxCompression() {
    return gCompression;
}

int nxWriteDataset(NXhandle h, const std::string& name, int type, const int* dims, int rank) {
    if (rank < 1 || rank > NX_MAXRANK) return 0;
    int fileDims[NX_MAXRANK] = {};
    for (int d = 0; d < rank; ++d) fileDims[d] = dims[rank - 1 - d];
    const int exists = nxFindData(h, name);
    if (exists == 0) return 0;
    if (exists == 1) {
        NexusDataset old;
        if (!nxDatasetShape(h, name, old)) {
            warn("Type of existing data item does not match new data");
            return 0;
        }
        if (NXopendata(h, name.c_str()) != NX_OK) return 0;
        const int oldRank = old.rank, oldType = old.type;
        std::int64_t oldDims[NX_MAXRANK] = {};
        for (int d = 0; d < oldRank; ++d)
            oldDims[d] = old.dims[static_cast<std::size_t>(oldRank - 1 - d)];
        const char* problem = nullptr;
        if (oldType != type) {
            problem = "Type of existing data item does not match new data";
        } else if (oldRank != rank) {
            problem = "Rank of existing data item does not match new data";
        } else {
            for (int d = 0; d < rank && !problem; ++d)
                if (fileDims[d] > oldDims[d])
                    problem = "Size of new data too large for existing item";
            for (int d = 0; d < rank && !problem; ++d)
                if (fileDims[d] < oldDims[d])
                    problem = "Size of new data does not match existing item";
        }
        if (problem) {
            NXclosedata(h);
            warn(problem);
            return 0;
        }
        return 1;
    }
    const NexusCompression c = gCompression;
    const bool compress = c.code != kCompressNone && productOf(fileDims, rank) > c.threshold;
    NXstatus made;
    if (compress) {
        int chunk[NX_MAXRANK] = {};
        nexusChunk(fileDims, rank, type == NX_FLOAT64 ? 8 : 4, chunk);
        // HDF5 knows deflate only: run-length and Huffman fall back to it there.
        const int method = isHdf5(h) ? NX_COMP_LZW : libraryCompression(c.code);
        made = NXcompmakedata(h, name.c_str(), type, rank, fileDims, method, chunk);
    } else {
        made = NXmakedata(h, name.c_str(), type, rank, fileDims);
    }
    if (made != NX_OK) return 0;
    return NXopendata(h, name.c_str()) == NX_OK ? 1 : 0;
}

int nxCheckDataset(NXhandle h, const std::string& name, int type, int rank) {
    NexusDataset old;
    if (!nxDatasetShape(h, name, old)) {
        // Text or another type that is not numbers.
        if (nxFindData(h, name) == 1) warn("Types do not match");
        return 0;
    }
    const int oldRank = old.rank, oldType = old.type;
    if (oldRank != rank) {
        warn("Ranks do not match");
        return 0;
    }
    if (oldType != type && !(isNumeric(oldType) && isNumeric(type))) {
        warn("Types do not match");
        return 0;
    }
    return 1;
}

namespace {
// Creates or checks the dataset and writes its units; the values are written by the caller.
int prepareValues(NXhandle h, const std::string& name, const int* dims, int rank,
                  const std::string& units) {
    if (!nxWriteDataset(h, name, NX_FLOAT64, dims, rank)) return 0;
    if (!units.empty() && nxFindAttr(h, "units") == -1 &&
        NXputattr(h, "units", units.data(), static_cast<int>(units.size()), NX_CHAR) != NX_OK)
        return 0;
    return 1;
}

int writeValues(NXhandle h, const std::string& name, const int* dims, int rank,
                const std::string& units, const double* fileOrder) {
    if (!prepareValues(h, name, dims, rank, units)) return 0;
    return NXputdata(h, fileOrder) == NX_OK ? 1 : 0;
}

// HDF5 files take the matrix a band of rows at a time from a small buffer (no file-order
// copy of the whole matrix); HDF4 compresses a dataset as one stream and gets it whole.
int writeRows(NXhandle h, const double* values, int nx, int ny) {
    const int fileDims[2] = {ny, nx};
    int chunk[2] = {};
    nexusChunk(fileDims, 2, 8, chunk);
    const int band = chunk[0];
    std::vector<double> rows(static_cast<std::size_t>(band) * static_cast<std::size_t>(nx));
    for (int r0 = 0; r0 < ny; r0 += band) {
        const int n = std::min(band, ny - r0);
        transposeBlocked(values + r0, rows.data(), static_cast<std::size_t>(nx),
                         static_cast<std::size_t>(n), static_cast<std::size_t>(nx),
                         static_cast<std::size_t>(ny));
        const int start[2] = {r0, 0};
        const int size[2] = {n, nx};
        if (NXputslab(h, rows.data(), start, size) != NX_OK) return 0;
    }
    return 1;
}
} // namespace

int nxWriteVector(NXhandle h, const std::string& name, const double* values, int n,
                  const std::string& units) {
    const int dims[1] = {n};
    return writeValues(h, name, dims, 1, units, values);
}

int nxWriteMatrix(NXhandle h, const std::string& name, const double* values, int nx, int ny,
                  const std::string& units) {
    const int dims[2] = {nx, ny};
    if (ny == 1 || nx == 1) return writeValues(h, name, dims, 2, units, values);
    if (isHdf5(h)) return prepareValues(h, name, dims, 2, units) && writeRows(h, values, nx, ny);
    const std::size_t count = static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny);
    std::vector<double> file;
    reserveValues(file, count); // huge pages: fewer page faults
    file.resize(count);
    transposeBlocked(values, file.data(), nx, ny);
    return writeValues(h, name, dims, 2, units, file.data());
}

int nxReadVector(NXhandle h, const std::string& name, std::vector<double>& values,
                 std::string& units) {
    NexusMatrix<double> m;
    if (!readArray(h, name, 1, m, units)) return 0;
    values = std::move(m.values);
    return 1;
}

int nxReadMatrix(NXhandle h, const std::string& name, NexusMatrix<double>& matrix,
                 std::string& units) {
    return readArray(h, name, 2, matrix, units);
}

int nxReadMatrix32(NXhandle h, const std::string& name, NexusMatrix<float>& matrix,
                   std::string& units) {
    return readArray(h, name, 2, matrix, units);
}

} // namespace kestrel
