#pragma once
// Text helpers: ASCII case folding and path pieces.

#include <string>
#include <string_view>
#include <vector>

namespace kestrel {

// Compares two texts without regard to ASCII letter case (other bytes compare exactly).
bool equalsNoCase(std::string_view a, std::string_view b);
// ASCII upper/lower case copies; bytes outside A-Z/a-z are kept.
std::string toUpperAscii(std::string_view s);
std::string toLowerAscii(std::string_view s);

// The lines of a text: split at LF, a CR before the LF removed. A final LF does not start
// an empty last line. The views point into text.
std::vector<std::string_view> splitLines(std::string_view text);

// The text after the last '/' or '\' (paths stored in files may use '\').
std::string fileNameOf(std::string_view path);
// The file name without its last extension.
std::string baseNameOf(std::string_view path);
// Joins a folder and a name with '/', without doubling a separator already there.
std::string joinPath(std::string_view folder, std::string_view name);

} // namespace kestrel
