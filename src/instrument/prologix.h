#pragma once
// The driver for GPIB-Ethernet adapters of the Prologix kind: their "++" command protocol
// over TCP (port 1234). The adapter runs in controller mode; the driver addresses an
// instrument with "++addr", asks for its answer with "++read eoi", and escapes CR, LF, ESC
// and "+" in the data it sends. The addressing commands of transmit only set which
// instrument the next array transfer talks to.
//
// A write does not show whether anything listened: after send and the array write, and for
// reads of zero bytes, the driver serial polls the instrument ("++spoll N"); no answer before
// the time-out is the time-out status, as on a board whose transfer finds no listener. After
// an array read the poll shows whether the answer went on past the bytes read.
//
// Every entry point gives up at the time-out: a connection that cannot be made, is lost
// or stays silent becomes a status and a short count, and the connection is closed so
// that late bytes cannot mix with the next answer; the next command connects again.

#include "instrument/gpibaddressing.h"
#include "instrument/gpibdriver.h"

#include <chrono>
#include <string>

namespace kestrel {

class PrologixDriver : public GpibDriver {
public:
    static constexpr int kDefaultPort = 1234;

    PrologixDriver(std::string host, int port);
    ~PrologixDriver() override;
    PrologixDriver(const PrologixDriver&) = delete;
    PrologixDriver& operator=(const PrologixDriver&) = delete;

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

    bool connected() const { return fd_ >= 0; }

    // The bytes sent for data: CR, LF, ESC and "+" each preceded by ESC.
    static std::string escape(const char* data, std::size_t size);

private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point deadline() const;
    // Connects when needed (configuring the adapter) and drops stale input.
    bool ensureConnected(Clock::time_point deadline);
    bool writeAll(const std::string& bytes, Clock::time_point deadline);
    // Reads into buffer until max bytes, the stop byte (>= 0) or the deadline. Returns the
    // status: ok, time-out or lost connection.
    std::int32_t readUntil(char* buffer, std::size_t max, int stop, std::size_t& got,
                           Clock::time_point deadline);
    void disconnect();
    std::string addressCommand(int address);
    // Serial polls the instrument at address: ok when its status byte comes back; a reply
    // that is not one gives the status malformed.
    std::int32_t serialPoll(int address, Clock::time_point deadline,
                            std::int32_t malformed = kGpibTimeout);

    std::string host_;
    int port_;
    int fd_ = -1;
    int addressed_ = -1; // the "++addr" of this connection
    bool initialised_ = false;
    std::string outputEos_ = "\r";
    int inputEos_ = '\r';
    int timeout_ = 1000;
    GpibAddressing addressing_;
};

} // namespace kestrel
