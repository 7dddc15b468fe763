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
#include <sys/wait.h>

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

// The HDF libraries crash or hang on some damaged files; the program reads such files in
// a child process and shows an error. The targets do the same first: read runs in a child,
// and only when it ends normally does the target run it again in its own process, where
// the fuzzer sees its coverage. A child that fails inside the libraries skips the input
// (returns true); one that fails in the program's code ends the run with its report. The
// HDF5 library is closed after each run here, so that what a damaged file left in its
// caches cannot make a later child fail.
inline bool failsInLibraries(const std::function<void()>& read) {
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
        dup2(err[1], 2);
        close(err[0]);
        close(err[1]);
        read();
        _exit(0);
    }
    close(err[1]);
    std::string report;
    char buffer[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    bool hung = false;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        pollfd p{err[0], POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) == 0) {
            hung = true;
            break;
        }
        const ssize_t n = ::read(err[0], buffer, sizeof buffer);
        if (n <= 0) break;
        report.append(buffer, static_cast<std::size_t>(n));
    }
    close(err[0]);
    if (hung) kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (hung) return true; // the program stops such a reader after its time limit
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return false;
    if (faultInLibraries(report)) return true;
    // Kept in a file too: in -fork mode the fuzzer shows only the first line of it.
    if (FILE* f = std::fopen(("fault-" + std::to_string(getpid()) + ".txt").c_str(), "w")) {
        std::fputs(report.c_str(), f);
        std::fclose(f);
    }
    std::fputs(report.c_str(), stderr);
    std::abort();
}

} // namespace kestrel::fuzz
