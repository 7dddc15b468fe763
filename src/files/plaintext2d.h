#pragma once
// The plain 2D text export: the first line, the monitor, then z of every point of plane 0
// (i outermost, j innermost), one per line ended by CR LF, numbers in the general format.

#include "store/spectre.h"

#include <string>

namespace kestrel {

std::string plainText2D(const spectre& s, const std::string& firstLine, char sep);

} // namespace kestrel
