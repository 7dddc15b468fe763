#pragma once
// Whose fault a failed run is, from its AddressSanitizer report: the HDF and NeXus
// libraries' (the program reads such files in a helper process, so a crash there gives an
// error message, not a lost session) or the program's. fuzz/triage.py applies the same rules
// to a campaign's findings.
//
// The first frame that is not the sanitizer's, the C library's or the standard library's
// says who did it. An overflow, though, is the fault of whoever owns the memory overrun,
// whatever the top frame: a frame of ours whose local buffer a library overran, a global of
// ours (only instrumented code has them checked), a heap block we allocated. A block used
// after it was freed is the fault of whoever kept the pointer (the top frame); a freed block
// named beside an overflow is only the neighbour the access fell next to. A read stopped at
// its time limit is the fault of the frame it was stopped in.

#include <regex>
#include <sstream>
#include <string>

namespace kestrel::fuzz {

// 1: a library's frame, 0: ours, -1: no frame that tells.
inline int culpritOf(const std::string& block, bool skipNoise = true) {
    static const std::regex frame(R"(^\s+#\d+ 0x[0-9a-f]+ (?:in (\S+))?(.*)$)");
    static const std::regex noise(R"(^(__interceptor_|__asan|__sanitizer|__lsan|fuzzer::|malloc$|)"
                                  R"(calloc$|realloc$|free$|strdup$|memcpy$|memmove$|memset$|)"
                                  R"(operator|std::|__libc|__GI_|__pthread|raise$|abort$))");
    static const std::regex library(R"(/lib(hdf5|NeXus|mfhdf|df|sz|z)[_.a-z0-9]*\.so)");
    static const std::regex libc(R"(libc\.so|sysdeps/|/csu/|/nptl/)");
    // A frame of the target's own file with no source line is the sanitizer's interceptor of a
    // libc function (fread, strcpy, ...) called by whoever comes next.
    static const std::regex runtime(R"(^\s*\([^)]*\+0x[0-9a-f]+\)(\s|$))");
    std::istringstream lines(block);
    std::string line;
    std::smatch m;
    while (std::getline(lines, line)) {
        if (!std::regex_match(line, m, frame)) continue;
        const std::string func = m[1];
        const std::string where = m[2];
        if (std::regex_search(where, library)) return 1;
        if (!skipNoise) return 0;
        if (!func.empty() && std::regex_search(func, noise)) continue;
        if (std::regex_search(where, libc) || std::regex_search(where, runtime)) continue;
        return 0;
    }
    return -1; // no frame (a library that smashed its own stack)
}

// The part of the report after the first line holding marker, up to the next blank line.
inline std::string sectionAfter(const std::string& report, const std::string& marker) {
    const auto at = report.find(marker);
    if (at == std::string::npos) return {};
    const auto start = report.find('\n', at);
    if (start == std::string::npos) return {};
    const auto end = report.find("\n\n", start);
    return report.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The line a NeXus target's child prints, then its stack, when it is stopped at its processor
// time limit (fuzz/fuzzinput.h).
constexpr char kStoppedAt[] = "kestrel-fuzz: stopped at the processor time limit in:\n";

// The stack below the frames of the signal handler that printed it (the sanitizer's, the
// handler's, the C library's signal return), which are not where the time went.
inline std::string stackWhereStopped(const std::string& report) {
    const auto handler = report.find("stopAtTheTimeLimit");
    const auto after = handler == std::string::npos ? handler : report.find('\n', handler);
    return after == std::string::npos ? std::string() : report.substr(after + 1);
}

inline bool faultInLibraries(const std::string& report) {
    if (report.find(kStoppedAt) != std::string::npos)
        return culpritOf(stackWhereStopped(report)) != 0;
    const auto split = report.find("allocated by thread");
    const int fault = culpritOf(report.substr(0, split));
    if (fault == 0) return false;
    static const std::regex overflow(
        R"(ERROR: AddressSanitizer: (heap-buffer-overflow|stack-buffer-overflow|)"
        R"(stack-buffer-underflow|dynamic-stack-buffer-overflow|global-buffer-overflow|)"
        R"(container-overflow))");
    std::smatch kind;
    if (!std::regex_search(report, kind, overflow)) return true;
    const std::string what = kind[1];
    if (what == "global-buffer-overflow") return false;
    if (what.find("stack") != std::string::npos)
        return culpritOf(sectionAfter(report, "is located in stack of thread"), false) != 0;
    const bool freed = report.find("freed by thread") != std::string::npos;
    if (!freed && split != std::string::npos && culpritOf(report.substr(split)) == 0) return false;
    return true;
}

} // namespace kestrel::fuzz
