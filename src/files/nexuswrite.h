#pragma once
// Writing NeXus files and the plain HDF5 export (the NeXus API, and the HDF5 C API for the
// export): what saveNexus, replaceNexusFile and saveHdf put in a file. This runs in the HDF
// helper, never in the program (see hdfhelper.h).

#include "files/nexus.h"
#include "files/nexuswire.h"

#include <string>

namespace kestrel {

class Notifier;

// Writes s into temp (a copy of the file to update when update, else a new file in format),
// then reads it back and checks it; path names the file in the messages and in the
// "file_name" attribute. Returns false after a message of the access layer (the file then
// holds nothing to keep); the access layer's messages go to messages. Throws IoError when the file
// cannot be written or does not read back as saved.
bool writeNexusContent(const SavedSpectrum& s, const std::string& temp, const std::string& path,
                       bool update, NexusFileFormat format, const NexusCompression& compression,
                       Notifier& messages);

// Writes the datasets and attributes of saveNexus at the top level of the new HDF5 file temp
// and checks it; throws IoError naming path on failure.
void writePlainHdfContent(const SavedSpectrum& s, const std::string& temp, const std::string& path,
                          const NexusCompression& compression);

} // namespace kestrel
