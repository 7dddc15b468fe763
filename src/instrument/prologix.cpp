#include "instrument/prologix.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrel {

namespace {

constexpr char kEsc = 27;

int millisecondsLeft(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return int(std::max<long long>(0, left.count()));
}

// Waits for events on fd until the deadline; false on time-out or error.
bool waitFor(int fd, short events, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, millisecondsLeft(deadline));
        if (r > 0) return true;
        if (r == 0) return false;
        if (errno != EINTR) return false;
    }
}

// A non-blocking connection to host:port made before the deadline, or -1.
int connectBefore(const std::string& host, int port,
                  std::chrono::steady_clock::time_point deadline) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return -1;
    int fd = -1;
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        bool ok = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0;
        if (!ok && errno == EINPROGRESS && waitFor(fd, POLLOUT, deadline)) {
            int error = 0;
            socklen_t len = sizeof error;
            ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
        }
        if (!ok) {
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    if (fd >= 0) {
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    return fd;
}

} // namespace

PrologixDriver::PrologixDriver(std::string host, int port) : host_(std::move(host)), port_(port) {}

PrologixDriver::~PrologixDriver() {
    disconnect();
}

std::string PrologixDriver::escape(const char* data, std::size_t size) {
    std::string out;
    out.reserve(size + size / 16 + 2);
    for (std::size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (c == '\r' || c == '\n' || c == kEsc || c == '+') out += kEsc;
        out += c;
    }
    return out;
}

PrologixDriver::Clock::time_point PrologixDriver::deadline() const {
    return Clock::now() + std::chrono::milliseconds(timeout_);
}

void PrologixDriver::disconnect() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    addressed_ = -1;
}

bool PrologixDriver::ensureConnected(Clock::time_point deadline) {
    if (fd_ >= 0) {
        // Drop what a previous answer left; a closed peer means connecting again.
        char scratch[4096];
        for (;;) {
            const ssize_t n = ::recv(fd_, scratch, sizeof scratch, MSG_DONTWAIT);
            if (n > 0 || (n < 0 && errno == EINTR)) continue;
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) disconnect();
            break;
        }
    }
    if (fd_ >= 0) return true;
    fd_ = connectBefore(host_, port_, deadline);
    if (fd_ < 0) return false;
    // Controller mode, no automatic reads, EOI with the last byte, no terminator added by
    // the adapter (the driver sends the end-of-string bytes itself), nothing appended to
    // answers; the adapter's own read time-out follows ours within its 1..3000 ms range.
    const std::string setup =
        "++mode 1\n++auto 0\n++eoi 1\n++eos 3\n++eot_enable 0\n++read_tmo_ms " +
        std::to_string(std::clamp(timeout_, 1, 3000)) + "\n" + (initialised_ ? "++ifc\n" : "");
    return writeAll(setup, deadline);
}

bool PrologixDriver::writeAll(const std::string& bytes, Clock::time_point deadline) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += std::size_t(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            if (!waitFor(fd_, POLLOUT, deadline)) {
                disconnect();
                return false;
            }
        } else {
            disconnect();
            return false;
        }
    }
    return true;
}

std::int32_t PrologixDriver::readUntil(char* buffer, std::size_t max, int stop, std::size_t& got,
                                       Clock::time_point deadline) {
    got = 0;
    while (got < max) {
        const ssize_t n = ::recv(fd_, buffer + got, max - got, MSG_DONTWAIT);
        if (n > 0) {
            if (stop >= 0) {
                const void* end = std::memchr(buffer + got, stop, std::size_t(n));
                if (end) {
                    got = std::size_t(static_cast<const char*>(end) - buffer) + 1;
                    return kGpibOk;
                }
            }
            got += std::size_t(n);
        } else if (n == 0) {
            disconnect();
            return kGpibNoAdapter;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            if (!waitFor(fd_, POLLIN, deadline)) {
                // The rest of a late answer must not become the next one's start.
                disconnect();
                return kGpibTimeout;
            }
        } else {
            disconnect();
            return kGpibNoAdapter;
        }
    }
    return kGpibOk;
}

std::int32_t PrologixDriver::serialPoll(int address, Clock::time_point deadline,
                                        std::int32_t malformed) {
    if (!writeAll("++spoll " + std::to_string(address) + "\n", deadline)) return kGpibNoAdapter;
    char answer[8];
    std::size_t got = 0;
    const std::int32_t status = readUntil(answer, sizeof answer, '\n', got, deadline);
    if (status != kGpibOk) return status;
    // The status byte in decimal, then CR LF; anything else is not an answer to the poll.
    std::size_t digits = 0;
    while (digits < got && answer[digits] >= '0' && answer[digits] <= '9') ++digits;
    const std::string_view rest(answer + digits, got - digits);
    if (digits == 0 || digits > 3 || (rest != "\r\n" && rest != "\n")) {
        disconnect();
        return malformed;
    }
    return kGpibOk;
}

std::string PrologixDriver::addressCommand(int address) {
    if (address == addressed_) return {};
    addressed_ = address;
    return "++addr " + std::to_string(address) + "\n";
}

void PrologixDriver::setPort(std::int32_t, std::int32_t) {}

void PrologixDriver::initialize(std::int32_t, std::int32_t) {
    initialised_ = true;
    addressing_.clear();
    // A new connection sends the interface clear with its set-up.
    const bool wasConnected = fd_ >= 0;
    const auto until = deadline();
    if (ensureConnected(until) && wasConnected) writeAll("++ifc\n", until);
}

void PrologixDriver::setOutputEos(std::int32_t first, std::int32_t second) {
    outputEos_.clear();
    if (first & 0xFF) outputEos_ += char(first);
    if (second & 0xFF) outputEos_ += char(second);
}

void PrologixDriver::setInputEos(std::int32_t eos) {
    inputEos_ = (eos & 0xFF) ? (eos & 0xFF) : -1;
}

void PrologixDriver::setTimeout(std::int32_t milliseconds) {
    timeout_ = std::max(1, milliseconds);
    if (fd_ >= 0)
        writeAll("++read_tmo_ms " + std::to_string(std::clamp(timeout_, 1, 3000)) + "\n",
                 deadline());
}

void PrologixDriver::transmit(const char* command, std::int32_t length, std::int32_t* status) {
    if (!initialised_) {
        *status = kGpibNotReady;
        return;
    }
    const bool known = addressing_.apply(std::string_view(command, std::max(0, length)));
    *status = known ? kGpibOk : kGpibBadArgument;
}

void PrologixDriver::send(std::int32_t address, const char* text, std::int32_t length,
                          std::int32_t* status) {
    if (!initialised_) {
        *status = kGpibNotReady;
        return;
    }
    if (address < 0 || address > 30 || length < 0) {
        *status = kGpibBadArgument;
        return;
    }
    const auto until = deadline();
    if (!ensureConnected(until)) {
        *status = kGpibNoAdapter;
        return;
    }
    std::string message(text, std::size_t(length));
    message += outputEos_;
    const std::string bytes =
        addressCommand(address) + escape(message.data(), message.size()) + "\n";
    *status = writeAll(bytes, until) ? serialPoll(address, until) : kGpibNoAdapter;
}

void PrologixDriver::enter(char* buffer, std::int32_t maximum, std::int32_t* received,
                           std::int32_t address, std::int32_t* status) {
    *received = 0;
    if (!initialised_) {
        *status = kGpibNotReady;
        return;
    }
    if (address < 0 || address > 30 || maximum < 0) {
        *status = kGpibBadArgument;
        return;
    }
    const auto until = deadline();
    if (!ensureConnected(until)) {
        *status = kGpibNoAdapter;
        return;
    }
    // Nothing to read: only whether the instrument is there.
    if (maximum == 0) {
        *status = serialPoll(address, until);
        return;
    }
    if (!writeAll(addressCommand(address) + "++read eoi\n", until)) {
        *status = kGpibNoAdapter;
        return;
    }
    std::size_t got = 0;
    *status = readUntil(buffer, std::size_t(maximum), inputEos_, got, until);
    if (*status == kGpibOk && got > 0 && inputEos_ >= 0 &&
        static_cast<unsigned char>(buffer[got - 1]) == inputEos_)
        --got;
    *received = std::int32_t(got);
}

void PrologixDriver::tarray(const void* data, std::int32_t count, std::int32_t eoi,
                            std::int32_t* status) {
    if (!initialised_) {
        *status = kGpibNotReady;
        return;
    }
    if (count < 0 || !addressing_.readyToWrite()) {
        *status = kGpibBadArgument;
        return;
    }
    const auto until = deadline();
    if (!ensureConnected(until)) {
        *status = kGpibNoAdapter;
        return;
    }
    const std::string bytes = addressCommand(addressing_.firstListener()) +
                              (eoi ? "" : "++eoi 0\n") +
                              escape(static_cast<const char*>(data), std::size_t(count)) + "\n" +
                              (eoi ? "" : "++eoi 1\n");
    *status =
        writeAll(bytes, until) ? serialPoll(addressing_.firstListener(), until) : kGpibNoAdapter;
}

void PrologixDriver::rarray(void* buffer, std::int32_t maximum, std::int32_t* received,
                            std::int32_t* status) {
    *received = 0;
    if (!initialised_) {
        *status = kGpibNotReady;
        return;
    }
    if (maximum < 0 || !addressing_.readyToRead()) {
        *status = kGpibBadArgument;
        return;
    }
    const auto until = deadline();
    if (!ensureConnected(until)) {
        *status = kGpibNoAdapter;
        return;
    }
    if (maximum == 0) {
        *status = serialPoll(addressing_.talker, until);
        return;
    }
    if (!writeAll(addressCommand(addressing_.talker) + "++read eoi\n", until)) {
        *status = kGpibNoAdapter;
        return;
    }
    std::size_t got = 0;
    *status = readUntil(static_cast<char*>(buffer), std::size_t(maximum), -1, got, until);
    *received = std::int32_t(got);
    // The adapter passes on the whole answer, and handles a serial poll only after it: bytes
    // beyond those read arrive before the status byte, which shows that the answer was longer
    // than the block asked for (or held bytes that are not the instrument's).
    if (*status == kGpibOk) *status = serialPoll(addressing_.talker, deadline(), kGpibBadAnswer);
}

} // namespace kestrel
