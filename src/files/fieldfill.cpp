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

void readDoublesInto(const InputFile& in, std::int64_t offset, std::size_t count, double* out) {
    // In pieces, so that a read of a large file can be interrupted between them.
    constexpr std::size_t kChunk = 1 << 16;
    for (std::size_t done = 0; done < count;) {
        const std::size_t n = std::min(kChunk, count - done);
        in.readAt(offset + static_cast<std::int64_t>(done * sizeof(double)), out + done,
                  n * sizeof(double));
        done += n;
    }
}

std::vector<double> readDoubles(const InputFile& in, std::int64_t offset, std::size_t count) {
    std::vector<double> out;
    reserveValues(out, count);
    out.resize(count);
    readDoublesInto(in, offset, count, out.data());
    return out;
}

void assignAxis(Field& f, int nx, int ny, int nz, const double* values) {
    f.assign(static_cast<std::size_t>(nx), static_cast<std::size_t>(ny),
             static_cast<std::size_t>(nz), 0.0);
    f.assignAxis(values);
}

} // namespace kestrel
