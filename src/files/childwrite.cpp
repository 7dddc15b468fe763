#include "files/childwrite.h"

#include "common/errors.h"
#include "common/notifier.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace kestrel {

namespace {

// What the child sends back, one record after the other: a tag byte, then its fields.
enum Tag : char {
    kMessage = 'M', // kind byte, title, text
    kResult = 'R',  // 0 or 1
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
        const std::uint32_t n = static_cast<std::uint32_t>(s.size());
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

[[noreturn]] void runChild(int fd, const std::function<bool()>& work) {
    Sender out(fd);
    SendingNotifier relay(out);
    setNotifier(&relay);
    try {
        const bool result = work();
        out.tag(kResult);
        out.byte(result ? 1 : 0);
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
    bool more() const { return at_ < bytes_.size(); }
    bool byte(char& c) {
        if (at_ >= bytes_.size()) return false;
        c = bytes_[at_++];
        return true;
    }
    bool text(std::string& s) {
        std::uint32_t n = 0;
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

std::string readAll(int fd) {
    std::string bytes;
    char buffer[4096];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

std::string howItEnded(int status) {
    if (WIFSIGNALED(status))
        return "the HDF library failed while writing (signal " + std::to_string(WTERMSIG(status)) +
               "); the disk may be full";
    return "the HDF library failed while writing (exit status " +
           std::to_string(WEXITSTATUS(status)) + "); the disk may be full";
}

} // namespace

bool runInChildProcess(const std::string& path, const std::function<bool()>& work) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return work();
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return work();
    }
    if (pid == 0) {
        ::close(fds[0]);
        runChild(fds[1], work);
    }
    ::close(fds[1]);
    Reader in(readAll(fds[0]));
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }

    enum class End { None, Result, IoFailure, NoMemory, Other } end = End::None;
    bool result = false;
    std::string reason;
    char tag = 0;
    while (end == End::None && in.byte(tag)) {
        char c = 0;
        std::string title, text;
        if (tag == kMessage && in.byte(c) && in.text(title) && in.text(text)) {
            notifier().show(static_cast<MessageKind>(c), title, text);
        } else if (tag == kResult && in.byte(c)) {
            end = End::Result;
            result = c != 0;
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
    case End::Result:
        return result;
    case End::IoFailure:
        throw IoError(path, reason);
    case End::NoMemory:
        throw IoError(path, "not enough memory to write the file");
    case End::Other:
        throw IoError(path, reason);
    case End::None:
        break;
    }
    throw IoError(path, howItEnded(status));
}

} // namespace kestrel
