#include "files/nexushdf5.h"

#include "common/errors.h"
#include "common/parallel.h"
#include "files/binaryio.h"
#include "files/hdf5id.h"
#include "files/nexusaccess.h"
#include "store/fields.h"
#include "store/spectre.h"

#include <hdf5.h>
#include <zlib.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <optional>

namespace kestrel {

namespace {

using Id = Hdf5Id;

} // namespace

std::vector<std::string> splitAxisNames(const std::string& text) {
    std::vector<std::string> parts;
    std::string current;
    for (char c : text) {
        if (c == ':' || c == ',') {
            parts.push_back(current);
            current.clear();
        } else if (c != ' ') {
            current += c;
        }
    }
    parts.push_back(current);
    return parts;
}

namespace {

class PlainWriter {
public:
    PlainWriter(hid_t file, std::string path, const NexusCompression& compression)
        : file_(file), path_(std::move(path)), compression_(compression) {}

    // Creates a float64 dataset (dims in file order) and writes values; returns it open.
    hid_t dataset(const char* name, std::vector<hsize_t> dims, const double* values) {
        Id space(H5Screate_simple(static_cast<int>(dims.size()), dims.data(), nullptr), H5Sclose);
        Id props(H5Pcreate(H5P_DATASET_CREATE), H5Pclose);
        if (!space.ok() || !props.ok()) fail(name);
        const hsize_t count =
            std::accumulate(dims.begin(), dims.end(), hsize_t{1}, std::multiplies<>());
        const NexusCompression c = compression_;
        if (c.code != kCompressNone && static_cast<long long>(count) > c.threshold) {
            std::vector<int> fileDims(dims.begin(), dims.end());
            std::vector<int> chunk(dims.size());
            nexusChunk(fileDims.data(), static_cast<int>(dims.size()), 8, chunk.data());
            std::vector<hsize_t> chunkDims(chunk.begin(), chunk.end());
            // As the NeXus library stores its compressed HDF5 datasets.
            if (H5Pset_chunk(props.get(), static_cast<int>(chunkDims.size()), chunkDims.data()) <
                    0 ||
                H5Pset_shuffle(props.get()) < 0 ||
                H5Pset_deflate(props.get(), static_cast<unsigned>(c.level)) < 0)
                fail(name);
        }
        const hid_t data = H5Dcreate2(file_, name, H5T_IEEE_F64LE, space.get(), H5P_DEFAULT,
                                      props.get(), H5P_DEFAULT);
        if (data < 0) fail(name);
        if (H5Dwrite(data, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values) < 0) {
            H5Dclose(data);
            fail(name);
        }
        return data;
    }

    void text(hid_t object, const char* name, const std::string& value) {
        if (value.empty()) return;
        Id type(H5Tcopy(H5T_C_S1), H5Tclose);
        H5Tset_size(type.get(), value.size());
        const bool ascii = std::all_of(value.begin(), value.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 128; });
        H5Tset_cset(type.get(), ascii ? H5T_CSET_ASCII : H5T_CSET_UTF8);
        write(object, name, type.get(), value.data());
    }

    // A text dataset, as the NeXus library writes an entry's title.
    void textDataset(const char* name, const std::string& value) {
        if (value.empty()) return;
        Id type(H5Tcopy(H5T_C_S1), H5Tclose);
        H5Tset_size(type.get(), value.size());
        const bool ascii = std::all_of(value.begin(), value.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 128; });
        H5Tset_cset(type.get(), ascii ? H5T_CSET_ASCII : H5T_CSET_UTF8);
        Id space(H5Screate(H5S_SCALAR), H5Sclose);
        Id data(
            H5Dcreate2(file_, name, type.get(), space.get(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT),
            H5Dclose);
        if (!data.ok() ||
            H5Dwrite(data.get(), type.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, value.data()) < 0)
            fail(name);
        close(data, name);
    }

    void integer(hid_t object, const char* name, int value) {
        write(object, name, H5T_NATIVE_INT32, &value);
    }
    void real(hid_t object, const char* name, double value) {
        write(object, name, H5T_NATIVE_DOUBLE, &value);
    }
    // Closes a dataset, checking that what it kept back reached the file.
    void close(Id& data, const char* name) {
        if (!data.close()) fail(name);
    }
    [[noreturn]] void fail(const char* name) {
        throw IoError(path_, std::string("cannot write dataset \"") + name + "\"");
    }

private:
    void write(hid_t object, const char* name, hid_t type, const void* value) {
        Id space(H5Screate(H5S_SCALAR), H5Sclose);
        hid_t fileType = type;
        if (type == H5T_NATIVE_INT32) fileType = H5T_STD_I32LE;
        if (type == H5T_NATIVE_DOUBLE) fileType = H5T_IEEE_F64LE;
        if (H5Aexists(object, name) > 0) H5Adelete(object, name);
        Id attr(H5Acreate2(object, name, fileType, space.get(), H5P_DEFAULT, H5P_DEFAULT),
                H5Aclose);
        if (!attr.ok() || H5Awrite(attr.get(), type, value) < 0 || !attr.close())
            throw IoError(path_, std::string("cannot write attribute \"") + name + "\"");
    }

    hid_t file_;
    std::string path_;
    NexusCompression compression_;
};

// The whole of a float64 dataset of that rank, in file order; empty when it cannot be read.
std::vector<double> readWhole(hid_t file, const char* name, std::size_t count) {
    std::vector<double> values;
    Id data(H5Dopen2(file, name, H5P_DEFAULT), H5Dclose);
    if (!data.ok()) return values;
    Id space(H5Dget_space(data.get()), H5Sclose);
    if (!space.ok() || H5Sget_simple_extent_npoints(space.get()) != static_cast<hssize_t>(count))
        return values;
    values.resize(count);
    if (H5Dread(data.get(), H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()) < 0)
        values.clear();
    return values;
}

bool sameBits(const std::vector<double>& a, std::span<const double> b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

} // namespace

void writePlainHdf5(const SavedSpectrum& s, const std::string& file, const std::string& path,
                    const NexusCompression& compression) {
    silenceNexusLibrary();
    const bool twoD = s.twoD();
    Id out(H5Fcreate(file.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT), H5Fclose);
    if (!out.ok()) throw IoError(path, "cannot create the HDF5 file");
    PlainWriter w(out.get(), path, compression);
    const std::size_t nx = s.x.size(), ny = twoD ? s.y.size() : 1;
    {
        Id xaxis(w.dataset("xaxis", {nx}, s.x.data()), H5Dclose);
        w.text(xaxis.get(), "units", s.typX);
        w.integer(xaxis.get(), "primary", 1);
        w.integer(xaxis.get(), "axis", 1);
        w.close(xaxis, "xaxis");
    }
    if (twoD) {
        Id yaxis(w.dataset("yaxis", {ny}, s.y.data()), H5Dclose);
        w.text(yaxis.get(), "units", s.typY);
        w.integer(yaxis.get(), "primary", 1);
        w.integer(yaxis.get(), "axis", 2);
        w.close(yaxis, "yaxis");
    }
    // File order: element [j][i] is z(i, j).
    std::vector<double> plane(nx * ny);
    transposeBlocked(s.z.data(), plane.data(), nx, ny);
    Id data(twoD ? w.dataset("z", {ny, nx}, plane.data()) : w.dataset("z", {nx}, plane.data()),
            H5Dclose);
    w.text(data.get(), "units", "raw");
    w.integer(data.get(), "signal", 1);
    for (const auto& [name, value] : s.conds) w.real(data.get(), name.c_str(), value);
    w.close(data, "z");
    // The comment, as a NeXus entry's title.
    w.textDataset("title", s.com);
    if (H5Fflush(out.get(), H5F_SCOPE_LOCAL) < 0 || !out.close())
        throw IoError(path, "cannot write the file");
}

namespace {

// The stored chunks of a dataset and how to recompute their checksums.
struct ChunkLayout {
    std::vector<hsize_t> dims, chunk;
    bool shuffled = false;
    struct Stored {
        std::vector<hsize_t> offset;
        std::uint32_t adler = 0; // the last four bytes of the deflate stream, big-endian
    };
    std::vector<Stored> stored;
};

// The chunks of a float64 dataset deflated (after a shuffle or not) with every chunk
// written and filtered; none for any other dataset.
std::optional<ChunkLayout> chunkLayout(hid_t file, const char* name, int fd, hsize_t base) {
    Id data(H5Dopen2(file, name, H5P_DEFAULT), H5Dclose);
    if (!data.ok()) return std::nullopt;
    Id type(H5Dget_type(data.get()), H5Tclose);
    Id space(H5Dget_space(data.get()), H5Sclose);
    Id props(H5Dget_create_plist(data.get()), H5Pclose);
    if (!type.ok() || !space.ok() || !props.ok() || H5Tequal(type.get(), H5T_IEEE_F64LE) <= 0 ||
        H5Pget_layout(props.get()) != H5D_CHUNKED)
        return std::nullopt;
    ChunkLayout l;
    const int rank = H5Sget_simple_extent_ndims(space.get());
    if (rank < 1 || rank > 2) return std::nullopt;
    l.dims.assign(static_cast<std::size_t>(rank), 0);
    l.chunk.assign(static_cast<std::size_t>(rank), 0);
    H5Sget_simple_extent_dims(space.get(), l.dims.data(), nullptr);
    if (H5Pget_chunk(props.get(), rank, l.chunk.data()) != rank) return std::nullopt;
    std::vector<H5Z_filter_t> filters;
    for (int k = 0; k < H5Pget_nfilters(props.get()); ++k) {
        unsigned flags = 0, config = 0;
        std::size_t count = 0;
        filters.push_back(H5Pget_filter2(props.get(), static_cast<unsigned>(k), &flags, &count,
                                         nullptr, 0, nullptr, &config));
    }
    l.shuffled = filters == std::vector<H5Z_filter_t>{H5Z_FILTER_SHUFFLE, H5Z_FILTER_DEFLATE};
    if (!l.shuffled && filters != std::vector<H5Z_filter_t>{H5Z_FILTER_DEFLATE})
        return std::nullopt;
    hsize_t expected = 1;
    for (std::size_t d = 0; d < l.dims.size(); ++d)
        expected *= (l.dims[d] + l.chunk[d] - 1) / std::max<hsize_t>(l.chunk[d], 1);
    hsize_t count = 0;
    if (H5Dget_num_chunks(data.get(), space.get(), &count) < 0 || count != expected)
        return std::nullopt;
    l.stored.resize(count);
    for (hsize_t k = 0; k < count; ++k) {
        ChunkLayout::Stored& s = l.stored[k];
        s.offset.assign(l.dims.size(), 0);
        unsigned mask = 0;
        haddr_t address = 0;
        hsize_t size = 0;
        if (H5Dget_chunk_info(data.get(), space.get(), k, s.offset.data(), &mask, &address, &size) <
                0 ||
            mask != 0 || size < 6)
            return std::nullopt;
        unsigned char tail[4];
        if (::pread(fd, tail, 4, static_cast<off_t>(base + address + size - 4)) != 4)
            return std::nullopt;
        s.adler = (std::uint32_t{tail[0]} << 24) | (std::uint32_t{tail[1]} << 16) |
                  (std::uint32_t{tail[2]} << 8) | std::uint32_t{tail[3]};
    }
    return l;
}

} // namespace

bool hdf5ChunksHold(const std::string& file, const char* name, std::span<const double> values,
                    std::size_t nx, std::size_t ny, bool twoD) {
    silenceNexusLibrary();
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::optional<ChunkLayout> layout;
    {
        Id in(H5Fopen(file.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose);
        hsize_t base = 0;
        if (in.ok()) {
            Id creation(H5Fget_create_plist(in.get()), H5Pclose);
            if (creation.ok()) H5Pget_userblock(creation.get(), &base);
            layout = chunkLayout(in.get(), name, fd, base);
        }
    }
    ::close(fd);
    if (!layout || values.size() != nx * ny) return false;
    const ChunkLayout& l = *layout;
    // File order: element [j][i] (a map) or [i] (a curve); rows j, columns i.
    const std::size_t rows = twoD ? ny : 1, columns = nx;
    if (l.dims != (twoD ? std::vector<hsize_t>{ny, nx} : std::vector<hsize_t>{nx})) return false;
    const std::size_t chunkRows = twoD ? l.chunk[0] : 1, chunkColumns = l.chunk.back();
    const std::size_t points = chunkRows * chunkColumns;
    std::atomic<bool> same{true};
    parallelRanges(l.stored.size(), [&](std::size_t begin, std::size_t end) {
        // A chunk as the filters saw it: its values, zeros past the edges of the dataset,
        // each value's eight bytes spread over eight planes when shuffled.
        std::vector<double> plain(points);
        std::vector<unsigned char> shuffled(l.shuffled ? points * sizeof(double) : 0);
        for (std::size_t k = begin; k < end && same.load(std::memory_order_relaxed); ++k) {
            const ChunkLayout::Stored& s = l.stored[k];
            const std::size_t row0 = twoD ? s.offset[0] : 0, column0 = s.offset.back();
            for (std::size_t r = 0; r < chunkRows; ++r)
                for (std::size_t c = 0; c < chunkColumns; ++c) {
                    const std::size_t j = row0 + r, i = column0 + c;
                    plain[r * chunkColumns + c] =
                        j < rows && i < columns ? values[i * ny + (twoD ? j : 0)] : 0.0;
                }
            const auto* bytes = reinterpret_cast<const unsigned char*>(plain.data());
            if (l.shuffled) {
                for (std::size_t b = 0; b < sizeof(double); ++b) {
                    unsigned char* plane = shuffled.data() + b * points;
                    for (std::size_t e = 0; e < points; ++e)
                        plane[e] = bytes[e * sizeof(double) + b];
                }
                bytes = shuffled.data();
            }
            if (::adler32_z(1, bytes, points * sizeof(double)) != s.adler)
                same.store(false, std::memory_order_relaxed);
        }
    });
    return same.load();
}

bool plainHdf5Holds(const std::string& file, const SavedSpectrum& s) {
    silenceNexusLibrary();
    Id in(H5Fopen(file.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose);
    if (!in.ok()) return false;
    const std::size_t nx = s.x.size(), ny = s.twoD() ? s.y.size() : 1;
    if (!sameBits(readWhole(in.get(), "xaxis", nx), s.x)) return false;
    if (s.twoD() && !sameBits(readWhole(in.get(), "yaxis", ny), s.y)) return false;
    // The stored checksums tell, without inflating the map; else the values read back do.
    if (hdf5ChunksHold(file, "z", s.z, nx, ny, s.twoD())) return true;
    const std::vector<double> plane = readWhole(in.get(), "z", nx * ny);
    if (plane.size() != nx * ny) return false;
    std::vector<double> back(nx * ny);
    transposeBlocked(plane.data(), back.data(), ny, nx);
    return sameBits(back, s.z);
}

} // namespace kestrel
