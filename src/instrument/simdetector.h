#pragma once
// The simulated detector electronics: a 256 x 256 pixel counter memory that accumulates
// a beam spot on a flat background while running, answering the text commands of
// docs/instrument.md. The bus side is byte-oriented: listen() takes what the instrument
// receives as listener, talk() hands out its pending output message as talker.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel {

class SimulatedDetector {
public:
    static constexpr int kSide = 256;
    static constexpr int kChannels = kSide * kSide;
    // The beam spot: a 2D Gaussian at pixel (kSpotI, kSpotJ) of channel i * kSide + j.
    static constexpr double kSpotI = 96.0;
    static constexpr double kSpotJ = 160.0;
    static constexpr double kSpotSigma = 6.0;
    static constexpr double kSpotRate = 500.0;     // counts per second at the centre
    static constexpr double kBackgroundRate = 0.5; // counts per second and pixel
    static constexpr const char* kIdentification = "KESTREL-SIM,DETECTOR,256x256,1.0";

    // Monotonic time in seconds.
    using Clock = std::function<double()>;

    struct Options {
        std::uint32_t seed = 1;
        // Counts grow by the exact expected rate (no Poisson noise), for reproducible tests.
        bool deterministic = false;
        // The steady clock when empty.
        Clock clock;
    };

    SimulatedDetector() : SimulatedDetector(Options{}) {}
    explicit SimulatedDetector(Options options);

    // Expected counts per second of a channel.
    static double rate(int channel);

    // Bytes received as listener; end marks the last byte of a message (EOI).
    // Text commands end with CR or LF; after a "W" request the next bytes are the block.
    void listen(const char* data, std::size_t size, bool end);
    void listen(std::string_view text) { listen(text.data(), text.size(), true); }

    bool hasOutput() const { return outputPos_ < output_.size(); }
    // Takes at most max bytes of the pending output, stopping after the byte stop when
    // stop >= 0. ended is set when the message was taken to its last byte (EOI).
    std::size_t talk(char* destination, std::size_t max, int stop, bool& ended);
    // The whole pending message.
    std::string talkAll();

    bool running() const { return running_; }
    // Counting time in seconds and the counters, brought up to date.
    double countingTime();
    const std::vector<std::uint32_t>& counts();

private:
    void execute(std::string_view command);
    void update();
    void answer(std::string text);
    void storeBlock();

    Options options_;
    std::mt19937 random_;
    std::vector<std::uint32_t> counts_;
    std::vector<double> fraction_; // deterministic mode: the expected counts not yet whole
    bool running_ = false;
    double lastUpdate_ = 0;
    double countingTime_ = 0;

    std::string command_; // text received up to its end of line
    std::string output_;
    std::size_t outputPos_ = 0;

    // A block announced by "W" first,last: the channels and the bytes received so far.
    bool receiving_ = false;
    int blockFirst_ = 0;
    std::size_t blockBytes_ = 0;
    std::string block_;
};

} // namespace kestrel
