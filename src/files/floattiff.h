#pragma once
// The map's values as a TIFF image of 32-bit floats (one sample per pixel, uncompressed, one
// strip, little-endian): nx columns by ny rows, row r and column c holding z of point
// (c, r, 0), row 0 first, as numpy reads it (tifffile.imread(path)[j, i] == z(i, j)).
// Values become the nearest 32-bit float (beyond its range, infinite); NaN stays NaN.

#include "store/spectre.h"

#include <string>

namespace kestrel {

// The bytes of the file; throws IoError (naming path) for a spectrum without points.
std::string floatTiff(const spectre& s, const std::string& path);
// Writes them to path, replacing the file only once complete.
void saveFloatTiff(const spectre& s, const std::string& path);

} // namespace kestrel
