#pragma once
// Shares a loop over many points among a few threads. Small spectra stay on the calling
// thread, where starting threads would cost more than the work.

#include <cstddef>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace kestrel {

inline constexpr std::size_t kParallelMinimum = 65536;
inline constexpr int kMaxThreads = 8;

// Calls body(begin, end) on contiguous ranges that together cover [0, n), each range on its
// own thread when the work (by default n, else the number of points the loop touches) is
// large. body must not throw.
template <typename Body> void parallelRanges(std::size_t n, Body body, std::size_t work = 0) {
#ifdef _OPENMP
    const int threads = omp_get_max_threads() < kMaxThreads ? omp_get_max_threads() : kMaxThreads;
    if ((work ? work : n) >= kParallelMinimum && threads > 1 && n > 1) {
#pragma omp parallel num_threads(threads)
        {
            const std::size_t id = static_cast<std::size_t>(omp_get_thread_num());
            const std::size_t count = static_cast<std::size_t>(omp_get_num_threads());
            body(n * id / count, n * (id + 1) / count);
        }
        return;
    }
#endif
    body(std::size_t{0}, n);
}

} // namespace kestrel
