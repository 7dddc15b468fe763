// kestrel.read, kestrel.write and kestrel.formats: the readers and writers of the format table
// that kestrel-convert uses, with its format names, its choice by extension and its naming.

#include "binding.h"

#include "common/text.h"
#include "files/binaryio.h"
#include "files/formats.h"
#include "files/nexus.h"

#include <pybind11/stl.h>

#include <optional>
#include <tuple>

namespace kestrel::python {

namespace {

const FileFormat& chooseFormat(const std::optional<std::string>& name, const std::string& path,
                               bool writing) {
    const FileFormat* f = name ? formatByName(*name) : formatByExtension(path, writing);
    if (!f) {
        if (!name)
            throwValueError("cannot tell the format of '" + path +
                            "' from its extension; give format=");
        throwValueError("unknown format '" + *name + "'");
    }
    if (writing ? !f->write : !f->read)
        throwValueError("the format '" + std::string(f->name) + "' cannot be " +
                        (writing ? "written" : "read"));
    return *f;
}

using MzoWindow = std::tuple<int, int, int, int, int, int>;

py::object read(const py::object& pathArg, const std::optional<std::string>& format,
                const std::optional<std::string>& name, const std::optional<MzoWindow>& mzo,
                const std::optional<std::string>& entry) {
    const std::string path = pathArgument(pathArg);
    // A missing file is FileNotFoundError whatever its extension says.
    requireReadableFile(path);
    const FileFormat& f = chooseFormat(format, path, false);
    if (entry && f.name != "nexus")
        throwValueError("entry: the format " + std::string(f.name) + " is not nexus");
    ReadOptions options;
    options.name = name ? *name : baseNameOf(path);
    options.entry = entry.value_or("");
    MessageRecorder recorder;
    options.messages = &recorder;
    if (mzo) {
        MzoOptions& o = options.mzo;
        std::tie(o.xmin, o.xmax, o.ymin, o.ymax, o.sampling, o.size) = *mzo;
    }
    std::unique_ptr<spectre> s =
        withoutGil([&] { return readSpectrumFile(f.name, path, options); });
    const std::vector<std::string> messages = recorder.take();
    if (!s) {
        // The reader has said why in a message box.
        std::string why;
        for (const std::string& m : messages) why += (why.empty() ? "" : "; ") + m;
        if (why.empty()) why = "nothing was read";
        if (!fileExists(path)) throwOsError(0, why, path);
        throwValueError(path + ": " + why);
    }
    warnAbout(messages);
    return wrap(std::move(s));
}

std::string write(const spectre& s, const py::object& pathArg,
                  const std::optional<std::string>& format,
                  const std::optional<std::string>& nexusFormat,
                  const std::optional<int>& compression) {
    const std::string path = pathArgument(pathArg);
    const FileFormat& f = chooseFormat(format, path, true);
    WriteOptions options;
    options.decimalSeparator = decimalSeparator();
    MessageRecorder recorder;
    options.messages = &recorder;
    // HDF5 unless asked otherwise, whatever the desktop program's setting: the same script
    // writes the same files on every machine, and h5py and silx read them.
    options.nexusFormat = NexusFileFormat::Hdf5;
    if (nexusFormat && equalsNoCase(*nexusFormat, "hdf4"))
        options.nexusFormat = NexusFileFormat::Hdf4;
    else if (nexusFormat && !equalsNoCase(*nexusFormat, "hdf5"))
        throwValueError("nexus_format: \"" + *nexusFormat + "\" is neither hdf4 nor hdf5");
    if (compression) {
        if (*compression < 0 || *compression > 9)
            throwValueError("compression: " + std::to_string(*compression) +
                            " is not a deflate level from 0 (none) to 9");
        if (f.name != "nexus" && f.name != "hdf")
            throwValueError("compression: the format " + std::string(f.name) +
                            " is neither nexus nor hdf");
        options.compressionLevel = *compression;
    }
    const spectre read = readingCopy(s);
    std::string written =
        withoutGil([&] { return writeSpectrumFile(f.name, read, path, options); });
    warnAbout(recorder.take());
    return written;
}

// The NXdata groups of a NeXus file, as kestrel-convert --info --json lists them.
py::list listEntries(const py::object& pathArg) {
    const std::string path = pathArgument(pathArg);
    requireReadableFile(path);
    MessageRecorder recorder;
    const NexusGroups groups = withoutGil([&] { return listNexusGroups(path, recorder); });
    warnAbout(recorder.take());
    py::list out;
    for (const NexusDataGroup& g : groups.groups) {
        py::dict d;
        d["path"] = g.path;
        if (g.signal) {
            py::tuple shape(g.shape.size());
            for (std::size_t k = 0; k < g.shape.size(); ++k) shape[k] = py::int_(g.shape[k]);
            d["shape"] = shape;
        } else {
            d["shape"] = py::none();
        }
        out.append(d);
    }
    return out;
}

py::list formats() {
    py::list out;
    for (const FileFormat& f : fileFormats()) {
        py::list extensions;
        std::string_view list = f.extensions;
        while (!list.empty()) {
            const auto semi = list.find(';');
            extensions.append(py::str(std::string(list.substr(0, semi))));
            if (semi == std::string_view::npos) break;
            list.remove_prefix(semi + 1);
        }
        out.append(py::make_tuple(std::string(f.name), extensions, f.read != nullptr,
                                  f.write != nullptr, std::string(f.description)));
    }
    return out;
}

} // namespace

void bindFiles(py::module_& m) {
    m.def("read", &read, py::arg("path"), py::arg("format") = py::none(), py::kw_only(),
          py::arg("name") = py::none(), py::arg("mzo") = py::none(), py::arg("entry") = py::none(),
          R"(Reads one spectrum from a file, as kestrel-convert does.

format is a format name of kestrel.formats(); by default the file's extension chooses it
(without regard to case). The spectrum is named name, by default the file name without its
folder and extension. mzo is the image-plate read window
(xmin, xmax, ymin, ymax, sampling, size), all in pixels of the plate (rows xmin..xmax and
columns ymin..ymax, 1-based; one point per sampling x sampling block; an image of size x size
pixels), by default (1, 2300, 1, 2300, 4, 2300). entry (NeXus files) is the NXentry
("entry1") or NXdata group ("entry1/data1") to read, as list_entries() gives them; by
default the group the file's "default" attributes name, else the first with a signal.

path is a str, bytes or os.PathLike. Raises FileNotFoundError, IsADirectoryError or
PermissionError (with errno and filename) when path is missing, a folder or not readable,
OSError when the file cannot be read or is truncated, and ValueError for a format that
cannot be read or a content the reader refuses.)");
    m.def("write", &write, py::arg("spectrum"), py::arg("path"), py::arg("format") = py::none(),
          py::arg("nexus_format") = py::none(), py::arg("compression") = py::none(),
          R"(Writes the spectrum to a file, as kestrel-convert does, and returns the path written.

format is a format name of kestrel.formats(); by default the extension of path chooses it.
A file at path is replaced only once the new one is complete. With format "old", path is a
base path: the first free name of path.spe (path.raw for a spectrum whose typx is "raw"),
path1.spe, path2.spe, ... is taken and returned. nexus_format ("hdf4" or "hdf5") chooses the
container of a new NeXus file: HDF5 unless "hdf4" is given, whatever the desktop program's
setting. compression (0 for none, 1 to 9) is the deflate level of the NeXus and HDF datasets
of more than 100 values; by default they are compressed at level 6 from the first map
written on.

Raises OSError (FileNotFoundError for a missing folder, IsADirectoryError, PermissionError,
with errno and filename) when the file cannot be written and ValueError for a format that
cannot be written.)");
    m.def("list_entries", &listEntries, py::arg("path"),
          R"(The NXdata groups of a NeXus file, as kestrel-convert --info --json lists them.

A list of {"path": "entry1/data1", "shape": (400,)}, one per NXdata group of the file's
NXentry groups in the file's order, shape being that of the group's signal in the file's
order, as h5py gives it (None for a group without a signal). read(path, entry=...) reads
one of them.

Raises FileNotFoundError, IsADirectoryError or PermissionError as read does, and ValueError
for a file that is not HDF4 or HDF5.)");
    m.def("formats", &formats,
          "The file formats: a list of (name, extensions, readable, writable, description).");
}

} // namespace kestrel::python
