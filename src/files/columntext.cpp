#include "files/columntext.h"

#include "common/errors.h"
#include "common/text.h"
#include "files/binaryio.h"
#include "store/spectlist.h"

#include <algorithm>
#include <limits>

namespace kestrel {

namespace {

constexpr std::size_t kLineChars = 255;

// A field of the locale-independent form; an empty (or blank) field reads as 0.
double columnField(std::string_view field, const std::string& path, std::size_t lineNumber) {
    if (field.find_first_not_of(" \t") == std::string_view::npos) return 0.0;
    return parseField(field, path, lineNumber);
}

// The fields of a line: cut at each tab or comma.
std::vector<std::string_view> fieldsOf(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const auto sep = line.find_first_of("\t,", start);
        fields.push_back(line.substr(start, sep - start));
        if (sep == std::string_view::npos) return fields;
        start = sep + 1;
    }
}

// The column (from 0) whose header field is "sigma", looked for after the first two; -1 when
// there is none.
int sigmaColumn(std::string_view header) {
    const std::vector<std::string_view> fields = fieldsOf(header);
    for (std::size_t f = 2; f < fields.size(); ++f) {
        std::string_view t = fields[f];
        const auto first = t.find_first_not_of(" \t");
        if (first == std::string_view::npos) continue;
        t = t.substr(first, t.find_last_not_of(" \t") - first + 1);
        if (equalsNoCase(t, "sigma")) return static_cast<int>(f);
    }
    return -1;
}

std::unique_ptr<spectre> curveOf(const ColumnTextPoints& read, const std::string& path,
                                 const std::string& name) {
    const auto& points = read.points;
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
    if (!read.sigma.empty()) {
        double* v = s->variance.overwrite(points.size());
        for (std::size_t j = 0; j < points.size(); ++j) v[j] = read.sigma[j] * read.sigma[j];
    }
    return s;
}

} // namespace

ColumnTextPoints readColumnTextPoints(const std::string& path) {
    const std::string bytes = readFileBytes(path);
    const std::vector<std::string_view> lines = splitLines(bytes);
    ColumnTextPoints read;
    // Only a column so headed holds sigma: another instrument's third column is ignored.
    const int sigma = lines.empty() ? -1 : sigmaColumn(firstChars(lines[0], kLineChars));
    // Every data line is kept (the first program stopped at 1000); other fields are ignored.
    read.points.reserve(lines.empty() ? 0 : lines.size() - 1);
    if (sigma >= 0) read.sigma.reserve(read.points.capacity());
    const std::size_t wanted = sigma >= 0 ? static_cast<std::size_t>(sigma) + 1 : 2;
    for (std::size_t l = 1; l < lines.size(); ++l) {
        const std::string_view line = firstChars(lines[l], kLineChars);
        double fields[2] = {0.0, 0.0};
        // A line without a sigma field has no known sigma (0 would claim an exact value).
        double sigmaField = std::numeric_limits<double>::quiet_NaN();
        std::size_t start = 0;
        for (std::size_t f = 0; f < wanted; ++f) {
            const auto sep = line.find_first_of("\t,", start);
            const std::string_view field = line.substr(start, sep - start);
            if (f < 2)
                fields[f] = columnField(field, path, l + 1);
            else if (f == wanted - 1 && field.find_first_not_of(" \t") != std::string_view::npos)
                sigmaField = columnField(field, path, l + 1);
            if (sep == std::string_view::npos) break;
            start = sep + 1;
        }
        read.points.emplace_back(fields[0], fields[1]);
        if (sigma >= 0) read.sigma.push_back(sigmaField);
    }
    return read;
}

void readColumnText(spectlist& list1D, const std::string& path, const std::string& name) {
    const ColumnTextPoints read = readColumnTextPoints(path);
    const auto& points = read.points;
    spectre* s = list1D.find(name);
    if (!s) {
        adoptRead(list1D, "liste1D", curveOf(read, path, name));
        return;
    }
    // An existing spectrum keeps its size; its points take what they can hold.
    const std::size_t n = std::min<std::size_t>(points.size(), std::max(s->nx, 0));
    // Variances as the points will hold them: the file's, or none at all.
    Values variance;
    if (!read.sigma.empty()) {
        if (s->hasVariance())
            variance = s->variance;
        else
            variance.assign(s->size(), std::numeric_limits<double>::quiet_NaN());
    }
    for (std::size_t j = 0; j < n; ++j) {
        if (!s->contains(static_cast<int>(j), 0, 0)) break;
        const std::size_t at = s->index(static_cast<int>(j), 0, 0);
        s->x[at] = points[j].first;
        s->z[at] = points[j].second;
        if (!read.sigma.empty()) variance[at] = read.sigma[j] * read.sigma[j];
    }
    s->variance = std::move(variance);
}

std::unique_ptr<spectre> readColumnTextFile(const std::string& path, const std::string& name) {
    return curveOf(readColumnTextPoints(path), path, name);
}

} // namespace kestrel
