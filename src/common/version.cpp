#include "common/version.h"

#include "kestrel_version_info.h"

namespace kestrel {

const char* programVersion() {
    return KESTREL_VERSION;
}

const char* buildDate() {
    return KESTREL_BUILD_DATE;
}

std::string versionLine(std::string_view program) {
    std::string line(program);
    line += ' ';
    line += KESTREL_VERSION;
    return line;
}

} // namespace kestrel
