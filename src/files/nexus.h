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

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrel {

class ExperimentLog;
class Notifier;
class spectre;

// Compression codes of new datasets (nxSetCompress).
enum NexusCompressionCode : int {
    kCompressNone = 0,
    kCompressRunLength = 1,
    kCompressHuffman = 3,
    kCompressDeflate = 4,
};

// The compression of new datasets: a code and the number of values above which a dataset
// is compressed.
struct NexusCompression {
    int code = kCompressNone;
    long long threshold = 0;
};

// What a save reaches besides the spectrum and the path: where its messages go, the
// experiment log told of a 3D spectrum cut to its first plane (nullptr: none is open), and
// the compression of new datasets, which the first 2D save switches on (deflate above 100
// values) for every later save of the same workspace.
struct NexusSaveContext {
    Notifier& messages;
    ExperimentLog* log;
    NexusCompression& compression;
};

// The HDF flavour of new NeXus files; existing files are read and updated in their own.
enum class NexusFileFormat { Hdf4, Hdf5 };

// The persisted choice: setting "NeXus/newFileFormat", "hdf4" (default) or "hdf5".
NexusFileFormat newNexusFileFormat();
void setNewNexusFileFormat(NexusFileFormat format);

// The HDF flavour of a file from its first bytes, none for other files.
std::optional<NexusFileFormat> hdfContainerOf(const std::string& path);

// Writes s into path: into the groups "entry"/"data" of an existing file, else into a new
// file. The file is written as a copy, read back, and put in place only when it holds what
// was saved, with the permissions of the file it replaces. Returns false after a message of
// the access layer; throws IoError when the spectrum has no points, or the file cannot be
// opened, has no "entry"/"data" group or cannot be written. In every failure the file that
// stood there is left as it was. Saving a 3D spectrum says that only the plane k = 0 is kept
// (the context's messages, and its log).
bool saveNexus(const spectre& s, const std::string& path, const NexusSaveContext& context);

// Fills s from a NeXus file: x, y, z, nx, ny (nz = 1), typX and typY, and com and moniteur
// when the file holds the entry's "title" and "monitor/integral". A missing file shows
// "File does not exist" (to messages, as the access layer's messages) and returns false.
// Throws IoError (and leaves s unchanged) when the file is not a regular HDF file, holds no
// readable signal and axes, or a dataset larger than a spectrum may be.
bool readNexus(spectre& s, const std::string& path, Notifier& messages);

// Fills s from a NeXus file of the NOX layout (32-bit float datasets, rank-2 axes
// "x_axis" and "y_axis"); typX and typY become "raw". Errors as readNexus.
bool readNexusNox(spectre& s, const std::string& path, Notifier& messages);

// Writes the datasets and attributes of saveNexus at the top level of a plain HDF5 file,
// without NeXus groups, replacing any file at path as saveNexus does. Throws IoError on
// failure (a spectrum without points included).
void saveHdf(const spectre& s, const std::string& path, const NexusSaveContext& context);

// For the converter: a new spectrum of that name read from path, nullptr after "File does
// not exist" (the other errors throw as readNexus). The members that the reader passed over
// because their names are longer than the NeXus library can hold go to skipped
// ("entry/data/abc… (200 characters)"): a read is refused only when the signal or an axis is
// one of them.
std::unique_ptr<spectre> readNexusFile(const std::string& path, const std::string& name,
                                       Notifier& messages,
                                       std::vector<std::string>* skipped = nullptr);
std::unique_ptr<spectre> readNexusNoxFile(const std::string& path, const std::string& name,
                                          Notifier& messages,
                                          std::vector<std::string>* skipped = nullptr);
// Writes s as a whole new NeXus file (in format, by default that of the setting) that
// replaces any file at path.
void replaceNexusFile(const spectre& s, const std::string& path,
                      std::optional<NexusFileFormat> format, const NexusSaveContext& context);

} // namespace kestrel
