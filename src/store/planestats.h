#pragma once
// Scans of whole spectra shared among threads with results that do not depend on the number
// of threads: the points are cut into fixed blocks, each block is reduced on its own and the
// block results are combined in index order.

#include "common/parallel.h"
#include "store/spectre.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace kestrel {

// The sum of block (8 interleaved partial sums added in a fixed order).
inline double sumOfBlock(const double* v, std::size_t n) {
    double s[8] = {};
    std::size_t k = 0;
    for (; k + 8 <= n; k += 8)
        for (int l = 0; l < 8; ++l) s[l] += v[k + l];
    for (int l = 0; k < n; ++k, ++l) s[l] += v[k];
    return ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
}

// reduce(begin, end) for the blocks of spectre::kSumBlock points covering [0, n), shared among
// threads; the results in block order.
template <typename Reduce>
std::vector<decltype(std::declval<Reduce>()(std::size_t{}, std::size_t{}))>
blockResults(std::size_t n, Reduce reduce, std::size_t work = 0) {
    const std::size_t block = spectre::kSumBlock;
    const std::size_t blocks = (n + block - 1) / block;
    std::vector<decltype(reduce(std::size_t{}, std::size_t{}))> out(blocks);
    parallelRanges(
        blocks,
        [&](std::size_t b, std::size_t e) {
            for (std::size_t k = b; k < e; ++k)
                out[k] = reduce(k * block, std::min(n, (k + 1) * block));
        },
        work ? work : n);
    return out;
}

// The sum of v[0 .. n), block by block.
inline double blockedSum(const double* v, std::size_t n) {
    double total = 0;
    for (double s :
         blockResults(n, [v](std::size_t b, std::size_t e) { return sumOfBlock(v + b, e - b); }))
        total += s;
    return total;
}

struct PlaneRange {
    double min = 0;
    double max = 0;
};

// The smallest and largest z of the points p in [0, points) of plane k = 0 (p = i * ny + j),
// as a scan in index order from the first point with strict comparisons gives them: a NaN
// at the first point gives NaN, other NaNs are passed over.
inline PlaneRange planeRange(const spectre& s, std::size_t points) {
    const double* z = s.z.data();
    const std::size_t nz = static_cast<std::size_t>(s.nz);
    struct Range {
        double lo, hi;
    };
    const auto blocks = blockResults(points, [=](std::size_t b, std::size_t e) {
        double lo = __builtin_inf(), hi = -__builtin_inf();
        for (std::size_t p = b; p < e; ++p) {
            const double v = z[p * nz];
            lo = lo > v ? v : lo;
            hi = hi < v ? v : hi;
        }
        return Range{lo, hi};
    });
    PlaneRange r{z[0], z[0]};
    for (const Range& b : blocks) {
        if (r.min > b.lo) r.min = b.lo;
        if (r.max < b.hi) r.max = b.hi;
    }
    return r;
}

} // namespace kestrel
