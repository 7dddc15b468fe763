#include "files/columns4.h"

#include "common/encoding.h"
#include "common/errors.h"
#include "files/binaryio.h"

#include <vector>

namespace kestrel {

namespace {

constexpr std::size_t kLineChars = 255;

} // namespace

std::unique_ptr<spectre> readColumns4(const std::string& path) {
    const std::string bytes = readFileBytes(path);
    const std::vector<std::string_view> lines = splitLines(bytes);
    if (lines.size() < 4) throw IoError(path, "the file ends before the three size lines");
    std::int32_t sizes[3];
    for (int d = 0; d < 3; ++d)
        sizes[d] = parseIntField(firstChars(lines[1 + d], kLineChars), path, 2 + d);
    const auto [ni, nj, nk] = sizes;
    if (!spectre::validSizes(ni, nj, nk))
        throw IoError(path, "invalid sizes " + std::to_string(ni) + " x " + std::to_string(nj) +
                                " x " + std::to_string(nk));
    const std::size_t count = static_cast<std::size_t>(ni) * nj * nk;
    if (lines.size() - 4 < count)
        throw IoError(path, "the file holds " + std::to_string(lines.size() - 4) +
                                " data lines for " + std::to_string(count) + " points");

    auto s = std::make_unique<spectre>();
    s->nom = kColumns4Name;
    s->clearTo(ni, nj, nk);
    s->com = cp1252ToUtf8(lines[0]);
    // Points are in index order, so data line n is point n; coordinates on a grid are kept as
    // axes.
    FieldFiller fills[3] = {{s->x, static_cast<std::size_t>(ni), static_cast<std::size_t>(nj),
                             static_cast<std::size_t>(nk)},
                            {s->y, static_cast<std::size_t>(ni), static_cast<std::size_t>(nj),
                             static_cast<std::size_t>(nk)},
                            {s->lt, static_cast<std::size_t>(ni), static_cast<std::size_t>(nj),
                             static_cast<std::size_t>(nk)}};
    double* z = s->z.write();
    for (std::size_t n = 0; n < count; ++n) {
        const std::string_view line = firstChars(lines[4 + n], kLineChars);
        std::size_t start = 0;
        for (int f = 0; f < 4; ++f) {
            const auto sep = line.find_first_of("\t,", start);
            if (f < 3 && sep == std::string_view::npos)
                throw IoError(lineRef(path, 5 + n), "four fields (x, y, lt, z) expected");
            const double v = parseField(line.substr(start, sep - start), path, 5 + n);
            if (f < 3)
                fills[f].push(v);
            else
                z[n] = v;
            start = sep + 1;
        }
    }
    return s;
}

} // namespace kestrel
