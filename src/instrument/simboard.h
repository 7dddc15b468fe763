#pragma once
// The simulated interface board: a bus with simulated detector electronics at some
// addresses. It keeps the addressing state that "UNL", "UNT", "MLA", "MTA", "TALK" and
// "LISTEN" set, and an address with no instrument times out after the configured time-out.

#include "instrument/gpibaddressing.h"
#include "instrument/gpibdriver.h"
#include "instrument/simdetector.h"

#include <array>
#include <functional>
#include <memory>
#include <string>

namespace kestrel {

class SimulatedBoard : public GpibDriver {
public:
    static constexpr int kDefaultAddress = 5;
    static constexpr int kAddresses = 31;

    struct Options {
        int address = kDefaultAddress; // where the detector electronics answer
        SimulatedDetector::Options detector;
        // Waits a time-out (milliseconds); a real sleep when empty.
        std::function<void(int)> sleep;
    };

    SimulatedBoard() : SimulatedBoard(Options{}) {}
    explicit SimulatedBoard(Options options);

    // Reads "sim" options: "deterministic", "seed=N", "address=A", separated by commas.
    // Throws KestrelError on an unknown or malformed option.
    static Options parseOptions(const std::string& text);

    // The instrument at an address, or nullptr.
    SimulatedDetector* instrument(int address);

    void setPort(std::int32_t board, std::int32_t port) override;
    void initialize(std::int32_t ownAddress, std::int32_t level) override;
    void setOutputEos(std::int32_t first, std::int32_t second) override;
    void setInputEos(std::int32_t eos) override;
    void setTimeout(std::int32_t milliseconds) override;
    void transmit(const char* command, std::int32_t length, std::int32_t* status) override;
    void send(std::int32_t address, const char* text, std::int32_t length,
              std::int32_t* status) override;
    void enter(char* buffer, std::int32_t maximum, std::int32_t* received, std::int32_t address,
               std::int32_t* status) override;
    void tarray(const void* data, std::int32_t count, std::int32_t eoi,
                std::int32_t* status) override;
    void rarray(void* buffer, std::int32_t maximum, std::int32_t* received,
                std::int32_t* status) override;

    int timeout() const { return timeout_; }

private:
    std::int32_t timedOut();

    std::function<void(int)> sleep_;
    std::array<std::unique_ptr<SimulatedDetector>, kAddresses> instruments_;
    bool initialised_ = false;
    int ownAddress_ = 21;
    std::string outputEos_ = "\r";
    int inputEos_ = '\r';
    int timeout_ = 1000;
    GpibAddressing addressing_;
};

} // namespace kestrel
