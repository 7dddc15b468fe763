#pragma once
// The addressing state a board keeps from the multiline commands of transmit: "UNL"
// (unlisten all), "UNT" (untalk), "MLA" / "MTA" (the board listens / talks), "TALK" + n
// and "LISTEN" + n (instrument n, 0 to 30, leading zeros allowed), separated by blanks.

#include <array>
#include <string_view>

namespace kestrel {

struct GpibAddressing {
    static constexpr int kAddresses = 31;
    static constexpr int kBoard = -2; // the board itself is the talker
    int talker = -1;
    std::array<bool, kAddresses> listeners{};
    bool boardListens = false;

    // Applies the tokens in order; false at the first unknown one (earlier ones stay applied).
    bool apply(std::string_view command);
    void clear() { *this = GpibAddressing{}; }
    // The lowest listening instrument, or -1.
    int firstListener() const;
    bool readyToRead() const { return boardListens && talker >= 0; }
    bool readyToWrite() const { return talker == kBoard && firstListener() >= 0; }
};

} // namespace kestrel
