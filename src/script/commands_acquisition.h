#pragma once
// The acquisition commands: the GPIB exchanges with the detector electronics and the
// block reads and writes ("IEInit", "IELaunch", "IEGetLongArray", "IEGetArray1D",
// "IEGetArray2D", "IESendLongArray"), the point commands ("addpt", "addpoint1D"), "delay"
// and "Settab".

// "delay" waits with the workspace's DelayClock.

namespace kestrel {

// The receive buffer of the block commands, in 32-bit words.
constexpr int kBlockWords = 65536;

} // namespace kestrel
