#pragma once
// Finding and reading the data of a NeXus file as the NeXus rules say, and as older files and
// other software have it: which NXdata group (the "default" attributes, --entry, else the
// first NXentry holding an NXdata group with a signal), which dataset is its signal (the
// group's "signal" attribute, else a dataset marked signal=1), which datasets are its axes
// (the group's "axes" and AXISNAME_indices, the signal's "axes" text, or datasets marked
// axis=N), with bin edges read as centres and missing axes as indices; 1D, 2D and 3D
// signals. Works on an HdfTree (HDF5 or HDF4) in the HDF helper.

#include "files/hdftree.h"
#include "files/nexuswire.h"

#include <string>

namespace kestrel {

// Every NXdata group of the file's NXentry groups, with its signal's shape, and the one
// readNxData reads without an entry.
NexusGroups listNxData(HdfTree& tree);

// Reads the data of the group chosen as the rules say, or by entry ("entry1", an NXentry, or
// "entry1/data1", an NXdata group) when it is not empty; path names the file in errors.
// Throws IoError saying what is missing when there is nothing to read.
NexusContent readNxData(HdfTree& tree, const std::string& path, const std::string& entry);

} // namespace kestrel
