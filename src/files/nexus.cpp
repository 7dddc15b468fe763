#include "files/nexus.h"

#include "common/atomicfile.h"
#include "common/errors.h"
#include "common/notifier.h"
#include "common/settings.h"
#include "common/text.h"
#include "files/binaryio.h"
#include "files/fieldfill.h"
#include "files/hdfhelper.h"
#include "files/nexuswire.h"
#include "log/experimentlog.h"
#include "store/spectre.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>

namespace kestrel {

namespace {

namespace fs = std::filesystem;

// Anything at all at that path (a file that cannot be read is not "missing").
bool pathExists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// Only the plane k = 0 of a 3D spectrum is stored; the user is told so (the text is made
// before the save: the spectrum is not looked at while the helper works).
std::string firstPlaneOnly(const spectre& s, const std::string& path) {
    if (s.nz <= 1) return {};
    return "only the plane k = 0 of the " + std::to_string(s.nz) + " planes of " + s.nom +
           " is saved in " + path;
}

void reportFirstPlaneOnly(const std::string& text, const NexusSaveContext& c) {
    if (text.empty()) return;
    notify(c.messages, MessageKind::Warning, text);
    if (!c.log || c.log->currentPath().empty()) return;
    try {
        c.log->logLine(text);
    } catch (const IoError& e) {
        notify(c.messages, MessageKind::Error, e.what());
    }
}

// What a save moves: the values, and the old file when it writes into one.
std::uint64_t writtenBytes(const spectre& s, const std::string& path) {
    std::error_code ec;
    const std::uintmax_t old = fs::is_regular_file(path, ec) ? fs::file_size(path, ec) : 0;
    return 8 * (static_cast<std::uint64_t>(s.nx) * static_cast<std::uint64_t>(s.ny)) +
           (ec ? 0 : old);
}

HelperCall callFor(const std::string& path, bool writing, std::uint64_t bytes, Notifier& messages,
                   const NexusOptions& options) {
    HelperCall call;
    call.path = path;
    call.writing = writing;
    call.timeLimitSeconds =
        options.timeLimitSeconds > 0 ? options.timeLimitSeconds : hdfTimeLimit(bytes);
    call.waiter = options.waiter;
    call.messages = &messages;
    return call;
}

// The first 2D save switches compression on for the rest of the workspace's saves (at the
// persisted level; a level of 0 leaves it off).
void compressFromNowOn(const spectre& s, const NexusSaveContext& context) {
    if (s.ny <= 1 || context.compression.code != kCompressNone) return;
    const int level = nexusCompressionLevel();
    if (level > 0) context.compression = {kCompressDeflate, 100, level};
}

// The compression of one save: the level asked for it, else the workspace's.
NexusCompression compressionOf(const NexusSaveContext& context, const NexusOptions& options) {
    if (!options.compressionLevel) return context.compression;
    const int level = *options.compressionLevel;
    if (level <= 0) return {};
    return {kCompressDeflate, 100, std::min(level, 9)};
}

// Runs a save in the helper; a failure says so when the disk lacks room for the values (the
// libraries do not tell why a write failed).
bool writeThroughHelper(const spectre& s, const std::string& path, HelperTask task,
                        const std::string& temp, bool update, NexusFileFormat format,
                        const NexusSaveContext& context, const NexusOptions& options) {
    // s is not looked at once the helper runs: a window may change it meanwhile.
    const double needed = 8.0 * (static_cast<double>(s.nx) * s.ny + s.nx + s.ny) + 65536;
    const HelperCall call = callFor(path, true, writtenBytes(s, path), context.messages, options);
    try {
        const MappedFile answer = runHdfHelper(call, task, [&](WireWriter& out) {
            out.text(temp);
            out.text(path);
            out.number(update);
            out.number(static_cast<std::uint64_t>(format));
            putCompression(out, compressionOf(context, options));
            putSaved(out, s);
        });
        WireReader in(answer.bytes(), path);
        return in.number() == 1;
    } catch (const IoError& e) {
        std::error_code ec;
        const fs::path folder = fs::absolute(fs::path(path), ec).parent_path();
        const fs::space_info space = fs::space(folder, ec);
        if (ec || static_cast<double>(space.available) >= needed) throw;
        throw IoError(path, e.reason() + " (" + std::to_string(space.available / 1024) +
                                " KiB left on the disk)");
    }
}

bool writeNexus(const spectre& s, const std::string& path, bool update,
                const NexusSaveContext& context, const NexusOptions& options) {
    if (s.nx < 1 || s.ny < 1 || s.nz < 1) throw IoError(path, "the spectrum has no points");
    const bool exists = update && pathExists(path);
    if (exists) requireRegularFile(path);
    compressFromNowOn(s, context);
    ReplacementFile out(path);
    if (exists) {
        std::error_code ec;
        fs::copy_file(path, out.temp(), fs::copy_options::overwrite_existing, ec);
        if (ec) throw IoError(path, "cannot copy the file: " + ec.message());
    }
    const NexusFileFormat format = options.format.value_or(newNexusFileFormat());
    const std::string planes = firstPlaneOnly(s, path);
    if (!writeThroughHelper(s, path, HelperTask::WriteNexus, out.temp(), exists, format, context,
                            options))
        return false;
    out.commit();
    reportFirstPlaneOnly(planes, context);
    return true;
}

// Moves what was read into s: x (and y for a map, lt for a stack of maps) become the file's
// axes, z its values; mon, lt (and y of a curve) keep their values at the points that stay,
// new points get mon 1 as in a new spectrum.
void fill(spectre& s, NexusSpectrumData& d, const std::string& path) {
    const int nzi = std::max(d.nz, 1);
    if (!spectre::validSizes(d.nx, d.ny, nzi) || d.nx < 1 || d.ny < 1)
        throw IoError(path, "the signal has an unusable size");
    const std::size_t nx = static_cast<std::size_t>(d.nx), ny = static_cast<std::size_t>(d.ny),
                      nz = static_cast<std::size_t>(nzi);
    // What the helper answered must agree with itself: the axes are read nx, ny, nz values
    // long.
    if (d.z.size() != nx * ny * nz || d.x.size() != nx || (d.twoD && d.y.size() != ny) ||
        (nz > 1 && d.lt.size() != nz))
        throw IoError(path, "the HDF helper's answer does not match its sizes");
    Field mon = s.mon, lt = s.lt, x(AxisOf::I), y = s.y;
    Values variance;
    // Errors that are all NaN are those a save wrote over old ones: no variance.
    const bool sigma =
        d.sigma.size() == d.z.size() &&
        std::any_of(d.sigma.begin(), d.sigma.end(), [](double v) { return !std::isnan(v); });
    try {
        mon.resize(nx, ny, nz, 1.0);
        x.assign(nx, ny, nz, 0.0);
        x.assignAxis(d.x.data());
        if (d.twoD) {
            y.assign(nx, ny, nz, 0.0);
            y.assignAxis(d.y.data());
        } else {
            y.resize(nx, ny, nz);
        }
        if (nz > 1) {
            lt.assign(nx, ny, nz, 0.0);
            lt.assignAxis(d.lt.data());
        } else {
            lt.resize(nx, ny, 1);
        }
        if (sigma) {
            double* v = variance.overwrite(d.sigma.size());
            for (std::size_t n = 0; n < d.sigma.size(); ++n) v[n] = d.sigma[n] * d.sigma[n];
        }
    } catch (const std::bad_alloc&) {
        throw MemoryError(d.nx, d.ny, nzi);
    }
    s.mon = std::move(mon);
    s.lt = std::move(lt);
    s.x = std::move(x);
    s.y = std::move(y);
    s.z = std::move(d.z);
    s.variance = std::move(variance);
    s.nx = d.nx;
    s.ny = d.ny;
    s.nz = nzi;
    s.typX = d.unitsX;
    if (d.twoD) s.typY = d.unitsY;
}

bool missing(const std::string& path, Notifier& messages) {
    if (pathExists(path)) return false;
    notify(messages, MessageKind::Information, "File does not exist");
    return true;
}

// The content of a file, read by the helper, which a damaged file cannot take the program
// down with.
NexusContent readThroughHelper(const std::string& path, NexusLayout layout, Notifier& messages,
                               const NexusOptions& options) {
    requireRegularFile(path);
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    const HelperCall call = callFor(path, false, ec ? 0 : size, messages, options);
    const MappedFile answer = runHdfHelper(call, HelperTask::ReadNexus, [&](WireWriter& out) {
        out.text(fs::absolute(path, ec).string());
        out.number(static_cast<std::uint64_t>(layout));
        out.text(options.entry);
    });
    WireReader in(answer.bytes(), path);
    return getContent(in);
}

bool readInto(spectre& s, const std::string& path, NexusLayout layout, Notifier& messages,
              const NexusOptions& options) {
    std::optional<NexusContent> c = fetchNexus(path, layout, messages, options);
    if (!c) return false;
    applyNexus(s, std::move(*c), layout, path, options);
    return true;
}

std::unique_ptr<spectre> readNew(const std::string& path, const std::string& name,
                                 NexusLayout layout, Notifier& messages,
                                 const NexusOptions& options) {
    auto s = std::make_unique<spectre>();
    s->nom = name;
    s->resize(1, 1, 1);
    s->reset();
    if (!readInto(*s, path, layout, messages, options)) return nullptr;
    return s;
}

} // namespace

std::optional<NexusContent> fetchNexus(const std::string& path, NexusLayout layout,
                                       Notifier& messages, const NexusOptions& options) {
    if (missing(path, messages)) return std::nullopt;
    return readThroughHelper(path, layout, messages, options);
}

void applyNexus(spectre& s, NexusContent&& c, NexusLayout layout, const std::string& path,
                const NexusOptions& options) {
    fill(s, c.data, path);
    if (layout == NexusLayout::Program) {
        if (c.title) s.com = *c.title;
        if (c.monitor) s.moniteur = *c.monitor;
        for (const auto& [name, value] : c.conditions) s.setCondition(name, value);
    }
    if (options.report) {
        options.report->skipped = std::move(c.skipped);
        options.report->notes = std::move(c.notes);
        options.report->group = std::move(c.group);
    }
}

NexusGroups listNexusGroups(const std::string& path, Notifier& messages,
                            const NexusOptions& options) {
    requireRegularFile(path);
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    const HelperCall call = callFor(path, false, ec ? 0 : size / 100, messages, options);
    const MappedFile answer = runHdfHelper(call, HelperTask::ListNexus, [&](WireWriter& out) {
        out.text(fs::absolute(path, ec).string());
    });
    WireReader in(answer.bytes(), path);
    return getDataGroups(in);
}

NexusFileFormat newNexusFileFormat() {
    const std::string value =
        settingString(QStringLiteral("NeXus"), QStringLiteral("newFileFormat"), "hdf4");
    return equalsNoCase(value, "hdf5") ? NexusFileFormat::Hdf5 : NexusFileFormat::Hdf4;
}

int nexusCompressionLevel() {
    const std::string value =
        settingString(QStringLiteral("NeXus"), QStringLiteral("compressionLevel"), "6");
    return value.size() == 1 && value[0] >= '0' && value[0] <= '9' ? value[0] - '0' : 6;
}

void setNexusCompressionLevel(int level) {
    setSettingString(QStringLiteral("NeXus"), QStringLiteral("compressionLevel"),
                     std::to_string(std::clamp(level, 0, 9)));
}

void setNewNexusFileFormat(NexusFileFormat format) {
    setSettingString(QStringLiteral("NeXus"), QStringLiteral("newFileFormat"),
                     format == NexusFileFormat::Hdf5 ? "hdf5" : "hdf4");
}

bool saveNexus(const spectre& s, const std::string& path, const NexusSaveContext& context,
               const NexusOptions& options) {
    return writeNexus(s, path, true, context, options);
}

void replaceNexusFile(const spectre& s, const std::string& path, const NexusSaveContext& context,
                      const NexusOptions& options) {
    if (!writeNexus(s, path, false, context, options))
        throw IoError(path, "the NeXus file could not be written");
}

std::unique_ptr<spectre> readNexusFile(const std::string& path, const std::string& name,
                                       Notifier& messages, const NexusOptions& options) {
    return readNew(path, name, NexusLayout::Program, messages, options);
}

std::unique_ptr<spectre> readNexusNoxFile(const std::string& path, const std::string& name,
                                          Notifier& messages, const NexusOptions& options) {
    return readNew(path, name, NexusLayout::Nox, messages, options);
}

bool readNexus(spectre& s, const std::string& path, Notifier& messages,
               const NexusOptions& options) {
    return readInto(s, path, NexusLayout::Program, messages, options);
}

bool readNexusNox(spectre& s, const std::string& path, Notifier& messages,
                  const NexusOptions& options) {
    return readInto(s, path, NexusLayout::Nox, messages, options);
}

void saveHdf(const spectre& s, const std::string& path, const NexusSaveContext& context,
             const NexusOptions& options) {
    if (s.nx < 1 || s.ny < 1 || s.nz < 1) throw IoError(path, "the spectrum has no points");
    compressFromNowOn(s, context);
    ReplacementFile out(path);
    const std::string planes = firstPlaneOnly(s, path);
    writeThroughHelper(s, path, HelperTask::WritePlainHdf, out.temp(), false, NexusFileFormat::Hdf5,
                       context, options);
    out.commit();
    reportFirstPlaneOnly(planes, context);
}

} // namespace kestrel
