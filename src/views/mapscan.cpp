#include "views/mapscan.h"

#include "store/reductions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrel {

namespace {

// The sums are those of spectre::total and integral2D: blocks of kSumBlock points, each
// summed in 8 lanes (point p in lane p % 8), the lanes combined in a fixed order and the
// blocks added in point order. The points are visited in index order (p = i * ny + j), so
// every lane, every column sum (over j) and every row sum (over i) is added in the order of
// the separate operations.
constexpr std::size_t kLanes = 8;
constexpr std::size_t kBlock = spectre::kSumBlock;
static_assert(kBlock % kLanes == 0);
// The column sums of this many rows are formed side by side from the values kept for them,
// so that their additions (each in j order) do not wait for one another.
constexpr int kChainRows = 8;

double combined(const double s[kLanes]) {
    return ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
}

// What the pass carries from row to row.
struct Running {
    double total[kLanes] = {};
    double box[kLanes] = {};
    double lo[kLanes];
    double hi[kLanes];
    std::int64_t nan[kLanes] = {};
    double totalSum = 0; // the blocks done, in order
    double boxSum = 0;
    Running() {
        std::fill(lo, lo + kLanes, std::numeric_limits<double>::infinity());
        std::fill(hi, hi + kLanes, -std::numeric_limits<double>::infinity());
    }
};

// Where one row's results go.
struct RowOutputs {
    MapBox box;
    double* rowSums = nullptr;     // [j], added to
    double* held = nullptr;        // [j], what the column sum of the row adds
    std::uint8_t* bytes = nullptr; // [j]
    double lo = 0, width = 1;      // the linear byte scale
};

// Four points at a time, in vectors of the compiler (two registers of SSE2, one of AVX2).
using Doubles = double __attribute__((vector_size(32)));
using Masks = std::int64_t __attribute__((vector_size(32)));
using Ints = std::int32_t __attribute__((vector_size(16)));

// The lanes of a row as vectors: lanes 0-3 in [0], 4-7 in [1].
struct VectorLanes {
    Doubles t[2], bx[2], lo[2], hi[2];
    Masks nan[2];
};

// Row i (flat points p0 .. p0 + ny - 1) of one plane: the lanes and the census, with a box
// its lanes, with projections the row sums and the values the column sum adds, with bytes the
// bytes of the linear scale. x is xr[j], or xr[0] for the whole row when XRow (x held by
// column); y is yr[j]. Each point gets the arithmetic of the separate operations (in the same
// lane, in the same order). Inlined into scanRow, which is built for AVX2 and for the
// baseline.
template <bool Box, bool Projections, bool Bytes, bool XRow = false>
[[gnu::always_inline]] inline void
scanRowAs(const double* __restrict xr, const double* __restrict yr, const double* __restrict zr,
          std::size_t p0, std::size_t ny, const RowOutputs& o, Running& run) {
    const MapBox b = o.box;
    double* __restrict rowSums = o.rowSums;
    double* __restrict held = o.held;
    std::uint8_t* __restrict bytes = o.bytes;
    const double byteLo = o.lo, byteWidth = o.width;
    // The two loops are inlined: a lambda is a function of its own, built for the baseline
    // processor, and called from the AVX2 build it runs the vectors of 4 doubles in halves
    // spilled to the stack (seven times slower).
    // One point in lane l of run's arrays (the few before the first whole group of 8 and
    // after the last).
    const auto point = [&](std::size_t l, std::size_t j) __attribute__((always_inline)) {
        const double v = zr[j];
        run.total[l] += v;
        run.lo[l] = v < run.lo[l] ? v : run.lo[l]; // NaN takes no part in the range
        run.hi[l] = v > run.hi[l] ? v : run.hi[l];
        run.nan[l] += v != v;
        if constexpr (Box) {
            const double xv = XRow ? xr[0] : xr[j], yv = yr[j];
            const bool inX = (xv >= b.xmin) & (xv <= b.xmax);
            const bool inY = (yv >= b.ymin) & (yv <= b.ymax);
            run.box[l] += (inX & inY) ? v : 0.0;
            if constexpr (Projections) {
                rowSums[j] += inX ? v : 0.0;
                held[j] = inY ? v : 0.0;
            }
        }
        if constexpr (Bytes) {
            bytes[j] = linearByte(v, byteLo, byteWidth);
        }
    };
    // Groups of 8 points, lanes 0 to 7, as vectors.
    const auto groups = [&](std::size_t j, std::size_t end) __attribute__((always_inline)) {
        VectorLanes a;
        for (int h = 0; h < 2; ++h) {
            std::memcpy(&a.t[h], run.total + 4 * h, sizeof(Doubles));
            std::memcpy(&a.bx[h], run.box + 4 * h, sizeof(Doubles));
            std::memcpy(&a.lo[h], run.lo + 4 * h, sizeof(Doubles));
            std::memcpy(&a.hi[h], run.hi + 4 * h, sizeof(Doubles));
            std::memcpy(&a.nan[h], run.nan + 4 * h, sizeof(Masks));
        }
        constexpr double kRound = 6755399441055744.0;
        for (; j + kLanes <= end; j += kLanes) {
            Ints b4[2];
            for (int h = 0; h < 2; ++h) {
                const std::size_t k = j + 4 * h;
                Doubles v;
                std::memcpy(&v, zr + k, sizeof v);
                a.t[h] += v;
                a.lo[h] = v < a.lo[h] ? v : a.lo[h];
                a.hi[h] = v > a.hi[h] ? v : a.hi[h];
                a.nan[h] -= v != v; // a true comparison is -1
                if constexpr (Box) {
                    Doubles xv, yv;
                    if constexpr (XRow)
                        xv = Doubles{} + xr[0];
                    else
                        std::memcpy(&xv, xr + k, sizeof xv);
                    std::memcpy(&yv, yr + k, sizeof yv);
                    const Masks inX = (xv >= b.xmin) & (xv <= b.xmax);
                    const Masks inY = (yv >= b.ymin) & (yv <= b.ymax);
                    // v where the mask is set, +0 elsewhere.
                    const Masks bits = reinterpret_cast<Masks>(v);
                    a.bx[h] += reinterpret_cast<Doubles>(bits & inX & inY);
                    if constexpr (Projections) {
                        Doubles sums;
                        std::memcpy(&sums, rowSums + k, sizeof sums);
                        sums += reinterpret_cast<Doubles>(bits & inX);
                        std::memcpy(rowSums + k, &sums, sizeof sums);
                        const Doubles kept = reinterpret_cast<Doubles>(bits & inY);
                        std::memcpy(held + k, &kept, sizeof kept);
                    }
                }
                if constexpr (Bytes) {
                    // linearByte, four at a time.
                    const Doubles q = (v - byteLo) / byteWidth;
                    Doubles c = (255.0 * q + kRound) - kRound;
                    c = q >= 1.0 ? 255.0 : c;
                    c = q > 0.0 ? c : 0.0;
                    b4[h] = __builtin_convertvector(c, Ints);
                }
            }
            if constexpr (Bytes) {
#if defined(__SSE2__)
                // 0 .. 255 in 32 bits to bytes: packed to 16 bits, then to 8.
                const __m128i w = _mm_packs_epi32((__m128i)b4[0], (__m128i)b4[1]);
                const auto fresh =
                    static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(w, w)));
                std::memcpy(bytes + j, &fresh, sizeof fresh);
#else
                for (std::size_t l = 0; l < kLanes; ++l)
                    bytes[j + l] = static_cast<std::uint8_t>(b4[l / 4][l % 4]);
#endif
            }
        }
        for (int h = 0; h < 2; ++h) {
            std::memcpy(run.total + 4 * h, &a.t[h], sizeof(Doubles));
            std::memcpy(run.box + 4 * h, &a.bx[h], sizeof(Doubles));
            std::memcpy(run.lo + 4 * h, &a.lo[h], sizeof(Doubles));
            std::memcpy(run.hi + 4 * h, &a.hi[h], sizeof(Doubles));
            std::memcpy(run.nan + 4 * h, &a.nan[h], sizeof(Masks));
        }
        return j;
    };
    std::size_t j = 0;
    while (j < ny) {
        const std::size_t p = p0 + j;
        const std::size_t blockEnd = (p / kBlock + 1) * kBlock;
        const std::size_t end = std::min(ny, blockEnd - p0);
        for (; j < end && (p0 + j) % kLanes != 0; ++j) point((p0 + j) % kLanes, j);
        j = groups(j, end);
        for (; j < end; ++j) point((p0 + j) % kLanes, j);
        if (p0 + j == blockEnd) {
            run.totalSum += combined(run.total);
            run.boxSum += combined(run.box);
            std::fill(run.total, run.total + kLanes, 0.0);
            std::fill(run.box, run.box + kLanes, 0.0);
        }
    }
}

// One row as scanRowAs for what is asked (projections only with a box). One function rather
// than a template: compilers build multiversioned functions only when they are not templates;
// the processor picks the AVX2 or the baseline build.
__attribute__((target_clones("avx2", "default"))) void
scanRow(bool box, bool projections, bool bytes, bool xRow, const double* xr, const double* yr,
        const double* zr, std::size_t p0, std::size_t ny, const RowOutputs& o, Running& run) {
    if (projections) {
        if (bytes) {
            if (xRow)
                scanRowAs<true, true, true, true>(xr, yr, zr, p0, ny, o, run);
            else
                scanRowAs<true, true, true>(xr, yr, zr, p0, ny, o, run);
        } else if (xRow) {
            scanRowAs<true, true, false, true>(xr, yr, zr, p0, ny, o, run);
        } else {
            scanRowAs<true, true, false>(xr, yr, zr, p0, ny, o, run);
        }
    } else if (box) {
        if (bytes) {
            if (xRow)
                scanRowAs<true, false, true, true>(xr, yr, zr, p0, ny, o, run);
            else
                scanRowAs<true, false, true>(xr, yr, zr, p0, ny, o, run);
        } else if (xRow) {
            scanRowAs<true, false, false, true>(xr, yr, zr, p0, ny, o, run);
        } else {
            scanRowAs<true, false, false>(xr, yr, zr, p0, ny, o, run);
        }
    } else if (bytes) {
        scanRowAs<false, false, true>(xr, yr, zr, p0, ny, o, run);
    } else {
        scanRowAs<false, false, false>(xr, yr, zr, p0, ny, o, run);
    }
}

// The column sums of rows held (rows x ny values, one row after the other), each added in j
// order; the rows' sums run side by side.
template <int Rows> void columnSumsOf(const double* held, std::size_t ny, double* out) {
    double sum[Rows] = {};
    for (std::size_t j = 0; j < ny; ++j)
        for (int r = 0; r < Rows; ++r) sum[r] += held[r * ny + j];
    for (int r = 0; r < Rows; ++r) out[r] = sum[r];
}

void columnSums(const double* held, int rows, std::size_t ny, double* out) {
    if (rows == kChainRows) {
        columnSumsOf<kChainRows>(held, ny, out);
        return;
    }
    for (int r = 0; r < rows; ++r) columnSumsOf<1>(held + r * ny, ny, out + r);
}

// The bytes of a few rows are made into a band first, since the previous image they are
// compared with may be the image itself; a band of this many rows stays in the cache.
constexpr int kBandRows = 16;

// Rows first .. first + rows - 1 of the image from the band (rows of height bytes, the
// image's order), compared with previous when it has the image's size. True when a byte
// differs or there is nothing to compare with.
bool writeBand(const std::uint8_t* band, int rows, int first, ByteImage& image,
               const ByteImage* previous) {
    const std::size_t offset = static_cast<std::size_t>(first) * image.height;
    const std::size_t n = static_cast<std::size_t>(rows) * image.height;
    const bool comparable = previous && previous->width == image.width &&
                            previous->height == image.height &&
                            previous->bytes.size() == image.bytes.size();
    const bool changed = !comparable || std::memcmp(previous->bytes.data() + offset, band, n) != 0;
    // An image compared with itself already holds these bytes when none changed.
    if (changed || previous != &image) std::memcpy(image.bytes.data() + offset, band, n);
    return changed;
}

bool fusable(const spectre& s) {
    const std::size_t n = static_cast<std::size_t>(std::max(0, s.nx)) * std::max(0, s.ny);
    return s.nz == 1 && n > 0 && s.z.size() == n && s.x.size() == n && s.y.size() == n;
}

// y of row j at yr[j] in every row: the values of a row, the axis, or a constant repeated.
struct RowY {
    FieldView v;
    std::vector<double> repeated;
    RowY(const Field& y, std::size_t ny) : v(y.view()) {
        if (v.sj == 0) repeated.assign(ny, v.p[0]);
    }
    const double* row(std::size_t i) const {
        return repeated.empty() ? v.p + i * v.si : repeated.data();
    }
};

// The box's lanes of scanRowAs, for points visited in index order and only those inside the
// box: the others would add +0, which changes no sum (a lane starts at +0 and never becomes
// -0), and the blocks they fill would add a sum of +0.
struct BoxLanes {
    double lanes[kLanes] = {};
    std::size_t block = 0;
    double sum = 0;

    // z[p] for p in [p, end).
    void add(const double* z, std::size_t p, std::size_t end) {
        while (p < end) {
            const std::size_t b = p / kBlock;
            if (b != block) {
                sum += combined(lanes);
                std::fill(lanes, lanes + kLanes, 0.0);
                block = b;
            }
            const std::size_t stop = std::min(end, (b + 1) * kBlock);
            for (; p < stop && p % kLanes != 0; ++p) lanes[p % kLanes] += z[p];
            for (; p + kLanes <= stop; p += kLanes)
                for (std::size_t l = 0; l < kLanes; ++l) lanes[l] += z[p + l];
            for (; p < stop; ++p) lanes[p % kLanes] += z[p];
        }
    }
    double total() const { return sum + combined(lanes); }
};

// The sums over rows [j0, j1) of columns i .. i + Rows - 1, each added in j order, side by
// side so that their additions do not wait for one another.
template <int Rows>
void sumsOverRows(const double* z, std::size_t ny, int i, std::size_t j0, std::size_t j1,
                  double* out) {
    double sum[Rows] = {};
    const double* col = z + static_cast<std::size_t>(i) * ny;
    for (std::size_t j = j0; j < j1; ++j)
        for (int r = 0; r < Rows; ++r) sum[r] += col[r * ny + j];
    for (int r = 0; r < Rows; ++r) out[i + r] = sum[r];
}

} // namespace

MapScan scanBox(const spectre& s, const MapBox& b) {
    const FieldView xv = s.x.view(), yv = s.y.view();
    // x held by column and y by row (or constant): inside the box is a set of columns and
    // a set of rows.
    const bool axes = fusable(s) && xv.sj == 0 && yv.si == 0;
    if (!axes) return scanMap(s, MapScanRequest{b, true, std::nullopt});
    const int nx = s.nx;
    const std::size_t ny = static_cast<std::size_t>(s.ny);
    const auto inY = [&](std::size_t j) {
        const double y = yv.p[j * yv.sj];
        return (y >= b.ymin) & (y <= b.ymax);
    };
    std::size_t j0 = 0;
    while (j0 < ny && !inY(j0)) ++j0;
    std::size_t j1 = j0;
    while (j1 < ny && inY(j1)) ++j1;
    for (std::size_t j = j1; j < ny; ++j)
        if (inY(j)) return scanMap(s, MapScanRequest{b, true, std::nullopt}); // not one run

    MapScan out;
    out.columnSums.assign(static_cast<std::size_t>(nx), 0.0);
    out.rowSums.assign(ny, 0.0);
    const double* z = s.z.data();
    int i = 0;
    for (; i + kChainRows <= nx; i += kChainRows)
        sumsOverRows<kChainRows>(z, ny, i, j0, j1, out.columnSums.data());
    for (; i < nx; ++i) sumsOverRows<1>(z, ny, i, j0, j1, out.columnSums.data());
    BoxLanes box;
    double* __restrict rowSums = out.rowSums.data();
    for (i = 0; i < nx; ++i) {
        const double x = xv.p[static_cast<std::size_t>(i) * xv.si];
        if (!((x >= b.xmin) & (x <= b.xmax))) continue;
        const std::size_t p0 = static_cast<std::size_t>(i) * ny;
        const double* __restrict zr = z + p0;
        for (std::size_t j = 0; j < ny; ++j) rowSums[j] += zr[j];
        box.add(z, p0 + j0, p0 + j1);
    }
    out.boxSum = box.total();
    return out;
}

MapScan scanMap(const spectre& s, const MapScanRequest& request, ByteImage* image,
                const ByteImage* previous) {
    if (!fusable(s)) return scanMapSeparately(s, request, image, previous);
    const int nx = s.nx;
    const std::size_t ny = static_cast<std::size_t>(s.ny);
    const bool box = request.box.has_value();
    const bool projections = box && request.projections;
    const MapBox b = box ? *request.box : MapBox{};
    const bool bytes = request.bytes && image;

    MapScan out;
    std::vector<double> held;
    if (projections) {
        out.columnSums.assign(static_cast<std::size_t>(nx), 0.0);
        out.rowSums.assign(ny, 0.0);
        held.resize(kChainRows * ny);
    }
    std::vector<std::uint8_t> band;
    std::optional<ByteMapping> mapping;
    if (bytes) {
        // An image resized in place can no longer be compared with itself.
        if (previous == image && (image->width != nx || image->height != s.ny)) previous = nullptr;
        image->width = nx;
        image->height = s.ny;
        image->bytes.resize(static_cast<std::size_t>(nx) * ny);
        band.resize(kBandRows * ny);
        mapping.emplace(request.bytes->zmin, request.bytes->zmax, request.bytes->logScale);
    }

    // The linear scale's bytes are made in the pass; the logarithms after each row, in blocks.
    const bool linearBytes = bytes && mapping->linear();
    RowOutputs o;
    o.box = b;
    if (projections) o.rowSums = out.rowSums.data();
    if (bytes) {
        o.lo = mapping->lo();
        o.width = mapping->width();
    }
    Running run;
    // The coordinates as the layout holds them: x of a column read once per row (an axis or
    // a constant), y of a row from the axis; per point only where they are held per point.
    const FieldView xv = s.x.view();
    const bool xRow = xv.sj == 0;
    const RowY rowY(s.y, ny);
    for (int i = 0; i < nx; ++i) {
        const std::size_t p0 = static_cast<std::size_t>(i) * ny;
        const double* xr = xv.p + static_cast<std::size_t>(i) * xv.si;
        const double* yr = rowY.row(static_cast<std::size_t>(i));
        const double* zr = s.z.data() + p0;
        if (projections) o.held = held.data() + (i % kChainRows) * ny;
        if (bytes) o.bytes = band.data() + (i % kBandRows) * ny;
        scanRow(box, projections, linearBytes, xRow, xr, yr, zr, p0, ny, o, run);
        if (projections && (i % kChainRows == kChainRows - 1 || i == nx - 1)) {
            const int first = i - i % kChainRows;
            columnSums(held.data(), i - first + 1, ny, out.columnSums.data() + first);
        }
        if (bytes) {
            if (!linearBytes) mapping->convert(zr, ny, o.bytes); // the row is still in the cache
            if (i % kBandRows == kBandRows - 1 || i == nx - 1) {
                const int first = i - i % kBandRows;
                if (writeBand(band.data(), i - first + 1, first, *image,
                              out.bytesChanged ? nullptr : previous))
                    out.bytesChanged = true;
            }
        }
    }
    // The last block, when the points do not fill it.
    const std::size_t n = static_cast<std::size_t>(nx) * ny;
    if (n % kBlock != 0) {
        run.totalSum += combined(run.total);
        run.boxSum += combined(run.box);
    }
    out.total = run.totalSum;
    if (box) out.boxSum = run.boxSum;

    const double lo = *std::min_element(run.lo, run.lo + kLanes);
    const double hi = *std::max_element(run.hi, run.hi + kLanes);
    if (std::isfinite(lo) && std::isfinite(hi)) {
        std::int64_t nan = 0;
        for (std::int64_t c : run.nan) nan += c;
        out.census.min = lo;
        out.census.max = hi;
        out.census.nan = static_cast<std::size_t>(nan);
        out.census.finite = n - out.census.nan;
    } else {
        // Infinities (or no number at all): counted by the census of its own.
        out.census = zCensus(s);
    }
    return out;
}

MapScan scanMapSeparately(const spectre& s, const MapScanRequest& request, ByteImage* image,
                          const ByteImage* previous) {
    MapScan out;
    out.census = zCensus(s);
    out.total = s.total();
    if (request.box) {
        const MapBox& b = *request.box;
        out.boxSum = integral2D(s, b.xmin, b.ymin, b.xmax, b.ymax);
        if (request.projections) {
            const auto columns = projectOnX(s, "PH", b.ymin, b.ymax);
            const auto rows = projectOnY(s, "PV", b.xmin, b.xmax);
            out.columnSums.assign(columns->z.begin(), columns->z.end());
            out.rowSums.assign(rows->z.begin(), rows->z.end());
        }
    }
    if (request.bytes && image) {
        ByteImage before;
        if (previous == image) {
            before = *image;
            previous = &before;
        }
        const ByteRange& r = *request.bytes;
        buildByteImage(s, r.zmin, r.zmax, r.logScale, *image);
        out.bytesChanged = !previous || previous->width != image->width ||
                           previous->height != image->height || previous->bytes != image->bytes;
    }
    return out;
}

} // namespace kestrel
