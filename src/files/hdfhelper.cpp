#include "files/hdfhelper.h"

#include "common/errors.h"
#include "common/notifier.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <vector>

extern char** environ;

namespace kestrel {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class BlockingWaiter : public HelperWaiter {
public:
    void wait(HelperJob& job) override {
        while (!job.poll(-1)) {
        }
    }
};

// The folder of the program or shared library that holds this code.
fs::path folderOfThisCode() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&hdfHelperPath), &info) && info.dli_fname &&
        info.dli_fname[0]) {
        std::error_code ec;
        const fs::path file = fs::canonical(info.dli_fname, ec);
        if (!ec) return file.parent_path();
    }
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe.parent_path();
}

bool executable(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

// A descriptor moved above the ones the helper is given (3, 4, 5), close-on-exec, so that
// placing it there in the helper is always a real move.
int above(int fd) {
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    const int error = errno;
    ::close(fd);
    errno = error;
    return moved;
}

struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    explicit Descriptor(int f) : fd(f) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    int release() {
        const int f = fd;
        fd = -1;
        return f;
    }
};

class Records {
public:
    explicit Records(const std::string& bytes) : bytes_(bytes) {}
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
        s.assign(bytes_, at_, static_cast<std::size_t>(n));
        at_ += static_cast<std::size_t>(n);
        return true;
    }

private:
    const std::string& bytes_;
    std::size_t at_ = 0;
};

// A started helper: its status pipe, read as it comes, and its end.
class RunningHelper : public HelperJob {
public:
    RunningHelper(pid_t pid, int status, const HelperCall& call)
        : pid_(pid), status_(status),
          deadline_(Clock::now() + std::chrono::seconds(call.timeLimitSeconds)), path_(call.path),
          writing_(call.writing) {
        ::fcntl(status_, F_SETFL, ::fcntl(status_, F_GETFL) | O_NONBLOCK);
    }
    ~RunningHelper() override {
        if (!reaped_) {
            ::kill(pid_, SIGKILL);
            reap();
        }
        ::close(status_);
    }
    RunningHelper(const RunningHelper&) = delete;
    RunningHelper& operator=(const RunningHelper&) = delete;

    int eventFd() const override { return status_; }
    const std::string& path() const override { return path_; }
    bool writing() const override { return writing_; }

    bool poll(int waitMs) override {
        if (over_) return true;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
        if (left <= 0) return stop(true);
        int wait = static_cast<int>(std::min<long long>(left, 60'000));
        if (waitMs >= 0 && waitMs < wait) wait = waitMs;
        pollfd p{status_, POLLIN, 0};
        const int ready = ::poll(&p, 1, wait);
        if (ready <= 0) return Clock::now() >= deadline_ ? stop(true) : false;
        char chunk[1 << 16];
        while (true) {
            const ssize_t n = ::read(status_, chunk, sizeof chunk);
            if (n > 0) {
                said_.append(chunk, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
            reap(); // end of the pipe: the helper has ended
            over_ = true;
            return true;
        }
    }

    void cancel() override { stop(false); }

    bool timedOut() const { return timedOut_; }
    bool cancelled() const { return cancelled_; }
    int exitStatus() const { return exitStatus_; }
    const std::string& said() const { return said_; }

private:
    bool stop(bool timedOut) {
        if (over_) return true;
        ::kill(pid_, SIGKILL);
        reap();
        (timedOut ? timedOut_ : cancelled_) = true;
        over_ = true;
        return true;
    }
    void reap() {
        if (reaped_) return;
        while (::waitpid(pid_, &exitStatus_, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
    }

    pid_t pid_;
    int status_;
    Clock::time_point deadline_;
    std::string path_;
    bool writing_;
    std::string said_;
    int exitStatus_ = 0;
    bool reaped_ = false;
    bool over_ = false;
    bool timedOut_ = false;
    bool cancelled_ = false;
};

std::string activity(const HelperCall& call) {
    return call.writing ? "writing" : "reading";
}

std::string nothingDone(const HelperCall& call) {
    return call.writing ? "nothing was written" : "nothing was read";
}

std::string howItEnded(const HelperCall& call, int status) {
    const std::string what = "the HDF library failed while " + activity(call);
    const std::string hint = call.writing ? "; is the disk full?" : "; the file is damaged";
    if (WIFSIGNALED(status))
        return what + " (signal " + std::to_string(WTERMSIG(status)) + ")" + hint;
    return what + " (exit status " + std::to_string(WEXITSTATUS(status)) + ")" + hint;
}

pid_t spawnHelper(const HelperCall& call, const std::string& helper, int request, int result,
                  int statusWrite) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_adddup2(&actions, request, helperwire::kRequestFd);
    posix_spawn_file_actions_adddup2(&actions, result, helperwire::kResultFd);
    posix_spawn_file_actions_adddup2(&actions, statusWrite, helperwire::kStatusFd);
    posix_spawn_file_actions_addclosefrom_np(&actions, helperwire::kStatusFd + 1);
    // The program's signal handlers and blocked signals (Python's, Qt's) are not the helper's.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const std::string parent = std::to_string(::getpid());
    std::vector<char*> argv = {const_cast<char*>(helper.c_str()), const_cast<char*>(parent.c_str()),
                               nullptr};
    pid_t pid = -1;
    const int error =
        ::posix_spawn(&pid, helper.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0)
        throw IoError(call.path, "cannot start the HDF helper " + helper + " (" +
                                     std::strerror(error) + "); " + nothingDone(call));
    return pid;
}

} // namespace

HelperWaiter& blockingWaiter() {
    static BlockingWaiter waiter;
    return waiter;
}

std::string hdfHelperPath() {
    if (const char* chosen = std::getenv("KESTREL_HDF_HELPER"); chosen && chosen[0]) return chosen;
    const fs::path here = folderOfThisCode();
    std::vector<fs::path> candidates = {here / "kestrel-hdf",
                                        here / ".." / "libexec" / "kestrel" / "kestrel-hdf"};
#ifdef KESTREL_HELPER_BUILD_PATH
    candidates.emplace_back(KESTREL_HELPER_BUILD_PATH);
#endif
#ifdef KESTREL_HELPER_INSTALL_PATH
    candidates.emplace_back(KESTREL_HELPER_INSTALL_PATH);
#endif
    for (const fs::path& p : candidates)
        if (executable(p)) return p.lexically_normal().string();
    return candidates.front().lexically_normal().string();
}

int hdfTimeLimit(std::uint64_t bytes) {
    return 120 + static_cast<int>(bytes / 10'000'000);
}

MappedFile runHdfHelper(const HelperCall& call, HelperTask task,
                        const std::function<void(WireWriter&)>& fill) {
    auto cannot = [&](const char* what) {
        return IoError(call.path, std::string("cannot start the HDF helper (") + what + ": " +
                                      std::strerror(errno) + "); " + nothingDone(call));
    };
    Descriptor request(newMemoryFile("kestrel-hdf-request", call.path));
    try {
        WireWriter out(request.fd);
        out.number(static_cast<std::uint64_t>(task));
        fill(out);
        out.finish();
    } catch (const std::bad_alloc&) {
        throw IoError(call.path,
                      "not enough memory to hand the data to the HDF helper; " + nothingDone(call));
    }
    Descriptor result(newMemoryFile("kestrel-hdf-answer", call.path));
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw cannot("no pipe");
    Descriptor statusRead(pipeFds[0]), statusWrite(pipeFds[1]);
    request.fd = above(request.release());
    result.fd = above(result.release());
    statusWrite.fd = above(statusWrite.release());
    if (request.fd < 0 || result.fd < 0 || statusWrite.fd < 0) throw cannot("no descriptor");

    const std::string helper = hdfHelperPath();
    const pid_t pid = spawnHelper(call, helper, request.fd, result.fd, statusWrite.fd);
    statusWrite.reset();
    request.reset();
    RunningHelper job(pid, statusRead.release(), call);
    (call.waiter ? *call.waiter : blockingWaiter()).wait(job);
    while (!job.poll(-1)) {
    }

    if (job.cancelled())
        throw IoError(call.path,
                      activity(call) + " was cancelled; " +
                          (call.writing ? "the file was left as it was" : "nothing was read"));
    if (job.timedOut())
        throw IoError(call.path,
                      "the HDF library did not finish " + activity(call) + " within " +
                          std::to_string(call.timeLimitSeconds) + " s; " +
                          (call.writing ? "is the disk stalled?" : "the file is damaged"));

    Records in(job.said());
    enum class End { None, Result, IoFailure, NoMemory, Other } end = End::None;
    std::string reason;
    char tag = 0;
    while (end == End::None && in.byte(tag)) {
        char kind = 0;
        std::string title, text;
        if (tag == helperwire::kMessage && in.byte(kind) && in.text(title) && in.text(text)) {
            if (call.messages)
                call.messages->show(static_cast<MessageKind>(kind), title, text);
            else
                StderrNotifier().show(static_cast<MessageKind>(kind), title, text);
        } else if (tag == helperwire::kResult) {
            end = End::Result;
        } else if (tag == helperwire::kIoError && in.text(reason)) {
            end = End::IoFailure;
        } else if (tag == helperwire::kNoMemory) {
            end = End::NoMemory;
        } else if (tag == helperwire::kOther && in.text(reason)) {
            end = End::Other;
        } else {
            break;
        }
    }
    const int status = job.exitStatus();
    const bool exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127 && end == End::None)
        throw IoError(call.path, "cannot run the HDF helper " + helper + "; " + nothingDone(call));
    switch (exited ? end : End::None) {
    case End::Result:
        try {
            return MappedFile(result.release());
        } catch (const std::bad_alloc&) {
            throw IoError(call.path, "not enough memory for the HDF helper's answer");
        }
    case End::IoFailure:
    case End::Other:
        throw IoError(call.path, reason);
    case End::NoMemory:
        throw IoError(call.path, "not enough memory for " + activity(call) + " the file");
    case End::None:
        break;
    }
    throw IoError(call.path, howItEnded(call, status));
}

} // namespace kestrel
