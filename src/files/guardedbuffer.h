#pragma once
// Room for what the HDF4 library copies out of a file, followed by a page that may not be
// touched: HDF4 keeps the lengths of names in 16 bits and ranks in a signed 16-bit field, so
// the room suffices for any well-formed file, and a copy past it stops the process (the
// helper that reads HDF files) instead of writing over anything.

#include "files/nexus.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <new>
#include <string>

namespace kestrel {

class GuardedBuffer {
public:
    explicit GuardedBuffer(std::size_t bytes) {
        const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        const std::size_t room = (bytes + page - 1) / page * page;
        size_ = room + page;
        void* p =
            ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        base_ = static_cast<char*>(p);
        if (::mprotect(base_ + room, page, PROT_NONE) != 0) {
            ::munmap(base_, size_);
            throw std::bad_alloc();
        }
        data_ = base_ + room - bytes;
    }
    ~GuardedBuffer() { ::munmap(base_, size_); }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;
    char* data() const { return data_; }

private:
    char* base_ = nullptr;
    char* data_ = nullptr;
    std::size_t size_ = 0;
};

inline constexpr std::size_t kLongestHdf4Name = 65535;
inline constexpr std::size_t kLargestHdf4Rank = 32768;

// A name the library copied in; the buffer ends with a zero so it always stops there.
class NameBuffer {
public:
    NameBuffer() : buffer_(kLongestHdf4Name + 1) {}
    char* data() const {
        buffer_.data()[kLongestHdf4Name] = '\0';
        return buffer_.data();
    }
    // Fits when the library wrote a shorter name than the NeXus API holds.
    bool fits() const { return std::strlen(buffer_.data()) <= kLongestNexusName; }
    std::string text() const { return buffer_.data(); }

private:
    GuardedBuffer buffer_;
};

} // namespace kestrel
