#pragma once
// The old-version files: a 152-byte header inside a reserved area, then the points of
// the plane k = 0. A spectrum whose typX is "raw" is stored as values only (".raw", 1600
// reserved bytes), any other as full 40-byte points (".spe", 8000 reserved bytes).

#include "store/spectlist.h"

#include <optional>
#include <string>
#include <vector>

namespace kestrel {

// Writes s under the first free name of base + ".spe" (or ".raw"), base + "1" + ext,
// base + "2" + ext, ... and returns that name.
std::string saveOldVersion(const spectre& s, const std::string& base);
// The experiment log's line for a save of s under name: "sauvegarde sous " + name after a
// full-points file, none after a values-only one.
std::optional<std::string> oldVersionLogLine(const spectre& s, const std::string& name);

// Fills s from an old-version file; the variant follows the typX stored in the file.
void readOldVersion(spectre& s, const std::string& path);

// saveOldVersion of every spectrum of the list, in slot order, each under its own name; the
// log lines of those saves, in order.
std::vector<std::string> saveAll(const spectlist& list);

} // namespace kestrel
