#pragma once
// The plain HDF5 export, written through the HDF5 C API, and the names of an "axes" text.

#include "files/nexuswire.h"

#include <hdf5.h>

#include <string>
#include <vector>

namespace kestrel {

// The axis names of an "axes" text, slowest dimension first: "y:x" or "y,x" (older files).
std::vector<std::string> splitAxisNames(const std::string& text);

// Writes the datasets "xaxis", "yaxis" (2D only) and "z" with the attributes of s at the top
// level of a new HDF5 file, compressed as compression says. Every status is checked: IoError
// naming path on failure.
void writePlainHdf5(const SavedSpectrum& s, const std::string& file, const std::string& path,
                    const NexusCompression& compression);
// True when that file holds exactly the values of s.
bool plainHdf5Holds(const std::string& file, const SavedSpectrum& s);

} // namespace kestrel
