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

// Every element of a string attribute (fixed or variable length, scalar or array).
bool readStrings(hid_t object, const char* name, std::vector<std::string>& out) {
    if (H5Aexists(object, name) <= 0) return false;
    Id attr(H5Aopen(object, name, H5P_DEFAULT), H5Aclose);
    if (!attr.ok()) return false;
    Id type(H5Aget_type(attr.get()), H5Tclose);
    Id space(H5Aget_space(attr.get()), H5Sclose);
    if (!type.ok() || !space.ok() || H5Tget_class(type.get()) != H5T_STRING) return false;
    // A few names: anything much larger is not an attribute of the layout.
    constexpr hssize_t kMostNames = 1024;
    constexpr std::size_t kLongest = 4096;
    const hssize_t count = H5Sget_simple_extent_npoints(space.get());
    if (count <= 0 || count > kMostNames) return false;
    Id memType(H5Tcopy(H5T_C_S1), H5Tclose);
    H5Tset_cset(memType.get(), H5Tget_cset(type.get()));
    out.clear();
    if (H5Tis_variable_str(type.get()) > 0) {
        H5Tset_size(memType.get(), H5T_VARIABLE);
        std::vector<char*> values(static_cast<std::size_t>(count), nullptr);
        if (H5Aread(attr.get(), memType.get(), values.data()) < 0) return false;
        for (char* v : values) out.emplace_back(v ? v : "");
        H5Dvlen_reclaim(memType.get(), space.get(), H5P_DEFAULT, values.data());
        return true;
    }
    // One more byte than stored, so a null-padded text keeps its last character.
    const std::size_t stored = H5Tget_size(type.get());
    if (stored == 0 || stored > kLongest) return false;
    const std::size_t size = stored + 1;
    H5Tset_size(memType.get(), size);
    std::vector<char> buffer(size * static_cast<std::size_t>(count));
    if (H5Aread(attr.get(), memType.get(), buffer.data()) < 0) return false;
    for (hssize_t k = 0; k < count; ++k) {
        const char* begin = buffer.data() + static_cast<std::size_t>(k) * size;
        out.emplace_back(begin, std::find(begin, begin + size, '\0'));
    }
    return true;
}

std::string stringAttr(hid_t object, const char* name) {
    std::vector<std::string> values;
    return readStrings(object, name, values) && !values.empty() ? values.front() : std::string();
}

// The name of the first subgroup (in name order) whose NX_class is nxclass.
std::string firstGroupOfClass(hid_t parent, const char* nxclass) {
    std::vector<std::string> names;
    auto collect = [](hid_t, const char* name, const H5L_info_t*, void* data) -> herr_t {
        static_cast<std::vector<std::string>*>(data)->emplace_back(name);
        return 0;
    };
    hsize_t index = 0;
    H5Literate(parent, H5_INDEX_NAME, H5_ITER_INC, &index, collect, &names);
    for (const std::string& name : names) {
        // Read the same way as through the NeXus API, which cannot hold longer names.
        if (!nexusNameFits(name)) continue;
        H5O_info_t info;
        if (H5Oget_info_by_name(parent, name.c_str(), &info, H5P_DEFAULT) < 0 ||
            info.type != H5O_TYPE_GROUP)
            continue;
        Id group(H5Gopen2(parent, name.c_str(), H5P_DEFAULT), H5Gclose);
        if (group.ok() && stringAttr(group.get(), "NX_class") == nxclass) return name;
    }
    return {};
}

struct Array {
    std::vector<hsize_t> dims;
    std::vector<double> values; // file order
    std::string units;
};

void readDataset(hid_t group, const std::string& name, const std::string& path, Array& out) {
    Id data(H5Dopen2(group, name.c_str(), H5P_DEFAULT), H5Dclose);
    if (!data.ok()) throw IoError(path, "no dataset \"" + name + "\" in the NXdata group");
    Id type(H5Dget_type(data.get()), H5Tclose);
    const H5T_class_t kind = H5Tget_class(type.get());
    if (kind != H5T_INTEGER && kind != H5T_FLOAT)
        throw IoError(path, "dataset \"" + name + "\" does not hold numbers");
    Id space(H5Dget_space(data.get()), H5Sclose);
    const int rank = H5Sget_simple_extent_ndims(space.get());
    if (rank < 1 || rank > 2)
        throw IoError(path, "dataset \"" + name + "\" has rank " + std::to_string(rank));
    out.dims.assign(static_cast<std::size_t>(rank), 0);
    H5Sget_simple_extent_dims(space.get(), out.dims.data(), nullptr);
    const hsize_t count =
        std::accumulate(out.dims.begin(), out.dims.end(), hsize_t{1}, std::multiplies<>());
    if (count == 0 || count > static_cast<hsize_t>(spectre::kMaxPoints))
        throw IoError(path, "dataset \"" + name + "\" has an unusable size");
    // Stored (ny, nx): a dataset declared but never written takes no room in the file. The
    // values read and their transposed copy are held at once.
    requireMemoryFor(static_cast<std::int64_t>(out.dims.back()),
                     rank == 2 ? static_cast<std::int64_t>(out.dims[0]) : 1, 1, 2);
    out.values.resize(count);
    if (H5Dread(data.get(), H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, out.values.data()) <
        0)
        throw IoError(path, "cannot read dataset \"" + name + "\"");
    out.units = stringAttr(data.get(), "units");
}

// The axis of one signal dimension: the named dataset, or the indices for "." or none.
void readAxis(hid_t group, const std::vector<std::string>& axes, std::size_t which, hsize_t length,
              const std::string& path, std::vector<double>& values, std::string& units) {
    if (which >= axes.size() || axes[which] == "." || axes[which].empty()) {
        values.resize(length);
        std::iota(values.begin(), values.end(), 0.0);
        units.clear();
        return;
    }
    Array a;
    readDataset(group, axes[which], path, a);
    if (a.dims.size() != 1 || a.dims[0] != length)
        throw IoError(path, "axis \"" + axes[which] + "\" does not match the signal's size");
    values = std::move(a.values);
    units = std::move(a.units);
}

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

bool readSignalAxesHdf5(const std::string& path, NexusSpectrumData& out) {
    silenceNexusLibrary();
    requireRegularFile(path);
    if (H5Fis_hdf5(path.c_str()) <= 0) return false;
    Id file(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose);
    if (!file.ok()) return false;
    return readSignalAxesHdf5(file.get(), path, out);
}

bool readSignalAxesHdf5(hid_t file, const std::string& path, NexusSpectrumData& out) {
    silenceNexusLibrary();
    const std::string entryName = firstGroupOfClass(file, "NXentry");
    if (entryName.empty()) return false;
    Id entry(H5Gopen2(file, entryName.c_str(), H5P_DEFAULT), H5Gclose);
    const std::string dataName = firstGroupOfClass(entry.get(), "NXdata");
    if (dataName.empty()) return false;
    Id group(H5Gopen2(entry.get(), dataName.c_str(), H5P_DEFAULT), H5Gclose);
    const std::string signalName = stringAttr(group.get(), "signal");
    if (signalName.empty()) return false;

    std::vector<std::string> axes;
    readStrings(group.get(), "axes", axes);
    if (axes.size() == 1) axes = splitAxisNames(axes.front());
    const std::string where = entryName + "/" + dataName + "/";
    auto beyond = [&](const char* what, const std::string& name) {
        if (!nexusNameFits(name))
            throw IoError(path, std::string("the ") + what + " " + where + shownLongName(name) +
                                    " has a name " + beyondNexusName());
    };
    beyond("signal", signalName);
    for (const std::string& axis : axes) beyond("axis", axis);
    Array signal;
    readDataset(group.get(), signalName, path, signal);
    // The signal's standard deviations: "errors", or "<signal>_errors".
    Array errors;
    for (const std::string& name : {std::string("errors"), signalName + "_errors"}) {
        if (!nexusNameFits(name) || H5Lexists(group.get(), name.c_str(), H5P_DEFAULT) <= 0)
            continue;
        readDataset(group.get(), name, path, errors);
        if (errors.dims != signal.dims)
            throw IoError(path, "the dataset " + where + name + " is not shaped as the signal");
        break;
    }
    NexusSpectrumData d;
    if (signal.dims.size() == 1) {
        d.nx = static_cast<int>(signal.dims[0]);
        readAxis(group.get(), axes, 0, signal.dims[0], path, d.x, d.unitsX);
        d.z = std::move(signal.values);
        d.sigma = std::move(errors.values);
    } else {
        d.twoD = true;
        d.ny = static_cast<int>(signal.dims[0]);
        d.nx = static_cast<int>(signal.dims[1]);
        readAxis(group.get(), axes, 0, signal.dims[0], path, d.y, d.unitsY);
        readAxis(group.get(), axes, 1, signal.dims[1], path, d.x, d.unitsX);
        d.z.resize(signal.values.size());
        transposeBlocked(signal.values.data(), d.z.data(), static_cast<std::size_t>(d.ny),
                         static_cast<std::size_t>(d.nx));
        if (!errors.values.empty()) {
            d.sigma.resize(errors.values.size());
            transposeBlocked(errors.values.data(), d.sigma.data(), static_cast<std::size_t>(d.ny),
                             static_cast<std::size_t>(d.nx));
        }
    }
    out = std::move(d);
    return true;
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
