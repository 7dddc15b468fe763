#pragma once
// Text in files is 8-bit Windows-1252, so that the instrument's existing files read
// correctly and ours read elsewhere; strings in memory are UTF-8. Convert at the file
// boundary.

#include <string>
#include <string_view>

namespace kestrel {

std::string cp1252ToUtf8(std::string_view bytes);
// Characters that Windows-1252 cannot hold become '?'; invalid UTF-8 bytes too.
std::string utf8ToCp1252(std::string_view text);

} // namespace kestrel
