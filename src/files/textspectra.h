#pragma once
// Text layouts of the native files: the tab-separated export and the two
// diffractometer texts (UXD and R57).

#include "store/spectre.h"

#include <string>

namespace kestrel {

// Line 1 the comment, lines 2-4 nx, ny, nz, then "x TAB y TAB lt TAB z" per point
// (i outermost, k innermost), numbers in the general format with the decimal separator sep.
void saveAscii(const spectre& s, const std::string& path, char sep);

// Fill s with the curve of a UXD or R57 text: n points, x = start + j * step, typX "deg".
// readR57 also takes the comment from line 1.
void readUxd(spectre& s, const std::string& path);
void readR57(spectre& s, const std::string& path);

} // namespace kestrel
