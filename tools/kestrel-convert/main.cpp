// kestrel-convert: reads one spectrum from a file of any supported format and writes it
// in another, or prints a summary of it (--info).

#include "common/errors.h"
#include "common/numbers.h"
#include "common/text.h"
#include "files/formats.h"

#include <clocale>
#include <cstdio>
#include <iostream>
#include <limits>
#include <new>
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
           "                       [--mzo XMIN,XMAX,YMIN,YMAX,SAMPLING,SIZE] IN OUT\n"
           "       kestrel-convert --info [--from FMT] [--name NAME] [--mzo ...] IN\n"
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
    const FileFormat* f = name.empty() ? formatByExtension(path, writing) : formatByName(name);
    if (!f) {
        if (name.empty())
            throw Usage("cannot tell the format of '" + path + "' from its extension; use " +
                        (writing ? "--to" : "--from"));
        throw Usage("unknown format '" + name + "'");
    }
    if (writing ? !f->write : !f->read)
        throw Usage("the format '" + std::string(f->name) + "' cannot be " +
                    (writing ? "written" : "read"));
    return *f;
}

void printInfo(const spectre& s) {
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
    double lo = 0, hi = 0, total = 0;
    if (!s.z.empty()) lo = hi = s.z[0];
    for (double v : s.z) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        total += v;
    }
    std::cout << "min: " << formatGeneral(lo) << "\n"
              << "max: " << formatGeneral(hi) << "\n"
              << "total: " << formatGeneral(total) << "\n";
}

// The decimal separator is the user's, read once; numbers in the C library stay "C".
void takeDecimalSeparator() {
    if (std::setlocale(LC_NUMERIC, "")) {
        const char* point = std::localeconv()->decimal_point;
        if (point && point[0] && !point[1]) setDecimalSeparator(point[0]);
    }
    std::setlocale(LC_NUMERIC, "C");
}

int run(int argc, char** argv) {
    std::string from, to, name;
    bool info = false;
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
        else if (arg == "--info")
            info = true;
        else if (arg == "--help" || arg == "-h") {
            printUsage(std::cout);
            return 0;
        } else if (arg.size() > 1 && arg[0] == '-' && arg != "--")
            throw Usage("unknown option " + arg);
        else
            files.push_back(arg);
    }
    if (files.size() != (info ? 1u : 2u))
        throw Usage(info ? "--info takes one input file" : "an input and an output file needed");
    if (info && !to.empty()) throw Usage("--to has no use with --info");

    const FileFormat& in = chooseFormat(from, files[0], false);
    const FileFormat* out = info ? nullptr : &chooseFormat(to, files[1], true);
    options.name = name.empty() ? baseNameOf(files[0]) : name;

    try {
        std::unique_ptr<spectre> s = in.read(files[0], options);
        if (!s) return kFailed; // the reader has said why
        if (info) {
            printInfo(*s);
            return 0;
        }
        const std::string written = out->write(*s, files[1]);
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
    takeDecimalSeparator();
    try {
        return run(argc, argv);
    } catch (const Usage& e) {
        std::cerr << "kestrel-convert: " << e.what() << "\n";
        printUsage(std::cerr);
        return kBadUsage;
    }
}
