#include "files/hdftree.h"

#include "common/errors.h"
#include "files/guardedbuffer.h"
#include "files/nexusaccess.h"
#include "store/fields.h"

#include <mfhdf.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

// HDF4 files through HDF4's own interfaces: groups are vgroups (their class is the NeXus
// class), datasets are SDS; every name the library copies out lands in a guarded buffer
// (guardedbuffer.h), and members whose names the NeXus library could not hold are passed
// over.

namespace kestrel {

namespace {

// SD and the vgroup interface keep groups of their own for their bookkeeping: classes ending
// in "0.0" (CDF0.0, Var0.0, Dim0.0, UDim0.0, Attr0.0, RIG0.0).
bool bookkeeping(const std::string& nxclass) {
    return nxclass.size() >= 3 && nxclass.compare(nxclass.size() - 3, 3, "0.0") == 0;
}

bool isNumberType(int32 type) {
    switch (type & ~DFNT_LITEND) {
    case DFNT_INT8:
    case DFNT_UINT8:
    case DFNT_INT16:
    case DFNT_UINT16:
    case DFNT_INT32:
    case DFNT_UINT32:
    case DFNT_INT64:
    case DFNT_UINT64:
    case DFNT_FLOAT32:
    case DFNT_FLOAT64:
        return true;
    default:
        return false;
    }
}

bool isCharType(int32 type) {
    const int32 t = type & ~DFNT_LITEND;
    return t == DFNT_CHAR8 || t == DFNT_UCHAR8;
}

// count values of an HDF4 number type at raw, as doubles.
bool toDoubles(int32 type, const void* raw, std::size_t count, double* out) {
    auto convert = [&](auto tag) {
        const auto* v = static_cast<const decltype(tag)*>(raw);
        std::transform(v, v + count, out, [](auto x) { return static_cast<double>(x); });
        return true;
    };
    switch (type & ~DFNT_LITEND) {
    case DFNT_INT8:
        return convert(std::int8_t{});
    case DFNT_UINT8:
        return convert(std::uint8_t{});
    case DFNT_INT16:
        return convert(std::int16_t{});
    case DFNT_UINT16:
        return convert(std::uint16_t{});
    case DFNT_INT32:
        return convert(std::int32_t{});
    case DFNT_UINT32:
        return convert(std::uint32_t{});
    case DFNT_INT64:
        return convert(std::int64_t{});
    case DFNT_UINT64:
        return convert(std::uint64_t{});
    case DFNT_FLOAT32:
        return convert(float{});
    case DFNT_FLOAT64:
        return convert(double{});
    default:
        return false;
    }
}

// An attribute's values (type and count as the library gives them) made into an HdfAttribute.
HdfAttribute attributeOf(int32 type, int32 count, const std::vector<char>& raw) {
    HdfAttribute a;
    a.kind = HdfAttribute::Kind::Other;
    a.single = count == 1;
    if (isCharType(type)) {
        std::string t(raw.data(), static_cast<std::size_t>(count));
        t.erase(std::find(t.begin(), t.end(), '\0'), t.end());
        a.texts = {t};
        a.single = true;
        a.kind = HdfAttribute::Kind::Text;
    } else if (isNumberType(type) && count >= 1) {
        std::vector<double> v(static_cast<std::size_t>(count));
        if (!toDoubles(type, raw.data(), v.size(), v.data())) return a;
        a.real = v.front();
        const int32 t = type & ~DFNT_LITEND;
        const bool real = t == DFNT_FLOAT32 || t == DFNT_FLOAT64;
        a.integer = static_cast<long long>(v.front());
        a.kind = real ? HdfAttribute::Kind::Real : HdfAttribute::Kind::Integer;
    }
    return a;
}

constexpr int32 kMostAttributeBytes = 1 << 20;

class Hdf4Tree : public HdfTree {
public:
    Hdf4Tree(int32 file, int32 sd, std::string shown)
        : file_(file), sd_(sd), shown_(std::move(shown)) {
        // Datasets by reference, found once: SDreftoindex looks through them all each time.
        int32 datasets = 0, attributes = 0;
        if (SDfileinfo(sd_, &datasets, &attributes) != FAIL)
            for (int32 k = 0; k < datasets; ++k) {
                const int32 id = SDselect(sd_, k);
                if (id == FAIL) continue;
                index_[SDidtoref(id)] = k;
                SDendaccess(id);
            }
    }
    ~Hdf4Tree() override {
        SDend(sd_);
        Vend(file_);
        Hclose(file_);
    }
    Hdf4Tree(const Hdf4Tree&) = delete;
    Hdf4Tree& operator=(const Hdf4Tree&) = delete;

    std::vector<HdfMember> members(const std::string& group,
                                   std::vector<std::string>& skipped) override {
        std::vector<HdfMember> out;
        for (const Child& c : children(group)) {
            if (!c.fits) {
                skipped.push_back(c.name);
                continue;
            }
            HdfMember m;
            m.name = c.name;
            m.kind = c.group ? HdfMember::Kind::Group : HdfMember::Kind::Dataset;
            m.nxclass = c.nxclass;
            out.push_back(std::move(m));
        }
        return out;
    }

    HdfAttribute attribute(const std::string& path, const std::string& name) override {
        if (path.empty()) return sdAttribute(sd_, name);
        const std::optional<Child> c = find(path);
        if (!c) return {};
        if (c->group) {
            const int32 vg = Vattach(file_, c->ref, "r");
            if (vg == FAIL) return {};
            HdfAttribute a;
            const intn index = Vfindattr(vg, name.c_str());
            int32 type = 0, count = 0, size = 0;
            if (index != FAIL &&
                Vattrinfo(vg, index, names_.data(), &type, &count, &size) != FAIL && size > 0 &&
                size <= kMostAttributeBytes) {
                std::vector<char> raw(static_cast<std::size_t>(size));
                if (Vgetattr(vg, index, raw.data()) != FAIL) a = attributeOf(type, count, raw);
            }
            Vdetach(vg);
            return a;
        }
        const Sds s(sd_, c->index);
        return s.ok() ? sdAttribute(s.id, name) : HdfAttribute{};
    }

    std::vector<std::string> attributeNames(const std::string& path) override {
        std::vector<std::string> names;
        const std::optional<Child> c = find(path);
        if (!c || c->group) return names;
        const Sds s(sd_, c->index);
        int32 rank = 0, type = 0, count = 0;
        if (!s.ok() || SDgetinfo(s.id, names_.data(), &rank, dims(), &type, &count) == FAIL)
            return names;
        for (int32 a = 0; a < count; ++a) {
            int32 t = 0, n = 0;
            if (SDattrinfo(s.id, a, names_.data(), &t, &n) != FAIL && names_.fits())
                names.push_back(names_.text());
        }
        return names;
    }

    std::optional<HdfDataset> dataset(const std::string& path) override {
        const std::optional<Child> c = find(path);
        if (!c || c->group) return std::nullopt;
        const Sds s(sd_, c->index);
        int32 rank = 0, type = 0, count = 0;
        if (!s.ok() || SDgetinfo(s.id, names_.data(), &rank, dims(), &type, &count) == FAIL)
            return std::nullopt;
        HdfDataset d;
        d.type = isNumberType(type) ? HdfDataset::Type::Numbers
                 : isCharType(type) ? HdfDataset::Type::Text
                                    : HdfDataset::Type::Other;
        for (int32 k = 0; k < rank; ++k)
            d.dims.push_back(static_cast<std::uint64_t>(std::max<int32>(dims()[k], 0)));
        return d;
    }

    std::vector<double> values(const std::string& path, std::uint64_t count) override {
        const std::optional<Child> c = find(path);
        if (!c || c->group) throw IoError(shown_, "no dataset " + path);
        const Sds s(sd_, c->index);
        int32 rank = 0, type = 0, attrs = 0;
        if (!s.ok() || SDgetinfo(s.id, names_.data(), &rank, dims(), &type, &attrs) == FAIL ||
            !isNumberType(type))
            throw IoError(shown_, "cannot read dataset " + path);
        const std::size_t size = static_cast<std::size_t>(DFKNTsize(type));
        std::vector<std::int32_t> start(static_cast<std::size_t>(rank), 0);
        std::vector<std::int32_t> edges(dims(), dims() + rank);
        std::vector<double> out;
        reserveValues(out, static_cast<std::size_t>(count)); // huge pages: fewer page faults
        out.resize(static_cast<std::size_t>(count));
        if ((type & ~DFNT_LITEND) == DFNT_FLOAT64) {
            if (SDreaddata(s.id, start.data(), nullptr, edges.data(), out.data()) == FAIL)
                throw IoError(shown_, "cannot read dataset " + path);
            return out;
        }
        std::vector<char> raw(static_cast<std::size_t>(count) * size);
        if (SDreaddata(s.id, start.data(), nullptr, edges.data(), raw.data()) == FAIL ||
            !toDoubles(type, raw.data(), out.size(), out.data()))
            throw IoError(shown_, "cannot read dataset " + path);
        return out;
    }

    std::optional<std::string> text(const std::string& path) override {
        const std::optional<Child> c = find(path);
        if (!c || c->group) return std::nullopt;
        const Sds s(sd_, c->index);
        int32 rank = 0, type = 0, attrs = 0;
        if (!s.ok() || SDgetinfo(s.id, names_.data(), &rank, dims(), &type, &attrs) == FAIL ||
            !isCharType(type) || rank != 1 || dims()[0] < 1 || dims()[0] > 65536)
            return std::nullopt;
        std::string t(static_cast<std::size_t>(dims()[0]), '\0');
        int32 start = 0, edge = dims()[0];
        if (SDreaddata(s.id, &start, nullptr, &edge, t.data()) == FAIL) return std::nullopt;
        t.erase(std::find(t.begin(), t.end(), '\0'), t.end());
        return t;
    }

private:
    struct Child {
        std::string name;
        bool group = false;
        bool fits = true;
        std::string nxclass;
        int32 ref = 0;   // groups
        int32 index = 0; // datasets
    };

    struct Sds {
        Sds(int32 sd, int32 index) : id(SDselect(sd, index)) {}
        ~Sds() {
            if (id != FAIL) SDendaccess(id);
        }
        Sds(const Sds&) = delete;
        Sds& operator=(const Sds&) = delete;
        bool ok() const { return id != FAIL; }
        int32 id;
    };

    int32* dims() const { return reinterpret_cast<int32*>(dims_.data()); }

    HdfAttribute sdAttribute(int32 id, const std::string& name) {
        const int32 index = SDfindattr(id, name.c_str());
        int32 type = 0, count = 0;
        if (index == FAIL || SDattrinfo(id, index, names_.data(), &type, &count) == FAIL ||
            count < 1 || static_cast<long long>(count) * DFKNTsize(type) > kMostAttributeBytes)
            return {};
        std::vector<char> raw(static_cast<std::size_t>(count) * DFKNTsize(type));
        if (SDreadattr(id, index, raw.data()) == FAIL) return {};
        return attributeOf(type, count, raw);
    }

    // The groups and datasets of a group: the root's are the vgroups in no other one. Listed
    // once per group; each is then found by its path.
    const std::vector<Child>& children(const std::string& group) {
        if (const auto known = children_.find(group); known != children_.end())
            return known->second;
        std::vector<Child> out = list(group);
        for (const Child& c : out)
            if (c.fits) found_.emplace(group.empty() ? c.name : group + "/" + c.name, c);
        return children_[group] = std::move(out);
    }

    std::vector<Child> list(const std::string& group) {
        std::vector<Child> out;
        std::vector<int32> refs, tags;
        if (group.empty()) {
            const int32 n = Vlone(file_, nullptr, 0);
            if (n <= 0) return out;
            refs.resize(static_cast<std::size_t>(n));
            Vlone(file_, refs.data(), n);
            tags.assign(refs.size(), DFTAG_VG);
        } else {
            const std::optional<Child> g = find(group);
            if (!g || !g->group) return out;
            const int32 vg = Vattach(file_, g->ref, "r");
            if (vg == FAIL) return out;
            const int32 n = Vntagrefs(vg);
            if (n > 0) {
                refs.resize(static_cast<std::size_t>(n));
                tags.resize(static_cast<std::size_t>(n));
                Vgettagrefs(vg, tags.data(), refs.data(), n);
            }
            Vdetach(vg);
        }
        for (std::size_t k = 0; k < refs.size(); ++k) {
            Child c;
            if (tags[k] == DFTAG_VG) {
                const int32 vg = Vattach(file_, refs[k], "r");
                if (vg == FAIL) continue;
                const bool named = Vgetname(vg, names_.data()) != FAIL;
                c.fits = names_.fits();
                c.name = names_.text();
                if (Vgetclass(vg, names_.data()) != FAIL && names_.fits())
                    c.nxclass = names_.text();
                Vdetach(vg);
                if (!named || bookkeeping(c.nxclass)) continue;
                c.group = true;
                c.ref = refs[k];
            } else if (tags[k] == DFTAG_NDG || tags[k] == DFTAG_SDG || tags[k] == DFTAG_SDS) {
                const auto at = index_.find(refs[k]);
                if (at == index_.end()) continue;
                const Sds s(sd_, at->second);
                int32 rank = 0, type = 0, attrs = 0;
                if (!s.ok() || SDgetinfo(s.id, names_.data(), &rank, dims(), &type, &attrs) == FAIL)
                    continue;
                c.fits = names_.fits();
                c.name = names_.text();
                c.index = at->second;
            } else {
                continue;
            }
            out.push_back(std::move(c));
        }
        return out;
    }

    // The member at path (the first of that name), looked up level by level.
    std::optional<Child> find(const std::string& path) {
        if (path.empty()) return std::nullopt;
        const auto slash = path.rfind('/');
        children(slash == std::string::npos ? "" : path.substr(0, slash));
        if (const auto known = found_.find(path); known != found_.end()) return known->second;
        return std::nullopt;
    }

    int32 file_;
    int32 sd_;
    std::string shown_;
    std::map<int32, int32> index_;                       // dataset reference -> SD index
    std::map<std::string, std::vector<Child>> children_; // by group
    std::map<std::string, Child> found_;                 // by path
    NameBuffer names_;
    GuardedBuffer dims_{kLargestHdf4Rank * sizeof(int32)};
};

} // namespace

std::unique_ptr<HdfTree> openHdf4Tree(const std::string& file, const std::string& shownPath) {
    const int32 f = Hopen(file.c_str(), DFACC_READ, 0);
    if (f == FAIL) return nullptr;
    if (Vstart(f) == FAIL) {
        Hclose(f);
        return nullptr;
    }
    const int32 sd = SDstart(file.c_str(), DFACC_READ);
    if (sd == FAIL) {
        Vend(f);
        Hclose(f);
        return nullptr;
    }
    return std::make_unique<Hdf4Tree>(f, sd, shownPath);
}

} // namespace kestrel
