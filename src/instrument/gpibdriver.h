#pragma once
// The board library behind the GPIB layer: ten entry points, one per function of the
// interface board's library, with the same arguments in the same order. Two drivers exist:
// the simulated board with simulated detector electronics (the default) and the TCP driver
// for GPIB-Ethernet adapters of the Prologix kind.

#include <cstdint>
#include <memory>
#include <string>

namespace kestrel {

// Status values written by the transfer entry points (documented in docs/instrument.md).
enum GpibStatusValue : std::int32_t {
    kGpibOk = 0,          // the transfer completed
    kGpibTimeout = 1,     // the time-out passed first: no instrument, no answer, short block
    kGpibNoAdapter = 2,   // the adapter could not be reached or the connection was lost
    kGpibNotReady = 3,    // the board has not been initialised
    kGpibBadArgument = 4, // a count, address or command text the board cannot use
    kGpibBadAnswer = 5,   // an array read's answer went on past the bytes read, or the
                          // adapter's reply held bytes that belong to no answer
};

class GpibDriver {
public:
    virtual ~GpibDriver() = default;

    virtual void setPort(std::int32_t board, std::int32_t port) = 0;
    virtual void initialize(std::int32_t ownAddress, std::int32_t level) = 0;
    virtual void setOutputEos(std::int32_t first, std::int32_t second) = 0;
    virtual void setInputEos(std::int32_t eos) = 0;
    virtual void setTimeout(std::int32_t milliseconds) = 0;
    // A multiline command text: "UNL", "UNT", "MLA", "MTA", "TALK" + address and
    // "LISTEN" + address, separated by blanks.
    virtual void transmit(const char* command, std::int32_t length, std::int32_t* status) = 0;
    // Sends text followed by the output end-of-string bytes to the instrument.
    virtual void send(std::int32_t address, const char* text, std::int32_t length,
                      std::int32_t* status) = 0;
    // Receives at most maximum characters from the instrument, up to the input end-of-string
    // byte (which is not stored) or the end of its message.
    virtual void enter(char* buffer, std::int32_t maximum, std::int32_t* received,
                       std::int32_t address, std::int32_t* status) = 0;
    // Writes count bytes to the addressed listener; eoi marks the last byte.
    virtual void tarray(const void* data, std::int32_t count, std::int32_t eoi,
                        std::int32_t* status) = 0;
    // Reads at most maximum bytes from the addressed talker. An answer shorter than maximum
    // gives the time-out status, one longer than maximum kGpibBadAnswer.
    virtual void rarray(void* buffer, std::int32_t maximum, std::int32_t* received,
                        std::int32_t* status) = 0;
};

// Settings group and key of the persisted driver choice: "sim" or "prologix:HOST:PORT".
constexpr const char* kGpibSettingsGroup = "Instrument";
constexpr const char* kGpibDriverKey = "gpibDriver";

// Makes the driver a choice text names: "sim", "sim:OPTIONS" (see SimulatedBoard),
// "prologix:HOST:PORT" or "prologix:HOST" (port 1234). Throws KestrelError naming the text when it
// names no driver.
std::unique_ptr<GpibDriver> makeGpibDriver(const std::string& choice);

// The persisted choice (default "sim").
std::string persistedGpibDriver();
void persistGpibDriver(const std::string& choice);

} // namespace kestrel
