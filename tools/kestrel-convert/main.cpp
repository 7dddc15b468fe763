// kestrel-convert: reads one spectrum from a file of any supported format and writes it
// in another, or prints a summary of it (--info, as text or --json).

#include "common/errors.h"
#include "common/notifier.h"
#include "common/numbers.h"
#include "common/text.h"
#include "common/version.h"
#include "files/formats.h"
#include "files/nexus.h"
#include "json.h"

#include <cstdio>
#include <iostream>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace kestrel;

namespace {

constexpr int kFailed = 1;
constexpr int kBadUsage = 2;

struct Usage : std::runtime_error {
    using std::runtime_error::runtime_error;
};

void printUsage(std::ostream& out) {
    out << "usage: kestrel-convert [--from FMT] [--to FMT] [--name NAME]\n"
           "                       [--mzo XMIN,XMAX,YMIN,YMAX,SAMPLING,SIZE] [--entry PATH]\n"
           "                       [--nexus-format hdf4|hdf5] [--compression 0-9] IN OUT\n"
           "       kestrel-convert --info [--json] [--from FMT] [--name NAME] [--mzo ...]\n"
           "                       [--entry PATH] IN\n"
           "       kestrel-convert --help | --version\n"
           "formats:\n";
    for (const FileFormat& f : fileFormats()) {
        out << "  " << f.name << std::string(10 - std::min<std::size_t>(f.name.size(), 9), ' ')
            << (f.read ? "r" : "-") << (f.write ? "w" : "-") << "  " << f.description << "\n";
    }
}

MzoOptions parseMzo(const std::string& text) {
    std::vector<int> v;
    std::size_t start = 0;
    while (true) {
        const auto comma = text.find(',', start);
        const std::string part = text.substr(start, comma - start);
        double d = 0;
        if (!tryParseNumber(part, d) || d != static_cast<int>(d) ||
            part.find_first_of(".eE") != std::string::npos)
            throw Usage("--mzo: '" + part + "' is not an integer");
        v.push_back(static_cast<int>(d));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (v.size() != 6) throw Usage("--mzo needs six integers: XMIN,XMAX,YMIN,YMAX,SAMPLING,SIZE");
    return {v[0], v[1], v[2], v[3], v[4], v[5]};
}

const FileFormat& chooseFormat(const std::string& name, const std::string& path, bool writing) {
    const char* option = writing ? "--to" : "--from";
    const FileFormat* f = name.empty() ? formatByExtension(path, writing) : formatByName(name);
    if (!f) {
        if (name.empty())
            throw Usage("cannot tell the format of '" + path + "' from its extension; use " +
                        option);
        throw Usage(std::string(option) + ": unknown format '" + name + "'");
    }
    if (writing ? !f->write : !f->read)
        throw Usage("the format '" + std::string(f->name) + "' cannot be " +
                    (writing ? "written" : "read"));
    return *f;
}

int parseCompression(const std::string& text) {
    if (text.size() != 1 || text[0] < '0' || text[0] > '9')
        throw Usage("--compression: '" + text + "' is not a deflate level from 0 (none) to 9");
    return text[0] - '0';
}

NexusFileFormat parseNexusFormat(const std::string& text) {
    if (text == "hdf4") return NexusFileFormat::Hdf4;
    if (text == "hdf5") return NexusFileFormat::Hdf5;
    throw Usage("--nexus-format: '" + text + "' is neither hdf4 nor hdf5");
}

// What --info says about a spectrum and the file it came from.
struct Summary {
    double min = 0, max = 0, total = 0;
    std::optional<NexusFileFormat> container; // NeXus files only
    NexusReadReport report;                   // what the NeXus reader passed over or made of it
    std::optional<NexusGroups> groups;        // the file's NXdata groups (format nexus)
};

Summary summarise(const spectre& s, const FileFormat& format, const std::string& path) {
    Summary r;
    if (!s.z.empty()) r.min = r.max = s.z[0];
    for (double v : s.z) {
        r.min = std::min(r.min, v);
        r.max = std::max(r.max, v);
        r.total += v;
    }
    if (format.name == "nexus" || format.name == "nox") r.container = hdfContainerOf(path);
    return r;
}

// "[2, 3, 4]"
std::string shapeText(const std::vector<std::uint64_t>& shape) {
    std::string t = "[";
    for (std::uint64_t n : shape) {
        if (t.size() > 1) t += ", ";
        t += std::to_string(n);
    }
    t += "]";
    return t;
}

const char* containerName(NexusFileFormat f) {
    return f == NexusFileFormat::Hdf5 ? "hdf5" : "hdf4";
}

void printInfo(const spectre& s, const Summary& r, char sep) {
    auto formatGeneral = [sep](double v) { return kestrel::formatGeneral(v, sep); };
    std::cout << "name: " << s.nom << "\n"
              << "sizes: " << s.nx << " x " << s.ny << " x " << s.nz << "\n"
              << "typX: " << s.typX << "\n"
              << "typY: " << s.typY << "\n"
              << "typZ: " << s.typZ << "\n"
              << "comment: " << s.com << "\n"
              << "monitor: " << formatGeneral(s.moniteur) << "\n"
              << "conditions: " << s.nbcond() << "\n";
    for (const expcond& c : s.conds)
        std::cout << "  " << c.name() << " = " << formatGeneral(c.value) << "\n";
    std::cout << "min: " << formatGeneral(r.min) << "\n"
              << "max: " << formatGeneral(r.max) << "\n"
              << "total: " << formatGeneral(r.total) << "\n"
              << "sigma: " << (s.hasVariance() ? "yes" : "no") << "\n";
    if (r.container) std::cout << "container: " << containerName(*r.container) << "\n";
    if (!r.report.group.empty()) std::cout << "read: " << r.report.group << "\n";
    if (r.groups)
        for (const NexusDataGroup& g : r.groups->groups)
            std::cout << "nxdata: " << g.path << " "
                      << (g.signal ? shapeText(g.shape) : "(no signal)") << "\n";
    for (const std::string& note : r.report.notes) std::cout << "note: " << note << "\n";
    for (const std::string& member : r.report.skipped)
        std::cout << "skipped: " << member << ": its name is " << beyondNexusName() << "\n";
}

// The same facts as one JSON object; numbers in C notation whatever the locale, NaN and
// infinities as null, the container null for files that are not NeXus.
void printJson(const spectre& s, const Summary& r) {
    using json::number;
    using json::string;
    std::string out = "{";
    auto field = [&](const char* key, const std::string& value) {
        if (out.size() > 1) out += ", ";
        out += string(key);
        out += ": ";
        out += value;
    };
    field("name", string(s.nom));
    field("sizes", "[" + std::to_string(s.nx) + ", " + std::to_string(s.ny) + ", " +
                       std::to_string(s.nz) + "]");
    field("typX", string(s.typX));
    field("typY", string(s.typY));
    field("typZ", string(s.typZ));
    field("comment", string(s.com));
    field("monitor", number(s.moniteur));
    std::string conditions = "[";
    for (const expcond& c : s.conds) {
        if (conditions.size() > 1) conditions += ", ";
        conditions += "[";
        conditions += string(c.name());
        conditions += ", ";
        conditions += number(c.value);
        conditions += "]";
    }
    field("conditions", conditions + "]");
    field("min", number(r.min));
    field("max", number(r.max));
    field("total", number(r.total));
    field("sigma", s.hasVariance() ? "true" : "false");
    field("container", r.container ? string(containerName(*r.container)) : "null");
    auto strings = [&](const std::vector<std::string>& texts) {
        std::string list = "[";
        for (const std::string& t : texts) list += (list.size() > 1 ? ", " : "") + string(t);
        return list + "]";
    };
    if (r.groups) {
        // A group without a signal has no shape (null); a single value has the shape [].
        std::string groups = "[";
        for (const NexusDataGroup& g : r.groups->groups) {
            if (groups.size() > 1) groups += ", ";
            groups += "{\"path\": ";
            groups += string(g.path);
            groups += ", \"shape\": ";
            groups += g.signal ? shapeText(g.shape) : std::string("null");
            groups += "}";
        }
        field("nxdata", groups + "]");
        field("read", string(r.report.group));
    }
    field("notes", strings(r.report.notes));
    field("skipped", strings(r.report.skipped));
    std::cout << out << "}\n";
}

int run(int argc, char** argv) {
    std::string from, to, name, entry;
    bool info = false, asJson = false;
    // Numbers are written with the user's decimal separator; the C library's stay "C".
    const char sep = localeDecimalSeparator();
    WriteOptions writeOptions;
    writeOptions.decimalSeparator = sep;
    ReadOptions options;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw Usage(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--from")
            from = value();
        else if (arg == "--to")
            to = value();
        else if (arg == "--name")
            name = value();
        else if (arg == "--mzo")
            options.mzo = parseMzo(value());
        else if (arg == "--entry")
            entry = value();
        else if (arg == "--nexus-format")
            writeOptions.nexusFormat = parseNexusFormat(value());
        else if (arg == "--compression")
            writeOptions.compressionLevel = parseCompression(value());
        else if (arg == "--info")
            info = true;
        else if (arg == "--json")
            asJson = true;
        else if (arg == "--help" || arg == "-h") {
            printUsage(std::cout);
            return 0;
        } else if (arg == "--version") {
            std::cout << versionLine("kestrel-convert") << "\n";
            return 0;
        } else if (arg.size() > 1 && arg[0] == '-' && arg != "--")
            throw Usage("unknown option " + arg);
        else
            files.push_back(arg);
    }
    if (files.size() != (info ? 1u : 2u))
        throw Usage(info ? "--info takes one input file" : "an input and an output file needed");
    if (info && !to.empty()) throw Usage("--to has no use with --info");
    if (info && writeOptions.nexusFormat) throw Usage("--nexus-format has no use with --info");
    if (info && writeOptions.compressionLevel) throw Usage("--compression has no use with --info");
    if (asJson && !info) throw Usage("--json goes with --info");

    const FileFormat& in = chooseFormat(from, files[0], false);
    const FileFormat* out = info ? nullptr : &chooseFormat(to, files[1], true);
    if (out && writeOptions.compressionLevel && out->name != "nexus" && out->name != "hdf")
        throw Usage("--compression: the output format is " + std::string(out->name) +
                    ", neither nexus nor hdf");
    if (out && writeOptions.nexusFormat && out->name != "nexus")
        throw Usage("--nexus-format: the output format is " + std::string(out->name) +
                    ", not nexus");
    options.name = name.empty() ? baseNameOf(files[0]) : name;

    NexusReadReport report;
    options.report = &report;
    if (!entry.empty() && in.name != "nexus")
        throw Usage("--entry: the input format is " + std::string(in.name) + ", not nexus");
    options.entry = entry;
    try {
        std::unique_ptr<spectre> s = readSpectrumFile(in.name, files[0], options);
        if (!s) return kFailed; // the reader has said why
        if (info) {
            Summary summary = summarise(*s, in, files[0]);
            summary.report = std::move(report);
            if (in.name == "nexus") {
                StderrNotifier messages;
                summary.groups = listNexusGroups(files[0], messages);
            }
            if (asJson)
                printJson(*s, summary);
            else
                printInfo(*s, summary, sep);
            return 0;
        }
        const std::string written = writeSpectrumFile(out->name, *s, files[1], writeOptions);
        if (out->name == "old") std::cout << written << "\n";
    } catch (const KestrelError& e) {
        std::cerr << "kestrel-convert: " << e.what() << "\n";
        return kFailed;
    } catch (const std::bad_alloc&) {
        std::cerr << "kestrel-convert: not enough memory for " << files[0] << "\n";
        return kFailed;
    } catch (const std::length_error& e) {
        std::cerr << "kestrel-convert: " << files[0] << ": " << e.what() << "\n";
        return kFailed;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const Usage& e) {
        std::cerr << "kestrel-convert: " << e.what() << "\n";
        printUsage(std::cerr);
        return kBadUsage;
    }
}
