#pragma once
// The version of the program (the CMake project version, the one source of it) and the day
// it was built, as every program, the about box and the Python module show them.

#include <string>
#include <string_view>

namespace kestrel {

// "1.4"
const char* programVersion();
// "2026-01-04" (UTC)
const char* buildDate();
// The line that --version prints: "<program> <version>".
std::string versionLine(std::string_view program);

} // namespace kestrel
