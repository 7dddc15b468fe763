#pragma once
// The bytes that pass between the program and its HDF helper (see hdfhelper.h): records
// written one after the other into a file in memory (memfd), which the other side maps and
// reads in the same order. Arrays of doubles are placed 8-byte aligned, so a reader sees them
// where they lie and a writer can fill them in place (a map arrives in one copy).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kestrel {

class WireWriter {
public:
    // fd: an empty memory file, which stays open (the caller owns it).
    explicit WireWriter(int fd) : fd_(fd) {}
    ~WireWriter();
    WireWriter(const WireWriter&) = delete;
    WireWriter& operator=(const WireWriter&) = delete;

    void number(std::uint64_t n);
    void real(double v);
    void text(std::string_view t);
    // Room for n doubles that the caller fills through the pointer, which stays valid until
    // the next call. Throws std::bad_alloc when the memory file cannot grow.
    double* doubles(std::size_t n);
    void doubles(const double* values, std::size_t n);
    // Writes what is buffered; throws std::bad_alloc when the memory file cannot grow.
    void finish();

private:
    void raw(const void* data, std::size_t size);
    void unmap();

    int fd_;
    std::string buffer_;       // records not yet written, starting at offset_
    std::uint64_t offset_ = 0; // where buffer_ goes in the file
    void* map_ = nullptr;      // the array handed out last
    std::size_t mapSize_ = 0;
};

// Reads what a WireWriter wrote. A record cut short throws IoError naming path ("the HDF
// helper's answer was cut short").
class WireReader {
public:
    WireReader(std::string_view bytes, std::string path) : bytes_(bytes), path_(std::move(path)) {}

    std::uint64_t number();
    // A count of the items that follow, each of at least bytesEach bytes: one the rest of the
    // answer cannot hold is an error, not an allocation.
    std::size_t items(std::size_t bytesEach);
    double real();
    std::string text();
    std::span<const double> doubles();

private:
    void need(std::uint64_t n) const;

    std::string_view bytes_;
    std::string path_;
    std::size_t at_ = 0;
};

// A memory file mapped read-only for as long as the object lives; it owns the descriptor.
class MappedFile {
public:
    MappedFile() = default;
    // Throws std::bad_alloc when it cannot be mapped.
    explicit MappedFile(int fd);
    ~MappedFile();
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    std::string_view bytes() const { return {data_, size_}; }

private:
    void release();
    int fd_ = -1;
    const char* data_ = nullptr;
    std::size_t size_ = 0;
};

// A new memory file (close-on-exec) named for /proc; throws IoError naming path.
int newMemoryFile(const char* name, const std::string& path);

} // namespace kestrel
