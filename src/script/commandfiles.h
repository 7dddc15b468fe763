#pragma once
// The file layer's existence test for the command handlers. It lives in a source file of
// its own because the file layer's and the executor's headers both declare a splitLines.

#include <string>

namespace kestrel::commands {

// True when the path is not empty and the file can be opened for reading.
bool fileThere(const std::string& path);

} // namespace kestrel::commands
