#include "files/nexushdf5.h"

#include "common/errors.h"
#include "files/binaryio.h"
#include "files/nexusaccess.h"
#include "store/fields.h"
#include "store/spectre.h"

#include <hdf5.h>

#include <algorithm>
#include <cstring>
#include <numeric>

namespace kestrel {

namespace {

// Closes an HDF5 identifier with the function of its kind.
class Id {
public:
    Id(hid_t id, herr_t (*close)(hid_t)) : id_(id), close_(close) {}
    ~Id() {
        if (id_ >= 0) close_(id_);
    }
    Id(const Id&) = delete;
    Id& operator=(const Id&) = delete;
    hid_t get() const { return id_; }
    bool ok() const { return id_ >= 0; }
    // Closes now; false when the library reports a failure (a write it could not finish).
    bool close() {
        const hid_t id = id_;
        id_ = -1;
        return id >= 0 && close_(id) >= 0;
    }

private:
    hid_t id_;
    herr_t (*close_)(hid_t);
};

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

bool plainHdf5Holds(const std::string& file, const SavedSpectrum& s) {
    silenceNexusLibrary();
    Id in(H5Fopen(file.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose);
    if (!in.ok()) return false;
    const std::size_t nx = s.x.size(), ny = s.twoD() ? s.y.size() : 1;
    if (!sameBits(readWhole(in.get(), "xaxis", nx), s.x)) return false;
    if (s.twoD() && !sameBits(readWhole(in.get(), "yaxis", ny), s.y)) return false;
    const std::vector<double> plane = readWhole(in.get(), "z", nx * ny);
    if (plane.size() != nx * ny) return false;
    std::vector<double> back(nx * ny);
    transposeBlocked(plane.data(), back.data(), ny, nx);
    return sameBits(back, s.z);
}

} // namespace kestrel
