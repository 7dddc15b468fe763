#pragma once
// The file formats, one shape for all: a reader takes a path and options and gives a new
// spectrum or throws an IoError naming the file; a writer writes a spectrum to a path. One
// row per format names it, gives the extensions that select it and its reader and writer; a
// new format is one row in formats.cpp. Windows, sequence commands, the converter and the
// Python module read and write through readSpectrumFile and writeSpectrumFile; putting the
// spectrum in a list and writing the log are the callers'.

#include "files/mzo.h"
#include "files/nexus.h"
#include "store/spectre.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel {

// What a reader may need besides the path.
struct ReadOptions {
    std::string name;             // the spectrum's name
    MzoOptions mzo;               // the image-plate read window
    Notifier* messages = nullptr; // where the reader's messages go (nullptr: stderr)
    // NeXus: the NXentry or NXdata group to read ("entry1", "entry1/data1"; by default the
    // file's default), and where to tell what the reader passed over or made of the file.
    std::string entry;
    NexusReadReport* report = nullptr;
    HelperWaiter* waiter = nullptr; // how to wait for the HDF helper (NeXus); nullptr blocks
};

// What a writer may need besides the path.
struct WriteOptions {
    std::optional<NexusFileFormat> nexusFormat; // the HDF flavour of a new NeXus file
    char decimalSeparator = '.';                // of the numbers of text files
    Notifier* messages = nullptr;               // where the writer's messages go (nullptr: stderr)
    // The NeXus compression kept between saves (nullptr: this save's own).
    NexusCompression* compression = nullptr;
    HelperWaiter* waiter = nullptr; // how to wait for the HDF helper (NeXus, HDF)
    // NeXus and HDF: the deflate level of this save, 0 (none) to 9; by default the kept
    // compression.
    std::optional<int> compressionLevel;
};

struct FileFormat {
    // Reads one spectrum, or throws (IoError or ConvertError naming the file); nullptr only
    // when the reader told options.messages why it read nothing (an image-plate size that is
    // not standard, a NeXus file without a spectrum).
    using Reader = std::unique_ptr<spectre> (*)(const std::string& path, const ReadOptions&);
    // Writes the spectrum and returns the path written (old-version files pick a free one).
    using Writer = std::string (*)(const spectre& s, const std::string& path,
                                   const WriteOptions& options);

    std::string_view name;
    // Lower-case extensions without the dot, separated by ';' (empty: chosen by name only).
    std::string_view extensions;
    Reader read = nullptr;  // nullptr for write-only formats
    Writer write = nullptr; // nullptr for read-only formats
    std::string_view description;
};

std::span<const FileFormat> fileFormats();
// The format of that name (exact, lower case), or nullptr.
const FileFormat* formatByName(std::string_view name);
// The format whose extensions hold the path's extension (ASCII case ignored), or nullptr.
// Among several, the first row with a reader (reading) or a writer (writing) is taken.
const FileFormat* formatByExtension(std::string_view path, bool forWriting);

// Reads path with the format of that name. Whatever stands in the file's place when it is not
// a regular file that can be read (nothing, a folder, a named pipe, a file without read
// permission) is refused with an IoError naming the path before the reader starts, as is a
// format that has no reader.
std::unique_ptr<spectre> readSpectrumFile(std::string_view format, const std::string& path,
                                          const ReadOptions& options);
// Writes s to path with the format of that name and returns the path written (old-version
// files pick a free name); a format without a writer is an IoError.
std::string writeSpectrumFile(std::string_view format, const spectre& s, const std::string& path,
                              const WriteOptions& options);

} // namespace kestrel
