#include "common/atomicfile.h"

#include "common/errors.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrel {

namespace {

// mkstemp next to path; the name is returned through temp.
int makeTemp(const std::string& path, std::string& temp) {
    std::string pattern = path + ".XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) throw IoError(path, std::string("cannot create file: ") + std::strerror(errno));
    temp = pattern;
    return fd;
}

// Gives the open temporary file what the replaced file had: its group (when the user may
// give it; set-id bits are not carried over) and its permission bits. A new file gets
// 0666 less the umask, as open() would give it.
void takePermissions(int fd, const std::string& target) {
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        if (::fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
            // Not a member of that group: the file stays in the user's own group.
        }
        ::fchmod(fd, st.st_mode & 0777);
        return;
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
}

} // namespace

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)) {
    fd_ = makeTemp(path_, tempPath_);
}

AtomicFile::~AtomicFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_ && !tempPath_.empty()) ::unlink(tempPath_.c_str());
}

void AtomicFile::fail(const std::string& reason) {
    const std::string message = reason + ": " + std::strerror(errno);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    throw IoError(path_, message);
}

void AtomicFile::write(const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd_, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("write error");
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

void AtomicFile::commit() {
    takePermissions(fd_, path_);
    if (::fsync(fd_) != 0 && errno != EINVAL) fail("write error");
    if (::close(fd_) != 0) {
        fd_ = -1;
        fail("write error");
    }
    fd_ = -1;
    if (::rename(tempPath_.c_str(), path_.c_str()) != 0) fail("cannot replace file");
    committed_ = true;
}

void writeFileAtomically(const std::string& path, std::string_view bytes) {
    AtomicFile f(path);
    f.write(bytes);
    f.commit();
}

ReplacementFile::ReplacementFile(std::string target) : target_(std::move(target)) {
    // The file stays in place for the library to write into: the name is never free for
    // another program to take in between.
    ::close(makeTemp(target_, temp_));
}

ReplacementFile::~ReplacementFile() {
    if (!committed_) ::unlink(temp_.c_str());
}

void ReplacementFile::commit() {
    const int fd = ::open(temp_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const std::string reason = std::strerror(errno);
        if (fd >= 0) ::close(fd);
        throw IoError(target_, "the written file cannot be opened: " + reason);
    }
    takePermissions(fd, target_);
    std::string problem;
    if (::fsync(fd) != 0 && errno != EINVAL) problem = std::strerror(errno);
    if (::close(fd) != 0 && problem.empty()) problem = std::strerror(errno);
    if (!problem.empty()) throw IoError(target_, "write error: " + problem);
    if (::rename(temp_.c_str(), target_.c_str()) != 0)
        throw IoError(target_, std::string("cannot replace file: ") + std::strerror(errno));
    committed_ = true;
}

} // namespace kestrel
