#pragma once
// A NeXus file as a read-only tree of groups, datasets and attributes, over the HDF5 C API or
// HDF4's own interfaces: what the NXdata reader (nxdata.h) needs to find and read the data of
// files written by any software. Names are handed over with their real lengths; members whose
// names the NeXus library could not hold are passed over, as the rest of the program does.
// Paths are relative to the root, without a leading "/" ("entry/data/z"; "" is the root).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrel {

struct HdfAttribute {
    enum class Kind { None, Text, Integer, Real, Other };
    Kind kind = Kind::None;
    // Text: the strings (one for a single text; several for an array of strings).
    std::vector<std::string> texts;
    // Integer and Real: the first value (integers also as reals).
    long long integer = 0;
    double real = 0;
    bool single = true; // one element
    std::string text() const { return texts.empty() ? std::string() : texts.front(); }
};

struct HdfMember {
    enum class Kind { Group, Dataset, Missing, Other };
    std::string name;
    Kind kind = Kind::Other;
    std::string nxclass; // groups: the NX_class ("" when none)
    // Missing: what the link points to that is not there ("f.h5" for an external file).
    std::string missing;
};

struct HdfDataset {
    enum class Type { Numbers, Text, Compound, Other };
    Type type = Type::Other;
    std::vector<std::uint64_t> dims; // file order, slowest first (empty for a single value)
    // A virtual dataset whose source file is missing: that file, else "".
    std::string missingSource;
};

class HdfTree {
public:
    virtual ~HdfTree() = default;
    // The members of the group at path, in creation order where the file keeps it, else by
    // name; those whose names are too long for the NeXus library go to skipped.
    virtual std::vector<HdfMember> members(const std::string& group,
                                           std::vector<std::string>& skipped) = 0;
    // An attribute of the group or dataset at path (Kind::None when it has none).
    virtual HdfAttribute attribute(const std::string& path, const std::string& name) = 0;
    // The names of the attributes of the dataset at path, in the file's order.
    virtual std::vector<std::string> attributeNames(const std::string& path) = 0;
    // What the dataset at path holds; none when there is no dataset there.
    virtual std::optional<HdfDataset> dataset(const std::string& path) = 0;
    // Every value of a dataset of numbers (count of them), as doubles in file order. Throws
    // IoError naming the file when they cannot be read.
    virtual std::vector<double> values(const std::string& path, std::uint64_t count) = 0;
    // A dataset of characters as one text; none when it is not one.
    virtual std::optional<std::string> text(const std::string& path) = 0;
};

// shownPath names the file in errors. Null when the file cannot be opened as such.
std::unique_ptr<HdfTree> openHdf5Tree(const std::string& file, const std::string& shownPath);
std::unique_ptr<HdfTree> openHdf4Tree(const std::string& file, const std::string& shownPath);
// An HDF5 file image in memory (the fuzz target of the NXdata reader); the bytes must outlive
// the tree.
std::unique_ptr<HdfTree> openHdf5Image(const void* bytes, std::size_t size,
                                       const std::string& shownPath);

} // namespace kestrel
