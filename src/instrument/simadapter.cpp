/*
 * Emulates a bus adapter on a loopback TCP socket with one simulated detector behind it. The
 * thread in serve() accepts a client and passes its bytes to received(), which undoes escapes and
 * cuts lines; endOfLine() then hands each non-empty line to command() or data(). Detector answers
 * are fetched by read() and leave through reply(), which may close the client, so callers must
 * look at client_ again before going on. listen() has to succeed before serve(), and stop() ends
 * the loop from another thread.
 */
#include "instrument/simadapter.h"

#include "common/errors.h"
#include "common/text.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrel {

namespace {

constexpr char kEsc = 27;
constexpr const char* kVersion = "Kestrel simulated GPIB-ETHERNET adapter version 1.0\r\n";

// On failure out keeps its old value, and callers rely on that to keep a setting or default. The
// six-character limit keeps std::stoi from overflowing, and signs or spaces are refused.
bool toInt(const std::string& s, int low, int high, int& out) {
    if (s.empty() || s.size() > 6) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    const int v = std::stoi(s);
    if (v < low || v > high) return false;
    out = v;
    return true;
}

} // namespace

SimulatedAdapter::SimulatedAdapter(int address, SimulatedDetector::Options detector,
                                   AdapterFaults faults)
    : address_(address), detector_(std::move(detector)), faults_(faults) {}

SimulatedAdapter::~SimulatedAdapter() {
    closeClient();
    if (listenFd_ >= 0) ::close(listenFd_);
}

void SimulatedAdapter::listen(int port) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) throw KestrelError(std::string("kestrel-sim: socket: ") + strerror(errno));
    const int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(std::uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listenFd_, 4) != 0)
        throw KestrelError("kestrel-sim: cannot listen on 127.0.0.1:" + std::to_string(port) +
                           ": " + strerror(errno));
    // With port 0 the kernel picks the number, so it is read back from the bound socket.
    socklen_t len = sizeof a;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
}

void SimulatedAdapter::serve() {
    char buffer[65536];
    while (!stopping_) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {client_, POLLIN, 0}};
        // The 50 ms limit bounds how long an idle loop takes to notice stop(). Without a client
        // the listening socket is polled alone.
        const int r = ::poll(fds, client_ >= 0 ? 2 : 1, 50);
        if (r <= 0) continue;
        if (fds[0].revents & POLLIN) {
            const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) accepted(fd);
            // After a successful accept, fds[1] describes the connection just closed, so its
            // events must not be applied to the new client_. Data already waiting is found by the
            // next poll.
            continue;
        }
        // A hang-up or error also goes through recv(), whose 0 or -1 result leads to
        // closeClient().
        if (client_ >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t n = ::recv(client_, buffer, sizeof buffer, 0);
            if (n > 0)
                received(buffer, std::size_t(n));
            else if (n == 0 || errno != EINTR)
                closeClient();
        }
    }
}

void SimulatedAdapter::accepted(int fd) {
    // One client at a time: a new connection replaces the old one, as a driver that
    // reconnects expects.
    closeClient();
    client_ = fd;
    const int one = 1;
    ::setsockopt(client_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // A half-received line, a pending escape and the byte count for dropAfterBytes belong to one
    // connection. The settings, such as addr_ and auto_, carry over to the next client.
    sent_ = 0;
    line_.clear();
    escapePending_ = false;
    firstEscaped_ = std::string::npos;
}

void SimulatedAdapter::closeClient() {
    if (client_ >= 0) ::close(client_);
    client_ = -1;
}

// The parsing state lives in members, so a line or an escape pair may be split between two recv()
// calls. Once an answer has closed the client, the rest of the buffer is dropped.
void SimulatedAdapter::received(const char* data, std::size_t size) {
    for (std::size_t i = 0; i < size && client_ >= 0; ++i) {
        const char c = data[i];
        if (escapePending_) {
            if (firstEscaped_ == std::string::npos) firstEscaped_ = line_.size();
            line_ += c;
            escapePending_ = false;
        } else if (c == kEsc) {
            escapePending_ = true;
        } else if (c == '\r' || c == '\n') {
            // CR LF ends two lines here; the second is empty and endOfLine() discards it.
            endOfLine();
        } else {
            line_ += c;
        }
    }
}

void SimulatedAdapter::endOfLine() {
    std::string line;
    line.swap(line_);
    // Both plus signs must have arrived unescaped: ESC + ESC + gives firstEscaped_ 0 and is data,
    // while an escape at position 2 or later leaves the line a command.
    const bool isCommand =
        line.rfind("++", 0) == 0 && (firstEscaped_ == std::string::npos || firstEscaped_ >= 2);
    firstEscaped_ = std::string::npos;
    if (line.empty()) return;
    if (isCommand)
        command(line.substr(2));
    else
        data(std::move(line));
}

SimulatedDetector* SimulatedAdapter::instrumentAt(int address) {
    // The range test comes before absent[address], which has entries for 0 to 30.
    if (address != address_ || address < 0 || address > 30 || faults_.absent[address])
        return nullptr;
    return &detector_;
}

void SimulatedAdapter::data(std::string bytes) {
    static const char* const terminators[] = {"\r\n", "\r", "\n", ""};
    // The terminator follows binary data too, unless eosMode_ is 3. command() refuses values
    // outside 0 to 3, which keeps this index in range.
    bytes += terminators[eosMode_];
    if (SimulatedDetector* d = instrumentAt(addr_)) d->listen(bytes.data(), bytes.size(), eoi_);
    if (auto_) read("eoi");
}

void SimulatedAdapter::command(const std::string& line) {
    std::istringstream in(line);
    std::string name;
    std::string argument;
    in >> name >> argument;
    name = toLowerAscii(name);
    // Without an argument the value is reported; with one it is set silently. A refused argument
    // changes nothing: "++eos 7" leaves eosMode_ as it was.
    auto setting = [&](int& value, int low, int high) {
        if (argument.empty())
            reply(std::to_string(value) + "\r\n");
        else
            toInt(argument, low, high, value);
    };
    auto flag = [&](bool& value) {
        int v = value;
        setting(v, 0, 1);
        value = v != 0;
    };
    if (name == "addr") {
        setting(addr_, 0, 30);
    } else if (name == "auto") {
        flag(auto_);
    } else if (name == "eoi") {
        flag(eoi_);
    } else if (name == "eos") {
        setting(eosMode_, 0, 3);
    } else if (name == "eot_enable") {
        flag(eotEnable_);
    } else if (name == "eot_char") {
        // Where char is signed, a stored 200 would read back as -56 without the cast.
        int v = static_cast<unsigned char>(eotChar_);
        setting(v, 0, 255);
        eotChar_ = char(v);
    } else if (name == "read_tmo_ms") {
        setting(readTimeout_, 1, 3000);
    } else if (name == "mode") {
        // The query answers 1 whatever was sent before, since a new mode goes into this local and
        // is dropped.
        int mode = 1;
        setting(mode, 0, 1);
    } else if (name == "read") {
        read(toLowerAscii(argument));
    } else if (name == "ver") {
        reply(kVersion);
    } else if (name == "spoll") {
        spoll(argument);
    } else if (name == "srq") {
        reply("0\r\n");
    }
    // "++ifc", "++clr", "++loc", "++llo", "++rst", "++savecfg", "++trg" and unknown
    // commands change nothing here.
}

void SimulatedAdapter::spoll(const std::string& address) {
    int polled = addr_;
    if (!address.empty() && !toInt(address, 0, 30, polled)) return;
    // An address without an instrument gives no status byte: the adapter's read times out.
    const SimulatedDetector* d = instrumentAt(polled);
    if (!d) return;
    // Bit 4 (message available) tells an answer is waiting.
    reply(d->hasOutput() ? "16\r\n" : "0\r\n");
}

void SimulatedAdapter::read(const std::string& mode) {
    SimulatedDetector* d = instrumentAt(addr_);
    // Without a talker the adapter's read times out and sends nothing.
    if (!d || !d->hasOutput()) return;
    std::string answer;
    bool ended = true;
    if (mode == "eoi") {
        answer = d->talkAll();
    } else {
        // A plain "++read" stops after LF, "++read 13" after CR, and an unusable number falls back
        // to LF. The chunk of 262160 bytes has room for the longest block, 65536 channels of 4
        // bytes.
        int stop = '\n';
        if (!mode.empty()) toInt(mode, 0, 255, stop);
        std::string chunk(65536 * 4 + 16, '\0');
        chunk.resize(d->talk(chunk.data(), chunk.size(), stop, ended));
        answer = std::move(chunk);
    }
    // The extra character marks the end of the instrument's message, so a read that stopped
    // earlier at the stop byte goes without it.
    if (ended && eotEnable_) answer += eotChar_;
    // This sleeps in the serving thread: no input is handled and stop() is not noticed until it is
    // over.
    if (faults_.answerDelayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(faults_.answerDelayMs));
    if (faults_.garbageBytes > 0) {
        std::string garbage(std::size_t(faults_.garbageBytes), '\0');
        // The generator has a fixed seed, so a new adapter produces the same garbage sequence in
        // each run.
        for (char& c : garbage) c = char(garbage_() & 0xFF);
        answer.insert(0, garbage);
    }
    reply(std::move(answer));
}

void SimulatedAdapter::reply(std::string bytes) {
    if (client_ < 0) return;
    std::size_t allowed = bytes.size();
    bool drop = false;
    // With dropAfterBytes 10 and sent_ 6, an answer of 8 bytes is cut to 4 and the connection
    // closed. Reaching the limit exactly closes it too.
    if (faults_.dropAfterBytes >= 0 && sent_ + (long long)bytes.size() >= faults_.dropAfterBytes) {
        allowed = std::size_t(std::max(0LL, faults_.dropAfterBytes - sent_));
        drop = true;
    }
    std::size_t done = 0;
    while (done < allowed) {
        // send() may take part of the data, hence the loop. MSG_NOSIGNAL turns a vanished client
        // into an error return instead of a SIGPIPE that would end the process.
        const ssize_t n = ::send(client_, bytes.data() + done, allowed - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            closeClient();
            return;
        }
        done += std::size_t(n);
    }
    sent_ += (long long)done;
    if (drop) closeClient();
}

} // namespace kestrel
