#pragma once
// HADAS text: 65536 lines of one number each, row by row, for a 256 x 256 map.

#include "store/spectre.h"

#include <memory>
#include <string>

namespace kestrel {

constexpr int kHadasSide = 256;

// The map, named after the file (no folder, no extension). A file of fewer lines is
// refused.
std::unique_ptr<spectre> readHadas(const std::string& path);

} // namespace kestrel
