#pragma once
// Making the point arrays of spectra: checking that they fit in memory, and building new
// arrays in one pass. A new array is written once, by the pass that computes its values
// (no zero fill before it), and large arrays ask for huge pages: on fresh memory the page
// faults otherwise cost more than the values.

#include "common/errors.h"
#include "common/parallel.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrel {

// The bytes the machine can still give this process: available memory and free swap, within
// the memory limit of the process's control group when it has one.
std::uint64_t availableMemory();

// Throws MemoryError when an nx x ny x nz spectrum (its five arrays) needs more memory than
// availableMemory() beyond reusable, the bytes of arrays it will reuse. Linux commits memory
// only when it is touched, so an allocation that would not fit often "succeeds" and the
// process is killed later: the request is compared before allocating.
void requireMemoryFor(std::int64_t nx, std::int64_t ny, std::int64_t nz,
                      std::uint64_t reusable = 0);

// Empties v and gives it room for n values, with huge-page advice for large arrays. Keeps
// v's memory when it is large enough.
void reserveValues(std::vector<double>& v, std::size_t n);

// Values are computed in chunks of this many into a buffer that stays in the first-level cache,
// then appended to the array.
inline constexpr std::size_t kFieldChunk = 2048;

// Fills v (emptied first) with n values in one pass: fill(begin, end, out) writes the values
// of indices [begin, end) to out[0 .. end - begin).
template <typename Fill> void buildValues(std::vector<double>& v, std::size_t n, Fill fill) {
    reserveValues(v, n);
    double buffer[kFieldChunk];
    for (std::size_t b = 0; b < n; b += kFieldChunk) {
        const std::size_t e = b + kFieldChunk < n ? b + kFieldChunk : n;
        fill(b, e, buffer);
        v.insert(v.end(), buffer, buffer + (e - b));
    }
}

// v = n copies of value, or of src[0 .. n).
void buildConstant(std::vector<double>& v, std::size_t n, double value);
void buildCopy(std::vector<double>& v, std::size_t n, const double* src);

// Runs build(f) for f in [0, count), each building its own array, one per thread for large
// spectra (points: the points of the spectrum). A std::bad_alloc of any becomes MemoryError
// for an nx x ny x nz spectrum once all have ended.
template <typename Build>
void buildArrays(int count, std::size_t points, std::int64_t nx, std::int64_t ny, std::int64_t nz,
                 Build build) {
    bool failed = false;
    parallelTasks(
        count,
        [&](int f) {
            try {
                build(f);
            } catch (const std::bad_alloc&) {
#ifdef _OPENMP
#pragma omp atomic write
#endif
                failed = true;
            }
        },
        points * static_cast<std::size_t>(count));
    if (failed) throw MemoryError(nx, ny, nz);
}

} // namespace kestrel
