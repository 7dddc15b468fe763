#pragma once
// LAMP D17 text: header lines up to the line that starts with the count 143500, then
// 14350 lines of ten integers; the first 143 000 values fill a 286 x 500 map.

#include "store/spectre.h"

#include <memory>
#include <string>

namespace kestrel {

constexpr int kD17Nx = 286;
constexpr int kD17Ny = 500;
constexpr int kD17Values = 143500;
constexpr int kD17ValuesPerLine = 10;

// A file that ends early or a data line of more than ten values is refused; a data line
// with fewer values leaves the missing ones at 0.
std::unique_ptr<spectre> readLampD17(const std::string& path, const std::string& name);

} // namespace kestrel
