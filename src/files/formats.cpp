#include "files/formats.h"

#include "common/errors.h"
#include "common/notifier.h"
#include "common/text.h"
#include "files/binaryio.h"
#include "files/columns4.h"
#include "files/columntext.h"
#include "files/csv.h"
#include "files/floattiff.h"
#include "files/hadas.h"
#include "files/int32dump.h"
#include "files/kora.h"
#include "files/lampd17.h"
#include "files/nexus.h"
#include "files/oldversion.h"
#include "files/spectrumfile.h"
#include "files/textspectra.h"

#include <array>

namespace kestrel {

namespace {

// Readers that fill an existing spectrum get a new one named as asked; the sizes they do
// not set are those the program's windows create before reading.
template <void (*fill)(spectre&, const std::string&), int nx = 1, int ny = 1>
std::unique_ptr<spectre> readInto(const std::string& path, const ReadOptions& o) {
    auto s = std::make_unique<spectre>();
    s->nom = o.name;
    s->resize(nx, ny, 1);
    s->reset();
    fill(*s, path);
    return s;
}

template <void (*save)(const spectre&, const std::string&)>
std::string writeAt(const spectre& s, const std::string& path, const WriteOptions&) {
    save(s, path);
    return path;
}

std::string writeAscii(const spectre& s, const std::string& path, const WriteOptions& o) {
    saveAscii(s, path, o.decimalSeparator);
    return path;
}

// The messages of a call go where its options say, else to stderr.
template <typename Options, typename F> auto withMessages(const Options& o, F f) {
    StderrNotifier stderrMessages;
    return f(o.messages ? *o.messages : static_cast<Notifier&>(stderrMessages));
}

NexusOptions nexusOptions(const ReadOptions& o) {
    NexusOptions options;
    options.waiter = o.waiter;
    options.entry = o.entry;
    options.report = o.report;
    return options;
}

std::unique_ptr<spectre> readNexusFormat(const std::string& path, const ReadOptions& o) {
    // Through the table a missing file is an error, as for every format.
    requireRegularFile(path);
    return withMessages(o, [&](Notifier& messages) {
        return readNexusFile(path, o.name, messages, nexusOptions(o));
    });
}

std::string writeHdf(const spectre& s, const std::string& path, const WriteOptions& o) {
    NexusCompression own;
    NexusOptions options;
    options.waiter = o.waiter;
    options.compressionLevel = o.compressionLevel;
    withMessages(o, [&](Notifier& messages) {
        saveHdf(s, path, {messages, nullptr, o.compression ? *o.compression : own}, options);
        return 0;
    });
    return path;
}

bool endsWithNoCase(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && equalsNoCase(text.substr(text.size() - end.size()), end);
}

std::string writeNexus(const spectre& s, const std::string& path, const WriteOptions& o) {
    NexusCompression own;
    NexusOptions options;
    options.format = o.nexusFormat;
    // A new ".h5" file is HDF5 whatever the setting says: its name says what it holds.
    if (!options.format && endsWithNoCase(path, ".h5")) options.format = NexusFileFormat::Hdf5;
    options.waiter = o.waiter;
    options.compressionLevel = o.compressionLevel;
    withMessages(o, [&](Notifier& messages) {
        replaceNexusFile(s, path, {messages, nullptr, o.compression ? *o.compression : own},
                         options);
        return 0;
    });
    return path;
}

std::string writeOld(const spectre& s, const std::string& path, const WriteOptions&) {
    return saveOldVersion(s, path);
}

std::unique_ptr<spectre> renamed(std::unique_ptr<spectre> s, const ReadOptions& o) {
    if (s) s->nom = o.name;
    return s;
}

const std::array kFormats{
    FileFormat{"spectre", "1d;2d;3d;2du;2dd", readInto<openSpectre>, writeAt<saveSpectre>,
               "spectrum file (.1D, .2D, .3D)"},
    FileFormat{"old", "spe;raw", readInto<readOldVersion>, writeOld,
               "old-version file (.spe full points, .raw values only)"},
    FileFormat{"kora", "dat", readInto<readKora, kKoraSide, kKoraSide>, writeAt<saveKora>,
               "KORA 128 x 128 image"},
    FileFormat{
        "ascii", "txt",
        [](const std::string& path, const ReadOptions& o) { return readAscii(path, o.name); },
        writeAscii, "tab-separated text"},
    FileFormat{"uxd", "uxd", readInto<readUxd>, nullptr, "UXD diffractometer text"},
    FileFormat{"r57", "r57", readInto<readR57>, nullptr, "R57 diffractometer text"},
    FileFormat{"mzo", "image",
               [](const std::string& path, const ReadOptions& o) {
                   return withMessages(o, [&](Notifier& messages) {
                       return readMzoImage(path, o.name, o.mzo, messages);
                   });
               },
               nullptr, "image-plate file (.image)"},
    FileFormat{
        "d17", "",
        [](const std::string& path, const ReadOptions& o) { return readLampD17(path, o.name); },
        nullptr, "LAMP D17 text"},
    FileFormat{
        "hadas", "",
        [](const std::string& path, const ReadOptions& o) { return renamed(readHadas(path), o); },
        nullptr, "HADAS text"},
    FileFormat{"columns4", "",
               [](const std::string& path, const ReadOptions& o) {
                   return renamed(readColumns4(path), o);
               },
               nullptr, "4-column text (3D)"},
    FileFormat{"column", "00",
               [](const std::string& path, const ReadOptions& o) {
                   return readColumnTextFile(path, o.name);
               },
               nullptr, "column text curve"},
    FileFormat{"int32", "", nullptr, writeAt<saveInt32Dump>, "signed 32-bit dump (write)"},
    FileFormat{"nexus", "nxs;nex;h5", readNexusFormat, writeNexus,
               "NeXus file, HDF4 or HDF5 (.nxs, .nex; .h5 always HDF5)"},
    FileFormat{"nox", "",
               [](const std::string& p, const ReadOptions& o) {
                   requireRegularFile(p);
                   return withMessages(o, [&](Notifier& messages) {
                       return readNexusNoxFile(p, o.name, messages, nexusOptions(o));
                   });
               },
               nullptr, "NeXus file of the NOX layout"},
    // The NeXus reader reads the export too: it takes a signal at the top of a file without
    // NXentry groups.
    FileFormat{"hdf", "hdf", readNexusFormat, writeHdf, "plain HDF5 export without NeXus groups"},
    FileFormat{"csv", "csv", nullptr, writeAt<saveCsv>,
               "comma-separated values for numpy and spreadsheets (write)"},
    FileFormat{"tiff", "tif;tiff", nullptr, writeAt<saveFloatTiff>,
               "the values of plane 0 as a 32-bit float TIFF image (write)"},
};

bool hasExtension(std::string_view list, std::string_view ext) {
    while (!list.empty()) {
        const auto semi = list.find(';');
        if (equalsNoCase(list.substr(0, semi), ext)) return true;
        if (semi == std::string_view::npos) break;
        list.remove_prefix(semi + 1);
    }
    return false;
}

} // namespace

std::span<const FileFormat> fileFormats() {
    return kFormats;
}

const FileFormat* formatByName(std::string_view name) {
    for (const FileFormat& f : kFormats)
        if (f.name == name) return &f;
    return nullptr;
}

const FileFormat* formatByExtension(std::string_view path, bool forWriting) {
    const std::string file = fileNameOf(path);
    const auto dot = file.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == file.size()) return nullptr;
    const std::string_view ext = std::string_view(file).substr(dot + 1);
    const FileFormat* any = nullptr;
    for (const FileFormat& f : kFormats) {
        if (!hasExtension(f.extensions, ext)) continue;
        if (forWriting ? f.write != nullptr : f.read != nullptr) return &f;
        if (!any) any = &f;
    }
    return any;
}

std::unique_ptr<spectre> readSpectrumFile(std::string_view format, const std::string& path,
                                          const ReadOptions& options) {
    const FileFormat* f = formatByName(format);
    if (!f || !f->read) throw IoError(path, "no reader for the format " + std::string(format));
    requireRegularFile(path);
    return f->read(path, options);
}

std::string writeSpectrumFile(std::string_view format, const spectre& s, const std::string& path,
                              const WriteOptions& options) {
    const FileFormat* f = formatByName(format);
    if (!f || !f->write) throw IoError(path, "no writer for the format " + std::string(format));
    return f->write(s, path, options);
}

} // namespace kestrel
