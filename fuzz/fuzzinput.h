#pragma once
// The readers take file names: each fuzz input is written to one file in memory that the
// reader then opens by name.

#include "common/notifier.h"
#include "verdict.h"

#include <poll.h>
#include <sanitizer/common_interface_defs.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string>
#include <unistd.h>

namespace kestrel::fuzz {

// The input lives in a file in memory that has no name in any folder, so nothing is left
// behind however the run ends (a crash, a time-out, a killed worker); the readers open it by
// its path under /proc/self/fd, which forked children share.
inline int inputFile() {
    static const int fd = [] {
        const int f = memfd_create("kestrel-fuzz-input", 0);
        if (f < 0) std::abort();
        return f;
    }();
    return fd;
}

inline const std::string& inputPath() {
    static const std::string path = "/proc/self/fd/" + std::to_string(inputFile());
    return path;
}

// Writes the bytes as the whole file and returns its path; the file is then extended
// to `length` bytes (zeros) when that is larger.
inline const std::string& writeInput(const std::uint8_t* data, std::size_t size,
                                     std::size_t length = 0) {
    const int fd = inputFile();
    if (ftruncate(fd, 0) != 0) std::abort();
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0) std::abort();
        done += static_cast<std::size_t>(n);
    }
    if (length > size && ftruncate(fd, static_cast<off_t>(length)) != 0) std::abort();
    return inputPath();
}

// Where the readers' messages go: shown in a box in the program, they would flood the
// fuzzer's output.
struct SilentNotifier : Notifier {
    void show(MessageKind, const std::string&, const std::string&) override {}
};

// How a read run in a child ended (see readInAChild).
enum class ChildRead {
    Quick,           // ended normally within kQuickRead of processor time
    Slow,            // ended normally, but took longer
    LibrariesFailed, // crashed, or was stopped at its time limit, inside the HDF libraries
};

// The child's limits. The program stops a helper that loops after its time limit and shows
// an error; here the limit is counted in processor time, so that a loaded machine does not
// change which inputs are stopped, with a wall-clock limit behind it for a child that waits.
// Both stay well below the fuzzer's -timeout, which counts the whole run of an input.
constexpr int kChildProcessorSeconds = 5;
constexpr auto kChildWallLimit = std::chrono::seconds(12);
// An input read this fast in the child is read again in the target's own process for its
// coverage: that second read cannot come near the fuzzer's -timeout however loaded the
// machine is. Slower ones are read in the child only, which still catches their faults.
constexpr auto kQuickRead = std::chrono::seconds(1);

// A child still reading at its processor time limit prints where it is (see verdict.h), so
// that a library's endless loop can be told from one of ours, and ends.
inline void stopAtTheTimeLimit(int) {
    ::write(2, kStoppedAt, sizeof kStoppedAt - 1);
    __sanitizer_print_stack_trace();
    _exit(124);
}

// The HDF libraries crash or hang on some damaged files; the program reads such files in
// a helper process and shows an error. The targets do the same first: read runs in a
// child, and only when it ends normally, and quickly, does the target run it again in its
// own process, where the fuzzer sees its coverage. A child that fails inside the libraries
// or is stopped at its limit there skips the input; one that fails or loops in the program's
// code ends the run with its report. The HDF5 library is closed after each run here, so that what a
// damaged file left in its caches cannot make a later child fail. The wait itself is left out
// of the fuzzer's coverage: which of its branches run depends on timing, not on the input,
// and would make runs of the same seed differ.
__attribute__((no_sanitize("coverage"))) inline ChildRead
readInAChild(const std::function<void()>& read) {
    int err[2];
    if (pipe(err) != 0) std::abort();
    const pid_t pid = fork();
    if (pid < 0) std::abort();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL); // a library's endless loop must not outlive the run
        // The fuzzer's own crash handling would write this input out as a crash of the
        // target: the verdict is the parent's.
        __sanitizer_set_death_callback(nullptr);
        for (int sig : {SIGABRT, SIGBUS, SIGILL, SIGFPE}) signal(sig, SIG_DFL);
        signal(SIGXCPU, stopAtTheTimeLimit);
        const rlimit cpu{kChildProcessorSeconds, kChildProcessorSeconds + 2};
        setrlimit(RLIMIT_CPU, &cpu); // SIGXCPU, and SIGKILL should its handler not end it
        dup2(err[1], 2);
        close(err[0]);
        close(err[1]);
        read();
        _exit(0);
    }
    close(err[1]);
    // The report (the child's stderr) is read as it comes, until the child has ended and the
    // pipe is drained. A signal to this process (the fuzzer's own timer) interrupts poll:
    // it is polled again, never left waiting on the pipe or the child without a limit.
    const int ended = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (ended < 0) std::abort();
    std::string report;
    char buffer[4096];
    const auto deadline = std::chrono::steady_clock::now() + kChildWallLimit;
    bool reading = true;
    bool exited = false;
    bool hung = false;
    while (reading || !exited) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            hung = true;
            break;
        }
        pollfd p[2] = {{reading ? err[0] : -1, POLLIN, 0}, {ended, POLLIN, 0}};
        if (poll(p, 2, static_cast<int>(left)) < 0) {
            if (errno == EINTR) continue;
            std::abort();
        }
        if (p[1].revents != 0) exited = true;
        if (p[0].revents != 0) {
            const ssize_t n = ::read(err[0], buffer, sizeof buffer);
            if (n > 0)
                report.append(buffer, static_cast<std::size_t>(n));
            else if (n == 0 || errno != EINTR)
                reading = false;
        }
    }
    close(err[0]);
    close(ended);
    if (hung) kill(pid, SIGKILL);
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    if (hung) return ChildRead::LibrariesFailed; // waiting on something: the program stops it too
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        const auto used =
            std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
        return used < kQuickRead ? ChildRead::Quick : ChildRead::Slow;
    }
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        return ChildRead::LibrariesFailed; // past the hard limit: a library that blocks SIGXCPU
    if (faultInLibraries(report)) return ChildRead::LibrariesFailed;
    // Kept in a file too: in -fork mode the fuzzer shows only the first line of it.
    if (FILE* f = std::fopen(("fault-" + std::to_string(getpid()) + ".txt").c_str(), "w")) {
        std::fputs(report.c_str(), f);
        std::fclose(f);
    }
    std::fputs(report.c_str(), stderr);
    std::abort();
}

} // namespace kestrel::fuzz
