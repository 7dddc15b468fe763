#pragma once
// The signed 32-bit dump: nx * ny little-endian integers, i slowest, each the z of point
// (i, j, 0) rounded half to even.

#include "store/spectre.h"

#include <string>

namespace kestrel {

// Values beyond the int32 range are held to its ends; NaN gives 0.
void saveInt32Dump(const spectre& s, const std::string& path);

} // namespace kestrel
