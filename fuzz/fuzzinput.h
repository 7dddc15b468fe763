#pragma once
// The readers take file names: each fuzz input is written to one temporary file (in
// memory-backed /dev/shm when there is one) that the reader then opens.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace kestrel::fuzz {

inline const std::string& inputPath() {
    static const std::string path = [] {
        std::string pattern = access("/dev/shm", W_OK) == 0 ? "/dev/shm/kestrel-fuzz-XXXXXX"
                                                            : "/tmp/kestrel-fuzz-XXXXXX";
        const int fd = mkstemp(pattern.data());
        if (fd < 0) std::abort();
        close(fd);
        std::atexit([] { unlink(inputPath().c_str()); });
        return pattern;
    }();
    return path;
}

// Writes the bytes as the whole file and returns its path; the file is then extended
// to `length` bytes (zeros) when that is larger.
inline const std::string& writeInput(const std::uint8_t* data, std::size_t size,
                                     std::size_t length = 0) {
    const std::string& path = inputPath();
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
    if (fd < 0) std::abort();
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) std::abort();
        done += static_cast<std::size_t>(n);
    }
    if (length > size && ftruncate(fd, static_cast<off_t>(length)) != 0) std::abort();
    close(fd);
    return path;
}

} // namespace kestrel::fuzz
