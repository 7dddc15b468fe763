#include "files/mzo.h"

#include "common/errors.h"
#include "common/notifier.h"
#include "files/binaryio.h"
#include "files/fieldfill.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace kestrel {

const char* const kMzoSizeMessage =
    "The image file does not have a standard size (1200, 1600, 2300 or 2400)";

bool isStandardMzoSize(int size) {
    return size == 1200 || size == 1600 || size == 2300 || size == 2400;
}

namespace {

void checkWindow(const std::string& path, const MzoOptions& o) {
    const bool inside = o.xmin >= 1 && o.xmax <= o.size && o.xmin <= o.xmax && o.ymin >= 1 &&
                        o.ymax <= o.size && o.ymin <= o.ymax;
    if (o.sampling < 1)
        throw IoError(path,
                      "the sampling must be at least 1 (it is " + std::to_string(o.sampling) + ")");
    if (!inside)
        throw IoError(path, "the read window (rows " + std::to_string(o.xmin) + ".." +
                                std::to_string(o.xmax) + ", columns " + std::to_string(o.ymin) +
                                ".." + std::to_string(o.ymax) + ") does not lie inside the " +
                                std::to_string(o.size) + " x " + std::to_string(o.size) + " image");
}

// Each point is the last pixel of its block: row xmin - 1 + a*i + a - 1, column
// ymin - 1 + a*j + a - 1. Only the pixels between the first and last such column of the
// rows used are read; consecutive rows (sampling 1) are read many at once.
void mzoZ(const InputFile& in, const MzoOptions& o, int nxR, int nyR, double* z) {
    const int a = o.sampling;
    const int N = o.size;
    if (nxR == 0 || nyR == 0) return;
    const int firstColumn = o.ymin - 1 + a - 1;
    const std::size_t span = static_cast<std::size_t>(a) * (nyR - 1) + 1;
    const int rowsPerRead = a == 1 ? std::max(1, (1 << 18) / N) : 1;
    std::vector<std::uint16_t> rows(static_cast<std::size_t>(rowsPerRead) * N);
    for (int i = 0; i < nxR; i += rowsPerRead) {
        const int m = std::min(rowsPerRead, nxR - i);
        const std::int64_t row = o.xmin - 1 + std::int64_t{a} * i + a - 1;
        const std::int64_t offset = 2 * (row * N + firstColumn);
        const std::size_t length = static_cast<std::size_t>(m - 1) * N + span;
        in.readAt(offset, rows.data(), 2 * length);
        for (int r = 0; r < m; ++r) {
            const std::uint16_t* p = rows.data() + static_cast<std::size_t>(r) * N;
            double* line = z + static_cast<std::size_t>(i + r) * nyR;
            for (int j = 0; j < nyR; ++j) line[nyR - 1 - j] = p[static_cast<std::size_t>(a) * j];
        }
    }
}

} // namespace

std::unique_ptr<spectre> readMzoImage(const std::string& path, const std::string& name,
                                      const MzoOptions& o, Notifier& messages) {
    if (!isStandardMzoSize(o.size)) {
        notify(messages, MessageKind::Information, kMzoSizeMessage);
        return nullptr;
    }
    checkWindow(path, o);
    const int a = o.sampling;
    const int N = o.size;
    const int nxR = (o.xmax - o.xmin + 1) / a;
    const int nyR = (o.ymax - o.ymin + 1) / a;
    InputFile in(path);
    in.requireSize(2 * std::int64_t{N} * (N + 1),
                   "an image of " + std::to_string(N) + " x " + std::to_string(N) + " pixels");

    const std::size_t count = static_cast<std::size_t>(nxR) * nyR;
    auto s = std::make_unique<spectre>();
    s->nom = name;
    s->typX = "raw";
    s->typY = "raw";
    s->clearTo(nxR, nyR, 1);
    try {
        mzoZ(in, o, nxR, nyR, s->z.overwrite(count));
    } catch (const std::bad_alloc&) {
        throw MemoryError(nxR, nyR, 1);
    }
    if (count == 0) return s;
    // x by the block's row; y by its column, the second index running opposite to y: point
    // (i, nyR - 1 - j) is the block (i, j).
    double* x = s->x.overwriteAxis();
    for (int i = 0; i < nxR; ++i) x[i] = static_cast<double>(a) * i + o.xmin;
    double* y = s->y.overwriteAxis();
    for (int j = 0; j < nyR; ++j) y[nyR - 1 - j] = static_cast<double>(a) * j + o.ymin;
    return s;
}

} // namespace kestrel
