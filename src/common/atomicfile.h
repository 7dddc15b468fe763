#pragma once
// Writing a whole file safely: the bytes go to a temporary file in the same folder,
// which replaces the target only once everything was written and flushed. A failure
// part-way (disk full, unwritable folder) leaves the file that stood there untouched.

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

} // namespace kestrel
