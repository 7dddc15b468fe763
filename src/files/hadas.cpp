#include "files/hadas.h"

#include "common/errors.h"
#include "common/text.h"
#include "files/binaryio.h"

#include <algorithm>

namespace kestrel {

std::unique_ptr<spectre> readHadas(const std::string& path) {
    constexpr std::size_t kLines = kHadasSide * kHadasSide;
    const std::string bytes = readFileBytes(path);
    std::size_t lines = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
    if (!bytes.empty() && bytes.back() != '\n') ++lines;
    if (lines < kLines)
        throw IoError(path, "the file holds " + std::to_string(lines) + " of the " +
                                std::to_string(kLines) + " lines");
    auto s = std::make_unique<spectre>();
    s->nom = baseNameOf(path);
    s->resize(kHadasSide, kHadasSide, 1);
    s->reset();
    s->typX = "raw";
    s->typY = "raw";
    // Lines end at a line feed alone; a carriage return before it is part of the text,
    // which the number conversion ignores as trailing blank.
    // x = i and y = j as axes.
    s->x.indexAxis();
    s->y.indexAxis();
    double* z = s->z.write();
    std::size_t start = 0;
    for (std::size_t n = 0; n < kLines; ++n) {
        auto end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        const std::string_view line =
            firstChars(std::string_view(bytes).substr(start, end - start), 255);
        const int x = static_cast<int>(n % kHadasSide), y = static_cast<int>(n / kHadasSide);
        z[s->index(x, y, 0)] = parseField(line, path, n + 1);
        start = end + 1;
    }
    return s;
}

} // namespace kestrel
