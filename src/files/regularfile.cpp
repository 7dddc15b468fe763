// Whether a path is a regular file (binaryio.h), apart from the rest of binaryio: the HDF
// helper links these alone.

#include "files/binaryio.h"

#include "common/errors.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrel {

// Opens path for reading without ever blocking: a named pipe or a device would otherwise
// wait for a writer. Anything but a regular file is refused.
int openRegularFile(const std::string& path, std::int64_t* size) {
    if (path.empty()) throw IoError(path, "no file name given");
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        throw IoError(path, std::string("cannot open the file: ") + std::strerror(error), error);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        if (S_ISDIR(st.st_mode)) throw IoError(path, "not a regular file", EISDIR);
        throw IoError(path, "not a regular file");
    }
    if (size) *size = st.st_size;
    return fd;
}

void requireRegularFile(const std::string& path) {
    ::close(openRegularFile(path, nullptr));
}

bool fileExists(const std::string& path) {
    if (path.empty()) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

} // namespace kestrel
