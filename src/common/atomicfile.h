#pragma once
// Writing a whole file safely: the bytes go to a temporary file in the same folder,
// which replaces the target only once everything was written and flushed. A failure
// part-way (disk full, unwritable folder) leaves the file that stood there untouched.
// A replacement keeps the permission bits and the group of the file it replaces (the
// group only where the user may give it); a new file gets the usual permissions of the
// user's umask.

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrel {

class AtomicFile {
public:
    // Opens the temporary file next to path; throws IoError naming path on failure.
    explicit AtomicFile(std::string path);
    // Removes the temporary file unless commit() succeeded.
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    void write(const void* data, std::size_t size);
    void write(std::string_view bytes) { write(bytes.data(), bytes.size()); }
    // Flushes, closes and renames into place; throws IoError on failure.
    void commit();

    const std::string& path() const { return path_; }

private:
    void fail(const std::string& reason);
    std::string path_;
    std::string tempPath_;
    int fd_ = -1;
    bool committed_ = false;
};

// Writes bytes as the whole content of path through an AtomicFile.
void writeFileAtomically(const std::string& path, std::string_view bytes);

// The same rule for libraries that write a file by name (HDF, NeXus): an empty temporary
// file next to the target (only the user may read it) that the library then writes by
// its name; commit() gives it the target's permissions, flushes it to disk and renames
// it over the target.
class ReplacementFile {
public:
    // Throws IoError naming target when the temporary file cannot be made.
    explicit ReplacementFile(std::string target);
    // Removes the temporary file unless commit() succeeded.
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    const std::string& target() const { return target_; }
    const std::string& temp() const { return temp_; }
    // Throws IoError naming the target on failure (the temporary file is then removed).
    void commit();

private:
    std::string target_;
    std::string temp_;
    bool committed_ = false;
};

} // namespace kestrel
