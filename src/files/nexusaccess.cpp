#include "files/nexusaccess.h"

#include "common/errors.h"
#include "common/notifier.h"
#include "files/binaryio.h"
#include "files/fieldfill.h"
#include "files/hdf4names.h"
#include "files/nexus.h"
#include "store/spectre.h"

#include <hdf5.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace kestrel {

namespace {

void warn(const NexusHandle& h, const char* text) {
    notify(h.messages, MessageKind::Warning, text);
}

// Declared ahead because listEntries needs it for HDF4 types before its definition.
bool isNumeric(int type);

// Reads a string attribute of an HDF5 object into text, however long it is stored: false
// when there is none or it is not a single string.
bool readTextAttribute(hid_t object, const char* name, std::string& text) {
    if (H5Aexists(object, name) <= 0) return false;
    const hid_t attr = H5Aopen(object, name, H5P_DEFAULT);
    if (attr < 0) return false;
    const hid_t type = H5Aget_type(attr);
    const hid_t space = H5Aget_space(attr);
    bool ok = type >= 0 && space >= 0 && H5Tget_class(type) == H5T_STRING &&
              H5Sget_simple_extent_npoints(space) == 1;
    if (ok) {
        const hid_t memType = H5Tcopy(H5T_C_S1);
        H5Tset_cset(memType, H5Tget_cset(type)); // no conversion between character sets
        if (H5Tis_variable_str(type) > 0) {
            H5Tset_size(memType, H5T_VARIABLE);
            char* value = nullptr;
            ok = H5Aread(attr, memType, &value) >= 0;
            if (ok) text = value ? value : "";
            if (ok && value) H5free_memory(value);
        } else {
            const std::size_t stored = H5Tget_size(type);
            std::string buffer(stored + 1, '\0'); // room for a terminating zero
            H5Tset_size(memType, stored + 1);
            ok = stored > 0 && H5Aread(attr, memType, buffer.data()) >= 0;
            if (ok) text.assign(buffer.c_str());
        }
        H5Tclose(memType);
    }
    if (space >= 0) H5Sclose(space);
    if (type >= 0) H5Tclose(type);
    H5Aclose(attr);
    return ok;
}

// A single integer of any stored width (NeXus files hold the marks as 32-bit integers,
// other software's as 64-bit ones).
bool integerAttribute(hid_t object, const char* name, long long& value) {
    if (H5Aexists(object, name) <= 0) return false;
    const hid_t a = H5Aopen(object, name, H5P_DEFAULT);
    if (a < 0) return false;
    const hid_t type = H5Aget_type(a);
    const hid_t space = H5Aget_space(a);
    const bool ok = type >= 0 && space >= 0 && H5Tget_class(type) == H5T_INTEGER &&
                    H5Sget_simple_extent_npoints(space) == 1 &&
                    H5Aread(a, H5T_NATIVE_LLONG, &value) >= 0;
    if (space >= 0) H5Sclose(space);
    if (type >= 0) H5Tclose(type);
    H5Aclose(a);
    return ok;
}

// The object (group or dataset) the NeXus API has open, opened a second time through the
// HDF5 C API, for what must be known before the NeXus API is asked (HDF5 files only: hdf5()
// is false for HDF4). Members and attributes are listed here with their real lengths: the
// NeXus API copies them into fixed NXname buffers without a bound.
class Hdf5Here {
public:
    explicit Hdf5Here(NXhandle h) {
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
        if (file_ >= 0) object_ = H5Oopen(file_, path[0] ? path : "/", H5P_DEFAULT);
    }
    ~Hdf5Here() {
        if (object_ >= 0) H5Oclose(object_);
        if (file_ >= 0) H5Fclose(file_);
    }
    Hdf5Here(const Hdf5Here&) = delete;
    Hdf5Here& operator=(const Hdf5Here&) = delete;

    bool hdf5() const { return hdf5_; }
    bool isGroup() const { return object_ >= 0 && H5Iget_type(object_) == H5I_GROUP; }

    // The members of the group, in name order, as the NeXus API lists them.
    bool list(NexusListing& out, NexusDetail detail) const {
        if (!isGroup()) return false;
        std::vector<std::string> names;
        auto collect = [](hid_t, const char* name, const H5L_info_t*, void* data) -> herr_t {
            static_cast<std::vector<std::string>*>(data)->emplace_back(name);
            return 0;
        };
        hsize_t index = 0;
        if (H5Literate(object_, H5_INDEX_NAME, H5_ITER_INC, &index, collect, &names) < 0)
            return false;
        for (std::string& name : names) {
            if (!nexusNameFits(name)) {
                out.skipped.push_back(std::move(name));
            } else if (detail != NexusDetail::Names) {
                NexusEntry e;
                if (entry(name, detail, e)) out.entries.push_back(std::move(e));
            } else {
                out.entries.emplace_back().name = std::move(name);
            }
        }
        return true;
    }

    // The member of that name, found without listing the group; false when there is none
    // (a link to nothing, a missing external file, included) or it is neither a group nor a
    // dataset.
    bool entry(const std::string& name, NexusDetail detail, NexusEntry& e) const {
        if (!isGroup() || !nexusNameFits(name)) return false;
        H5O_info_t info;
        if (H5Lexists(object_, name.c_str(), H5P_DEFAULT) <= 0 ||
            H5Oget_info_by_name2(object_, name.c_str(), &info, H5O_INFO_BASIC, H5P_DEFAULT) < 0)
            return false;
        e = NexusEntry();
        e.name = name;
        if (info.type == H5O_TYPE_GROUP) {
            const hid_t group = H5Gopen2(object_, name.c_str(), H5P_DEFAULT);
            if (group < 0) return false;
            readTextAttribute(group, "NX_class", e.nxclass);
            H5Gclose(group);
            return true;
        }
        if (info.type != H5O_TYPE_DATASET) return false;
        e.nxclass = "SDS";
        describeDataset(e, detail == NexusDetail::Datasets);
        return true;
    }

    bool hasAttribute(const std::string& name) const {
        return object_ >= 0 && H5Aexists(object_, name.c_str()) > 0;
    }

    // An integer attribute of the member of that name (skipped members included).
    bool memberInteger(const std::string& member, const char* attr, long long& value) const {
        if (!isGroup()) return false;
        const hid_t object = H5Oopen(object_, member.c_str(), H5P_DEFAULT);
        if (object < 0) return false;
        const bool ok = integerAttribute(object, attr, value);
        H5Oclose(object);
        return ok;
    }

private:
    // Numbers: integers or floating-point numbers of the usual sizes; text: one
    // fixed-length string (a scalar, or an array of one); with marks, the integer attributes
    // the readers look for.
    void describeDataset(NexusEntry& e, bool marks) const {
        const hid_t data = H5Dopen2(object_, e.name.c_str(), H5P_DEFAULT);
        if (data < 0) return;
        if (marks) {
            long long v = 0;
            if (integerAttribute(data, "signal", v)) e.signal = v;
            if (integerAttribute(data, "axis", v)) e.axis = v;
            if (integerAttribute(data, "primary", v)) e.primary = v;
        }
        const hid_t type = H5Dget_type(data);
        const hid_t space = H5Dget_space(data);
        if (type >= 0) {
            const H5T_class_t kind = H5Tget_class(type);
            const std::size_t size = H5Tget_size(type);
            e.numbers =
                (kind == H5T_INTEGER && (size == 1 || size == 2 || size == 4 || size == 8)) ||
                (kind == H5T_FLOAT && (size == 4 || size == 8));
            e.text = space >= 0 && kind == H5T_STRING && H5Tis_variable_str(type) == 0 &&
                     H5Sget_simple_extent_npoints(space) == 1;
        }
        if (space >= 0) H5Sclose(space);
        if (type >= 0) H5Tclose(type);
        H5Dclose(data);
    }

    bool hdf5_ = false;
    hid_t file_ = -1;
    hid_t object_ = -1;
};

bool isDataset(const NexusEntry& e) {
    return e.nxclass == "SDS";
}

// The members of the current level. HDF5 files are listed through the HDF5 C API; HDF4 files
// through the NeXus API, which only ever sees HDF4 files whose names all fit its buffers
// (see hdf4NameBeyondNexus). Listing first and working afterwards keeps the library's
// directory cursor out of the way of the NXopendata calls that follow.
bool listEntries(NXhandle h, NexusListing& listing, NexusDetail detail) {
    const Hdf5Here hdf5(h);
    if (hdf5.hdf5()) return hdf5.list(listing, detail);
    if (NXinitgroupdir(h) != NX_OK) return false;
    NXname name, nxclass;
    int type = 0;
    while (NXgetnextentry(h, name, nxclass, &type) == NX_OK) {
        NexusEntry e;
        e.name = name;
        e.nxclass = nxclass;
        if (isDataset(e)) {
            e.numbers = isNumeric(type);
            e.text = type == NX_CHAR;
        }
        listing.entries.push_back(std::move(e));
    }
    if (detail != NexusDetail::Datasets) return true;
    for (NexusEntry& e : listing.entries) {
        if (!e.numbers || NXopendata(h, e.name.c_str()) != NX_OK) continue;
        long long v = 0;
        if (nxGetIntAttr(h, "signal", v)) e.signal = v;
        if (nxGetIntAttr(h, "axis", v)) e.axis = v;
        if (nxGetIntAttr(h, "primary", v)) e.primary = v;
        NXclosedata(h);
    }
    return true;
}

// The member of that name: looked up directly in HDF5 files, where groups may hold
// thousands of members; found in the listing in HDF4 files.
bool findEntry(NXhandle h, const std::string& name, NexusEntry& found) {
    const Hdf5Here hdf5(h);
    if (hdf5.hdf5()) return hdf5.entry(name, NexusDetail::Classes, found);
    NexusListing listing;
    if (!listEntries(h, listing, NexusDetail::Classes)) return false;
    for (NexusEntry& e : listing.entries)
        if (e.name == name) {
            found = std::move(e);
            return true;
        }
    return false;
}

// True when the current level can be listed (HDF5: it is a group).
bool listable(NXhandle h) {
    const Hdf5Here hdf5(h);
    if (hdf5.hdf5()) return hdf5.isGroup();
    return NXinitgroupdir(h) == NX_OK;
}

// Rank, dimensions (file order) and type of the open dataset; never reads its values.
bool rawInfo(NXhandle h, int& rank, std::int64_t* dims, int& type) {
    // The rank test protects the loops over arrays of NX_MAXRANK elements; the 64-bit call keeps
    // huge dimensions whole until NexusDataset::count has judged them.
    return NXgetrawinfo64(h, &rank, dims, &type) == NX_OK && rank >= 0 && rank <= NX_MAXRANK;
}

// The list must agree with the cases of getConverted: a type accepted here but absent there would
// pass the checks of readArray and fail at the read.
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

// Deflate at a level of 0 to 9 (the library's NX_COMP_LZW_LVLn).
int deflateAt(int level) {
    return NX_COMP_LZW_LVL0 + std::clamp(level, 0, 9);
}

int libraryCompression(const NexusCompression& c) {
    switch (c.code) {
    case kCompressRunLength:
        return NX_COMP_RLE;
    case kCompressHuffman:
        return NX_COMP_HUF;
    case kCompressDeflate:
        return deflateAt(c.level);
    default:
        return NX_COMP_NONE;
    }
}

// Also false when the library cannot name the file; the writers then take the HDF4 path.
bool isHdf5(NXhandle h) {
    char path[NX_MAXPATHLEN] = {};
    return NXinquirefile(h, path, sizeof path) == NX_OK && H5Fis_hdf5(path) > 0;
}

// Widened to long long because two int dimensions can overflow an int: 50000 x 50000 is
// 2,500,000,000.
long long productOf(const int* dims, int rank) {
    long long n = 1;
    for (int d = 0; d < rank; ++d) n *= dims[d];
    return n;
}

std::string readUnits(const NexusHandle& h) {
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
    // Values already stored in the wanted type go straight to out, with no scratch buffer and no
    // second pass.
    if (type == wanted) return get(static_cast<void*>(out));
    // The argument carries only its type S, the stored element type. 300 values of NX_INT16, for
    // example, need 600 bytes of scratch, which get fills before they are cast one by one.
    auto convert = [&](auto tag) {
        using S = decltype(tag);
        // The caller owns scratch, so successive bands reuse its memory.
        scratch.resize(count * sizeof(S));
        if (!get(static_cast<void*>(scratch.data()))) return false;
        const S* raw = reinterpret_cast<const S*>(scratch.data());
        // 64-bit integers beyond 2^53 are rounded when T is double; float rounds integers beyond
        // 2^24.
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
    // With T = double this gives the band the height of the chunks nxWriteDataset makes for a
    // compressed 64-bit dataset of this size, so no such chunk is needed by two bands.
    nexusChunk(fileDims, 2, static_cast<int>(sizeof(T)), chunk);
    const int band = chunk[0];
    std::vector<T> rows(static_cast<std::size_t>(band) * static_cast<std::size_t>(nx));
    std::vector<unsigned char> scratch;
    // For nx = 1000, ny = 500 and 8-byte values the band is 131 rows: r0 takes 0, 131, 262 and
    // 393, and the last band has 107 rows.
    for (int r0 = 0; r0 < ny; r0 += band) {
        const int n = std::min(band, ny - r0);
        const int start[2] = {r0, 0};
        const int size[2] = {n, nx};
        const std::size_t count = static_cast<std::size_t>(n) * static_cast<std::size_t>(nx);
        const bool ok = getConverted(type, count, rows.data(), scratch, [&](void* into) {
            return NXgetslab(h, into, start, size) == NX_OK;
        });
        if (!ok) return false;
        // The band lands at offset r0 inside each run of ny values. With ny = 500 and r0 = 131,
        // row 2, column 3 of the band goes to out[3 * 500 + 131 + 2] = out[1633].
        transposeBlocked(rows.data(), out + r0, static_cast<std::size_t>(n),
                         static_cast<std::size_t>(nx), static_cast<std::size_t>(ny),
                         static_cast<std::size_t>(nx));
    }
    return true;
}

// Reads a numeric dataset of rank 1 or 2 into program order: nx is the fastest file
// dimension, ny the slowest (1 for rank 1).
template <typename T>
int readArray(const NexusHandle& h, const std::string& name, int rank, NexusMatrix<T>& matrix,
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

NexusFile::NexusFile(const std::string& path, NXaccess mode, const std::string& shownPath) {
    const bool creating = mode == NXACC_CREATE4 || mode == NXACC_CREATE5;
    if (!creating) {
        requireRegularFile(path);
        const std::optional<NexusFileFormat> container = hdfContainerOf(path);
        if (!container) throw IoError(shownPath, "is not an HDF4 or HDF5 file");
        // Over HDF4 the library meets every name of the file on its searches.
        if (*container == NexusFileFormat::Hdf4)
            if (const auto beyond = hdf4NameBeyondNexus(path))
                throw IoError(shownPath, "holds " + *beyond + ", " + beyondNexusName());
    }
    if (NXopen(path.c_str(), mode, &handle_) != NX_OK) {
        handle_ = nullptr;
        throw IoError(shownPath, "cannot be opened as a NeXus file");
    }
}

NexusFile::~NexusFile() {
    if (handle_) NXclose(&handle_);
}

bool NexusFile::close() {
    const bool ok = NXclose(&handle_) == NX_OK;
    handle_ = nullptr;
    return ok;
}

// Works from the fastest dimension outwards, giving each as much as still fits into 1 MiB. For
// (500, 1000) values of 8 bytes: 1000 columns make 8000 bytes, and 1048576 / 8000 leaves room for
// 131 rows. A row of 200000 such values is itself cut to 131072, with a chunk one row high.
void nexusChunk(const int* fileDims, int rank, int elementBytes, int* chunk) {
    long long below = elementBytes;
    for (int d = rank - 1; d >= 0; --d) {
        const long long room = std::max<long long>(1, (1LL << 20) / below);
        // An empty dimension counts as 1, because a chunk dimension has to be positive.
        chunk[d] = static_cast<int>(std::min<long long>(std::max(fileDims[d], 1), room));
        below *= chunk[d];
    }
}

void silenceNexusLibrary() {
    NXMDisableErrorReporting();
    // With no handler set, HDF5 still records errors on its stack but prints none of them.
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
}

// On success the new group is the current level and the caller has to close it. If only the
// opening fails, the group stays in the file.
int nxMakeOpenGroup(NXhandle h, const std::string& name, const std::string& nxclass) {
    if (NXmakegroup(h, name.c_str(), nxclass.c_str()) != NX_OK) return 0;
    return NXopengroup(h, name.c_str(), nxclass.c_str()) == NX_OK ? 1 : 0;
}

int nxFindGroup(const NexusHandle& h, const std::string& nxclass, int n, std::string& name) {
    NexusListing listing;
    if (!listEntries(h, listing, NexusDetail::Classes)) {
        warn(h, "No group opened");
        return 0;
    }
    int seen = 0;
    for (const NexusEntry& e : listing.entries)
        if (e.nxclass == nxclass && ++seen == n) {
            name = e.name;
            return 1;
        }
    return 0;
}

int nxFindData(const NexusHandle& h, const std::string& name) {
    if (!listable(h)) {
        warn(h, "No group opened");
        return 0;
    }
    NexusEntry e;
    if (!findEntry(h, name, e)) return -1;
    if (isDataset(e)) return 1;
    warn(h, "Not a data item");
    return 0;
}

int nxFindEntry(NXhandle h, const std::string& name, std::string& nxclass) {
    if (!listable(h)) return 0;
    NexusEntry e;
    if (!findEntry(h, name, e)) return -1;
    nxclass = e.nxclass;
    return 1;
}

int nxFindAttr(const NexusHandle& h, const std::string& name) {
    const Hdf5Here hdf5(h);
    if (hdf5.hdf5()) return hdf5.hasAttribute(name) ? 1 : -1;
    if (NXinitattrdir(h) != NX_OK) {
        warn(h, "No group opened");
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
    // Goes in as the type asked for and comes back as the type found in buffer, which is why the
    // switch below looks at it again.
    int type = NX_INT32;
    if (NXgetattr(h, name.c_str(), buffer, &length, &type) != NX_OK) return false;
    // Copies the bytes into a variable of the stored type and widens that; value changes only when
    // this runs, so a failed call leaves it as it was.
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
    // A rank outside this range would index past the end of dims. Rank 0, a scalar, counts as one
    // value.
    if (rank < 0 || rank > NX_MAXRANK) return -1;
    std::int64_t n = 1;
    // Dividing the limit by n, instead of multiplying first, keeps the product from overflowing.
    // If the limit were 1000, dimensions 50 and 30 would stop at 30 > 1000 / 50 = 20 and give -1.
    for (int d = 0; d < rank; ++d) {
        if (dims[static_cast<std::size_t>(d)] < 1 ||
            dims[static_cast<std::size_t>(d)] > spectre::kMaxPoints / n)
            return -1;
        n *= dims[static_cast<std::size_t>(d)];
    }
    return n;
}

int nxGroupHasAttr(const NexusHandle& h, const std::string& name) {
    // The NeXus API stops listing an HDF5 group's attributes at a string array.
    return nxFindAttr(h, name) == 1 ? 1 : -1;
}

int nxListMembers(NXhandle h, NexusListing& listing, NexusDetail detail) {
    return listEntries(h, listing, detail) ? 1 : 0;
}

int nxSkippedWith(NXhandle h, const NexusListing& listing, const char* attr, long long value,
                  std::string& name) {
    if (listing.skipped.empty()) return 0;
    const Hdf5Here hdf5(h);
    if (!hdf5.hdf5()) return 0;
    for (const std::string& member : listing.skipped) {
        long long v = 0;
        if (hdf5.memberInteger(member, attr, v) && v == value) {
            name = member;
            return 1;
        }
    }
    return 0;
}

bool nexusNameFits(std::string_view name) {
    return name.size() <= kLongestNexusName;
}

std::string shownLongName(std::string_view name) {
    constexpr std::size_t kShown = 32;
    if (name.size() <= kShown) return std::string(name);
    return std::string(name.substr(0, kShown)) + "\u2026 (" + std::to_string(name.size()) +
           " characters)";
}

namespace {
// Rank, dimensions (program order) and type of the open dataset.
bool openShape(NXhandle h, NexusDataset& found) {
    int rank = 0, type = 0;
    std::int64_t dims[NX_MAXRANK] = {};
    if (!rawInfo(h, rank, dims, type)) return false;
    found.rank = rank;
    found.type = type;
    // Clears what an earlier dataset may have left beyond the new rank.
    found.dims.fill(0);
    // A file shape of (500, 1000) becomes dims[0] = 1000, dims[1] = 500.
    for (int d = 0; d < rank; ++d) found.dims[static_cast<std::size_t>(d)] = dims[rank - 1 - d];
    return true;
}
} // namespace

int nxDatasetShape(NXhandle h, const std::string& name, NexusDataset& found) {
    NexusEntry e;
    if (!findEntry(h, name, e) || !e.numbers || NXopendata(h, name.c_str()) != NX_OK) return 0;
    const bool ok = openShape(h, found);
    NXclosedata(h);
    found.name = name;
    return ok && isNumeric(found.type) ? 1 : 0;
}

int nxReadText(NXhandle h, const std::string& name, std::string& text) {
    constexpr std::int64_t kLongest = 65536;
    NexusEntry e;
    if (!findEntry(h, name, e) || !e.text || NXopendata(h, name.c_str()) != NX_OK) return 0;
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

int nxFindSignal(NXhandle h, const NexusListing& listing, int n, NexusDataset& found) {
    for (const NexusEntry& e : listing.entries) {
        if (!e.numbers || e.signal != n || NXopendata(h, e.name.c_str()) != NX_OK) continue;
        const bool shaped = openShape(h, found);
        NXclosedata(h);
        if (!shaped) continue;
        found.name = e.name;
        return 1;
    }
    return 0;
}

int nxFindSignal(NXhandle h, int n, NexusDataset& found) {
    NexusListing listing;
    if (!listEntries(h, listing, NexusDetail::Datasets)) return 0;
    return nxFindSignal(h, listing, n, found);
}

int nxFindAxis(NXhandle h, const NexusListing& listing, int axis, int primary, std::string& name,
               std::int64_t& length) {
    for (const NexusEntry& e : listing.entries) {
        if (!e.numbers || e.axis != axis || e.primary != primary ||
            NXopendata(h, e.name.c_str()) != NX_OK)
            continue;
        NexusDataset shape;
        const bool match = openShape(h, shape) && shape.rank >= 1;
        NXclosedata(h);
        if (!match) continue;
        name = e.name;
        length = shape.dims[0];
        return 1;
    }
    return 0;
}

int nxFindAxis(NXhandle h, int axis, int primary, std::string& name, std::int64_t& length) {
    NexusListing listing;
    if (!listEntries(h, listing, NexusDetail::Datasets)) return 0;
    return nxFindAxis(h, listing, axis, primary, name, length);
}

int nxSetCompress(NexusCompression& kept, int code, long long threshold, Notifier& messages,
                  int level) {
    switch (code) {
    case kCompressNone:
    case kCompressRunLength:
    case kCompressHuffman:
    case kCompressDeflate:
        kept = {code, threshold, level};
        return 1;
    default:
        notify(messages, MessageKind::Warning, "Invalid compression option");
        return 0;
    }
}

int nxWriteDataset(const NexusHandle& h, const std::string& name, int type, const int* dims,
                   int rank) {
    if (rank < 1 || rank > NX_MAXRANK) return 0;
    int fileDims[NX_MAXRANK] = {};
    for (int d = 0; d < rank; ++d) fileDims[d] = dims[rank - 1 - d];
    const int exists = nxFindData(h, name);
    if (exists == 0) return 0;
    if (exists == 1) {
        NexusDataset old;
        if (!nxDatasetShape(h, name, old)) {
            warn(h, "Type of existing data item does not match new data");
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
            warn(h, problem);
            return 0;
        }
        return 1;
    }
    const NexusCompression c = h.compression;
    const bool compress = c.code != kCompressNone && productOf(fileDims, rank) > c.threshold;
    NXstatus made;
    if (compress) {
        int chunk[NX_MAXRANK] = {};
        nexusChunk(fileDims, rank, type == NX_FLOAT64 ? 8 : 4, chunk);
        // HDF5 knows deflate only: run-length and Huffman fall back to it there.
        const int method = isHdf5(h) ? deflateAt(c.level) : libraryCompression(c);
        made = NXcompmakedata(h, name.c_str(), type, rank, fileDims, method, chunk);
    } else {
        made = NXmakedata(h, name.c_str(), type, rank, fileDims);
    }
    if (made != NX_OK) return 0;
    return NXopendata(h, name.c_str()) == NX_OK ? 1 : 0;
}

int nxCheckDataset(const NexusHandle& h, const std::string& name, int type, int rank) {
    NexusDataset old;
    if (!nxDatasetShape(h, name, old)) {
        // Text or another type that is not numbers.
        if (nxFindData(h, name) == 1) warn(h, "Types do not match");
        return 0;
    }
    const int oldRank = old.rank, oldType = old.type;
    if (oldRank != rank) {
        warn(h, "Ranks do not match");
        return 0;
    }
    if (oldType != type && !(isNumeric(oldType) && isNumeric(type))) {
        warn(h, "Types do not match");
        return 0;
    }
    return 1;
}

namespace {
// Creates or checks the dataset and writes its units; the values are written by the caller.
int prepareValues(const NexusHandle& h, const std::string& name, const int* dims, int rank,
                  const std::string& units) {
    if (!nxWriteDataset(h, name, NX_FLOAT64, dims, rank)) return 0;
    if (!units.empty() && nxFindAttr(h, "units") == -1 &&
        NXputattr(h, "units", units.data(), static_cast<int>(units.size()), NX_CHAR) != NX_OK)
        return 0;
    return 1;
}

int writeValues(const NexusHandle& h, const std::string& name, const int* dims, int rank,
                const std::string& units, const double* fileOrder) {
    if (!prepareValues(h, name, dims, rank, units)) return 0;
    return NXputdata(h, fileOrder) == NX_OK ? 1 : 0;
}

// HDF5 files take the matrix a band of rows at a time from a small buffer (no file-order
// copy of the whole matrix); HDF4 compresses a dataset as one stream and gets it whole.
int writeRows(NXhandle h, const double* values, int nx, int ny) {
    const int fileDims[2] = {ny, nx};
    int chunk[2] = {};
    // Same arguments as nxWriteDataset uses for NX_FLOAT64, so each band covers whole chunks and a
    // compressed chunk is not packed, read back and packed again.
    nexusChunk(fileDims, 2, 8, chunk);
    const int band = chunk[0];
    std::vector<double> rows(static_cast<std::size_t>(band) * static_cast<std::size_t>(nx));
    for (int r0 = 0; r0 < ny; r0 += band) {
        const int n = std::min(band, ny - r0);
        // Takes ny as the input stride, picking n values from each run of ny. With nx = 1000, ny =
        // 500 and r0 = 131, values[3 * 500 + 131 + 2] goes to rows[2 * 1000 + 3].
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

int nxWriteVector(const NexusHandle& h, const std::string& name, const double* values, int n,
                  const std::string& units) {
    const int dims[1] = {n};
    return writeValues(h, name, dims, 1, units, values);
}

int nxWriteMatrix(const NexusHandle& h, const std::string& name, const double* values, int nx,
                  int ny, const std::string& units) {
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

int nxReadVector(const NexusHandle& h, const std::string& name, std::vector<double>& values,
                 std::string& units) {
    NexusMatrix<double> m;
    if (!readArray(h, name, 1, m, units)) return 0;
    values = std::move(m.values);
    return 1;
}

int nxReadMatrix(const NexusHandle& h, const std::string& name, NexusMatrix<double>& matrix,
                 std::string& units) {
    return readArray(h, name, 2, matrix, units);
}

int nxReadMatrix32(const NexusHandle& h, const std::string& name, NexusMatrix<float>& matrix,
                   std::string& units) {
    return readArray(h, name, 2, matrix, units);
}

} // namespace kestrel
