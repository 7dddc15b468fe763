#include "files/columntext.h"

#include "common/errors.h"
#include "files/binaryio.h"
#include "store/spectlist.h"

#include <algorithm>

namespace kestrel {

namespace {

constexpr std::size_t kLineChars = 255;

// A field of the locale-independent form; an empty (or blank) field reads as 0.
double columnField(std::string_view field, const std::string& path, std::size_t lineNumber) {
    if (field.find_first_not_of(" \t") == std::string_view::npos) return 0.0;
    return parseField(field, path, lineNumber);
}

std::unique_ptr<spectre> curveOf(const std::vector<std::pair<double, double>>& points,
                                 const std::string& path, const std::string& name) {
    if (points.size() > static_cast<std::size_t>(spectre::kMaxPoints))
        throw IoError(path, "too many data lines");
    auto s = std::make_unique<spectre>();
    s->nom = name;
    s->clearTo(static_cast<std::int32_t>(points.size()), 1, 1);
    if (points.empty()) return s;
    double* x = s->x.overwriteAxis();
    double* z = s->z.write();
    for (std::size_t j = 0; j < points.size(); ++j) {
        x[j] = points[j].first;
        z[j] = points[j].second;
    }
    return s;
}

} // namespace

std::vector<std::pair<double, double>> readColumnTextPoints(const std::string& path) {
    const std::string bytes = readFileBytes(path);
    const std::vector<std::string_view> lines = splitLines(bytes);
    std::vector<std::pair<double, double>> points;
    // Every data line is kept (the first program stopped at 1000); fields after the
    // second are ignored.
    points.reserve(lines.empty() ? 0 : lines.size() - 1);
    for (std::size_t l = 1; l < lines.size(); ++l) {
        const std::string_view line = firstChars(lines[l], kLineChars);
        double fields[2] = {0.0, 0.0};
        std::size_t start = 0;
        for (int f = 0; f < 2; ++f) {
            const auto sep = line.find_first_of("\t,", start);
            fields[f] = columnField(line.substr(start, sep - start), path, l + 1);
            if (sep == std::string_view::npos) break;
            start = sep + 1;
        }
        points.emplace_back(fields[0], fields[1]);
    }
    return points;
}

void readColumnText(spectlist& list1D, const std::string& path, const std::string& name) {
    const auto points = readColumnTextPoints(path);
    spectre* s = list1D.find(name);
    if (!s) {
        adoptRead(list1D, "liste1D", curveOf(points, path, name));
        return;
    }
    // An existing spectrum keeps its size; its points take what they can hold.
    const std::size_t n = std::min<std::size_t>(points.size(), std::max(s->nx, 0));
    for (std::size_t j = 0; j < n; ++j) {
        if (!s->contains(static_cast<int>(j), 0, 0)) break;
        const std::size_t at = s->index(static_cast<int>(j), 0, 0);
        s->x[at] = points[j].first;
        s->z[at] = points[j].second;
    }
}

std::unique_ptr<spectre> readColumnTextFile(const std::string& path, const std::string& name) {
    return curveOf(readColumnTextPoints(path), path, name);
}

} // namespace kestrel
