#include "files/textspectra.h"

#include "common/atomicfile.h"
#include "common/encoding.h"
#include "common/errors.h"
#include "common/numbers.h"
#include "common/text.h"
#include "files/binaryio.h"
#include "files/fieldfill.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kestrel {

namespace {

std::string withoutSpaces(std::string_view text) {
    std::string out;
    for (char c : text)
        if (c != ' ') out += c;
    return out;
}

// The text after the first occurrence of c (empty when there is none).
std::string_view after(std::string_view line, char c) {
    const auto p = line.find(c);
    return p == std::string_view::npos ? std::string_view() : line.substr(p + 1);
}

void requireLines(const std::vector<std::string_view>& lines, std::size_t n,
                  const std::string& path, const char* what) {
    if (lines.size() < n)
        throw IoError(path, std::string("the file ends before ") + what + " (line " +
                                std::to_string(n) + ")");
}

// Space-separated tokens of a line.
std::vector<std::string_view> tokens(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t p = 0;
    while (p < line.size()) {
        while (p < line.size() && line[p] == ' ') ++p;
        const std::size_t b = p;
        while (p < line.size() && line[p] != ' ') ++p;
        if (p > b) out.push_back(line.substr(b, p - b));
    }
    return out;
}

// Stores the curve into s: n points, x from start and step in extended precision.
void storeCurve(spectre& s, long double start, long double step, const std::vector<double>& z) {
    const auto n = static_cast<std::int32_t>(z.size());
    const std::size_t count = z.size();
    // mon, y and lt keep their values at the points that stay; new points get mon 1 as in a
    // new spectrum.
    Field mon = s.mon, x(AxisOf::I), y = s.y, lt = s.lt;
    Values values;
    try {
        mon.resize(count, 1, 1, 1.0);
        y.resize(count, 1, 1);
        lt.resize(count, 1, 1);
        x.assign(count, 1, 1, 0.0);
        double* xs = x.overwriteAxis();
        for (std::int32_t j = 0; j < n; ++j) xs[j] = static_cast<double>(start + j * step);
        values.assign(z.data(), count);
    } catch (const std::bad_alloc&) {
        throw MemoryError(n, 1, 1);
    }
    s.mon = std::move(mon);
    s.x = std::move(x);
    s.y = std::move(y);
    s.lt = std::move(lt);
    s.z = std::move(values);
    s.variance.clear(); // the file holds no variance
    s.nx = n;
    s.ny = 1;
    s.nz = 1;
    s.typX = "deg";
}

std::size_t reserveFor(std::int64_t n, std::size_t bytes) {
    return static_cast<std::size_t>(std::min<std::int64_t>(n, static_cast<std::int64_t>(bytes)));
}

} // namespace

void saveAscii(const spectre& s, const std::string& path, char sep) {
    std::string out = utf8ToCp1252(s.com) + "\r\n";
    for (std::int32_t n : {s.nx, s.ny, s.nz}) out += std::to_string(n) + "\r\n";
    out.reserve(out.size() + s.z.size() * 48);
    for (std::size_t n = 0; n < s.z.size(); ++n) {
        out += formatGeneral(s.x[n], sep);
        out += '\t';
        out += formatGeneral(s.y[n], sep);
        out += '\t';
        out += formatGeneral(s.lt[n], sep);
        out += '\t';
        out += formatGeneral(s.z[n], sep);
        out += "\r\n";
    }
    writeFileAtomically(path, out);
}

std::unique_ptr<spectre> readAscii(const std::string& path, const std::string& name) {
    const std::string bytes = readFileBytes(path);
    std::vector<std::string_view> lines = splitLines(bytes);
    requireLines(lines, 4, path, "the sizes");
    const std::int32_t nx = parseIntField(lines[1], path, 2);
    const std::int32_t ny = parseIntField(lines[2], path, 3);
    const std::int32_t nz = parseIntField(lines[3], path, 4);
    if (!spectre::validSizes(nx, ny, nz))
        throw ConvertError(lineRef(path, 2) + ": the sizes " + std::to_string(nx) + " x " +
                           std::to_string(ny) + " x " + std::to_string(nz) +
                           " are not those of a spectrum");
    // Blank lines at the end (an editor's) are not points; the count is checked before any
    // point is allocated, so that a short file cannot ask for a huge spectrum.
    while (lines.size() > 4 && lines.back().find_first_not_of(" \t") == std::string_view::npos)
        lines.pop_back();
    const std::size_t points = static_cast<std::size_t>(nx) * ny * nz;
    if (lines.size() - 4 < points)
        throw IoError(path, "the file ends at line " + std::to_string(lines.size()) +
                                ", before the " + std::to_string(points) +
                                " points that lines 2 to 4 announce");
    if (lines.size() - 4 > points)
        throw ConvertError(lineRef(path, 5 + points) + ": more lines than the " +
                           std::to_string(points) + " points that lines 2 to 4 announce");
    auto s = std::make_unique<spectre>();
    s->nom = name;
    s->com = cp1252ToUtf8(lines[0]);
    s->clearTo(nx, ny, nz);
    // Points are in index order, so line n + 5 is point n; coordinates on a grid are kept as
    // axes.
    const auto ni = static_cast<std::size_t>(nx), nj = static_cast<std::size_t>(ny),
               nk = static_cast<std::size_t>(nz);
    FieldFiller fills[3] = {{s->x, ni, nj, nk}, {s->y, ni, nj, nk}, {s->lt, ni, nj, nk}};
    double* z = s->z.write();
    for (std::size_t n = 0; n < points; ++n) {
        const std::size_t lineNumber = n + 5;
        std::string_view line = lines[n + 4];
        for (int f = 0; f < 4; ++f) {
            const auto tab = line.find('\t');
            if ((tab == std::string_view::npos) != (f == 3))
                throw ConvertError(lineRef(path, lineNumber) +
                                   ": not the 4 tab-separated values x, y, lt, z of a point");
            const double v = parseField(line.substr(0, tab), path, lineNumber);
            if (f < 3)
                fills[f].push(v);
            else
                z[n] = v;
            if (tab != std::string_view::npos) line.remove_prefix(tab + 1);
        }
    }
    return s;
}

void readUxd(spectre& s, const std::string& path) {
    const std::string bytes = readFileBytes(path);
    const std::vector<std::string_view> lines = splitLines(bytes);
    requireLines(lines, 29, path, "the number of points");
    const double step = parseField(toUpperAscii(withoutSpaces(after(lines[15], ' '))), path, 16);
    const double start = parseField(toUpperAscii(withoutSpaces(after(lines[17], '='))), path, 18);
    const std::int32_t n = parseIntField(withoutSpaces(after(lines[28], '=')), path, 29);
    if (n < 0) throw IoError(path, "line 29: negative number of points " + std::to_string(n));

    std::vector<double> z;
    z.reserve(reserveFor(n, bytes.size()));
    for (std::size_t l = 30; l < lines.size() && z.size() < static_cast<std::size_t>(n); ++l) {
        std::string_view line = lines[l];
        // Each count ends at a period; what follows the last period of a line is ignored.
        for (auto dot = line.find('.'); dot != std::string_view::npos && z.size() < std::size_t(n);
             dot = line.find('.')) {
            z.push_back(parseIntField(line.substr(0, dot), path, l + 1));
            line.remove_prefix(dot + 1);
        }
    }
    if (z.size() < static_cast<std::size_t>(n))
        throw IoError(path, "the file holds " + std::to_string(z.size()) + " of the " +
                                std::to_string(n) + " counts it announces");
    storeCurve(s, start, step, z);
}

void readR57(spectre& s, const std::string& path) {
    const std::string bytes = readFileBytes(path);
    const std::vector<std::string_view> lines = splitLines(bytes);
    requireLines(lines, 5, path, "start, step and end");
    const std::vector<std::string_view> first = tokens(lines[4]);
    if (first.size() < 3) throw IoError(lineRef(path, 5), "start, step and end expected");
    const double start = parseField(toUpperAscii(first[0]), path, 5);
    const double step = parseField(toUpperAscii(first[1]), path, 5);
    const double end = parseField(toUpperAscii(first[2]), path, 5);
    const double steps = roundEvenD((end - start) / step);
    if (!(steps >= -1 && steps < static_cast<double>(spectre::kMaxPoints)))
        throw IoError(lineRef(path, 5), "start, step and end do not give a number of points");
    const auto n = static_cast<std::int64_t>(steps) + 1;

    std::vector<double> z;
    z.reserve(reserveFor(n, bytes.size()));
    for (std::size_t l = 4; l < lines.size() && z.size() < static_cast<std::size_t>(n); ++l) {
        const std::vector<std::string_view> values = tokens(lines[l]);
        for (std::size_t t = l == 4 ? 3 : 0;
             t < values.size() && z.size() < static_cast<std::size_t>(n); ++t)
            z.push_back(parseField(toUpperAscii(values[t]), path, l + 1));
    }
    if (z.size() < static_cast<std::size_t>(n))
        throw IoError(path, "the file holds " + std::to_string(z.size()) + " of the " +
                                std::to_string(n) + " values its line 5 announces");
    s.com = cp1252ToUtf8(lines[0]);
    storeCurve(s, start, step, z);
}

} // namespace kestrel
