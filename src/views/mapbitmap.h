#pragma once
// The Windows bitmap export of the map: 32 bits per pixel, uncompressed, rows stored bottom
// up as the format wants.

#include <cstdint>
#include <string>

namespace kestrel {

// Writes width x height ARGB pixels (row by row from the top) as a 32-bit bitmap file,
// replacing a file at path only once the whole file is written. Throws IoError.
void saveBitmap32(const std::string& path, int width, int height, const std::uint32_t* argb);

} // namespace kestrel
