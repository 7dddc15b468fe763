#pragma once
// An emulated GPIB-Ethernet adapter of the Prologix kind on 127.0.0.1: it speaks the "++"
// protocol of docs/instrument.md to one TCP client at a time and puts simulated detector
// electronics on its bus, with faults that tests switch on (slow answers, a connection
// dropped after some bytes, addresses without an instrument, garbage before answers).

#include "instrument/simdetector.h"

#include <array>
#include <atomic>
#include <memory>
#include <random>
#include <string>

namespace kestrel {

struct AdapterFaults {
    int answerDelayMs = 0;         // wait before every answer to "++read"
    long long dropAfterBytes = -1; // close a connection once it has been sent this many bytes
    std::array<bool, 31> absent{}; // addresses where no instrument answers
    int garbageBytes = 0;          // random bytes sent before every answer
};

class SimulatedAdapter {
public:
    SimulatedAdapter(int address, SimulatedDetector::Options detector, AdapterFaults faults = {});
    ~SimulatedAdapter();
    SimulatedAdapter(const SimulatedAdapter&) = delete;
    SimulatedAdapter& operator=(const SimulatedAdapter&) = delete;

    // Listens on 127.0.0.1:port (0 picks a free port). Throws KestrelError on failure.
    void listen(int port);
    int port() const { return port_; }
    // Serves clients until stop() is called (from any thread).
    void serve();
    void stop() { stopping_ = true; }

    // Only while the server is not serving.
    SimulatedDetector& detector() { return detector_; }

private:
    void accepted(int fd);
    void closeClient();
    void received(const char* data, std::size_t size);
    void endOfLine();
    void command(const std::string& line);
    void data(std::string bytes);
    void read(const std::string& mode);
    void spoll(const std::string& address);
    void reply(std::string bytes);
    SimulatedDetector* instrumentAt(int address);

    int address_;
    SimulatedDetector detector_;
    AdapterFaults faults_;
    std::mt19937 garbage_{12345};
    std::atomic<bool> stopping_{false};
    int listenFd_ = -1;
    int port_ = 0;
    int client_ = -1;
    long long sent_ = 0;

    // The adapter's settings.
    int addr_ = 0;
    bool auto_ = false;
    bool eoi_ = true;
    int eosMode_ = 0; // 0 CR LF, 1 CR, 2 LF, 3 none
    bool eotEnable_ = false;
    char eotChar_ = '\n';
    int readTimeout_ = 500;

    // The line being received: its bytes, whether an escape is pending, and where the
    // first escaped byte is (an escaped "+" never starts a command).
    std::string line_;
    bool escapePending_ = false;
    std::size_t firstEscaped_ = std::string::npos;
};

} // namespace kestrel
