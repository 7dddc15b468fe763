#pragma once
// The plain HDF5 export, written through the HDF5 C API, and the names of an "axes" text.

#include "files/nexuswire.h"

#include <hdf5.h>

#include <span>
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

// True when the float64 dataset at name of the HDF5 file holds the values given (program
// order, values[i * ny + j]; a curve when !twoD) as far as a look at its stored chunks can
// tell without inflating them: chunked, deflated after a byte shuffle or not, every chunk in
// place and ending with the Adler-32 checksum of its values. False for any other layout or
// any difference: the caller then reads the values back to compare them.
bool hdf5ChunksHold(const std::string& file, const char* name, std::span<const double> values,
                    std::size_t nx, std::size_t ny, bool twoD);

} // namespace kestrel
