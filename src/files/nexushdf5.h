#pragma once
// The parts of the NeXus files that go through the HDF5 C API rather than the NeXus API:
// reading NXdata groups that name their signal and axes in the group's "signal" and "axes"
// attributes (string arrays, which the NeXus API cannot list), and writing the plain HDF5
// export.

#include "files/nexuswire.h"

#include <hdf5.h>

#include <string>
#include <vector>

namespace kestrel {

// Reads the first NXentry/NXdata group of an HDF5 file whose "signal" attribute names the
// signal dataset, with the axes named by "axes" (slowest dimension first; a missing axis or
// "." gives the indices 0, 1, ...). Returns false when path is not an HDF5 file or that group
// has no "signal" attribute; throws IoError when the data named there cannot be read.
bool readSignalAxesHdf5(const std::string& path, NexusSpectrumData& out);
// The same on an HDF5 file already open (for instance an image in memory); path names it
// in the errors.
bool readSignalAxesHdf5(hid_t file, const std::string& path, NexusSpectrumData& out);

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
