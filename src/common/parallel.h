#pragma once
// Helpers for loops over the points of large spectra: sharing a loop among a few threads
// (small spectra stay on the calling thread, where starting threads would cost more than the
// work), and filling arrays far larger than the caches with streaming stores, which do not
// read the destination into the cache before overwriting it.

#include <cstddef>
#include <cstdint>

#ifdef _OPENMP
#include <omp.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrel {

// Makes a forked child of this process run every loop on its one thread: a child gets none
// of the threads of its parent (OpenMP's included), and a parallel loop there would wait for
// them forever (Python's multiprocessing forks after kestrel's threads have run). Registered
// once, by the first call of workerThreads or availableThreads, before any loop has threads.
void keepForkedChildrenSingleThreaded();

// Loops whose every point costs a function evaluation (the parser's bulk evaluation, the
// derivatives of fits) share from this many points.
inline constexpr std::size_t kParallelMinimum = 65536;
inline constexpr std::size_t kStreamMinimum = std::size_t{1} << 20;
inline constexpr int kMaxThreads = 4;
// The points of memory-bound work (a few arrays read or written a point) that pay for one more
// thread: a 512 x 512 map stays on the calling thread, where waking the others (tens of
// microseconds once they have gone to sleep) and faulting in their pages would cost more than
// they save. Loops that do more a point count more work a point.
inline constexpr std::size_t kPointsPerThread = std::size_t{1} << 18;

// The number of threads a large loop may use: OpenMP's count (OMP_NUM_THREADS, the CPUs the
// process may run on), at most kMaxThreads: more add nothing to loops bound by memory
// bandwidth and only expose them to preemption. 1 without OpenMP. (OpenMP's dynamic teams are
// not asked for: they size teams from the whole machine's load average, which leaves a
// process limited to a few CPUs with one thread.)
inline int workerThreads() {
#ifdef _OPENMP
    static const bool forkSafe = (keepForkedChildrenSingleThreaded(), true);
    (void)forkSafe;
    return omp_get_max_threads() < kMaxThreads ? omp_get_max_threads() : kMaxThreads;
#else
    return 1;
#endif
}

// The threads the process may use at all: OpenMP's count (OMP_NUM_THREADS, the CPUs the
// process may run on), without the cap of workerThreads. 1 without OpenMP.
inline int availableThreads() {
#ifdef _OPENMP
    static const bool forkSafe = (keepForkedChildrenSingleThreaded(), true);
    (void)forkSafe;
    return omp_get_max_threads();
#else
    return 1;
#endif
}

// The threads for a loop of that much work: one per kPointsPerThread points, at most
// workerThreads().
inline int threadsFor(std::size_t work) {
    const std::size_t wanted = work / kPointsPerThread;
    if (wanted < 2) return 1;
    const int most = workerThreads();
    return wanted < static_cast<std::size_t>(most) ? static_cast<int>(wanted) : most;
}

// Calls body(begin, end) on contiguous ranges that together cover [0, n), shared among
// threadsFor(work) threads (work: by default n, else the number of points the loop touches,
// counted more for loops that compute more a point). The ranges are handed out a few per
// thread as threads become free, so that one thread the system holds back does not hold up
// the others. body must not throw.
template <typename Body> void parallelRanges(std::size_t n, Body body, std::size_t work = 0) {
#ifdef _OPENMP
    const int threads = threadsFor(work ? work : n);
    if (threads > 1 && n > 1) {
        const std::size_t wanted = static_cast<std::size_t>(threads) * 8;
        const std::size_t pieces = n < wanted ? n : wanted;
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
        for (std::size_t p = 0; p < pieces; ++p) body(n * p / pieces, n * (p + 1) / pieces);
        return;
    }
#endif
    body(std::size_t{0}, n);
}

// Runs task(t) for t in [0, count), one task per thread when work (the number of points the
// tasks touch together) is large, else one after the other. task must not throw. Each task
// must be worth a thread's start: a few small arrays (the start-up's demonstration spectra)
// are written faster than the threads wake.
inline constexpr std::size_t kTaskMinimum = std::size_t{1} << 18;
template <typename Task> void parallelTasks(int count, Task task, std::size_t work) {
#ifdef _OPENMP
    const int threads = workerThreads() < count ? workerThreads() : count;
    if (count > 0 && work / static_cast<std::size_t>(count) >= kTaskMinimum && threads > 1) {
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
        for (int t = 0; t < count; ++t) task(t);
        return;
    }
#endif
    (void)work;
    for (int t = 0; t < count; ++t) task(t);
}

// out[k] = value(k) for k in [begin, end); with streaming stores when stream is set. value
// may read out[k] itself (each element is read before it is written).
template <typename Value>
void storeRange(double* out, std::size_t begin, std::size_t end, bool stream, Value value) {
    std::size_t k = begin;
#if defined(__SSE2__)
    if (stream) {
        if (k < end && (reinterpret_cast<std::uintptr_t>(out + k) & 15) != 0) {
            out[k] = value(k);
            ++k;
        }
        for (; k + 2 <= end; k += 2) {
            const double lo = value(k), hi = value(k + 1);
            _mm_stream_pd(out + k, _mm_set_pd(hi, lo));
        }
        _mm_sfence();
    }
#else
    (void)stream;
#endif
    for (; k < end; ++k) out[k] = value(k);
}

// out[k] = value(k) for every k < n, shared among threads, streaming for large arrays.
template <typename Value> void storeAll(double* out, std::size_t n, Value value) {
    const bool stream = n >= kStreamMinimum;
    parallelRanges(n, [&](std::size_t b, std::size_t e) { storeRange(out, b, e, stream, value); });
}

} // namespace kestrel
