#include "files/fieldfill.h"

#include "files/binaryio.h"

#include <algorithm>

namespace kestrel {

std::vector<double> readDoubles(const InputFile& in, std::int64_t offset, std::size_t count) {
    // Reading through a small buffer that stays in cache and appending to reserved memory
    // writes the destination once; a zero-filled vector would be written twice.
    constexpr std::size_t kChunk = 1 << 16;
    std::vector<double> out;
    out.reserve(count);
    std::vector<double> buffer(std::min(count, kChunk));
    while (out.size() < count) {
        const std::size_t n = std::min(kChunk, count - out.size());
        in.readAt(offset + static_cast<std::int64_t>(out.size() * sizeof(double)), buffer.data(),
                  n * sizeof(double));
        out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
    }
    return out;
}

SpreadFields spreadAxes(int nx, int ny, int nz, const double* ax, const double* ay,
                        const double* alt) {
    const std::size_t plane = static_cast<std::size_t>(ny) * nz;
    const std::size_t count = plane * nx;
    SpreadFields f;
    f.x.reserve(count);
    for (int i = 0; i < nx; ++i) f.x.insert(f.x.end(), plane, ax[i]);
    // One column's y and lt, then repeated for every column.
    std::vector<double> yBlock, ltBlock;
    yBlock.reserve(plane);
    ltBlock.reserve(plane);
    for (int j = 0; j < ny; ++j) {
        yBlock.insert(yBlock.end(), static_cast<std::size_t>(nz), ay[j]);
        ltBlock.insert(ltBlock.end(), alt, alt + nz);
    }
    f.y.reserve(count);
    f.lt.reserve(count);
    for (int i = 0; i < nx; ++i) {
        f.y.insert(f.y.end(), yBlock.begin(), yBlock.end());
        f.lt.insert(f.lt.end(), ltBlock.begin(), ltBlock.end());
    }
    return f;
}

void resizeField(std::vector<double>& f, int onx, int ony, int onz, int nx, int ny, int nz) {
    const std::size_t count = static_cast<std::size_t>(nx) * ny * nz;
    const bool valid =
        onx >= 0 && ony >= 0 && onz >= 0 && f.size() == static_cast<std::size_t>(onx) * ony * onz;
    if (!valid) {
        f.assign(count, 0.0);
        return;
    }
    if (onx == nx && ony == ny && onz == nz) return;
    if (ony == ny && onz == nz) {
        f.resize(count, 0.0);
        return;
    }
    std::vector<double> out(count, 0.0);
    const int ci = std::min(onx, nx), cj = std::min(ony, ny), ck = std::min(onz, nz);
    for (int i = 0; i < ci; ++i)
        for (int j = 0; j < cj; ++j) {
            const double* src = f.data() + (static_cast<std::size_t>(i) * ony + j) * onz;
            std::copy(src, src + ck, out.data() + (static_cast<std::size_t>(i) * ny + j) * nz);
        }
    f.swap(out);
}

} // namespace kestrel
