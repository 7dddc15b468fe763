#pragma once
// Splitting sequence text into lines.

#include <string>
#include <string_view>
#include <vector>

namespace kestrel {

// Splits text into lines at LF, dropping a CR before it; a final line break adds no line.
std::vector<std::string> splitLines(std::string_view text);

} // namespace kestrel
