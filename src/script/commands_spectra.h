#pragma once
// Hooks of the spectrum commands into the windows (the commands themselves are bound by
// bindSpectrumCommands, commandfamilies.h).

#include <functional>
#include <string>

namespace kestrel {

// "ReadLAMPD17" shows the map it read in the start-up map window when one is installed
// here; without one (headless) the spectrum is only created.
using MapDisplay = std::function<void(const std::string& name)>;
void setLampD17Display(MapDisplay display);

} // namespace kestrel
