#pragma once
// The old-version files: a 152-byte header inside a reserved area, then the points of
// the plane k = 0. A spectrum whose typX is "raw" is stored as values only (".raw", 1600
// reserved bytes), any other as full 40-byte points (".spe", 8000 reserved bytes).

#include "store/spectlist.h"

#include <string>

namespace kestrel {

// Writes s under the first free name of base + ".spe" (or ".raw"), base + "1" + ext,
// base + "2" + ext, ... and returns that name. After a full-points file it writes
// "sauvegarde sous " + name to the experiment log when one is open.
std::string saveOldVersion(const spectre& s, const std::string& base);

// Fills s from an old-version file; the variant follows the typX stored in the file.
void readOldVersion(spectre& s, const std::string& path);

// saveOldVersion of every spectrum of the list, in slot order, each under its own name.
void saveAll(const spectlist& list);

} // namespace kestrel
