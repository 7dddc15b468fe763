#include "gui/windowregistry.h"

namespace kestrel {

StartupWindows& startupWindows() {
    static StartupWindows windows;
    return windows;
}

} // namespace kestrel
