#pragma once
// The acquisition commands: the GPIB exchanges with the detector electronics and the
// block reads and writes ("IEInit", "IELaunch", "IEGetLongArray", "IEGetArray1D",
// "IEGetArray2D", "IESendLongArray"), the point commands ("addpt", "addpoint1D"), "delay"
// and "Settab".

#include <functional>

namespace kestrel {

// What "delay" waits with: the time of day in seconds since midnight and a pause of some
// milliseconds between two looks at it. Tests install their own; empty members restore
// the system clock and a real sleep.
struct DelayClock {
    std::function<double()> secondsOfDay;
    std::function<void(int)> sleep;
};
void setDelayClock(DelayClock clock);

// The receive buffer of the block commands, in 32-bit words.
constexpr int kBlockWords = 65536;

} // namespace kestrel
