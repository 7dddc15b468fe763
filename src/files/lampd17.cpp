#include "files/lampd17.h"

#include "common/errors.h"
#include "files/binaryio.h"

#include <vector>

namespace kestrel {

namespace {

// True when the line starts, after optional spaces, with the integer 143500.
bool isCountLine(std::string_view line) {
    const auto b = line.find_first_not_of(' ');
    if (b == std::string_view::npos) return false;
    line.remove_prefix(b);
    const std::string_view count = "143500";
    if (line.substr(0, count.size()) != count) return false;
    return line.size() == count.size() || line[count.size()] < '0' || line[count.size()] > '9';
}

} // namespace

std::unique_ptr<spectre> readLampD17(const std::string& path, const std::string& name) {
    const std::string bytes = readFileBytes(path);
    const std::vector<std::string_view> lines = splitLines(bytes);
    std::size_t l = 0;
    while (l < lines.size() && !isCountLine(lines[l])) ++l;
    if (l == lines.size()) throw IoError(path, "the file ends before the count line 143500");
    const std::size_t first = l + 1;
    constexpr std::size_t kDataLines = kD17Values / kD17ValuesPerLine;
    if (lines.size() - first < kDataLines)
        throw IoError(path, "the file holds " + std::to_string(lines.size() - first) + " of the " +
                                std::to_string(kDataLines) + " data lines");

    // A line of fewer than ten values leaves the rest of its values at 0; more than ten
    // would shift every later value and is refused.
    std::vector<std::int32_t> values(kD17Values, 0);
    for (std::size_t d = 0; d < kDataLines; ++d) {
        const std::string_view line = lines[first + d];
        std::size_t p = 0;
        for (int k = 0;; ++k) {
            while (p < line.size() && line[p] == ' ') ++p;
            if (p >= line.size()) break;
            if (k == kD17ValuesPerLine)
                throw IoError(lineRef(path, first + d + 1), "more than ten values");
            const std::size_t b = p;
            while (p < line.size() && line[p] != ' ') ++p;
            values[d * kD17ValuesPerLine + k] =
                parseIntField(line.substr(b, p - b), path, first + d + 1);
        }
    }

    auto s = std::make_unique<spectre>();
    s->nom = name;
    s->resize(kD17Nx, kD17Ny, 1);
    s->reset();
    s->typX = "raw";
    s->typY = "raw";
    s->x.indexAxis();
    s->y.indexAxis();
    double* z = s->z.write();
    for (int n = 0; n < kD17Nx * kD17Ny; ++n) {
        const int i = n % kD17Nx, j = n / kD17Nx;
        z[s->index(i, j, 0)] = values[n];
    }
    return s;
}

} // namespace kestrel
