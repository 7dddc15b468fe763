#pragma once
// The bin of every point of a plane, for the reductions that average a map in bins (rings of
// distance around a centre, bins of momentum transfer). The index depends on the geometry
// alone (sizes, axes, centre, bin width), not on the values: it is built once, kept in a
// ReductionCache while the geometry stays the same, and each reduction then reads only the
// values and the index (2 bytes a point while there are fewer than 65535 bins).
//
// Sums are formed in fixed pieces of points, each into bins of its own on whichever thread is
// free, and the pieces are added in point order, so a bin's sum has the same bits on any
// number of threads. Inside a piece the points go in turn to a few copies of the bins (added
// in a fixed order at the end), so that neighbours of one bin do not wait for each other.

#include "common/parallel.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace kestrel {

// Which points of a plane count: those of a mask whose z is exactly 1.0, points outside the
// mask (a mask smaller than the map) not counting. Point (i, j) of the mask is z[(i * ny + j) *
// nz].
struct PlaneMask {
    const double* z = nullptr;
    std::size_t nx = 0, ny = 0, nz = 1;
};

class BinIndex {
public:
    // The bins (0 .. bins - 1) of the nx x ny points of a plane (point p = i * ny + j):
    // binsOf(begin, end, out) writes the bin of points [begin, end) into out (at most
    // kChunk points a call), `bins` for a point that falls into no bin. May throw MemoryError.
    template <typename BinsOf>
    static BinIndex build(std::size_t nx, std::size_t ny, std::size_t bins, BinsOf binsOf);

    static constexpr std::size_t kChunk = 1024;
    // A point's bin costs a square root or an arccosine and a sine: as much as this many points
    // of a loop that only moves memory, for the threads.
    static constexpr std::size_t kBuildCost = 8;

    std::size_t points() const { return nx_ * ny_; }
    std::size_t bins() const { return bins_; }
    // The points of each bin, and the largest point index of each (-1 for an empty bin).
    const std::vector<std::int64_t>& count() const { return count_; }
    const std::vector<std::int64_t>& last() const { return last_; }
    // The bytes the index holds.
    std::size_t heldBytes() const;

    // The sum per bin of v[p * stride] over the points p of the bin; with a mask, over the
    // points it keeps, and then their number per bin goes to counted.
    std::vector<double> sums(const double* v, std::size_t stride) const;
    std::vector<double> sums(const double* v, std::size_t stride, const PlaneMask& mask,
                             std::vector<std::int64_t>& counted) const;

private:
    // The pieces the points are cut into, fixed by the number of points and bins (bins of
    // every piece must fit in memory next to the map).
    std::size_t pieces() const;
    std::size_t copies() const;
    std::size_t binOf(std::size_t p) const { return narrow_.empty() ? wide_[p] : narrow_[p]; }
    void allocate();
    void store(std::size_t begin, std::size_t end, const std::uint32_t* bins);
    void countPiece(std::size_t begin, std::size_t end, std::int64_t* count,
                    std::int64_t* last) const;

    std::size_t nx_ = 0, ny_ = 0, bins_ = 0;
    std::vector<std::uint16_t> narrow_; // the bins while bins < 65535, else
    std::vector<std::uint32_t> wide_;
    std::vector<std::int64_t> count_, last_;
    // Consecutive points that share a bin, a share in 1/1024: long runs need more copies.
    std::uint32_t sameShare_ = 0;
};

template <typename BinsOf>
BinIndex BinIndex::build(std::size_t nx, std::size_t ny, std::size_t bins, BinsOf binsOf) {
    BinIndex index;
    index.nx_ = nx;
    index.ny_ = ny;
    index.bins_ = bins;
    index.allocate();
    const std::size_t n = index.points(), pieces = index.pieces();
    std::vector<std::vector<std::int64_t>> counts(pieces), lasts(pieces);
    std::vector<std::size_t> same(pieces, 0);
    parallelRanges(
        pieces,
        [&](std::size_t pb, std::size_t pe) {
            std::uint32_t chunk[kChunk];
            for (std::size_t piece = pb; piece < pe; ++piece) {
                const std::size_t begin = n * piece / pieces, end = n * (piece + 1) / pieces;
                for (std::size_t c = begin; c < end; c += kChunk) {
                    const std::size_t m = std::min(kChunk, end - c);
                    binsOf(c, c + m, chunk);
                    index.store(c, c + m, chunk);
                }
                counts[piece].assign(bins + 1, 0);
                lasts[piece].assign(bins + 1, -1);
                index.countPiece(begin, end, counts[piece].data(), lasts[piece].data());
                for (std::size_t p = begin + 1; p < end; ++p)
                    same[piece] += index.binOf(p) == index.binOf(p - 1);
            }
        },
        n * kBuildCost);
    index.count_.assign(bins, 0);
    index.last_.assign(bins, -1);
    std::size_t sameTotal = 0;
    for (std::size_t piece = 0; piece < pieces; ++piece) {
        for (std::size_t b = 0; b < bins; ++b) {
            index.count_[b] += counts[piece][b];
            index.last_[b] = std::max(index.last_[b], lasts[piece][b]);
        }
        sameTotal += same[piece];
    }
    index.sameShare_ = n ? static_cast<std::uint32_t>(sameTotal * 1024 / n) : 0;
    return index;
}

// Indexes kept for the next reduction of the same geometry: the map window's repeated circular
// sums, sequences and batches that reduce many images of one detector. Entries are found by a
// key of doubles compared bit for bit; the least recently used go first once the cache holds
// more than kEntries or kBytes. Safe to share between threads.
class ReductionCache {
public:
    enum class Kind { Rings, MomentumTransfer };
    static constexpr std::size_t kEntries = 8;
    static constexpr std::size_t kBytes = std::size_t{256} << 20;

    std::shared_ptr<const void> find(Kind kind, const std::vector<double>& key);
    void keep(Kind kind, std::vector<double> key, std::shared_ptr<const void> value,
              std::size_t bytes);
    void clear();
    std::size_t size() const;

private:
    struct Entry {
        Kind kind;
        std::vector<double> key;
        std::shared_ptr<const void> value;
        std::size_t bytes;
    };
    mutable std::mutex mutex_;
    std::vector<Entry> entries_; // most recently used last
};

} // namespace kestrel
