#include "files/hdftree.h"

#include "common/errors.h"
#include "files/hdf5id.h"
#include "files/nexusaccess.h"
#include "store/fields.h"

#include <hdf5.h>

#include <algorithm>
#include <filesystem>

namespace kestrel {

namespace {

namespace fs = std::filesystem;

using Id = Hdf5Id;

// A few names, of a few kilobytes each: anything larger is not an attribute of a layout.
constexpr hssize_t kMostStrings = 1024;
constexpr std::size_t kLongestString = 65536;

std::string where(const std::string& path) {
    return path.empty() ? std::string("/") : path;
}

bool readStrings(hid_t attr, hid_t type, hid_t space, std::vector<std::string>& out) {
    const hssize_t count = H5Sget_simple_extent_npoints(space);
    if (count <= 0 || count > kMostStrings) return false;
    Id memType(H5Tcopy(H5T_C_S1), H5Tclose);
    H5Tset_cset(memType.get(), H5Tget_cset(type)); // no conversion between character sets
    if (H5Tis_variable_str(type) > 0) {
        H5Tset_size(memType.get(), H5T_VARIABLE);
        std::vector<char*> values(static_cast<std::size_t>(count), nullptr);
        if (H5Aread(attr, memType.get(), values.data()) < 0) return false;
        for (char* v : values) out.emplace_back(v ? v : "");
        H5Dvlen_reclaim(memType.get(), space, H5P_DEFAULT, values.data());
        return true;
    }
    const std::size_t stored = H5Tget_size(type);
    if (stored == 0 || stored > kLongestString) return false;
    const std::size_t size = stored + 1; // a null-padded text keeps its last character
    H5Tset_size(memType.get(), size);
    std::vector<char> buffer(size * static_cast<std::size_t>(count));
    if (H5Aread(attr, memType.get(), buffer.data()) < 0) return false;
    for (hssize_t k = 0; k < count; ++k) {
        const char* begin = buffer.data() + static_cast<std::size_t>(k) * size;
        out.emplace_back(begin, std::find(begin, begin + size, '\0'));
    }
    return true;
}

class Hdf5Tree : public HdfTree {
public:
    Hdf5Tree(hid_t file, std::string file_, std::string shown)
        : file_(file), fileName_(std::move(file_)), shown_(std::move(shown)) {}
    ~Hdf5Tree() override { H5Fclose(file_); }

    std::vector<HdfMember> members(const std::string& group,
                                   std::vector<std::string>& skipped) override {
        std::vector<HdfMember> out;
        Id g(H5Gopen2(file_, where(group).c_str(), H5P_DEFAULT), H5Gclose);
        if (!g.ok()) return out;
        std::vector<Link> links;
        auto collect = [](hid_t, const char* name, const H5L_info_t* info, void* data) -> herr_t {
            static_cast<std::vector<Link>*>(data)->push_back({name, info->type});
            return 0;
        };
        hsize_t index = 0;
        // Creation order where the file tracks it, else name order (as h5py lists).
        if (H5Literate(g.get(), H5_INDEX_CRT_ORDER, H5_ITER_INC, &index, collect, &links) < 0) {
            links.clear();
            index = 0;
            H5Literate(g.get(), H5_INDEX_NAME, H5_ITER_INC, &index, collect, &links);
        }
        for (Link& link : links) {
            if (!nexusNameFits(link.name)) {
                skipped.push_back(link.name);
                continue;
            }
            HdfMember m;
            m.name = link.name;
            H5O_info_t info;
            if (H5Oget_info_by_name2(g.get(), link.name.c_str(), &info, H5O_INFO_BASIC,
                                     H5P_DEFAULT) < 0) {
                m.kind = HdfMember::Kind::Missing;
                m.missing = linkTarget(g.get(), link);
            } else if (info.type == H5O_TYPE_GROUP) {
                m.kind = HdfMember::Kind::Group;
                m.nxclass = attribute(join(group, link.name), "NX_class").text();
            } else if (info.type == H5O_TYPE_DATASET) {
                m.kind = HdfMember::Kind::Dataset;
            }
            out.push_back(std::move(m));
        }
        return out;
    }

    HdfAttribute attribute(const std::string& path, const std::string& name) override {
        HdfAttribute a;
        Id object(H5Oopen(file_, where(path).c_str(), H5P_DEFAULT), H5Oclose);
        if (!object.ok() || H5Aexists(object.get(), name.c_str()) <= 0) return a;
        Id attr(H5Aopen(object.get(), name.c_str(), H5P_DEFAULT), H5Aclose);
        if (!attr.ok()) return a;
        Id type(H5Aget_type(attr.get()), H5Tclose);
        Id space(H5Aget_space(attr.get()), H5Sclose);
        if (!type.ok() || !space.ok()) return a;
        const hssize_t count = H5Sget_simple_extent_npoints(space.get());
        a.single = count == 1;
        a.kind = HdfAttribute::Kind::Other;
        switch (H5Tget_class(type.get())) {
        case H5T_STRING:
            if (readStrings(attr.get(), type.get(), space.get(), a.texts))
                a.kind = HdfAttribute::Kind::Text;
            break;
        case H5T_INTEGER:
        case H5T_FLOAT: {
            if (count < 1 || count > kMostStrings) break;
            std::vector<double> reals(static_cast<std::size_t>(count));
            if (H5Aread(attr.get(), H5T_NATIVE_DOUBLE, reals.data()) < 0) break;
            a.real = reals.front();
            if (H5Tget_class(type.get()) == H5T_INTEGER) {
                std::vector<long long> integers(static_cast<std::size_t>(count));
                if (H5Aread(attr.get(), H5T_NATIVE_LLONG, integers.data()) < 0) break;
                a.integer = integers.front();
                a.kind = HdfAttribute::Kind::Integer;
            } else {
                a.kind = HdfAttribute::Kind::Real;
            }
            break;
        }
        default:
            break;
        }
        return a;
    }

    std::vector<std::string> attributeNames(const std::string& path) override {
        std::vector<std::string> names;
        Id object(H5Oopen(file_, where(path).c_str(), H5P_DEFAULT), H5Oclose);
        if (!object.ok()) return names;
        auto collect = [](hid_t, const char* name, const H5A_info_t*, void* data) -> herr_t {
            static_cast<std::vector<std::string>*>(data)->emplace_back(name);
            return 0;
        };
        hsize_t index = 0;
        // The native order: the order they were written in, in the usual small headers.
        H5Aiterate2(object.get(), H5_INDEX_NAME, H5_ITER_NATIVE, &index, collect, &names);
        std::erase_if(names, [](const std::string& n) { return !nexusNameFits(n); });
        return names;
    }

    std::optional<HdfDataset> dataset(const std::string& path) override {
        H5O_info_t info;
        if (H5Oget_info_by_name2(file_, where(path).c_str(), &info, H5O_INFO_BASIC, H5P_DEFAULT) <
                0 ||
            info.type != H5O_TYPE_DATASET)
            return std::nullopt;
        Id data(H5Dopen2(file_, where(path).c_str(), H5P_DEFAULT), H5Dclose);
        if (!data.ok()) return std::nullopt;
        HdfDataset d;
        Id type(H5Dget_type(data.get()), H5Tclose);
        Id space(H5Dget_space(data.get()), H5Sclose);
        if (!type.ok() || !space.ok()) return d;
        switch (H5Tget_class(type.get())) {
        case H5T_INTEGER:
        case H5T_FLOAT:
            d.type = HdfDataset::Type::Numbers;
            break;
        case H5T_STRING:
            d.type = HdfDataset::Type::Text;
            break;
        case H5T_COMPOUND:
            d.type = HdfDataset::Type::Compound;
            break;
        default:
            break;
        }
        const int rank = H5Sget_simple_extent_ndims(space.get());
        if (rank > 0) {
            d.dims.assign(static_cast<std::size_t>(rank), 0);
            std::vector<hsize_t> dims(static_cast<std::size_t>(rank));
            H5Sget_simple_extent_dims(space.get(), dims.data(), nullptr);
            std::copy(dims.begin(), dims.end(), d.dims.begin());
        }
        d.missingSource = missingVirtualSource(data.get());
        return d;
    }

    std::vector<double> values(const std::string& path, std::uint64_t count) override {
        Id data(H5Dopen2(file_, where(path).c_str(), H5P_DEFAULT), H5Dclose);
        if (!data.ok()) throw IoError(shown_, "cannot open dataset " + path);
        std::vector<double> out;
        reserveValues(out, static_cast<std::size_t>(count)); // huge pages: fewer page faults
        out.resize(static_cast<std::size_t>(count));
        if (H5Dread(data.get(), H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, out.data()) < 0)
            throw IoError(shown_, "cannot read dataset " + path);
        return out;
    }

    std::optional<std::string> text(const std::string& path) override {
        Id data(H5Dopen2(file_, where(path).c_str(), H5P_DEFAULT), H5Dclose);
        if (!data.ok()) return std::nullopt;
        Id type(H5Dget_type(data.get()), H5Tclose);
        Id space(H5Dget_space(data.get()), H5Sclose);
        if (!type.ok() || !space.ok() || H5Tget_class(type.get()) != H5T_STRING ||
            H5Sget_simple_extent_npoints(space.get()) != 1)
            return std::nullopt;
        Id memType(H5Tcopy(H5T_C_S1), H5Tclose);
        H5Tset_cset(memType.get(), H5Tget_cset(type.get()));
        if (H5Tis_variable_str(type.get()) > 0) {
            H5Tset_size(memType.get(), H5T_VARIABLE);
            char* value = nullptr;
            if (H5Dread(data.get(), memType.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, &value) < 0)
                return std::nullopt;
            std::string t = value ? value : "";
            H5Dvlen_reclaim(memType.get(), space.get(), H5P_DEFAULT, &value);
            return t;
        }
        const std::size_t stored = H5Tget_size(type.get());
        if (stored == 0 || stored > kLongestString) return std::nullopt;
        std::vector<char> buffer(stored + 1, '\0');
        H5Tset_size(memType.get(), stored + 1);
        if (H5Dread(data.get(), memType.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, buffer.data()) < 0)
            return std::nullopt;
        return std::string(buffer.data());
    }

private:
    struct Link {
        std::string name;
        H5L_type_t type;
    };

    static std::string join(const std::string& group, const std::string& name) {
        return group.empty() ? name : group + "/" + name;
    }

    // What a link to nothing points to: the file of an external link, the path of a soft one.
    std::string linkTarget(hid_t group, const Link& link) const {
        H5L_info_t info;
        if (H5Lget_info(group, link.name.c_str(), &info, H5P_DEFAULT) < 0 || info.u.val_size == 0 ||
            info.u.val_size > kLongestString)
            return {};
        std::vector<char> value(info.u.val_size + 1, '\0');
        if (H5Lget_val(group, link.name.c_str(), value.data(), info.u.val_size, H5P_DEFAULT) < 0)
            return {};
        if (info.type == H5L_TYPE_EXTERNAL) {
            const char* file = nullptr;
            const char* object = nullptr;
            unsigned flags = 0;
            if (H5Lunpack_elink_val(value.data(), info.u.val_size, &flags, &file, &object) < 0 ||
                !file)
                return {};
            return file;
        }
        return std::string(value.data());
    }

    // The source file of a virtual dataset that is not there, relative to the file's folder.
    std::string missingVirtualSource(hid_t data) const {
        Id props(H5Dget_create_plist(data), H5Pclose);
        if (!props.ok() || H5Pget_layout(props.get()) != H5D_VIRTUAL) return {};
        std::size_t sources = 0;
        if (H5Pget_virtual_count(props.get(), &sources) < 0) return {};
        const fs::path folder = fs::path(fileName_).parent_path();
        for (std::size_t k = 0; k < sources && k < 4096; ++k) {
            const ssize_t length = H5Pget_virtual_filename(props.get(), k, nullptr, 0);
            if (length <= 0 || static_cast<std::size_t>(length) > kLongestString) continue;
            std::string name(static_cast<std::size_t>(length) + 1, '\0');
            H5Pget_virtual_filename(props.get(), k, name.data(), name.size());
            name.resize(static_cast<std::size_t>(length));
            if (name == ".") continue;
            std::error_code ec;
            const fs::path source = fs::path(name).is_absolute() ? fs::path(name) : folder / name;
            if (!fs::exists(source, ec)) return name;
        }
        return {};
    }

    hid_t file_;
    std::string fileName_;
    std::string shown_;
};

} // namespace

std::unique_ptr<HdfTree> openHdf5Tree(const std::string& file, const std::string& shownPath) {
    silenceNexusLibrary();
    if (H5Fis_hdf5(file.c_str()) <= 0) return nullptr;
    const hid_t f = H5Fopen(file.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    if (f < 0) return nullptr;
    return std::make_unique<Hdf5Tree>(f, file, shownPath);
}

std::unique_ptr<HdfTree> openHdf5Image(const void* bytes, std::size_t size,
                                       const std::string& shownPath) {
    silenceNexusLibrary();
    const hid_t access = H5Pcreate(H5P_FILE_ACCESS);
    H5Pset_fapl_core(access, 64 * 1024, 0);
    H5Pset_file_image(access, const_cast<void*>(bytes), size);
    const hid_t f = H5Fopen(shownPath.c_str(), H5F_ACC_RDONLY, access);
    H5Pclose(access);
    if (f < 0) return nullptr;
    return std::make_unique<Hdf5Tree>(f, shownPath, shownPath);
}

} // namespace kestrel
