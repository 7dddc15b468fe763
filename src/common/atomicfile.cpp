#include "common/atomicfile.h"

#include "common/errors.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrel {

namespace {

constexpr std::string_view kTempMark = ".~";
constexpr std::size_t kMaxPidDigits = 10;  // room for any process number
constexpr std::size_t kMaxCountDigits = 4; // a writer's temporary files of one target
constexpr int kMaxCount = 9999;

struct SplitPath {
    std::string folder; // empty for the current folder
    std::string name;
};

SplitPath splitPath(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return {"", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::string joinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The name of the temporary files of the target called name, up to the writer's process
// number. The target's name is cut so that every temporary name fits one directory entry.
// The name is kept short: HDF4 files keep the path they were created under, and the NeXus
// library reads back only names of up to 127 characters.
std::string tempPrefix(const std::string& name) {
    const std::size_t room = NAME_MAX - kTempMark.size() - kMaxPidDigits - 1 - kMaxCountDigits;
    return name.substr(0, room) + std::string(kTempMark);
}

std::string errnoText() {
    return std::strerror(errno);
}

// Makes the temporary file of target, "<name>.~<pid>~<n>", named after the writer's
// process so that a later save can tell whether the writer still lives; n tells apart the
// files one process writes at once. The file is made new (never through a link that stands
// there), readable by the user alone. errorPath is what errors name (the path the caller
// was given).
int makeTemp(const std::string& target, const std::string& errorPath, std::string& temp) {
    const SplitPath where = splitPath(target);
    const std::string stem =
        joinPath(where.folder, tempPrefix(where.name) + std::to_string(::getpid()) + "~");
    for (int n = 0; n <= kMaxCount; ++n) {
        std::string name = stem + std::to_string(n);
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            temp = std::move(name);
            return fd;
        }
        if (errno != EEXIST) break;
    }
    const int error = errno;
    throw IoError(errorPath, "cannot create file: " + errnoText(), error);
}

// The process number of a temporary file name after its prefix ("<pid>~<n>"), or -1.
long writerOf(std::string_view rest) {
    const auto tilde = rest.find('~');
    if (tilde == 0 || tilde == std::string_view::npos || tilde > kMaxPidDigits ||
        rest.size() == tilde + 1 || rest.size() > tilde + 1 + kMaxCountDigits)
        return -1;
    long pid = 0;
    for (const char c : rest.substr(0, tilde)) {
        if (c < '0' || c > '9') return -1;
        pid = pid * 10 + (c - '0');
    }
    for (const char c : rest.substr(tilde + 1))
        if (c < '0' || c > '9') return -1;
    return pid > 0 && pid <= std::numeric_limits<pid_t>::max() ? pid : -1;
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

void closeIfOpen(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

} // namespace

std::string saveTarget(const std::string& path) {
    if (path.empty()) throw IoError(path, "no file name given");
    std::string current = path;
    for (int links = 0;;) {
        struct stat st {};
        // Nothing there yet, or a folder that cannot be searched: making the temporary
        // file says why.
        if (::lstat(current.c_str(), &st) != 0) return current;
        if (S_ISREG(st.st_mode)) return current;
        if (S_ISDIR(st.st_mode)) throw IoError(path, "not a regular file", EISDIR);
        if (!S_ISLNK(st.st_mode)) throw IoError(path, "not a regular file");
        // The same limit as the system's own path resolution.
        if (++links > 40) throw IoError(path, "too many levels of symbolic links");
        std::string link(PATH_MAX, '\0');
        const ssize_t n = ::readlink(current.c_str(), link.data(), link.size());
        if (n < 0) throw IoError(path, "cannot read the symbolic link: " + errnoText());
        if (n == 0 || static_cast<std::size_t>(n) >= link.size())
            throw IoError(path, "the symbolic link cannot be followed");
        link.resize(static_cast<std::size_t>(n));
        current = link.front() == '/' ? link : joinPath(splitPath(current).folder, link);
    }
}

void removeStaleTemporaries(const std::string& target) {
    const SplitPath where = splitPath(target);
    const std::string prefix = tempPrefix(where.name);
    DIR* folder = ::opendir(where.folder.empty() ? "." : where.folder.c_str());
    if (!folder) return;
    const int folderFd = ::dirfd(folder);
    const uid_t me = ::geteuid();
    while (const dirent* entry = ::readdir(folder)) {
        const std::string_view name = entry->d_name;
        if (!name.starts_with(prefix)) continue;
        const long pid = writerOf(name.substr(prefix.size()));
        // Only a writer that is gone: a process number that lives again keeps the file
        // until a later save.
        if (pid < 0 || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        struct stat st {};
        if (::fstatat(folderFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode) && st.st_uid == me)
            ::unlinkat(folderFd, entry->d_name, 0);
    }
    ::closedir(folder);
}

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)) {
    target_ = saveTarget(path_);
    removeStaleTemporaries(target_);
    fd_ = makeTemp(target_, path_, tempPath_);
}

AtomicFile::~AtomicFile() {
    closeIfOpen(fd_);
    if (!committed_ && !tempPath_.empty()) ::unlink(tempPath_.c_str());
}

void AtomicFile::fail(const std::string& reason) {
    const int error = errno;
    const std::string message = reason + ": " + errnoText();
    closeIfOpen(fd_);
    throw IoError(path_, message, error);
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
    takePermissions(fd_, target_);
    if (::fsync(fd_) != 0 && errno != EINVAL) fail("write error");
    if (::close(fd_) != 0) {
        fd_ = -1;
        fail("write error");
    }
    fd_ = -1;
    if (::rename(tempPath_.c_str(), target_.c_str()) != 0) fail("cannot replace file");
    committed_ = true;
}

void writeFileAtomically(const std::string& path, std::string_view bytes) {
    AtomicFile f(path);
    f.write(bytes);
    f.commit();
}

ReplacementFile::ReplacementFile(std::string target) : target_(std::move(target)) {
    resolved_ = saveTarget(target_);
    removeStaleTemporaries(resolved_);
    // The file stays in place for the library to write into: the name is never free for
    // another program to take in between.
    ::close(makeTemp(resolved_, target_, temp_));
}

ReplacementFile::~ReplacementFile() {
    if (!committed_) ::unlink(temp_.c_str());
}

void ReplacementFile::commit() {
    const int fd = ::open(temp_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const std::string reason = errnoText();
        if (fd >= 0) ::close(fd);
        throw IoError(target_, "the written file cannot be opened: " + reason);
    }
    takePermissions(fd, resolved_);
    std::string problem;
    if (::fsync(fd) != 0 && errno != EINVAL) problem = errnoText();
    if (::close(fd) != 0 && problem.empty()) problem = errnoText();
    if (!problem.empty()) throw IoError(target_, "write error: " + problem);
    if (::rename(temp_.c_str(), resolved_.c_str()) != 0) {
        const int error = errno;
        throw IoError(target_, "cannot replace file: " + errnoText(), error);
    }
    committed_ = true;
}

} // namespace kestrel
