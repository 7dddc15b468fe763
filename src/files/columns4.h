#pragma once
// 4-column text: a comment line, the sizes ni, nj, nk on lines 2-4, then one line per
// point (i slowest, k fastest) holding x, y, lt and z separated by tabs or commas.

#include "store/spectre.h"

#include <memory>
#include <string>

namespace kestrel {

constexpr const char* kColumns4Name = "data3D";

// A 3D spectrum named "data3D". Sizes that are invalid or larger than the data lines
// that follow, lines of fewer than four fields and fields that are not numbers are
// refused with an error naming the file and line; lines after the last point are ignored.
std::unique_ptr<spectre> readColumns4(const std::string& path);

} // namespace kestrel
