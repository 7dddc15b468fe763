#include "script/commandfiles.h"

#include "files/binaryio.h"

namespace kestrel::commands {

bool fileThere(const std::string& path) {
    return fileExists(path);
}

} // namespace kestrel::commands
