#include "instrument/simboard.h"

#include "common/errors.h"

#include <chrono>
#include <sstream>
#include <thread>

namespace kestrel {

namespace {

// Ten digits fit easily in a long long, so std::stoll cannot overflow and the limit is checked
// afterwards. Use out only when the result is true, because a value above the limit is stored as
// well.
bool parseUnsigned(const std::string& s, long long limit, long long& out) {
    if (s.empty() || s.size() > 10) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    out = std::stoll(s);
    return out <= limit;
}

bool validAddress(std::int32_t a) {
    return a >= 0 && a < SimulatedBoard::kAddresses;
}

} // namespace

SimulatedBoard::SimulatedBoard(Options options) : sleep_(std::move(options.sleep)) {
    if (!sleep_)
        sleep_ = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    // An address outside 0 to 30 gives a board with an empty bus, where valid addresses time out.
    if (validAddress(options.address))
        instruments_[options.address] = std::make_unique<SimulatedDetector>(options.detector);
}

SimulatedBoard::Options SimulatedBoard::parseOptions(const std::string& text) {
    Options options;
    std::istringstream in(text);
    std::string item;
    // A bad value fails its condition and falls through to the throw, so "seed=x" is reported like
    // an unknown name. Empty text keeps the defaults, an empty item between two commas throws, and
    // a repeated option takes its last value.
    while (std::getline(in, item, ',')) {
        long long value = 0;
        if (item == "deterministic") {
            options.detector.deterministic = true;
        } else if (item.rfind("seed=", 0) == 0 &&
                   parseUnsigned(item.substr(5), 0xFFFFFFFF, value)) {
            options.detector.seed = std::uint32_t(value);
        } else if (item.rfind("address=", 0) == 0 &&
                   parseUnsigned(item.substr(8), kAddresses - 1, value)) {
            options.address = int(value);
        } else {
            throw KestrelError("simulated board option \"" + item +
                               "\" is unknown (expected deterministic, seed=N or address=0..30)");
        }
    }
    return options;
}

SimulatedDetector* SimulatedBoard::instrument(int address) {
    return validAddress(address) ? instruments_[address].get() : nullptr;
}

// Callers evaluate this only on the failing path, because it blocks for the whole time-out through
// sleep_.
std::int32_t SimulatedBoard::timedOut() {
    sleep_(timeout_);
    return kGpibTimeout;
}

void SimulatedBoard::setPort(std::int32_t, std::int32_t) {}

void SimulatedBoard::initialize(std::int32_t ownAddress, std::int32_t) {
    initialised_ = true;
    ownAddress_ = ownAddress;
    // Addressing from before is forgotten, so transmit() must set it again; the time-out and
    // end-of-string settings stay.
    addressing_.clear();
}

void SimulatedBoard::setOutputEos(std::int32_t first, std::int32_t second) {
    outputEos_.clear();
    // A zero byte means no character: (13, 10) gives CR LF, (13, 0) gives CR and (0, 0) sends text
    // without an ending.
    if (first & 0xFF) outputEos_ += char(first);
    if (second & 0xFF) outputEos_ += char(second);
}

void SimulatedBoard::setInputEos(std::int32_t eos) {
    // -1 is the value for which talk() looks for no stop byte, so an eos of 0 switches the search
    // off.
    inputEos_ = (eos & 0xFF) ? (eos & 0xFF) : -1;
}

void SimulatedBoard::setTimeout(std::int32_t milliseconds) {
    timeout_ = std::max(1, milliseconds);
}

void SimulatedBoard::transmit(const char* command, std::int32_t length, std::int32_t* status) {
    if (!initialised_) {
        *status = kGpibNotReady;
        return;
    }
    // A negative length is treated as an empty command, since the string_view would otherwise get
    // a huge size.
    const bool known = addressing_.apply(std::string_view(command, std::max(0, length)));
    *status = known ? kGpibOk : kGpibBadArgument;
}

void SimulatedBoard::send(std::int32_t address, const char* text, std::int32_t length,
                          std::int32_t* status) {
    if (!initialised_) {
        *status = kGpibNotReady;
    } else if (!validAddress(address) || length < 0) {
        *status = kGpibBadArgument;
    } else if (SimulatedDetector* d = instrument(address)) {
        // The ending is added to a copy and the message goes out with EOI, so the instrument acts
        // on it even when outputEos_ is empty.
        std::string message(text, length);
        message += outputEos_;
        d->listen(message.data(), message.size(), true);
        *status = kGpibOk;
    } else {
        *status = timedOut();
    }
}

void SimulatedBoard::enter(char* buffer, std::int32_t maximum, std::int32_t* received,
                           std::int32_t address, std::int32_t* status) {
    *received = 0;
    if (!initialised_) {
        *status = kGpibNotReady;
        return;
    }
    if (!validAddress(address) || maximum < 0) {
        *status = kGpibBadArgument;
        return;
    }
    SimulatedDetector* d = instrument(address);
    // Reading nothing needs only the instrument, not an answer.
    if (!d || (maximum > 0 && !d->hasOutput())) {
        *status = timedOut();
        return;
    }
    bool ended = false;
    std::size_t n = d->talk(buffer, std::size_t(maximum), inputEos_, ended);
    // The stop byte is consumed but not handed over: "OK\r" with eos 13 reports 2 bytes, though
    // the buffer holds 3. An answer cut short by maximum has no such byte and keeps its full
    // count.
    if (n > 0 && inputEos_ >= 0 && static_cast<unsigned char>(buffer[n - 1]) == inputEos_) --n;
    *received = std::int32_t(n);
    *status = kGpibOk;
}

void SimulatedBoard::tarray(const void* data, std::int32_t count, std::int32_t eoi,
                            std::int32_t* status) {
    if (!initialised_) {
        *status = kGpibNotReady;
        return;
    }
    if (count < 0 || !addressing_.readyToWrite()) {
        *status = kGpibBadArgument;
        return;
    }
    bool delivered = false;
    for (int a = 0; a < kAddresses; ++a) {
        if (!addressing_.listeners[a] || !instruments_[a]) continue;
        // Each listening instrument gets the same bytes. With eoi 0 the message stays open, so a
        // block can be spread over several calls.
        instruments_[a]->listen(static_cast<const char*>(data), std::size_t(count), eoi != 0);
        delivered = true;
    }
    *status = delivered ? kGpibOk : timedOut();
}

void SimulatedBoard::rarray(void* buffer, std::int32_t maximum, std::int32_t* received,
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
    SimulatedDetector* d = instrument(addressing_.talker);
    if (!d || (maximum > 0 && !d->hasOutput())) {
        *status = timedOut();
        return;
    }
    bool ended = false;
    *received = std::int32_t(d->talk(static_cast<char*>(buffer), std::size_t(maximum), -1, ended));
    // As through an adapter: a short answer leaves the read waiting for the rest until the
    // time-out, and one that goes on past maximum is not the block that was asked for.
    if (maximum == 0)
        *status = kGpibOk;
    else if (!ended)
        *status = kGpibBadAnswer;
    else if (*received < maximum)
        *status = timedOut();
    else
        *status = kGpibOk;
}

} // namespace kestrel
