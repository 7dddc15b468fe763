// A stand-in for the HDF helper that misbehaves as KESTREL_FAKE_HDF says, for the tests of how
// the program starts, waits for and stops its helper:
//   crash          aborts at once
//   hang           sleeps for a minute
//   stop           stops itself (as kill -STOP would)
//   say            shows two messages, then refuses the work with an error
//   pidfile:PATH   writes its process number to PATH, then sleeps for a minute
//   delay:MS       waits MS milliseconds, then becomes the real helper KESTREL_REAL_HDF_HELPER

#include "files/hdfhelper.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

using namespace kestrel::helperwire;

void bytes(const void* data, std::size_t size) {
    if (::write(kStatusFd, data, size) != static_cast<ssize_t>(size)) std::_Exit(3);
}

void text(const std::string& s) {
    const std::uint64_t n = s.size();
    bytes(&n, sizeof n);
    bytes(s.data(), s.size());
}

void message(char kind, const std::string& title, const std::string& words) {
    const char tag = kMessage;
    bytes(&tag, 1);
    bytes(&kind, 1);
    text(title);
    text(words);
}

} // namespace

int main(int argc, char** argv) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const std::string what = std::getenv("KESTREL_FAKE_HDF") ? std::getenv("KESTREL_FAKE_HDF") : "";
    if (what == "crash") std::abort();
    if (what == "stop") ::raise(SIGSTOP);
    if (what == "say") {
        message(1, "", "first");
        message(2, "title", "second");
        const char tag = kIoError;
        bytes(&tag, 1);
        text("refused by the helper");
        return 0;
    }
    if (what.rfind("pidfile:", 0) == 0) std::ofstream(what.substr(8)) << ::getpid() << "\n";
    if (what.rfind("delay:", 0) == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(what.c_str() + 6)));
        const char* real = std::getenv("KESTREL_REAL_HDF_HELPER");
        if (real && argc > 1) ::execl(real, real, argv[1], static_cast<char*>(nullptr));
        return 4;
    }
    std::this_thread::sleep_for(std::chrono::minutes(1));
    return 0;
}
