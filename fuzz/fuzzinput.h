#pragma once
// The readers take file names: each fuzz input is written to one temporary file (in
// memory-backed /dev/shm when there is one) that the reader then opens.

#include "common/notifier.h"

#include <poll.h>
#include <regex>
#include <sanitizer/common_interface_defs.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <sstream>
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

// Where the readers' messages go: shown in a box in the program, they would flood the
// fuzzer's output.
struct SilentNotifier : Notifier {
    void show(MessageKind, const std::string&, const std::string&) override {}
};

// True when the report of a failed run puts the fault inside the HDF or NeXus libraries:
// its first frame that is not the sanitizer's, and for an overflow of a heap block the
// allocation too (a block of the wrong size passed by the program is the program's fault;
// a block used after it was freed is the fault of whoever kept the pointer).
inline bool faultInLibraries(const std::string& report) {
    static const std::regex frame(R"(^\s+#\d+ 0x[0-9a-f]+ (?:in (\S+))?(.*)$)");
    static const std::regex noise(R"(^(__interceptor_|__asan|__sanitizer|__lsan|fuzzer::|malloc$|)"
                                  R"(calloc$|realloc$|free$|strdup$|memcpy$|memmove$|memset$|)"
                                  R"(operator|std::|__libc|__GI_|__pthread|raise$|abort$))");
    static const std::regex library(R"(/lib(hdf5|NeXus|mfhdf|df|sz|z)[_.a-z0-9]*\.so)");
    static const std::regex libc(R"(libc\.so|sysdeps/|/csu/|/nptl/)");
    // A frame of the target's own file with no source line is the sanitizer's interceptor of a
    // libc function (fread, read, ...) called by whoever comes next.
    static const std::regex runtime(R"(^\s*\([^)]*\+0x[0-9a-f]+\)(\s|$))");
    auto culprit = [&](const std::string& block) {
        std::istringstream lines(block);
        std::string line;
        std::smatch m;
        while (std::getline(lines, line)) {
            if (!std::regex_match(line, m, frame)) continue;
            const std::string func = m[1];
            if (!func.empty() && std::regex_search(func, noise)) continue;
            const std::string where = m[2];
            if (std::regex_search(where, libc)) continue;
            if (!std::regex_search(where, library) && std::regex_search(where, runtime)) continue;
            return std::regex_search(where, library) ? 1 : 0;
        }
        return -1; // no frame (a library that smashed its own stack)
    };
    const auto split = report.find("allocated by thread");
    const int fault = culprit(report.substr(0, split));
    if (fault == 0) return false;
    // The block named after an overflow is the one the access fell next to; it is the overrun
    // block only if it is still allocated (one already freed is merely a neighbour).
    const bool overflow = report.find("heap-buffer-overflow") != std::string::npos &&
                          report.find("freed by thread") == std::string::npos;
    if (overflow && split != std::string::npos && culprit(report.substr(split)) == 0) return false;
    return true;
}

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
