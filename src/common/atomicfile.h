#pragma once
// Writing a whole file safely: the bytes go to a temporary file in the same folder,
// which replaces the target only once everything was written and flushed. A failure
// part-way (disk full, unwritable folder) leaves the file that stood there untouched.
// A replacement keeps the permission bits and the group of the file it replaces (the
// group only where the user may give it); a new file gets the usual permissions of the
// user's umask.
//
// Only regular files are replaced: a device, a named pipe, a socket or a folder at the
// path is refused with "not a regular file" before anything is written. A symbolic link
// is followed to the file it leads to, which is replaced in its own folder; the link stays.
//
// The temporary file is named after its target and the writer's process:
// "<name>.~<pid>~<n>". A writer killed part-way leaves it behind; the next save of the
// same target sees that the process is gone and removes it. (A lock on the file itself
// cannot serve: the HDF5 library locks the files it writes.) Process numbers are those of
// this machine: on a folder shared with another machine, a save there at the same moment
// may lose its temporary file, and then fails with an error; nothing else is lost.

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrel {

// The file a save of path replaces: path itself, or where its symbolic links lead. Throws
// IoError naming path when something other than a regular file stands there, or when the
// links loop.
std::string saveTarget(const std::string& path);

// Removes the temporary files that killed writers left next to target (a resolved save
// target, see saveTarget). Files of live writers, of other users and every other file are
// left alone.
void removeStaleTemporaries(const std::string& target);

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
    std::string target_;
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

    // The path as given, which errors name.
    const std::string& target() const { return target_; }
    const std::string& temp() const { return temp_; }
    // Throws IoError naming the target on failure (the temporary file is then removed).
    void commit();

private:
    std::string target_;
    std::string resolved_;
    std::string temp_;
    bool committed_ = false;
};

} // namespace kestrel
