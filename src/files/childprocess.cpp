#include "files/childprocess.h"

#include "common/errors.h"
#include "common/notifier.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrel {

namespace {

// What the child sends back, one record after the other: a tag byte, then its fields.
enum Tag : char {
    kMessage = 'M', // kind byte, title, text
    kResult = 'R',  // work ended; what it wrote is in the shared memory file
    kIoError = 'E', // reason
    kNoMemory = 'N',
    kOther = 'X', // what
};

class Sender {
public:
    explicit Sender(int fd) : fd_(fd) {}
    void tag(Tag t) { bytes(&t, 1); }
    void byte(char c) { bytes(&c, 1); }
    void text(const std::string& s) {
        const std::uint64_t n = s.size();
        bytes(&n, sizeof n);
        bytes(s.data(), s.size());
    }

private:
    void bytes(const void* data, std::size_t size) {
        const char* p = static_cast<const char*>(data);
        while (size > 0) {
            const ssize_t n = ::write(fd_, p, size);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) ::_exit(3); // the parent has gone
            p += n;
            size -= static_cast<std::size_t>(n);
        }
    }
    int fd_;
};

// Sends every message at once, so that the messages shown before a crash still arrive.
class SendingNotifier : public Notifier {
public:
    explicit SendingNotifier(Sender& out) : out_(out) {}
    void show(MessageKind kind, const std::string& title, const std::string& text) override {
        out_.tag(kMessage);
        out_.byte(static_cast<char>(kind));
        out_.text(title);
        out_.text(text);
    }

private:
    Sender& out_;
};

// The result goes to a file in memory shared with the parent: a pipe would hand a large
// map over 64 KiB at a time, several times slower than the read itself.
[[noreturn]] void runChild(int fd, int resultFile, const ChildJob& work) {
    Sender out(fd);
    SendingNotifier relay(out);
    try {
        ChildOutput result(resultFile);
        work(result, relay);
        result.flush();
        out.tag(kResult);
        out.text({});
    } catch (const IoError& e) {
        out.tag(kIoError);
        out.text(e.reason());
    } catch (const std::bad_alloc&) {
        out.tag(kNoMemory);
    } catch (const std::exception& e) {
        out.tag(kOther);
        out.text(e.what());
    }
    // No exit handlers: they belong to the parent (and the HDF libraries' own would try
    // again to close what failed).
    ::_exit(0);
}

class Reader {
public:
    explicit Reader(std::string bytes) : bytes_(std::move(bytes)) {}
    bool byte(char& c) {
        if (at_ >= bytes_.size()) return false;
        c = bytes_[at_++];
        return true;
    }
    bool text(std::string& s) {
        std::uint64_t n = 0;
        if (bytes_.size() - at_ < sizeof n) return false;
        std::memcpy(&n, bytes_.data() + at_, sizeof n);
        at_ += sizeof n;
        if (bytes_.size() - at_ < n) return false;
        s.assign(bytes_, at_, n);
        at_ += n;
        return true;
    }

private:
    std::string bytes_;
    std::size_t at_ = 0;
};

struct FileCloser {
    explicit FileCloser(int fd) : fd(fd) {}
    ~FileCloser() { ::close(fd); }
    int fd;
};

// Everything the child sends until it ends; false when the deadline passed first.
bool readAll(int fd, int timeoutSeconds, std::string& bytes) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
    std::string chunk(1 << 16, '\0');
    while (true) {
        int wait = -1;
        if (timeoutSeconds > 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            wait = static_cast<int>(std::min<long long>(left.count(), 1000 * 60));
        }
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, wait);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) continue;
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return true;
        bytes.append(chunk.data(), static_cast<std::size_t>(n));
    }
}

std::string howItEnded(const ChildWork& how, int status) {
    const std::string what = std::string("the HDF library failed while ") + how.activity;
    const std::string hint =
        std::string(how.activity) == "writing" ? "; is the disk full?" : "; the file is damaged";
    if (WIFSIGNALED(status))
        return what + " (signal " + std::to_string(WTERMSIG(status)) + ")" + hint;
    return what + " (exit status " + std::to_string(WEXITSTATUS(status)) + ")" + hint;
}

} // namespace

namespace {

void writeAll(int fd, const char* p, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::bad_alloc(); // the memory file cannot grow
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

constexpr std::size_t kBuffer = 1 << 20;

} // namespace

void ChildOutput::write(const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    if (buffer_.size() + size > kBuffer) flush();
    if (size >= kBuffer) {
        writeAll(fd_, p, size);
    } else if (size > 0) {
        buffer_.append(p, size);
    }
}

void ChildOutput::flush() {
    if (buffer_.empty()) return;
    writeAll(fd_, buffer_.data(), buffer_.size());
    buffer_.clear();
}

ChildAnswer::ChildAnswer(int fd, std::size_t size) : size_(size) {
    if (size == 0) return;
    void* p = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<const char*>(p);
    mapped_ = true;
}

ChildAnswer::~ChildAnswer() {
    if (mapped_) ::munmap(const_cast<char*>(data_), size_);
}

ChildAnswer::ChildAnswer(ChildAnswer&& other) noexcept
    : data_(other.data_), size_(other.size_), mapped_(other.mapped_) {
    other.mapped_ = false;
    other.data_ = nullptr;
    other.size_ = 0;
}

ChildAnswer runInChildProcess(const std::string& path, const ChildWork& how, Notifier& messages,
                              const ChildJob& work) {
    // The libraries never run in this process: a damaged file would take every spectrum in
    // memory with it.
    auto cannotStart = [&](int error) {
        return IoError(path, std::string("cannot start the process that runs the HDF library (") +
                                 std::strerror(error) + "); nothing was " +
                                 (std::string(how.activity) == "writing" ? "written" : "read"));
    };
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw cannotStart(errno);
    const int resultFile = ::memfd_create("kestrel-child-result", MFD_CLOEXEC);
    const int memfdError = errno;
    const pid_t parent = ::getpid();
    const pid_t pid = resultFile < 0 ? -1 : ::fork();
    if (pid < 0) {
        const int error = resultFile < 0 ? memfdError : errno;
        ::close(fds[0]);
        ::close(fds[1]);
        if (resultFile >= 0) ::close(resultFile);
        throw cannotStart(error);
    }
    if (pid == 0) {
        // A child caught in a library's endless loop must not outlive the program.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(3);
        ::close(fds[0]);
        runChild(fds[1], resultFile, work);
    }
    ::close(fds[1]);
    std::string bytes;
    const bool finished = readAll(fds[0], how.timeoutSeconds, bytes);
    ::close(fds[0]);
    if (!finished) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const FileCloser closeResult(resultFile);
    if (!finished)
        throw IoError(path, std::string("the HDF library did not finish ") + how.activity +
                                " within " + std::to_string(how.timeoutSeconds) +
                                " s; the file is damaged");

    Reader in(std::move(bytes));
    enum class End { None, Result, IoFailure, NoMemory, Other } end = End::None;
    std::string result, reason;
    char tag = 0;
    while (end == End::None && in.byte(tag)) {
        char c = 0;
        std::string title, text;
        if (tag == kMessage && in.byte(c) && in.text(title) && in.text(text)) {
            messages.show(static_cast<MessageKind>(c), title, text);
        } else if (tag == kResult && in.text(result)) {
            end = End::Result;
        } else if (tag == kIoError && in.text(reason)) {
            end = End::IoFailure;
        } else if (tag == kNoMemory) {
            end = End::NoMemory;
        } else if (tag == kOther && in.text(reason)) {
            end = End::Other;
        } else {
            break;
        }
    }
    const bool exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    switch (exited ? end : End::None) {
    case End::Result: {
        struct stat st {};
        if (::fstat(resultFile, &st) != 0) throw std::bad_alloc();
        return ChildAnswer(resultFile, static_cast<std::size_t>(st.st_size));
    }
    case End::IoFailure:
    case End::Other:
        throw IoError(path, reason);
    case End::NoMemory:
        throw IoError(path, std::string("not enough memory for ") + how.activity + " the file");
    case End::None:
        break;
    }
    throw IoError(path, howItEnded(how, status));
}

} // namespace kestrel
