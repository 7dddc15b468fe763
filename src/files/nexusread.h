#pragma once
// What the NeXus readers take from a file. readNexus and readNexusNox read it in a child
// process (see childprocess.h) and fill the spectrum with it; the fuzz targets call
// readNexusContent directly, in their own process.

#include "files/nexushdf5.h"

#include <optional>
#include <string>
#include <vector>

namespace kestrel {

class Notifier;

struct NexusContent {
    NexusSpectrumData data;
    std::optional<std::string> title; // the entry's "title"
    std::optional<double> monitor;    // the entry's "monitor/integral"
    // Members passed over because the NeXus API cannot hold their names ("entry/abc…").
    std::vector<std::string> skipped;
};

enum class NexusLayout { Program, Nox };

// Reads the content of a NeXus file in this process, telling messages what the access layer
// says. Throws IoError naming path when the file cannot be used; the NeXus library may still
// crash on a damaged file.
NexusContent readNexusContent(const std::string& path, NexusLayout layout, Notifier& messages);

} // namespace kestrel
