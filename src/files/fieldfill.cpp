#include "files/fieldfill.h"

#include "files/binaryio.h"

#include "common/parallel.h"
#include "store/fields.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>

namespace kestrel {

void buildFields(std::size_t points, const std::vector<std::function<void()>>& tasks) {
    // Below this size a thread costs more than it saves.
    constexpr std::size_t kParallelPoints = 1 << 18;
    std::vector<std::exception_ptr> errors(tasks.size());
    auto run = [&](std::size_t n) {
        try {
            tasks[n]();
        } catch (...) {
            errors[n] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    std::size_t next = 0;
    if (points >= kParallelPoints) {
        // No more threads than the process may use (OMP_NUM_THREADS=1 gives none).
        const std::size_t extra = static_cast<std::size_t>(availableThreads()) - 1;
        threads.reserve(tasks.size());
        try {
            for (; next + 1 < tasks.size() && threads.size() < extra; ++next)
                threads.emplace_back(run, next);
        } catch (const std::system_error&) {
            // No more threads: the rest runs here.
        }
    }
    // The tasks no thread took run here.
    for (; next < tasks.size(); ++next) run(next);
    for (auto& t : threads) t.join();
    for (auto& e : errors)
        if (e) std::rethrow_exception(e);
}

std::vector<double> readDoubles(const InputFile& in, std::int64_t offset, std::size_t count) {
    // Reading through a small buffer that stays in cache and appending to reserved memory
    // writes the destination once; a zero-filled vector would be written twice.
    constexpr std::size_t kChunk = 1 << 16;
    std::vector<double> out;
    reserveValues(out, count);
    std::vector<double> buffer(std::min(count, kChunk));
    while (out.size() < count) {
        const std::size_t n = std::min(kChunk, count - out.size());
        in.readAt(offset + static_cast<std::int64_t>(out.size() * sizeof(double)), buffer.data(),
                  n * sizeof(double));
        out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
    }
    return out;
}

namespace {

// Repeats one column's block (ny * nz values) for every column.
std::vector<double> repeatBlock(int nx, const std::vector<double>& block) {
    std::vector<double> f;
    reserveValues(f, block.size() * static_cast<std::size_t>(nx));
    for (int i = 0; i < nx; ++i) f.insert(f.end(), block.begin(), block.end());
    return f;
}

} // namespace

std::vector<double> spreadX(int nx, int ny, int nz, const double* ax) {
    const std::size_t plane = static_cast<std::size_t>(ny) * nz;
    std::vector<double> f;
    reserveValues(f, plane * nx);
    for (int i = 0; i < nx; ++i) f.insert(f.end(), plane, ax[i]);
    return f;
}

std::vector<double> spreadY(int nx, int ny, int nz, const double* ay) {
    std::vector<double> block;
    block.reserve(static_cast<std::size_t>(ny) * nz);
    for (int j = 0; j < ny; ++j) block.insert(block.end(), static_cast<std::size_t>(nz), ay[j]);
    return repeatBlock(nx, block);
}

std::vector<double> spreadLt(int nx, int ny, int nz, const double* alt) {
    std::vector<double> block;
    block.reserve(static_cast<std::size_t>(ny) * nz);
    for (int j = 0; j < ny; ++j) block.insert(block.end(), alt, alt + nz);
    return repeatBlock(nx, block);
}

std::vector<double> resizedField(const std::vector<double>& f, int onx, int ony, int onz, int nx,
                                 int ny, int nz) {
    const std::size_t count = static_cast<std::size_t>(nx) * ny * nz;
    std::vector<double> out;
    reserveValues(out, count);
    const bool valid =
        onx >= 0 && ony >= 0 && onz >= 0 && f.size() == static_cast<std::size_t>(onx) * ony * onz;
    if (valid && ony == ny && onz == nz) {
        // Same row layout: the kept points are one leading block.
        const std::size_t kept = std::min(f.size(), count);
        out.assign(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(kept));
        out.resize(count, 0.0);
        return out;
    }
    out.assign(count, 0.0);
    if (!valid) return out;
    const int ci = std::min(onx, nx), cj = std::min(ony, ny), ck = std::min(onz, nz);
    for (int i = 0; i < ci; ++i)
        for (int j = 0; j < cj; ++j) {
            const double* src = f.data() + (static_cast<std::size_t>(i) * ony + j) * onz;
            std::copy(src, src + ck, out.data() + (static_cast<std::size_t>(i) * ny + j) * nz);
        }
    return out;
}

void resizeField(std::vector<double>& f, int onx, int ony, int onz, int nx, int ny, int nz) {
    if (onx == nx && ony == ny && onz == nz && f.size() == static_cast<std::size_t>(nx) * ny * nz)
        return;
    f = resizedField(f, onx, ony, onz, nx, ny, nz);
}

} // namespace kestrel
