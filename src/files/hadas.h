#pragma once
// HADAS text: 65536 lines of one number each, row by row, for a 256 x 256 map.

#include "store/spectre.h"

#include <memory>
#include <string>

namespace kestrel {

class spectlist;

constexpr int kHadasSide = 256;

// The map, named after the file (no folder, no extension). A file of fewer lines is
// refused.
std::unique_ptr<spectre> readHadas(const std::string& path);
// The same into the 2D list; returns the slot.
int LectureHADASFile(spectlist& list2D, const std::string& path);

} // namespace kestrel
