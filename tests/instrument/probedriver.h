#pragma once
// A driver that records every call the GPIB layer makes, with the arguments it passed, and
// answers with statuses, counts and data the test sets.

#include "instrument/gpibdriver.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace kestrel::test {

struct ProbeDriver : GpibDriver {
    std::vector<std::string> calls;
    // Status per entry point ("transmit", "send", "enter", "tarray", "rarray"); 0 otherwise.
    std::map<std::string, std::int32_t> statusOf;
    std::int32_t nextStatus = 0; // used when statusOf has no entry
    std::int32_t nextReceived = 0;
    std::string answer;                 // written into the enter or rarray buffer
    std::size_t enterBlanks = 0;        // blanks found in the enter buffer
    std::int32_t enterMaximum = -1;     // maximum handed to enter
    std::vector<std::uint32_t> written; // words of the last tarray

    std::int32_t statusFor(const std::string& call) const {
        const auto it = statusOf.find(call);
        return it == statusOf.end() ? nextStatus : it->second;
    }
    void setPort(std::int32_t b, std::int32_t p) override {
        calls.push_back("setPort " + std::to_string(b) + " " + std::to_string(p));
    }
    void initialize(std::int32_t a, std::int32_t l) override {
        calls.push_back("initialize " + std::to_string(a) + " " + std::to_string(l));
    }
    void setOutputEos(std::int32_t f, std::int32_t s) override {
        calls.push_back("setOutputEos " + std::to_string(f) + " " + std::to_string(s));
    }
    void setInputEos(std::int32_t e) override {
        calls.push_back("setInputEos " + std::to_string(e));
    }
    void setTimeout(std::int32_t ms) override {
        calls.push_back("setTimeout " + std::to_string(ms));
    }
    void transmit(const char* c, std::int32_t n, std::int32_t* status) override {
        calls.push_back("transmit " + std::string(c, n));
        *status = statusFor("transmit");
    }
    void send(std::int32_t a, const char* t, std::int32_t n, std::int32_t* status) override {
        calls.push_back("send " + std::to_string(a) + " " + std::string(t, n));
        *status = statusFor("send");
    }
    void enter(char* buffer, std::int32_t maximum, std::int32_t* received, std::int32_t a,
               std::int32_t* status) override {
        calls.push_back("enter " + std::to_string(a) + " " + std::to_string(maximum));
        enterMaximum = maximum;
        enterBlanks = 0;
        while (buffer[enterBlanks] == ' ') ++enterBlanks;
        std::memcpy(buffer, answer.data(), std::min<std::size_t>(answer.size(), maximum));
        *received = nextReceived;
        *status = statusFor("enter");
    }
    void tarray(const void* data, std::int32_t n, std::int32_t eoi, std::int32_t* status) override {
        calls.push_back("tarray " + std::to_string(n) + " " + std::to_string(eoi));
        written.assign(std::size_t(n) / 4, 0);
        std::memcpy(written.data(), data, written.size() * 4);
        *status = statusFor("tarray");
    }
    void rarray(void* buffer, std::int32_t max, std::int32_t* received,
                std::int32_t* status) override {
        calls.push_back("rarray " + std::to_string(max));
        std::memcpy(buffer, answer.data(), std::min<std::size_t>(answer.size(), max));
        *received = nextReceived;
        *status = statusFor("rarray");
    }
};

} // namespace kestrel::test
