#pragma once
// Reading NeXus files (the NeXus API, and the HDF5 C API where the NeXus API cannot go): what
// readNexus and readNexusNox take from a file. This runs in the HDF helper and in the fuzz
// targets, never in the program (see hdfhelper.h).

#include "files/nexuswire.h"

#include <string>
#include <vector>

namespace kestrel {

class Notifier;

// Reads the content of a NeXus file in this process: the NOX layout through the NeXus API
// (telling messages what the access layer says), every other file as nxdata.h reads it, the
// NXdata group that entry names when it is not empty. Throws IoError naming path when the
// file cannot be used; the HDF libraries may still crash on a damaged file.
NexusContent readNexusContent(const std::string& path, NexusLayout layout, Notifier& messages,
                              const std::string& entry = {});

// Every NXdata group of the file's entries, with the shape of its signal.
NexusGroups listNexusContent(const std::string& path);

} // namespace kestrel
