#include "store/binindex.h"

#include "common/errors.h"
#include "store/fields.h"

#include <cstring>
#include <new>

namespace kestrel {

namespace {

constexpr std::size_t kPieces = 32;
constexpr std::size_t kMostCopies = 8;

// The pieces of n points summed into `bins` bins: kPieces, fewer when the bins of every piece
// would outweigh the points (a very fine binning), at least one.
std::size_t pieceCount(std::size_t n, std::size_t bins) {
    std::size_t pieces = kPieces;
    const std::size_t room = std::max<std::size_t>(n, std::size_t{1} << 16);
    while (pieces > 1 && pieces * kMostCopies * (bins + 1) > room) pieces /= 2;
    return std::max<std::size_t>(1, std::min(pieces, n));
}

// s[copy * width + bins[p]] += v[p * stride] for p in [begin, end), point p in copy
// (p - begin) % K.
template <std::size_t K, typename I>
void scatter(const I* bins, const double* v, std::size_t stride, std::size_t begin, std::size_t end,
             double* s, std::size_t width) {
    std::size_t p = begin;
    if (stride == 1)
        for (; p + K <= end; p += K)
            for (std::size_t k = 0; k < K; ++k) s[k * width + bins[p + k]] += v[p + k];
    for (std::size_t k = (p - begin) % K; p < end; ++p, k = (k + 1) % K)
        s[k * width + bins[p]] += v[p * stride];
}

// The same for the points a mask keeps (the others go to the bin past the last), with their
// number per bin in c.
template <std::size_t K, typename I>
void scatterMasked(const I* bins, const double* v, std::size_t stride, std::size_t begin,
                   std::size_t end, std::size_t ny, const PlaneMask& m, std::size_t none, double* s,
                   std::int64_t* c, std::size_t width) {
    std::size_t k = 0;
    for (std::size_t p = begin; p < end;) {
        const std::size_t i = p / ny, j0 = p % ny, j1 = std::min(ny, j0 + (end - p));
        const double* row = i < m.nx ? m.z + i * m.ny * m.nz : nullptr;
        const std::size_t inside = row ? std::min(j1, std::max(j0, m.ny)) : j0;
        for (std::size_t j = j0; j < j1; ++j, ++p, k = (k + 1) % K) {
            const bool kept = j < inside && row[j * m.nz] == 1.0;
            const std::size_t b = kept ? bins[p] : none;
            s[k * width + b] += v[p * stride];
            c[k * width + b] += 1;
        }
    }
}

} // namespace

std::size_t BinIndex::pieces() const {
    return pieceCount(points(), bins_);
}

std::size_t BinIndex::copies() const {
    // Points that mostly share their neighbour's bin (wide bins) are spread over more copies.
    return sameShare_ > 600 ? kMostCopies : 2;
}

std::size_t BinIndex::heldBytes() const {
    return narrow_.capacity() * sizeof(std::uint16_t) + wide_.capacity() * sizeof(std::uint32_t) +
           (count_.capacity() + last_.capacity()) * sizeof(std::int64_t);
}

void BinIndex::allocate() {
    const std::size_t n = points();
    requireMemoryFor(static_cast<std::int64_t>(nx_), static_cast<std::int64_t>(ny_), 1);
    try {
        if (bins_ < 0xFFFF) {
            narrow_.resize(n);
            adviseHugePages(narrow_.data(), n * sizeof(std::uint16_t));
        } else {
            wide_.resize(n);
            adviseHugePages(wide_.data(), n * sizeof(std::uint32_t));
        }
    } catch (const std::bad_alloc&) {
        throw MemoryError(static_cast<std::int64_t>(nx_), static_cast<std::int64_t>(ny_), 1);
    }
}

void BinIndex::store(std::size_t begin, std::size_t end, const std::uint32_t* bins) {
    for (std::size_t p = begin; p < end; ++p) {
        const std::uint32_t b =
            std::min<std::uint32_t>(bins[p - begin], static_cast<std::uint32_t>(bins_));
        if (narrow_.empty())
            wide_[p] = b;
        else
            narrow_[p] = static_cast<std::uint16_t>(b);
    }
}

void BinIndex::countPiece(std::size_t begin, std::size_t end, std::int64_t* count,
                          std::int64_t* last) const {
    for (std::size_t p = begin; p < end; ++p) {
        const std::size_t b = binOf(p);
        count[b] += 1;
        last[b] = static_cast<std::int64_t>(p);
    }
}

std::vector<double> BinIndex::sums(const double* v, std::size_t stride) const {
    const std::size_t n = points(), pieces = this->pieces(), copies = this->copies();
    const std::size_t width = bins_ + 1, span = copies * width;
    std::vector<double> parts(pieces * span, 0.0);
    parallelRanges(
        pieces,
        [&](std::size_t pb, std::size_t pe) {
            for (std::size_t piece = pb; piece < pe; ++piece) {
                const std::size_t begin = n * piece / pieces, end = n * (piece + 1) / pieces;
                double* s = parts.data() + piece * span;
                if (copies == kMostCopies) {
                    if (narrow_.empty())
                        scatter<kMostCopies>(wide_.data(), v, stride, begin, end, s, width);
                    else
                        scatter<kMostCopies>(narrow_.data(), v, stride, begin, end, s, width);
                } else if (narrow_.empty()) {
                    scatter<2>(wide_.data(), v, stride, begin, end, s, width);
                } else {
                    scatter<2>(narrow_.data(), v, stride, begin, end, s, width);
                }
            }
        },
        n);
    std::vector<double> total(bins_, 0.0);
    for (std::size_t piece = 0; piece < pieces; ++piece) {
        const double* s = parts.data() + piece * span;
        for (std::size_t b = 0; b < bins_; ++b) {
            double sum = s[b];
            for (std::size_t k = 1; k < copies; ++k) sum += s[k * width + b];
            total[b] += sum;
        }
    }
    return total;
}

std::vector<double> BinIndex::sums(const double* v, std::size_t stride, const PlaneMask& mask,
                                   std::vector<std::int64_t>& counted) const {
    const std::size_t n = points(), pieces = this->pieces(), copies = this->copies();
    const std::size_t width = bins_ + 1, span = copies * width;
    std::vector<double> parts(pieces * span, 0.0);
    std::vector<std::int64_t> partCounts(pieces * span, 0);
    parallelRanges(
        pieces,
        [&](std::size_t pb, std::size_t pe) {
            for (std::size_t piece = pb; piece < pe; ++piece) {
                const std::size_t begin = n * piece / pieces, end = n * (piece + 1) / pieces;
                double* s = parts.data() + piece * span;
                std::int64_t* c = partCounts.data() + piece * span;
                if (copies == kMostCopies) {
                    if (narrow_.empty())
                        scatterMasked<kMostCopies>(wide_.data(), v, stride, begin, end, ny_, mask,
                                                   bins_, s, c, width);
                    else
                        scatterMasked<kMostCopies>(narrow_.data(), v, stride, begin, end, ny_, mask,
                                                   bins_, s, c, width);
                } else if (narrow_.empty()) {
                    scatterMasked<2>(wide_.data(), v, stride, begin, end, ny_, mask, bins_, s, c,
                                     width);
                } else {
                    scatterMasked<2>(narrow_.data(), v, stride, begin, end, ny_, mask, bins_, s, c,
                                     width);
                }
            }
        },
        n);
    std::vector<double> total(bins_, 0.0);
    counted.assign(bins_, 0);
    for (std::size_t piece = 0; piece < pieces; ++piece) {
        const double* s = parts.data() + piece * span;
        const std::int64_t* c = partCounts.data() + piece * span;
        for (std::size_t b = 0; b < bins_; ++b) {
            double sum = s[b];
            for (std::size_t k = 1; k < copies; ++k) {
                sum += s[k * width + b];
                counted[b] += c[k * width + b];
            }
            counted[b] += c[b];
            total[b] += sum;
        }
    }
    return total;
}

std::shared_ptr<const void> ReductionCache::find(Kind kind, const std::vector<double>& key) {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t e = 0; e < entries_.size(); ++e) {
        const Entry& entry = entries_[e];
        if (entry.kind != kind || entry.key.size() != key.size() ||
            std::memcmp(entry.key.data(), key.data(), key.size() * sizeof(double)) != 0)
            continue;
        std::rotate(entries_.begin() + static_cast<std::ptrdiff_t>(e),
                    entries_.begin() + static_cast<std::ptrdiff_t>(e) + 1, entries_.end());
        return entries_.back().value;
    }
    return nullptr;
}

void ReductionCache::keep(Kind kind, std::vector<double> key, std::shared_ptr<const void> value,
                          std::size_t bytes) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (bytes > kBytes) return;
    entries_.push_back({kind, std::move(key), std::move(value), bytes});
    std::size_t held = 0;
    for (const Entry& e : entries_) held += e.bytes;
    while (entries_.size() > kEntries || held > kBytes) {
        held -= entries_.front().bytes;
        entries_.erase(entries_.begin());
    }
}

void ReductionCache::clear() {
    const std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
}

std::size_t ReductionCache::size() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
}

} // namespace kestrel
