#pragma once
// NeXus files of 1D and 2D spectra, and the plain HDF export.
//
// Layout written by saveNexus: group "entry" (NXentry) holding group "data" (NXdata) with the
// 64-bit float datasets "xaxis" [nx] (units typX, primary 1, axis 1), for 2D "yaxis" [ny]
// (units typY, primary 1, axis 2), and "z" ([nx] for 1D, [ny][nx] in the file for 2D) with
// units "raw", signal 1 and one 64-bit float attribute per experimental condition. Only the
// plane k = 0 is stored. Before the first 2D save the program switches on deflate
// compression for every later dataset of more than 100 values.
//
// Beside these, the current NeXus convention: "default" on the root ("entry") and on the
// entry ("data"); on the NXdata group "signal" = "z" and "axes" = ["yaxis", "xaxis"] (2D) or
// ["xaxis"] (1D), an array of strings in HDF5 files and the text "yaxis:xaxis" in HDF4 files
// (which hold no arrays of strings), and in HDF5 files "xaxis_indices" and "yaxis_indices".
// The comment is the entry's "title" and the monitor "entry/monitor/integral" (NXmonitor).
//
// A spectrum with a variance also gets "errors" in the NXdata group, shaped as "z": the
// standard deviation of each value, the square root of the variance. Readers take the
// variance from "errors" or "<signal>_errors" (refusing one not shaped as the signal); a
// spectrum read from a file without either has none.

#include "files/nexuswire.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrel {

class ExperimentLog;
class HelperWaiter;
class Notifier;
class spectre;

// The HDF flavour of new NeXus files; existing files are read and updated in their own.
enum class NexusFileFormat { Hdf4, Hdf5 };

// The persisted choice: setting "NeXus/newFileFormat", "hdf4" (default) or "hdf5".
NexusFileFormat newNexusFileFormat();
void setNewNexusFileFormat(NexusFileFormat format);

// What a save reaches besides the spectrum and the path: where its messages go, the
// experiment log told of a 3D spectrum cut to its first plane (nullptr: none is open), and
// the compression of new datasets, which the first 2D save switches on (deflate above 100
// values, at the level of nexusCompressionLevel()) for every later save of the same
// workspace.
struct NexusSaveContext {
    Notifier& messages;
    ExperimentLog* log;
    NexusCompression& compression;
};

// The persisted deflate level of NeXus saves: setting "NeXus/compressionLevel", 0 (none) to 9,
// 6 when unset or not a level.
int nexusCompressionLevel();
void setNexusCompressionLevel(int level);

// The HDF flavour of a file from its first bytes (HDF5's signature, HDF4's magic number),
// none for other files. Read by the program itself: no HDF library is involved.
std::optional<NexusFileFormat> hdfContainerOf(const std::string& path);

// What a read tells besides the spectrum: the members passed over because their names are
// longer than the NeXus library can hold ("entry/data/abc… (200 characters)"; a read is
// refused only when the signal or an axis is one of them), what the reader made of the file
// ("X from the 751 bin edges of entry/data/tof"), and the NXdata group it read.
struct NexusReadReport {
    std::vector<std::string> skipped;
    std::vector<std::string> notes;
    std::string group;
};

// What a NeXus read or save may be told besides the path. Every read and save runs in the
// HDF helper (hdfhelper.h).
struct NexusOptions {
    std::optional<NexusFileFormat> format; // of a new file; by default the setting
    HelperWaiter* waiter = nullptr;        // how the caller waits for the helper; nullptr blocks
    int timeLimitSeconds = 0;              // 0: two minutes and a second per 10 MB moved
    // Saves: the deflate level (0 to 9, 0 for none) of the datasets of more than 100 values,
    // for this save alone; by default the workspace's compression (see NexusSaveContext), at
    // the level of the setting "NeXus/compressionLevel" (6 when unset).
    std::optional<int> compressionLevel;
    // Reads: the NXentry ("entry1") or NXdata group ("entry1/data1") to read, by default the
    // one the file's "default" attributes name, else the first NXentry with an NXdata group
    // that has a signal.
    std::string entry;
    // Reads: where to tell what the reader passed over or made of the file.
    NexusReadReport* report = nullptr;
};

// Writes s into path: into the groups "entry"/"data" of an existing file, else into a new
// file. The file is written as a copy, read back, and put in place only when it holds what
// was saved, with the permissions of the file it replaces. Returns false after a message of
// the access layer; throws IoError when the spectrum has no points, or the file cannot be
// opened, has no "entry"/"data" group or cannot be written. In every failure the file that
// stood there is left as it was. Saving a 3D spectrum says that only the plane k = 0 is kept
// (the context's messages, and its log).
bool saveNexus(const spectre& s, const std::string& path, const NexusSaveContext& context,
               const NexusOptions& options = {});

// Fills s from a NeXus file: x, y, z, nx, ny (nz = 1), typX and typY, and com and moniteur
// when the file holds the entry's "title" and "monitor/integral". A missing file shows
// "File does not exist" (to messages, as the access layer's messages) and returns false.
// Throws IoError (and leaves s unchanged) when the file is not a regular HDF file, holds no
// readable signal and axes, or a dataset larger than a spectrum may be.
bool readNexus(spectre& s, const std::string& path, Notifier& messages,
               const NexusOptions& options = {});

// Fills s from a NeXus file of the NOX layout (32-bit float datasets, rank-2 axes
// "x_axis" and "y_axis"); typX and typY become "raw". Errors as readNexus.
bool readNexusNox(spectre& s, const std::string& path, Notifier& messages,
                  const NexusOptions& options = {});

// The two halves of readNexus and readNexusNox, for a caller that must not hold a spectrum
// while it waits for the helper (a window: other windows and sequences go on meanwhile):
// fetchNexus reads the file (none after "File does not exist"; errors as readNexus), and
// applyNexus then fills s with what it read.
std::optional<NexusContent> fetchNexus(const std::string& path, NexusLayout layout,
                                       Notifier& messages, const NexusOptions& options = {});
void applyNexus(spectre& s, NexusContent&& content, NexusLayout layout, const std::string& path,
                const NexusOptions& options = {});

// The NXdata groups of a NeXus file (NexusGroups). Errors as readNexus.
NexusGroups listNexusGroups(const std::string& path, Notifier& messages,
                            const NexusOptions& options = {});

// Writes the datasets and attributes of saveNexus at the top level of a plain HDF5 file,
// without NeXus groups, replacing any file at path as saveNexus does. Throws IoError on
// failure (a spectrum without points included).
void saveHdf(const spectre& s, const std::string& path, const NexusSaveContext& context,
             const NexusOptions& options = {});

// For the converter: a new spectrum of that name read from path, nullptr after "File does
// not exist" (the other errors throw as readNexus).
std::unique_ptr<spectre> readNexusFile(const std::string& path, const std::string& name,
                                       Notifier& messages, const NexusOptions& options = {});
std::unique_ptr<spectre> readNexusNoxFile(const std::string& path, const std::string& name,
                                          Notifier& messages, const NexusOptions& options = {});
// Writes s as a whole new NeXus file (in options.format, by default that of the setting)
// that replaces any file at path.
void replaceNexusFile(const spectre& s, const std::string& path, const NexusSaveContext& context,
                      const NexusOptions& options = {});

// The longest name the NeXus library can hold (its NXname buffers, the terminating zero
// included, are 128 bytes).
inline constexpr std::size_t kLongestNexusName = 127;
// "longer than the 127 characters the NeXus library can hold", for messages.
std::string beyondNexusName();

} // namespace kestrel
