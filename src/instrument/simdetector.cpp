/*
 * Simulates a counting detector whose counters advance lazily: update() adds the counts for the
 * time since its last call, and whatever reads or changes the counters or the running state calls
 * it first. listen() gathers text into command lines for execute(), or raw bytes into a block for
 * storeBlock() after a "W" request. execute() leaves its result in a single output message, which
 * talk() and talkAll() hand out piece by piece or whole. There is no locking, so calls from
 * several threads need outside ordering.
 */
#include "instrument/simdetector.h"

#include "common/text.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace kestrel {

// Blocks are copied word for word as little-endian 32-bit counters.
static_assert(std::endian::native == std::endian::little);

namespace {

double steadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t");
    return std::string(s.substr(first, last - first + 1));
}

// "first,last" as two channel numbers with first <= last inside the memory.
bool parseRange(std::string_view text, int& first, int& last) {
    const auto comma = text.find(',');
    if (comma == std::string_view::npos) return false;
    auto number = [](std::string_view t, int& out) {
        const std::string s = trimmed(t);
        // Nine digits keep std::stoi within int. Digits alone are accepted, so a channel cannot be
        // negative, and the check on last then bounds both ends.
        if (s.empty() || s.size() > 9) return false;
        for (char c : s)
            if (c < '0' || c > '9') return false;
        out = std::stoi(s);
        return true;
    };
    return number(text.substr(0, comma), first) && number(text.substr(comma + 1), last) &&
           first <= last && last < SimulatedDetector::kChannels;
}

} // namespace

// The fractions exist in deterministic mode only; the noisy mode leaves the vector empty and does
// not index it.
SimulatedDetector::SimulatedDetector(Options options)
    : options_(std::move(options)), random_(options_.seed), counts_(kChannels, 0),
      fraction_(options_.deterministic ? kChannels : 0, 0.0) {
    if (!options_.clock) options_.clock = steadySeconds;
}

double SimulatedDetector::rate(int channel) {
    // Channel 24736 is 96 * 256 + 160, the centre of the spot, so both distances are 0 and the
    // rate is 500.5.
    const double di = channel / kSide - kSpotI;
    const double dj = channel % kSide - kSpotJ;
    return kBackgroundRate +
           kSpotRate * std::exp(-(di * di + dj * dj) / (2 * kSpotSigma * kSpotSigma));
}

void SimulatedDetector::update() {
    const double now = options_.clock();
    if (!running_) {
        // Moving the time mark while stopped keeps idle time out of the first interval after
        // START.
        lastUpdate_ = now;
        return;
    }
    // A clock that steps back counts as no time, which keeps negative amounts out of the
    // conversions and the Poisson mean.
    const double dt = std::max(0.0, now - lastUpdate_);
    lastUpdate_ = now;
    countingTime_ += dt;
    if (dt == 0) return;
    if (options_.deterministic) {
        for (int c = 0; c < kChannels; ++c) {
            // The remainder is carried so that frequent updates lose nothing: channel 0 at 0.5
            // counts per second gets 0 after one second with 0.5 kept, then 1 after the next.
            const double expected = fraction_[c] + rate(c) * dt;
            const double whole = std::floor(expected);
            counts_[c] += std::uint32_t(whole);
            fraction_[c] = expected - whole;
        }
    } else {
        for (int c = 0; c < kChannels; ++c) {
            // The draws depend on how time is divided into updates, so equal seeds give equal
            // counts only if the updates also fall at the same times.
            std::poisson_distribution<std::uint32_t> poisson(rate(c) * dt);
            counts_[c] += poisson(random_);
        }
    }
}

double SimulatedDetector::countingTime() {
    update();
    return countingTime_;
}

const std::vector<std::uint32_t>& SimulatedDetector::counts() {
    update();
    return counts_;
}

// A new answer replaces one not yet read, so at most one message is pending.
void SimulatedDetector::answer(std::string text) {
    output_ = std::move(text);
    outputPos_ = 0;
}

void SimulatedDetector::listen(const char* data, std::size_t size, bool end) {
    std::size_t i = 0;
    while (i < size) {
        if (receiving_) {
            // The block takes no more than it still lacks; bytes after it are read as command text
            // again. EOI ends a block early.
            const std::size_t take = std::min(size - i, blockBytes_ - block_.size());
            block_.append(data + i, take);
            i += take;
            if (block_.size() == blockBytes_ || (end && i == size)) storeBlock();
            continue;
        }
        const char c = data[i++];
        // Once "W" has run, the very next byte belongs to the block. A writer must end that
        // command with CR, LF or EOI alone, because after CR LF the LF would be stored as block
        // data.
        if (c == '\r' || c == '\n') {
            const std::string line = trimmed(command_);
            command_.clear();
            if (!line.empty()) execute(line);
        } else if (command_.size() < 4096) {
            command_ += c;
        }
    }
    // EOI also ends a command line without its end of line (the "W" that announces a
    // block ends that way: the block is the next message).
    if (end && !command_.empty()) {
        const std::string line = trimmed(command_);
        command_.clear();
        if (!line.empty()) execute(line);
    }
}

void SimulatedDetector::storeBlock() {
    // Time up to now is counted before the values are overwritten, so a running detector goes on
    // counting from the loaded values.
    update();
    // Whole words are stored: a block ended after 10 bytes sets 2 channels, drops the last 2 bytes
    // and leaves the remaining channels alone. parseRange() has already bounded the channels.
    const std::size_t words = block_.size() / 4;
    for (std::size_t w = 0; w < words; ++w) {
        std::uint32_t v;
        std::memcpy(&v, block_.data() + 4 * w, 4);
        counts_[blockFirst_ + w] = v;
    }
    receiving_ = false;
    block_.clear();
}

// The command must not be empty, since upper[0] is read below; listen() skips blank lines for this
// reason. Full words are compared before the single letters.
void SimulatedDetector::execute(std::string_view command) {
    const std::string upper = toUpperAscii(command);
    if (upper == "*IDN?") {
        answer(std::string(kIdentification) + "\r");
    } else if (upper == "START") {
        update();
        running_ = true;
        answer("OK\r");
    } else if (upper == "STOP") {
        // The update must come before the flag changes, or the time since the last one would be
        // lost.
        update();
        running_ = false;
        answer("OK\r");
    } else if (upper == "CLEAR") {
        // This moves the time mark to now, so the time before CLEAR is not added to the fresh
        // counters later.
        update();
        std::fill(counts_.begin(), counts_.end(), 0);
        std::fill(fraction_.begin(), fraction_.end(), 0.0);
        countingTime_ = 0;
        answer("OK\r");
    } else if (upper == "STATUS?") {
        update();
        unsigned long long total = 0;
        for (std::uint32_t v : counts_) total += v;
        char text[96];
        std::snprintf(text, sizeof text, "%s %.3f %llu\r", running_ ? "RUNNING" : "STOPPED",
                      countingTime_, total);
        answer(text);
    } else if (upper[0] == 'T' || upper[0] == 'W') {
        int first = 0;
        int last = 0;
        if (!parseRange(std::string_view(upper).substr(1), first, last)) {
            answer("ERR bad channel range\r");
            return;
        }
        const std::size_t words = std::size_t(last - first + 1);
        if (upper[0] == 'T') {
            update();
            // The answer is raw words with no end of line: "T10,12" gives 3 words, 12 bytes. Being
            // a copy, it stays fixed while counting goes on.
            std::string block(words * 4, '\0');
            std::memcpy(block.data(), counts_.data() + first, words * 4);
            answer(std::move(block));
        } else {
            // An old answer is discarded and none is given, so a read after "W" finds no output.
            answer({});
            receiving_ = true;
            blockFirst_ = first;
            blockBytes_ = words * 4;
            block_.clear();
        }
    } else {
        answer("ERR unknown command\r");
    }
}

std::size_t SimulatedDetector::talk(char* destination, std::size_t max, int stop, bool& ended) {
    const std::size_t left = output_.size() - std::min(outputPos_, output_.size());
    std::size_t n = std::min(max, left);
    // The stop byte is included in n. From "OK\r" with stop 13, all 3 bytes are taken and ended is
    // true; with max 2 the first call returns "OK" with ended false, and the next returns the CR.
    if (stop >= 0) {
        const void* hit = std::memchr(output_.data() + outputPos_, stop, n);
        if (hit) n = std::size_t(static_cast<const char*>(hit) - (output_.data() + outputPos_)) + 1;
    }
    std::memcpy(destination, output_.data() + outputPos_, n);
    outputPos_ += n;
    ended = outputPos_ >= output_.size();
    return n;
}

std::string SimulatedDetector::talkAll() {
    std::string rest = output_.substr(std::min(outputPos_, output_.size()));
    outputPos_ = output_.size();
    return rest;
}

} // namespace kestrel
