#include "files/sessionhdf5.h"

#include "common/errors.h"
#include "files/hdf5id.h"
#include "files/session.h"
#include "store/pointspectre.h"
#include "store/spectlist.h"

#include <hdf5.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace kestrel {

namespace {

constexpr int kLayoutVersion = 1;
constexpr const char* kMarker = "kestrel_session";

using Id = Hdf5Id;

bool validUtf8(const std::string& t) {
    std::size_t i = 0;
    while (i < t.size()) {
        const auto c = static_cast<unsigned char>(t[i]);
        const std::size_t more = c < 0x80         ? 0
                                 : (c >> 5) == 6  ? 1
                                 : (c >> 4) == 14 ? 2
                                 : (c >> 3) == 30 ? 3
                                                  : 4;
        if (more == 4 || i + more >= t.size() + (more == 0)) return more == 0;
        for (std::size_t k = 1; k <= more; ++k)
            if ((static_cast<unsigned char>(t[i + k]) >> 6) != 2) return false;
        i += more + 1;
    }
    return true;
}

// Writes the session file; every failure names the file and what could not be written.
class Writer {
public:
    explicit Writer(std::string path) : path_(std::move(path)) {}

    void check(bool ok, const std::string& what) const {
        if (!ok) throw IoError(path_, "cannot write " + what);
    }

    // The string type of a text: variable length unless it holds NUL bytes.
    Id textType(const std::string& t) const {
        Id type(H5Tcopy(H5T_C_S1), H5Tclose);
        check(type.ok(), "a text");
        if (t.find('\0') == std::string::npos) {
            H5Tset_size(type.get(), H5T_VARIABLE);
        } else {
            H5Tset_size(type.get(), t.size());
            H5Tset_strpad(type.get(), H5T_STR_NULLPAD);
        }
        H5Tset_cset(type.get(), validUtf8(t) ? H5T_CSET_UTF8 : H5T_CSET_ASCII);
        return type;
    }

    void text(hid_t at, const char* name, const std::string& t, bool attribute) const {
        const Id type = textType(t);
        Id space(H5Screate(H5S_SCALAR), H5Sclose);
        const char* p = t.c_str();
        const bool variable = H5Tis_variable_str(type.get()) > 0;
        const void* buffer = variable ? static_cast<const void*>(&p) : t.data();
        const std::string what = std::string("the text ") + name;
        if (attribute) {
            Id a(H5Acreate2(at, name, type.get(), space.get(), H5P_DEFAULT, H5P_DEFAULT), H5Aclose);
            check(a.ok() && H5Awrite(a.get(), type.get(), buffer) >= 0, what);
        } else {
            Id d(H5Dcreate2(at, name, type.get(), space.get(), H5P_DEFAULT, H5P_DEFAULT,
                            H5P_DEFAULT),
                 H5Dclose);
            check(d.ok() &&
                      H5Dwrite(d.get(), type.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, buffer) >= 0,
                  what);
        }
    }

    void textArray(hid_t at, const char* name, const std::vector<std::string>& texts) const {
        Id type(H5Tcopy(H5T_C_S1), H5Tclose);
        H5Tset_size(type.get(), H5T_VARIABLE);
        H5Tset_cset(type.get(), H5T_CSET_UTF8);
        const hsize_t n = texts.size();
        Id space(H5Screate_simple(1, &n, nullptr), H5Sclose);
        std::vector<const char*> p;
        for (const std::string& t : texts) p.push_back(t.c_str());
        Id a(H5Acreate2(at, name, type.get(), space.get(), H5P_DEFAULT, H5P_DEFAULT), H5Aclose);
        check(a.ok() && (p.empty() || H5Awrite(a.get(), type.get(), p.data()) >= 0), name);
    }

    template <typename T>
    void numbers(hid_t at, const char* name, const T* values, hsize_t n, bool scalar) const {
        const hid_t fileType = std::is_same_v<T, double> ? H5T_IEEE_F64LE : H5T_STD_I32LE;
        const hid_t memType = std::is_same_v<T, double> ? H5T_NATIVE_DOUBLE : H5T_NATIVE_INT32;
        Id space(scalar ? H5Screate(H5S_SCALAR) : H5Screate_simple(1, &n, nullptr), H5Sclose);
        Id a(H5Acreate2(at, name, fileType, space.get(), H5P_DEFAULT, H5P_DEFAULT), H5Aclose);
        check(a.ok() && H5Awrite(a.get(), memType, values) >= 0, name);
    }

    void doubles(hid_t at, const char* name, const double* values,
                 const std::vector<hsize_t>& dims) const {
        Id space(H5Screate_simple(static_cast<int>(dims.size()), dims.data(), nullptr), H5Sclose);
        Id d(H5Dcreate2(at, name, H5T_IEEE_F64LE, space.get(), H5P_DEFAULT, H5P_DEFAULT,
                        H5P_DEFAULT),
             H5Dclose);
        hsize_t count = 1;
        for (hsize_t n : dims) count *= n;
        check(d.ok() && (count == 0 || H5Dwrite(d.get(), H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL,
                                                H5P_DEFAULT, values) >= 0),
              std::string("the values of ") + name);
    }

    // ordered: the group lists its members in the order they were made.
    Id group(hid_t at, const std::string& name, const char* nxclass, bool ordered = false) const {
        Id props(H5Pcreate(H5P_GROUP_CREATE), H5Pclose);
        if (ordered)
            H5Pset_link_creation_order(props.get(), H5P_CRT_ORDER_TRACKED | H5P_CRT_ORDER_INDEXED);
        Id g(H5Gcreate2(at, name.c_str(), H5P_DEFAULT, props.get(), H5P_DEFAULT), H5Gclose);
        check(g.ok(), "the group " + name);
        text(g.get(), "NX_class", nxclass, true);
        return g;
    }

    void field(hid_t data, const char* name, const WireField& f,
               const std::vector<hsize_t>& z) const {
        std::vector<hsize_t> dims;
        const char* layout = "points";
        if (f.layout == FieldLayout::Constant) {
            dims = {1};
            layout = "constant";
        } else if (f.layout == FieldLayout::Axis) {
            dims = {f.values.size()};
            layout = "axis";
        } else {
            dims = z;
        }
        hsize_t count = 1;
        for (hsize_t n : dims) count *= n;
        check(count == f.values.size(), std::string("the field ") + name + " (wrong size)");
        doubles(data, name, f.values.data(), dims);
        Id d(H5Dopen2(data, name, H5P_DEFAULT), H5Dclose);
        text(d.get(), "layout", layout, true);
    }

    // Writes the entry of s and returns its name.
    std::string spectrum(hid_t file, const WireSpectrum& s) const {
        const std::string entryName = std::to_string(s.dimension) + "D_" + std::to_string(s.slot);
        const Id entry = group(file, entryName, "NXentry");
        const hid_t e = entry.get();
        text(e, "name", s.nom, true);
        numbers(e, "slot", &s.slot, 1, true);
        const std::array<std::int32_t, 3> sizes{s.nx, s.ny, s.nz};
        numbers(e, "sizes", sizes.data(), 3, false);
        const std::array<std::int32_t, 3> cursor{s.curi, s.curj, s.curk};
        numbers(e, "cursor", cursor.data(), 3, false);
        numbers(e, "monitor", &s.moniteur, 1, true);
        text(e, "comment", s.com, true);
        text(e, "type_x", s.typX, true);
        text(e, "type_y", s.typY, true);
        text(e, "type_z", s.typZ, true);
        text(e, "title", s.nom, false);
        text(e, "default", "data", true);

        const auto nx = static_cast<hsize_t>(s.nx), ny = static_cast<hsize_t>(s.ny),
                   nz = static_cast<hsize_t>(s.nz);
        std::vector<hsize_t> z;
        if (s.dimension == 1)
            z = {nx * ny * nz};
        else if (s.dimension == 2)
            z = {nx, ny * nz};
        else
            z = {nx, ny, nz};

        const Id data = group(e, "data", "NXdata");
        const hid_t d = data.get();
        doubles(d, "z", s.z.data(), z);
        if (!s.variance.empty()) {
            doubles(d, "variance", s.variance.data(), z);
            // The standard deviation beside it, which viewers draw as error bars.
            std::vector<double> errors(s.variance.begin(), s.variance.end());
            for (double& v : errors) v = std::sqrt(v);
            doubles(d, "errors", errors.data(), z);
        }
        field(d, "mon", s.mon, z);
        field(d, "x", s.x, z);
        field(d, "y", s.y, z);
        field(d, "lt", s.lt, z);
        text(d, "signal", "z", true);
        // A coordinate is an axis of z for viewers when it runs along one of z's dimensions.
        std::vector<std::string> axes;
        const WireField* coordinates[3] = {&s.x, &s.y, &s.lt};
        const char* names[3] = {"x", "y", "lt"};
        for (std::size_t k = 0; k < z.size(); ++k) {
            const WireField& f = *coordinates[k];
            const bool alongZ = (f.layout == FieldLayout::Axis && f.values.size() == z[k]) ||
                                (z.size() == 1 && f.layout == FieldLayout::PerPoint);
            axes.push_back(alongZ ? names[k] : ".");
        }
        textArray(d, "axes", axes);

        const Id conditions = group(e, "conditions", "NXcollection");
        const hid_t c = conditions.get();
        std::vector<std::string> readable;
        std::vector<double> values;
        std::string raw;
        for (const auto& [bytes, value] : s.conds) {
            expcond cond;
            if (bytes.size() == kRawNameBytes) {
                cond.nameLength = static_cast<std::uint8_t>(bytes[0]);
                std::memcpy(cond.nameBytes, bytes.data() + 1, sizeof cond.nameBytes);
            }
            readable.push_back(cond.name());
            values.push_back(value);
            raw += bytes;
        }
        textArray(c, "names", readable);
        doubles(c, "values", values.data(), {values.size()});
        {
            const hsize_t dims[2] = {s.conds.size(), kRawNameBytes};
            Id space(H5Screate_simple(2, dims, nullptr), H5Sclose);
            Id r(H5Dcreate2(c, "raw", H5T_STD_U8LE, space.get(), H5P_DEFAULT, H5P_DEFAULT,
                            H5P_DEFAULT),
                 H5Dclose);
            check(r.ok() && (raw.empty() || H5Dwrite(r.get(), H5T_NATIVE_UCHAR, H5S_ALL, H5S_ALL,
                                                     H5P_DEFAULT, raw.data()) >= 0),
                  "the conditions of " + s.nom);
        }
        return entryName;
    }

private:
    std::string path_;
};

// Reads and checks a session file; every failure names the file and what is wrong.
class Reader {
public:
    explicit Reader(std::string path) : path_(std::move(path)) {}

    [[noreturn]] void fail(const std::string& what) const { throw IoError(path_, what); }

    std::optional<std::string> text(hid_t at, const char* name, bool attribute) const {
        if (attribute ? H5Aexists(at, name) <= 0 : H5Lexists(at, name, H5P_DEFAULT) <= 0)
            return std::nullopt;
        Id object(attribute ? H5Aopen(at, name, H5P_DEFAULT) : H5Dopen2(at, name, H5P_DEFAULT),
                  attribute ? H5Aclose : H5Dclose);
        if (!object.ok()) return std::nullopt;
        Id type(attribute ? H5Aget_type(object.get()) : H5Dget_type(object.get()), H5Tclose);
        Id space(attribute ? H5Aget_space(object.get()) : H5Dget_space(object.get()), H5Sclose);
        if (!type.ok() || H5Tget_class(type.get()) != H5T_STRING ||
            H5Sget_simple_extent_npoints(space.get()) != 1)
            return std::nullopt;
        Id mem(H5Tcopy(type.get()), H5Tclose);
        auto read = [&](void* buffer) {
            return attribute
                       ? H5Aread(object.get(), mem.get(), buffer)
                       : H5Dread(object.get(), mem.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, buffer);
        };
        if (H5Tis_variable_str(type.get()) > 0) {
            char* p = nullptr;
            if (read(&p) < 0) return std::nullopt;
            std::string t = p ? p : "";
            H5free_memory(p);
            return t;
        }
        const std::size_t size = H5Tget_size(type.get());
        if (size == 0 || size > (std::size_t{1} << 30)) return std::nullopt;
        std::string t(size, '\0');
        if (read(t.data()) < 0) return std::nullopt;
        return t;
    }

    std::string requiredText(hid_t at, const char* name, bool attribute,
                             const std::string& where) const {
        std::optional<std::string> t = text(at, name, attribute);
        if (!t) fail(where + " has no readable text \"" + name + "\"");
        return *t;
    }

    template <typename T>
    std::vector<T> numbers(hid_t at, const char* name, const std::string& where,
                           hssize_t expected) const {
        if (H5Aexists(at, name) <= 0) fail(where + " has no attribute \"" + name + "\"");
        Id a(H5Aopen(at, name, H5P_DEFAULT), H5Aclose);
        Id type(H5Aget_type(a.get()), H5Tclose);
        Id space(H5Aget_space(a.get()), H5Sclose);
        const H5T_class_t kind = H5Tget_class(type.get());
        const bool wantReal = std::is_same_v<T, double>;
        if (!a.ok() || kind != (wantReal ? H5T_FLOAT : H5T_INTEGER) ||
            H5Sget_simple_extent_npoints(space.get()) != expected)
            fail(where + ": attribute \"" + std::string(name) + "\" is not as written");
        std::vector<T> v(static_cast<std::size_t>(expected));
        if (H5Aread(a.get(), wantReal ? H5T_NATIVE_DOUBLE : H5T_NATIVE_INT32, v.data()) < 0)
            fail(where + ": cannot read attribute \"" + std::string(name) + "\"");
        return v;
    }

    // The doubles of a dataset of exactly `count` values.
    std::vector<double> doubles(hid_t at, const char* name, hsize_t count,
                                const std::string& where) const {
        Id d(H5Lexists(at, name, H5P_DEFAULT) > 0 ? H5Dopen2(at, name, H5P_DEFAULT) : -1, H5Dclose);
        if (!d.ok()) fail(where + " has no dataset \"" + name + "\"");
        Id type(H5Dget_type(d.get()), H5Tclose);
        Id space(H5Dget_space(d.get()), H5Sclose);
        if (H5Tget_class(type.get()) != H5T_FLOAT ||
            H5Sget_simple_extent_npoints(space.get()) != static_cast<hssize_t>(count))
            fail(where + ": dataset \"" + std::string(name) + "\" does not fit the sizes");
        std::vector<double> v(count);
        if (count &&
            H5Dread(d.get(), H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, v.data()) < 0)
            fail(where + ": cannot read dataset \"" + std::string(name) + "\"");
        return v;
    }

    hssize_t pointsOf(hid_t at, const char* name) const {
        Id d(H5Lexists(at, name, H5P_DEFAULT) > 0 ? H5Dopen2(at, name, H5P_DEFAULT) : -1, H5Dclose);
        if (!d.ok()) return -1;
        Id space(H5Dget_space(d.get()), H5Sclose);
        return H5Sget_simple_extent_npoints(space.get());
    }

    void field(hid_t data, const char* name, std::size_t points, std::size_t axisLength,
               bool mayBeAxis, const std::string& where, std::vector<double>& store,
               WireField& out) const {
        Id d(H5Lexists(data, name, H5P_DEFAULT) > 0 ? H5Dopen2(data, name, H5P_DEFAULT) : -1,
             H5Dclose);
        if (!d.ok()) fail(where + " has no dataset \"" + name + "\"");
        const std::optional<std::string> layout = text(d.get(), "layout", true);
        std::size_t count = points;
        if (layout == "constant") {
            out.layout = FieldLayout::Constant;
            count = 1;
        } else if (layout == "axis" && mayBeAxis) {
            out.layout = FieldLayout::Axis;
            count = axisLength;
        } else if (layout == "points") {
            out.layout = FieldLayout::PerPoint;
        } else {
            fail(where + ": dataset \"" + std::string(name) + "\" has no known layout");
        }
        store = doubles(data, name, count, where);
        out.values = store;
    }

    Id group(hid_t at, const std::string& name, const char* nxclass,
             const std::string& where) const {
        H5O_info_t info;
        if (H5Lexists(at, name.c_str(), H5P_DEFAULT) <= 0 ||
            H5Oget_info_by_name(at, name.c_str(), &info, H5P_DEFAULT) < 0 ||
            info.type != H5O_TYPE_GROUP)
            fail(where + " has no group \"" + name + "\"");
        Id g(H5Gopen2(at, name.c_str(), H5P_DEFAULT), H5Gclose);
        if (!g.ok() || text(g.get(), "NX_class", true) != nxclass)
            fail(where + "/" + name + " is not an " + nxclass + " group");
        return g;
    }

    // The spectrum of an entry, its arrays held in `arrays` (which the spans point into).
    WireSpectrum spectrum(hid_t file, const std::string& entryName, int dimension, int slot,
                          std::array<std::vector<double>, 6>& arrays) const {
        const std::string where = entryName;
        const Id entry = group(file, entryName, "NXentry", "the file");
        const hid_t e = entry.get();
        WireSpectrum s;
        s.dimension = dimension;
        s.slot = numbers<std::int32_t>(e, "slot", where, 1)[0];
        if (s.slot != slot) fail(where + " says it holds slot " + std::to_string(s.slot));
        s.nom = requiredText(e, "name", true, where);
        const auto sizes = numbers<std::int32_t>(e, "sizes", where, 3);
        s.nx = sizes[0];
        s.ny = sizes[1];
        s.nz = sizes[2];
        if (!spectre::validSizes(s.nx, s.ny, s.nz)) fail(where + " has impossible sizes");
        const auto cursor = numbers<std::int32_t>(e, "cursor", where, 3);
        s.curi = cursor[0];
        s.curj = cursor[1];
        s.curk = cursor[2];
        s.moniteur = numbers<double>(e, "monitor", where, 1)[0];
        s.com = requiredText(e, "comment", true, where);
        s.typX = requiredText(e, "type_x", true, where);
        s.typY = requiredText(e, "type_y", true, where);
        s.typZ = requiredText(e, "type_z", true, where);

        const std::size_t points = static_cast<std::size_t>(s.nx) * s.ny * s.nz;
        const Id data = group(e, "data", "NXdata", where);
        const hid_t d = data.get();
        const std::string at = where + "/data";
        arrays[4] = doubles(d, "z", points, at);
        s.z = arrays[4];
        if (H5Lexists(d, "variance", H5P_DEFAULT) > 0) {
            arrays[5] = doubles(d, "variance", points, at);
            s.variance = arrays[5];
        }
        field(d, "mon", points, 1, false, at, arrays[0], s.mon);
        field(d, "x", points, static_cast<std::size_t>(s.nx), true, at, arrays[1], s.x);
        field(d, "y", points, static_cast<std::size_t>(s.ny), true, at, arrays[2], s.y);
        field(d, "lt", points, static_cast<std::size_t>(s.nz), true, at, arrays[3], s.lt);

        const Id conditions = group(e, "conditions", "NXcollection", where);
        const hid_t c = conditions.get();
        const std::string cw = where + "/conditions";
        const hssize_t count = pointsOf(c, "values");
        if (count < 0 || count > 1'000'000) fail(cw + " has no usable values");
        const std::vector<double> values = doubles(c, "values", static_cast<hsize_t>(count), cw);
        Id raw(H5Lexists(c, "raw", H5P_DEFAULT) > 0 ? H5Dopen2(c, "raw", H5P_DEFAULT) : -1,
               H5Dclose);
        Id rawType(raw.ok() ? H5Dget_type(raw.get()) : -1, H5Tclose);
        if (!raw.ok() || H5Tget_class(rawType.get()) != H5T_INTEGER ||
            pointsOf(c, "raw") != count * static_cast<hssize_t>(kRawNameBytes))
            fail(cw + ": the names do not fit the values");
        std::string bytes(static_cast<std::size_t>(count) * kRawNameBytes, '\0');
        if (count &&
            H5Dread(raw.get(), H5T_NATIVE_UCHAR, H5S_ALL, H5S_ALL, H5P_DEFAULT, bytes.data()) < 0)
            fail(cw + ": cannot read the names");
        for (hssize_t k = 0; k < count; ++k)
            s.conds.emplace_back(
                bytes.substr(static_cast<std::size_t>(k) * kRawNameBytes, kRawNameBytes),
                values[static_cast<std::size_t>(k)]);
        return s;
    }

private:
    std::string path_;
};

// "2D_17" gives (2, 17); false for any other name.
bool entryName(const std::string& name, int& dimension, int& slot) {
    if (name.size() < 4 || name[0] < '1' || name[0] > '3' || name[1] != 'D' || name[2] != '_')
        return false;
    slot = 0;
    for (std::size_t k = 3; k < name.size(); ++k) {
        if (name[k] < '0' || name[k] > '9' || k > 5) return false;
        slot = slot * 10 + (name[k] - '0');
    }
    dimension = name[0] - '0';
    return slot >= 1 && slot <= spectlist::kSlots;
}

} // namespace

void writeSessionHdf5(WireReader& request, const std::string& temp, const std::string& path) {
    const auto state = getSessionState(request);
    Writer w(path);
    Id file(H5Fcreate(temp.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT), H5Fclose);
    w.check(file.ok(), "the file");
    const hid_t f = file.get();
    w.text(f, "NX_class", "NXroot", true);
    w.text(f, "creator", "kestrel", true);
    const std::int32_t version = kLayoutVersion;
    w.numbers(f, kMarker, &version, 1, true);
    {
        const Id session = w.group(f, "session", "NXcollection", true);
        for (const auto& [name, text] : state) w.text(session.get(), name.c_str(), text, false);
    }
    const std::uint64_t n = request.number();
    std::string first;
    for (std::uint64_t k = 0; k < n; ++k) {
        const std::string entry = w.spectrum(f, getSessionSpectrum(request));
        if (first.empty()) first = entry;
    }
    // What a viewer shows first.
    if (!first.empty()) w.text(f, "default", first, true);
    w.check(H5Fflush(f, H5F_SCOPE_GLOBAL) >= 0 && file.close(), "the file (flush)");
}

void readSessionHdf5(const std::string& path, WireWriter& answer) {
    Reader r(path);
    if (H5Fis_hdf5(path.c_str()) <= 0) r.fail("not a session file (not an HDF5 file, or damaged)");
    Id file(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose);
    if (!file.ok()) r.fail("not a session file (the HDF5 file cannot be opened)");
    const hid_t f = file.get();
    if (H5Aexists(f, kMarker) <= 0) r.fail("not a session file of this program");
    const std::int32_t version = r.numbers<std::int32_t>(f, kMarker, "the file", 1)[0];
    if (version < 1 || version > kLayoutVersion)
        r.fail("a session file of a later version (" + std::to_string(version) + ")");

    std::vector<std::pair<std::string, std::string>> state;
    {
        const Id session = r.group(f, "session", "NXcollection", "the file");
        std::vector<std::string> names;
        auto collect = [](hid_t, const char* name, const H5L_info_t*, void* data) -> herr_t {
            static_cast<std::vector<std::string>*>(data)->emplace_back(name);
            return 0;
        };
        hsize_t index = 0;
        if (H5Literate(session.get(), H5_INDEX_CRT_ORDER, H5_ITER_INC, &index, collect, &names) <
            0) {
            // A group written without its creation order: its texts in name order.
            names.clear();
            index = 0;
            H5Literate(session.get(), H5_INDEX_NAME, H5_ITER_INC, &index, collect, &names);
        }
        for (const std::string& name : names)
            state.emplace_back(name, r.requiredText(session.get(), name.c_str(), false, "session"));
    }

    std::vector<std::pair<std::string, std::pair<int, int>>> entries;
    {
        std::vector<std::string> names;
        auto collect = [](hid_t, const char* name, const H5L_info_t*, void* data) -> herr_t {
            static_cast<std::vector<std::string>*>(data)->emplace_back(name);
            return 0;
        };
        hsize_t index = 0;
        if (H5Literate(f, H5_INDEX_NAME, H5_ITER_INC, &index, collect, &names) < 0)
            r.fail("the file's groups cannot be listed");
        for (const std::string& name : names) {
            int dimension = 0, slot = 0;
            if (entryName(name, dimension, slot)) entries.push_back({name, {dimension, slot}});
        }
        std::sort(entries.begin(), entries.end(),
                  [](const auto& a, const auto& b) { return a.second < b.second; });
    }

    putSessionState(answer, state);
    answer.number(entries.size());
    for (const auto& [name, place] : entries) {
        std::array<std::vector<double>, 6> arrays;
        putSessionSpectrum(answer, r.spectrum(f, name, place.first, place.second, arrays));
    }
}

} // namespace kestrel
