#include "instrument/gpibaddressing.h"

#include "common/text.h"

#include <sstream>
#include <string>

namespace kestrel {

namespace {

bool addressAfter(const std::string& token, std::size_t prefix, int& address) {
    const std::string digits = token.substr(prefix);
    if (digits.empty() || digits.size() > 4) return false;
    for (char c : digits)
        if (c < '0' || c > '9') return false;
    address = std::stoi(digits);
    return address < GpibAddressing::kAddresses;
}

} // namespace

bool GpibAddressing::apply(std::string_view command) {
    std::istringstream in(toUpperAscii(command));
    std::string token;
    while (in >> token) {
        int address = 0;
        if (token == "UNL") {
            listeners.fill(false);
            boardListens = false;
        } else if (token == "UNT") {
            talker = -1;
        } else if (token == "MLA") {
            boardListens = true;
        } else if (token == "MTA") {
            talker = kBoard;
        } else if (token.rfind("TALK", 0) == 0 && addressAfter(token, 4, address)) {
            talker = address;
        } else if (token.rfind("LISTEN", 0) == 0 && addressAfter(token, 6, address)) {
            listeners[address] = true;
        } else {
            return false;
        }
    }
    return true;
}

int GpibAddressing::firstListener() const {
    for (int a = 0; a < kAddresses; ++a)
        if (listeners[a]) return a;
    return -1;
}

} // namespace kestrel
