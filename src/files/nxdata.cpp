#include "files/nxdata.h"

#include "common/errors.h"
#include "files/nexusaccess.h"
#include "files/nexushdf5.h"
#include "store/fields.h"
#include "store/spectre.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <map>
#include <numeric>

namespace kestrel {

namespace {

std::string join(const std::string& group, const std::string& name) {
    return group.empty() ? name : group + "/" + name;
}

std::string trimmed(std::string t) {
    auto space = [](unsigned char c) { return std::isspace(c) != 0; };
    t.erase(t.begin(), std::find_if_not(t.begin(), t.end(), space));
    t.erase(std::find_if_not(t.rbegin(), t.rend(), space).base(), t.end());
    return t;
}

// "1", "1 ", 1 of any integer width: what older files and the NeXus API write for a mark.
std::optional<long long> markOf(const HdfAttribute& a) {
    if (a.kind == HdfAttribute::Kind::Integer && a.single) return a.integer;
    if (a.kind == HdfAttribute::Kind::Text && a.texts.size() == 1) {
        const std::string t = trimmed(a.text());
        if (!t.empty() && std::all_of(t.begin(), t.end(), [](unsigned char c) {
                return std::isdigit(c) != 0 || c == '-';
            }))
            try {
                return std::stoll(t);
            } catch (const std::exception&) {
            }
    }
    return std::nullopt;
}

// The names of an "axes" attribute, slowest dimension first: an array of strings, or one
// text split at ':' or ',' (older files), "." where a dimension has no axis.
std::vector<std::string> axisNames(const HdfAttribute& a) {
    if (a.kind != HdfAttribute::Kind::Text) return {};
    if (a.texts.size() != 1) {
        std::vector<std::string> names;
        for (const std::string& t : a.texts) names.push_back(trimmed(t));
        return names;
    }
    return splitAxisNames(a.text());
}

std::string shape(const std::vector<std::uint64_t>& dims) {
    std::string s;
    for (std::uint64_t n : dims) s += (s.empty() ? "" : " \u00d7 ") + std::to_string(n);
    return s.empty() ? "a single value" : s;
}

class Reader {
public:
    Reader(HdfTree& tree, const std::string& path) : tree_(tree), path_(path) {}

    std::vector<std::string> skipped;

    // The members of a group, listed once per read.
    const std::vector<HdfMember>& members(const std::string& group) {
        if (const auto known = members_.find(group); known != members_.end()) return known->second;
        std::vector<std::string> passed;
        std::vector<HdfMember> m = tree_.members(group, passed);
        for (const std::string& name : passed) {
            const std::string shown = join(group, shownLongName(name));
            if (std::find(skipped.begin(), skipped.end(), shown) == skipped.end())
                skipped.push_back(shown);
        }
        longNames_[group] = std::move(passed);
        return members_[group] = std::move(m);
    }

    // A member passed over for its long name that carries the mark attr = value (a signal or
    // an axis that cannot be read) is refused with its name.
    void refuseLongMarked(const std::string& group, const char* attr, const char* what,
                          std::optional<long long> value = std::nullopt) {
        for (const std::string& name : longNames_[group]) {
            const std::optional<long long> mark = markOf(tree_.attribute(join(group, name), attr));
            if (mark && (!value || *mark == *value))
                throw IoError(path_, std::string("the ") + what + " " +
                                         join(group, shownLongName(name)) + " has a name " +
                                         beyondNexusName());
        }
    }

    std::vector<std::string> groupsOf(const std::string& parent, const char* nxclass) {
        std::vector<std::string> names;
        for (const HdfMember& m : members(parent))
            if (m.kind == HdfMember::Kind::Group && m.nxclass == nxclass) names.push_back(m.name);
        return names;
    }

    // The signal of an NXdata group: the member the group names, else the first dataset
    // marked signal=1. A named signal that is not there is an error saying so.
    std::optional<HdfMember> signalOf(const std::string& group) {
        const std::vector<HdfMember>& all = members(group);
        const HdfAttribute named = tree_.attribute(group, "signal");
        if (named.kind == HdfAttribute::Kind::Text && named.texts.size() == 1) {
            const std::string name = trimmed(named.text());
            if (!nexusNameFits(name))
                throw IoError(path_, "the signal " + join(group, shownLongName(name)) +
                                         " has a name " + beyondNexusName());
            for (const HdfMember& m : all)
                if (m.name == name) return m;
            throw IoError(path_, "the NXdata group " + group + " names its signal \"" + name +
                                     "\", which it does not hold");
        }
        for (const HdfMember& m : all)
            if (m.kind == HdfMember::Kind::Dataset &&
                markOf(tree_.attribute(join(group, m.name), "signal")) == 1)
                return m;
        refuseLongMarked(group, "signal", "signal", 1);
        return std::nullopt;
    }

    // A signal that can be read: refusals say why not.
    HdfDataset readableSignal(const std::string& group, const HdfMember& m) {
        const std::string where = join(group, m.name);
        if (m.kind == HdfMember::Kind::Missing)
            throw IoError(path_, "the signal " + where +
                                     (m.missing.empty()
                                          ? " is a link to nothing"
                                          : " is an external link to a missing file " + m.missing));
        const std::optional<HdfDataset> d = tree_.dataset(where);
        if (!d) throw IoError(path_, "the signal " + where + " is not a dataset");
        if (!d->missingSource.empty())
            throw IoError(path_, "the signal " + where +
                                     " is a virtual dataset whose source file " + d->missingSource +
                                     " is missing");
        if (d->type == HdfDataset::Type::Text)
            throw IoError(path_, "the signal " + where + " (" + shape(d->dims) +
                                     ") holds text, not numbers");
        if (d->type == HdfDataset::Type::Compound)
            throw IoError(path_, "the signal " + where + " (" + shape(d->dims) +
                                     ") holds records of several fields, not numbers");
        if (d->type != HdfDataset::Type::Numbers)
            throw IoError(path_, "the signal " + where + " does not hold numbers");
        if (d->dims.empty())
            throw IoError(path_,
                          "the signal " + where + " is a single value, not a curve or a map");
        return *d;
    }

    // The NXdata group to read: entry names it (an NXentry or an NXdata group), else the
    // "default" attributes do, else the first NXentry holding an NXdata group with a signal;
    // "" (the root) for a file without NXentry groups whose top level holds a signal.
    std::string chosenGroup(const std::string& entry) {
        if (!entry.empty()) return named(entry);
        const std::vector<std::string> entries = groupsOf("", "NXentry");
        if (entries.empty()) {
            // A plain HDF5 file (the program's HDF export): its signal and axes at the top.
            if (signalOf("")) return "";
            throw IoError(path_, "has no group of class NXentry" + skippedHint(""));
        }
        const std::string byDefault = tree_.attribute("", "default").text();
        if (std::find(entries.begin(), entries.end(), byDefault) != entries.end())
            if (auto g = dataOf(byDefault)) return *g;
        std::string withData;
        for (const std::string& e : entries) {
            if (auto g = dataOf(e)) return *g;
            if (withData.empty() && !groupsOf(e, "NXdata").empty()) withData = e;
        }
        if (!withData.empty())
            throw IoError(path_, withData + " has NXdata groups but none has a signal");
        throw IoError(path_, "has no group of class NXdata" + skippedHint(entries.front()));
    }

    NexusContent read(const std::string& entry) {
        NexusContent content;
        const std::string group = chosenGroup(entry);
        const std::optional<HdfMember> signal = signalOf(group);
        if (!signal) throw IoError(path_, group + " has no signal");
        const HdfDataset d = readableSignal(group, *signal);
        content.group = group;
        readData(group, *signal, d, content);
        // The entry's title and monitor; those at the top of a plain file.
        readEntryTexts(group.substr(0, group.find('/')), content);
        readConditions(join(group, signal->name), content);
        content.skipped = skipped;
        return content;
    }

    std::vector<NexusDataGroup> list() {
        std::vector<NexusDataGroup> out;
        for (const std::string& e : groupsOf("", "NXentry"))
            for (const std::string& g : groupsOf(e, "NXdata")) {
                NexusDataGroup entry;
                entry.path = join(e, g);
                try {
                    if (const auto signal = signalOf(entry.path)) {
                        const auto d = tree_.dataset(join(entry.path, signal->name));
                        entry.signal = d.has_value();
                        if (d) entry.shape = d->dims;
                    }
                } catch (const IoError&) {
                    // Listed without a signal: a read of it says why.
                }
                out.push_back(std::move(entry));
            }
        return out;
    }

private:
    std::string skippedHint(const std::string& group) const {
        const std::string prefix = group.empty() ? "" : group + "/";
        for (const std::string& s : skipped)
            if (s.rfind(prefix, 0) == 0 && s.find('/', prefix.size()) == std::string::npos)
                return " (members with names longer than the NeXus library can hold are passed "
                       "over)";
        return {};
    }

    // The NXdata group of an entry to read: its "default", else its first with a signal.
    std::optional<std::string> dataOf(const std::string& entry) {
        const std::vector<std::string> data = groupsOf(entry, "NXdata");
        const std::string byDefault = tree_.attribute(entry, "default").text();
        if (std::find(data.begin(), data.end(), byDefault) != data.end() &&
            signalOf(join(entry, byDefault)))
            return join(entry, byDefault);
        for (const std::string& g : data)
            if (signalOf(join(entry, g))) return join(entry, g);
        return std::nullopt;
    }

    std::string named(const std::string& entry) {
        std::string wanted = entry;
        while (!wanted.empty() && wanted.front() == '/') wanted.erase(wanted.begin());
        while (!wanted.empty() && wanted.back() == '/') wanted.pop_back();
        const auto slash = wanted.find('/');
        const std::string first = wanted.substr(0, slash);
        const std::vector<std::string> entries = groupsOf("", "NXentry");
        if (std::find(entries.begin(), entries.end(), first) == entries.end())
            throw IoError(path_, "has no NXentry group \"" + first + "\"" + known());
        if (slash == std::string::npos) {
            if (auto g = dataOf(first)) return *g;
            if (!groupsOf(first, "NXdata").empty())
                throw IoError(path_, first + " has NXdata groups but none has a signal");
            throw IoError(path_, first + " has no group of class NXdata");
        }
        const std::string rest = wanted.substr(slash + 1);
        const std::vector<std::string> data = groupsOf(first, "NXdata");
        if (rest.find('/') != std::string::npos ||
            std::find(data.begin(), data.end(), rest) == data.end())
            throw IoError(path_, "has no NXdata group \"" + wanted + "\"" + known());
        return wanted;
    }

    // The NXdata groups the file has, for a message.
    std::string known() {
        std::string names;
        for (const NexusDataGroup& g : list()) names += (names.empty() ? "" : ", ") + g.path;
        return names.empty() ? std::string() : " (it has " + names + ")";
    }

    struct Axis {
        std::vector<double> values;
        std::string units;
    };

    void readData(const std::string& group, const HdfMember& signal, const HdfDataset& d,
                  NexusContent& content) {
        const std::string where = join(group, signal.name);
        // The dimensions that count: those longer than 1 (at least one is kept), but every one
        // of the program's own maps (a map of one column stays a map).
        const bool own = signal.name == "z" && tree_.dataset(join(group, "xaxis")) &&
                         (d.dims.size() == 1 || tree_.dataset(join(group, "yaxis")));
        std::vector<std::size_t> kept;
        for (std::size_t k = 0; k < d.dims.size(); ++k)
            if (d.dims[k] != 1 || own) kept.push_back(k);
        if (kept.empty()) kept.push_back(d.dims.size() - 1);
        if (kept.size() > 3)
            throw IoError(path_, "the signal " + where + " has " + std::to_string(kept.size()) +
                                     " dimensions (" + shape(d.dims) +
                                     "); a spectrum has at most 3");
        std::uint64_t count = 1;
        for (std::uint64_t n : d.dims) {
            if (n == 0) throw IoError(path_, "the signal " + where + " is empty");
            if (n > static_cast<std::uint64_t>(spectre::kMaxPoints) / count)
                throw IoError(path_, "the signal " + where + " (" + shape(d.dims) +
                                         ") holds more values than a spectrum can hold");
            count *= n;
        }
        // Program order: X is the fastest dimension of the file, then Y, then the third.
        const std::size_t rank = kept.size();
        std::array<std::uint64_t, 3> n{1, 1, 1}; // nx, ny, nz
        for (std::size_t a = 0; a < rank; ++a) n[a] = d.dims[kept[rank - 1 - a]];
        // The values read and their reordered copy are held at once.
        requireMemoryFor(static_cast<std::int64_t>(n[0]), static_cast<std::int64_t>(n[1]),
                         static_cast<std::int64_t>(n[2]), rank == 1 ? 1 : 2);

        const std::vector<std::optional<std::string>> axes = axesOf(group, signal, d);
        const char* letters[3] = {"X", "Y", "third"};
        std::array<Axis, 3> axis;
        for (std::size_t a = 0; a < rank; ++a) {
            const std::size_t dim = kept[rank - 1 - a];
            axis[a] = readAxis(group, axes[dim], n[a], letters[a], content);
        }
        // The signal's standard deviations, "errors" or "<signal>_errors", shaped as it.
        std::vector<double> errors;
        for (const std::string& name : {std::string("errors"), signal.name + "_errors"}) {
            const std::string at = join(group, name);
            const std::optional<HdfDataset> e =
                nexusNameFits(name) && isMember(group, name) ? tree_.dataset(at) : std::nullopt;
            if (!e) continue;
            if (e->type != HdfDataset::Type::Numbers || e->dims != d.dims)
                throw IoError(path_, "the dataset " + at + " is not shaped as the signal");
            // The errors, the signal and their copies in the program's order.
            requireMemoryFor(static_cast<std::int64_t>(n[0]), static_cast<std::int64_t>(n[1]),
                             static_cast<std::int64_t>(n[2]), 4);
            errors = tree_.values(at, count);
            break;
        }
        const std::vector<double> values = tree_.values(where, count);
        NexusSpectrumData& out = content.data;
        out.nx = static_cast<int>(n[0]);
        out.ny = static_cast<int>(n[1]);
        out.nz = static_cast<int>(n[2]);
        out.twoD = rank >= 2;
        out.x = std::move(axis[0].values);
        out.unitsX = axis[0].units;
        if (rank >= 2) {
            out.y = std::move(axis[1].values);
            out.unitsY = axis[1].units;
        }
        if (rank == 3) out.lt = std::move(axis[2].values);
        reorder(values, n, out.z.overwrite(static_cast<std::size_t>(count)));
        if (!errors.empty()) {
            out.sigma.resize(errors.size());
            reorder(errors, n, out.sigma.data());
        }
    }

    // Values in file order into the program's: file element [k][j][i] is z(i, j, k).
    static void reorder(const std::vector<double>& values, const std::array<std::uint64_t, 3>& n,
                        double* z) {
        const std::size_t nx = n[0], ny = n[1], nz = n[2];
        if (ny == 1 && nz == 1) {
            std::copy(values.begin(), values.end(), z);
        } else if (nz == 1) {
            transposeBlocked(values.data(), z, ny, nx);
        } else {
            for (std::size_t k = 0; k < nz; ++k)
                for (std::size_t j = 0; j < ny; ++j)
                    for (std::size_t i = 0; i < nx; ++i)
                        z[(i * ny + j) * nz + k] = values[(k * ny + j) * nx + i];
        }
    }

    bool isMember(const std::string& group, const std::string& name) {
        const std::vector<HdfMember>& all = members(group);
        return std::any_of(all.begin(), all.end(), [&](const HdfMember& m) {
            return m.name == name && m.kind == HdfMember::Kind::Dataset;
        });
    }

    // The axis dataset of each file dimension of the signal (none: the indices).
    std::vector<std::optional<std::string>> axesOf(const std::string& group,
                                                   const HdfMember& signal, const HdfDataset& d) {
        const std::size_t rank = d.dims.size();
        std::vector<std::optional<std::string>> out(rank);
        auto place = [&](const std::vector<std::string>& names) {
            for (std::size_t k = 0; k < names.size() && k < rank; ++k) {
                const std::string& name = names[k];
                if (name.empty() || name == ".") continue;
                if (!nexusNameFits(name))
                    throw IoError(path_, "the axis " + join(group, shownLongName(name)) +
                                             " has a name " + beyondNexusName());
                std::size_t dim = k;
                // AXISNAME_indices names the dimension where the order of "axes" does not.
                if (auto i = markOf(tree_.attribute(group, name + "_indices"));
                    i && *i >= 0 && static_cast<std::size_t>(*i) < rank)
                    dim = static_cast<std::size_t>(*i);
                if (!out[dim]) out[dim] = name;
            }
        };
        std::vector<std::string> names = axisNames(tree_.attribute(group, "axes"));
        if (names.empty()) names = axisNames(tree_.attribute(join(group, signal.name), "axes"));
        if (!names.empty()) {
            // Names of dimensions that the signal lacks (its length-1 ones dropped by the
            // writer) leave the list longer than the rank: the last names are the fastest.
            if (names.size() > rank) names.erase(names.begin(), names.end() - rank);
            place(names);
            return out;
        }
        markedAxes(group, signal, d, out);
        return out;
    }

    // Older files: datasets marked axis=N (and primary=1 where they say), put on the dimension
    // whose length they fit; where several fit, the program's own files count N from the
    // fastest dimension and other files from the slowest, as the NeXus rules do.
    void markedAxes(const std::string& group, const HdfMember& signal, const HdfDataset& d,
                    std::vector<std::optional<std::string>>& out) {
        struct Marked {
            std::string name;
            long long axis;
            std::uint64_t length;
        };
        std::vector<Marked> marked;
        bool own = signal.name == "z";
        bool zeroBased = false;
        const std::vector<HdfMember>& all = members(group);
        refuseLongMarked(group, "axis", "axis");
        for (const HdfMember& m : all) {
            if (m.kind != HdfMember::Kind::Dataset || m.name == signal.name) continue;
            const std::string where = join(group, m.name);
            const HdfAttribute axis = tree_.attribute(where, "axis");
            const std::optional<long long> a = markOf(axis);
            if (!a) continue;
            const std::optional<long long> primary = markOf(tree_.attribute(where, "primary"));
            if (primary && *primary != 1) continue;
            const std::optional<HdfDataset> ds = tree_.dataset(where);
            if (!ds) continue;
            if (ds->type != HdfDataset::Type::Numbers)
                throw IoError(path_, "the axis " + where + " does not hold numbers");
            if (ds->dims.size() != 1) continue;
            own = own && axis.kind == HdfAttribute::Kind::Integer &&
                  (m.name == "xaxis" || m.name == "yaxis");
            zeroBased = zeroBased || *a == 0;
            marked.push_back({m.name, *a, ds->dims[0]});
        }
        const std::size_t rank = d.dims.size();
        for (const Marked& m : marked) {
            // Values before bin edges: a length that is a dimension's is that dimension's.
            std::vector<std::size_t> candidates, edges;
            for (std::size_t dim = 0; dim < rank; ++dim) {
                if (out[dim]) continue;
                if (m.length == d.dims[dim]) candidates.push_back(dim);
                if (m.length == d.dims[dim] + 1) edges.push_back(dim);
            }
            if (candidates.empty()) candidates = edges;
            if (candidates.empty())
                throw IoError(path_, "the axis " + join(group, m.name) + " has " +
                                         std::to_string(m.length) +
                                         " values, which fit no dimension of the signal (" +
                                         shape(d.dims) + ")");
            std::size_t dim = candidates.front();
            if (candidates.size() > 1) {
                const long long number = zeroBased ? m.axis : m.axis - 1;
                if (number < 0 || static_cast<std::size_t>(number) >= rank) continue;
                const std::size_t byNumber = own ? rank - 1 - static_cast<std::size_t>(number)
                                                 : static_cast<std::size_t>(number);
                if (std::find(candidates.begin(), candidates.end(), byNumber) == candidates.end())
                    continue;
                dim = byNumber;
            }
            out[dim] = m.name;
        }
    }

    // The n coordinates of an axis: its values, the centres of its n + 1 bin edges, or the
    // indices 0 ... n - 1 when it has none.
    Axis readAxis(const std::string& group, const std::optional<std::string>& name, std::uint64_t n,
                  const char* letter, NexusContent& content) {
        Axis a;
        if (!name) {
            a.values.resize(static_cast<std::size_t>(n));
            std::iota(a.values.begin(), a.values.end(), 0.0);
            return a;
        }
        const std::string where = join(group, *name);
        const std::optional<HdfDataset> d = tree_.dataset(where);
        if (!d)
            throw IoError(path_, "the " + std::string(letter) + " axis " + where + " is missing");
        if (d->type != HdfDataset::Type::Numbers)
            throw IoError(path_, "the " + std::string(letter) + " axis " + where +
                                     " does not hold numbers");
        std::uint64_t length = 1;
        for (std::uint64_t k : d->dims) length *= k;
        if (d->dims.empty() || (length != n && length != n + 1))
            throw IoError(path_, "the " + std::string(letter) + " axis " + where + " has " +
                                     std::to_string(length) + " values but the signal " +
                                     std::to_string(n));
        a.values = tree_.values(where, length);
        a.units = tree_.attribute(where, "units").text();
        if (length == n + 1) {
            for (std::size_t k = 0; k < n; ++k) a.values[k] = 0.5 * (a.values[k] + a.values[k + 1]);
            a.values.resize(static_cast<std::size_t>(n));
            content.notes.push_back(std::string(letter) + " from the " + std::to_string(length) +
                                    " bin edges of " + where);
        }
        return a;
    }

    // The entry's "title" and "monitor/integral" (an NXmonitor group); entry "" is the root.
    void readEntryTexts(const std::string& entry, NexusContent& content) {
        bool titled = false, monitored = false;
        for (const HdfMember& m : members(entry)) {
            if (!titled && m.name == "title" && m.kind == HdfMember::Kind::Dataset) {
                titled = true;
                if (auto t = tree_.text(join(entry, "title"))) content.title = *t;
            }
            if (!monitored && m.name == "monitor" && m.kind == HdfMember::Kind::Group &&
                m.nxclass == "NXmonitor") {
                monitored = true;
                const std::string integral = join(entry, "monitor/integral");
                const std::optional<HdfDataset> d = tree_.dataset(integral);
                std::uint64_t count = 1;
                if (d)
                    for (std::uint64_t k : d->dims) count *= k;
                if (d && d->type == HdfDataset::Type::Numbers && count == 1)
                    content.monitor = tree_.values(integral, 1).front();
            }
        }
    }

    // The signal's real-valued attributes: the conditions the program writes there.
    void readConditions(const std::string& signal, NexusContent& content) {
        for (const std::string& name : tree_.attributeNames(signal)) {
            const HdfAttribute a = tree_.attribute(signal, name);
            if (a.kind == HdfAttribute::Kind::Real && a.single)
                content.conditions.emplace_back(name, a.real);
        }
    }

    HdfTree& tree_;
    std::string path_;
    std::map<std::string, std::vector<HdfMember>> members_;
    std::map<std::string, std::vector<std::string>> longNames_; // by group, as stored
};

} // namespace

NexusGroups listNxData(HdfTree& tree) {
    Reader r(tree, "");
    NexusGroups groups;
    groups.groups = r.list();
    try {
        groups.chosen = r.chosenGroup("");
    } catch (const IoError&) {
        // None to read: a read says why.
    }
    groups.skipped = r.skipped;
    return groups;
}

NexusContent readNxData(HdfTree& tree, const std::string& path, const std::string& entry) {
    Reader r(tree, path);
    return r.read(entry);
}

} // namespace kestrel
