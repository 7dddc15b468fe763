#pragma once
// Text layouts of the native files: the tab-separated export and the two
// diffractometer texts (UXD and R57).

#include "store/spectre.h"

#include <memory>
#include <string>

namespace kestrel {

// Line 1 the comment, lines 2-4 nx, ny, nz, then "x TAB y TAB lt TAB z" per point
// (i outermost, k innermost), numbers in the general format with the decimal separator sep.
void saveAscii(const spectre& s, const std::string& path, char sep);
// The spectrum of a file saveAscii wrote, named name: its comment, sizes and x, y, lt, z to
// the 15 digits written ('.' or ',' as the separator); mon is 1 (it is not written), the axis
// words empty. Throws IoError when the file ends before the points that lines 2 to 4
// announce, ConvertError naming the line for a line that is not of the layout.
std::unique_ptr<spectre> readAscii(const std::string& path, const std::string& name);

// Fill s with the curve of a UXD or R57 text: n points, x = start + j * step, typX "deg".
// readR57 also takes the comment from line 1.
void readUxd(spectre& s, const std::string& path);
void readR57(spectre& s, const std::string& path);

} // namespace kestrel
