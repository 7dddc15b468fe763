#pragma once
// What an HDF4 file holds that the NeXus API cannot take. Over HDF4 that library copies the
// name of every group, dataset and attribute it meets while looking for one (not only the
// one asked for) into NXname buffers, and the dimensions of every dataset
// into arrays of H4_MAX_VAR_DIMS, without a bound: a single long name anywhere in a file
// overruns its stack. Such a file is looked at here, through HDF4's own interfaces that give
// each name's length, before the NeXus API is allowed to open it.

#include <optional>
#include <string>

namespace kestrel {

// The first object of the HDF4 file at path whose name (or rank) the NeXus API cannot hold,
// described for a message ("the dataset \"abc… (200 characters)\""); none when everything
// fits or the file cannot be opened as HDF4 (the NeXus API then refuses it by itself).
std::optional<std::string> hdf4NameBeyondNexus(const std::string& path);

// HDF4 names one of its own groups (class "CDF0.0") after the path a file was created under,
// which may be far longer than the NeXus API holds. In a file about to be updated (a copy of
// the file saved into), such a name is cut to the file's own name; it carries nothing else.
void shortenHdf4FileGroup(const std::string& path);

} // namespace kestrel
