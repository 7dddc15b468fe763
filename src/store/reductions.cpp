#include "store/reductions.h"

#include "common/numbers.h"
#include "common/parallel.h"
#include "expression/vectormath.h"
#include "store/binindex.h"
#include "store/fields.h"
#include "store/planestats.h"
#include "store/uncertainty.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

namespace kestrel {

namespace {

// The constants the reductions are defined with, kept at these precisions.
constexpr double kFourPi = 12.56636;
constexpr double kPi = 3.14159;

std::unique_ptr<spectre> newResult(const spectre& a, const std::string& name, int nx, int ny = 1,
                                   int nz = 1) {
    auto r = std::make_unique<spectre>();
    r->nom = name;
    r->clearTo(nx, ny, nz);
    r->typX = a.typX;
    return r;
}

bool hasPlane(const spectre& a) {
    return a.nx > 0 && a.ny > 0 && a.nz > 0;
}

// Round(v) limited to [0, last].
int nearestIndex(double v, int last) {
    return static_cast<int>(std::clamp<std::int64_t>(roundEven(v), 0, last));
}

} // namespace

std::unique_ptr<spectre> cutAtY(const spectre& a, const std::string& name, double y) {
    auto r = newResult(a, name, a.nx);
    if (!hasPlane(a)) return r;
    const double lo = a.y.at(0, 0), hi = a.y.at(0, a.ny - 1);
    const int row = nearestIndex((y - lo) * (a.ny - 1) / (hi - lo), a.ny - 1);
    double* rx = r->x.overwriteAxis();
    double* rz = r->z.write();
    double* rv = a.hasVariance() ? r->variance.overwrite(r->size()) : nullptr;
    for (int i = 0; i < a.nx; ++i) {
        rx[i] = a.x.at(i, row);
        rz[i] = a.z[a.index(i, row)];
        if (rv) rv[i] = a.variance[a.index(i, row)];
    }
    return r;
}

std::unique_ptr<spectre> cutAtX(const spectre& a, const std::string& name, double x) {
    auto r = newResult(a, name, a.ny);
    if (!hasPlane(a)) return r;
    const double lo = a.x.at(0, 0), hi = a.x.at(a.nx - 1, 0);
    const int col = nearestIndex((x - lo) * (a.nx - 1) / (hi - lo), a.nx - 1);
    double* rx = r->x.overwriteAxis();
    double* rz = r->z.write();
    double* rv = a.hasVariance() ? r->variance.overwrite(r->size()) : nullptr;
    for (int j = 0; j < a.ny; ++j) {
        rx[j] = a.y.at(col, j);
        rz[j] = a.z[a.index(col, j)];
        if (rv) rv[j] = a.variance[a.index(col, j)];
    }
    return r;
}

namespace {

// For each of the n values of an axis: whether it lies in [lo, hi].
std::vector<char> inRange(const FieldView& v, std::size_t stride, std::size_t n, double lo,
                          double hi) {
    std::vector<char> in(n);
    for (std::size_t m = 0; m < n; ++m) {
        const double c = v.p[m * stride];
        in[m] = c >= lo && c <= hi;
    }
    return in;
}

} // namespace

namespace {

// For each column i: the sum of values (laid out as z) over the rows whose y lies in
// [ymin, ymax], into sums[i].
void sumOverRows(const spectre& a, const double* values, double ymin, double ymax, double* sums) {
    const std::size_t ny = static_cast<std::size_t>(a.ny), nz = static_cast<std::size_t>(a.nz);
    const FieldView yv = a.y.view();
    // y by j alone (an axis or a constant): the rows summed are the same in every column.
    const bool yAxis = yv.si == 0;
    const std::vector<char> rows = yAxis ? inRange(yv, yv.sj, ny, ymin, ymax) : std::vector<char>();
    // Each column's sum is added in j order; kColumns columns are summed side by side, so
    // that their additions do not wait for one another. y per point is laid out as z.
    constexpr std::size_t kColumns = 4;
    auto columnsSums = [&](std::size_t i, auto columns) {
        constexpr std::size_t m = decltype(columns)::value;
        double sum[m] = {};
        const double* zs = values + i * ny * nz;
        const double* ys = yAxis ? nullptr : yv.p + i * ny * nz;
        const std::size_t step = ny * nz;
        for (std::size_t j = 0; j < ny; ++j) {
            const std::size_t at = j * nz;
            if (yAxis) {
                if (rows[j])
                    for (std::size_t c = 0; c < m; ++c) sum[c] += zs[c * step + at];
            } else {
                for (std::size_t c = 0; c < m; ++c) {
                    const double v = ys[c * step + at];
                    if (v >= ymin && v <= ymax) sum[c] += zs[c * step + at];
                }
            }
        }
        for (std::size_t c = 0; c < m; ++c) sums[i + c] = sum[c];
    };
    parallelRanges(
        static_cast<std::size_t>(a.nx),
        [&](std::size_t b, std::size_t e) {
            std::size_t i = b;
            for (; i + kColumns <= e; i += kColumns)
                columnsSums(i, std::integral_constant<std::size_t, kColumns>());
            for (; i < e; ++i) columnsSums(i, std::integral_constant<std::size_t, 1>());
        },
        a.size());
}

// For each row j: the sum of values (laid out as z) over the columns whose x lies in
// [xmin, xmax], into sums[j] (which start at 0).
void sumOverColumns(const spectre& a, const double* values, double xmin, double xmax,
                    double* sums) {
    const std::size_t nx = static_cast<std::size_t>(a.nx), ny = static_cast<std::size_t>(a.ny),
                      nz = static_cast<std::size_t>(a.nz);
    const FieldView xv = a.x.view();
    // x by i alone: a column outside [xmin, xmax] adds nothing to any row.
    const bool xAxis = xv.sj == 0 && xv.sk == 0;
    const std::vector<char> columns =
        xAxis ? inRange(xv, xv.si, nx, xmin, xmax) : std::vector<char>();
    // Rows are summed column by column in i order, each thread taking a band of columns j.
    // Adding 0 for the points outside changes no sum that starts at +0.
    parallelRanges(
        ny,
        [&](std::size_t b, std::size_t e) {
            for (std::size_t i = 0; i < nx; ++i) {
                const double* zs = values + i * ny * nz;
                if (xAxis) {
                    if (!columns[i]) continue;
                    for (std::size_t j = b; j < e; ++j) sums[j] += zs[j * nz];
                    continue;
                }
                // x per point: laid out as z.
                const double* xs = xv.p + i * ny * nz;
                for (std::size_t j = b; j < e; ++j) {
                    const double v = xs[j * nz];
                    sums[j] += (v >= xmin && v <= xmax) ? zs[j * nz] : 0.0;
                }
            }
        },
        a.size());
}

} // namespace

std::unique_ptr<spectre> projectOnX(const spectre& a, const std::string& name, double ymin,
                                    double ymax) {
    auto r = newResult(a, name, a.nx);
    if (!hasPlane(a)) return r;
    double* rx = r->x.overwriteAxis();
    for (int i = 0; i < a.nx; ++i) rx[i] = a.x.at(i, 0);
    sumOverRows(a, a.z.data(), ymin, ymax, r->z.write());
    if (a.hasVariance())
        sumOverRows(a, a.variance.data(), ymin, ymax, r->variance.overwrite(r->size()));
    return r;
}

std::unique_ptr<spectre> projectOnY(const spectre& a, const std::string& name, double xmin,
                                    double xmax) {
    auto r = newResult(a, name, a.ny);
    if (!hasPlane(a)) return r;
    double* rx = r->x.overwriteAxis();
    for (int j = 0; j < a.ny; ++j) rx[j] = a.y.at(0, j);
    sumOverColumns(a, a.z.data(), xmin, xmax, r->z.write());
    if (a.hasVariance()) {
        r->variance.assignZeros(r->size());
        sumOverColumns(a, a.variance.data(), xmin, xmax, r->variance.write());
    }
    return r;
}

std::vector<double> projectVarianceOnX(const spectre& a, double ymin, double ymax) {
    if (!hasPlane(a) || !a.hasVariance()) return {};
    std::vector<double> sums(static_cast<std::size_t>(a.nx));
    sumOverRows(a, a.variance.data(), ymin, ymax, sums.data());
    return sums;
}

std::vector<double> projectVarianceOnY(const spectre& a, double xmin, double xmax) {
    if (!hasPlane(a) || !a.hasVariance()) return {};
    std::vector<double> sums(static_cast<std::size_t>(a.ny), 0.0);
    sumOverColumns(a, a.variance.data(), xmin, xmax, sums.data());
    return sums;
}

namespace {

double sumOverX(const spectre& a, const double* values, double xmin, double xmax) {
    double sum = 0;
    for (int i = 0; i < a.nx; ++i) {
        const double x = a.x.at(i, 0);
        if (x >= xmin && x <= xmax) sum += values[a.index(i, 0)];
    }
    return sum;
}

double sumInBox(const spectre& a, const double* zs, double xmin, double ymin, double xmax,
                double ymax) {
    const std::size_t ny = static_cast<std::size_t>(a.ny);
    const std::size_t n = static_cast<std::size_t>(a.nx) * ny, nz = a.nz;
    const FieldView xv = a.x.view(), yv = a.y.view();
    // The sum of the points p in [b, e) of the plane k = 0 (p = i * ny + j), point p added in
    // lane p % 8 and the lanes combined in a fixed order, whatever the layout. Adding 0 for
    // the points outside changes no sum that starts at +0.
    auto combined = [](const double s[8]) {
        return ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
    };
    auto inBox = [=](double x, double y) {
        return (x >= xmin) & (x <= xmax) & (y >= ymin) & (y <= ymax);
    };
    // Coordinates per point, one plane (the usual map read as it was written): a loop the
    // compiler vectorises.
    const double* xs = a.x.perPointData();
    const double* ys = a.y.perPointData();
    auto planeSum = [=](std::size_t b, std::size_t e) {
        double s[8] = {};
        std::size_t p = b;
        for (; p + 8 <= e; p += 8)
            for (std::size_t l = 0; l < 8; ++l)
                s[l] += inBox(xs[p + l], ys[p + l]) ? zs[p + l] : 0.0;
        for (std::size_t l = 0; p < e; ++p, ++l) s[l] += inBox(xs[p], ys[p]) ? zs[p] : 0.0;
        return combined(s);
    };
    // Axes: which columns and rows lie in the box, from the axes alone.
    const bool grid = xv.sj == 0 && xv.sk == 0 && yv.si == 0 && yv.sk == 0;
    const std::vector<char> columns =
        grid ? inRange(xv, xv.si, static_cast<std::size_t>(a.nx), xmin, xmax) : std::vector<char>();
    const std::vector<char> rows = grid ? inRange(yv, yv.sj, ny, ymin, ymax) : std::vector<char>();
    auto gridSum = [&](std::size_t b, std::size_t e) {
        double s[8] = {};
        for (std::size_t p = b; p < e;) {
            const std::size_t i = p / ny, j0 = p % ny, j1 = std::min(ny, j0 + (e - p));
            if (columns[i])
                for (std::size_t j = j0; j < j1; ++j)
                    s[(p + j - j0 - b) & 7] += rows[j] ? zs[(i * ny + j) * nz] : 0.0;
            p += j1 - j0;
        }
        return combined(s);
    };
    // Anything else, point by point.
    auto anySum = [&](std::size_t b, std::size_t e) {
        double s[8] = {};
        std::size_t i = b / ny, j = b % ny;
        for (std::size_t p = b; p < e; ++p) {
            s[(p - b) & 7] += inBox(xv.at(i, j), yv.at(i, j)) ? zs[p * nz] : 0.0;
            if (++j == ny) {
                j = 0;
                ++i;
            }
        }
        return combined(s);
    };
    double sum = 0;
    if (grid)
        for (double part : blockResults(n, gridSum, n)) sum += part;
    else if (nz == 1 && xs && ys)
        for (double part : blockResults(n, planeSum, 3 * n)) sum += part;
    else
        for (double part : blockResults(n, anySum, 3 * n)) sum += part;
    return sum;
}

} // namespace

double integral1D(const spectre& a, double xmin, double xmax) {
    if (!hasPlane(a)) return 0;
    return sumOverX(a, a.z.data(), xmin, xmax);
}

double integral1DVariance(const spectre& a, double xmin, double xmax) {
    if (!a.hasVariance()) return propagate::kUnknown;
    if (!hasPlane(a)) return 0;
    return sumOverX(a, a.variance.data(), xmin, xmax);
}

double integral2D(const spectre& a, double xmin, double ymin, double xmax, double ymax) {
    if (!hasPlane(a)) return 0;
    return sumInBox(a, a.z.data(), xmin, ymin, xmax, ymax);
}

double integral2DVariance(const spectre& a, double xmin, double ymin, double xmax, double ymax) {
    if (!a.hasVariance()) return propagate::kUnknown;
    if (!hasPlane(a)) return 0;
    return sumInBox(a, a.variance.data(), xmin, ymin, xmax, ymax);
}

namespace {

// Round(v), halves to even, for 0 <= v < 2^51: adding and removing 1.5 * 2^52 rounds in the
// default rounding mode without a library call.
inline double roundSmall(double v) {
    constexpr double kRound = 6755399441055744.0;
    return (v + kRound) - kRound;
}

// The counts and centres of bins 0 .. size - 1 into bins, when asked for.
void describeBins(ReductionBins* bins, const std::vector<std::int64_t>& count, std::size_t size,
                  double width) {
    if (!bins) return;
    bins->counts.assign(count.begin(), count.begin() + static_cast<std::ptrdiff_t>(size));
    bins->centres.resize(size);
    for (std::size_t b = 0; b < size; ++b) bins->centres[b] = static_cast<double>(b) * width;
}

// The distances to (x0, y0) of m points from p of the plane k = 0 (p = i * ny + j) and their
// ring positions d / step, in a loop built for AVX2 and for the baseline; the processor picks.
// Coordinates per point are read at stride nz; axes (x by i, y by j) row by row.
__attribute__((target_clones("avx2", "default"))) void
ringDistances(const FieldView& xv, const FieldView& yv, std::size_t ny, std::size_t p,
              std::size_t m, double x0, double y0, double step, double inverse, bool powerOfTwo,
              double* d, double* q) {
    if (xv.sk == 1 && yv.sk == 1) {
        const std::size_t nz = xv.sj;
        for (std::size_t k = 0; k < m; ++k) {
            const std::size_t at = (p + k) * nz;
            const double dx = xv.p[at] - x0, dy = yv.p[at] - y0;
            d[k] = std::sqrt(dx * dx + dy * dy);
            q[k] = powerOfTwo ? d[k] * inverse : d[k] / step;
        }
        return;
    }
    for (std::size_t k = 0; k < m;) {
        const std::size_t i = (p + k) / ny, j0 = (p + k) % ny;
        const std::size_t j1 = std::min(ny, j0 + (m - k));
        const double* xr = xv.p + i * xv.si;
        const double* yr = yv.p + i * yv.si;
        for (std::size_t j = j0; j < j1; ++j, ++k) {
            const double dx = xr[j * xv.sj] - x0, dy = yr[j * yv.sj] - y0;
            d[k] = std::sqrt(dx * dx + dy * dy);
            q[k] = powerOfTwo ? d[k] * inverse : d[k] / step;
        }
    }
}

// The rings of a circular average, which depend on the coordinates, the centre and the step
// alone: the ring of every point, and the x of every ring, Round(r) of its last point.
struct Rings {
    BinIndex index;
    std::vector<double> x;
    // The rings kept: the ring of the farthest points is dropped.
    int kept = 0;
};

std::shared_ptr<const Rings> buildRings(const spectre& a, double x0, double y0, double step,
                                        double bins) {
    const std::size_t nx = static_cast<std::size_t>(a.nx), ny = static_cast<std::size_t>(a.ny);
    const std::size_t size = static_cast<std::size_t>(bins) + 1;
    // r / step is r times 1 / step exactly when step is a power of two.
    int exponent = 0;
    const bool powerOfTwo = std::frexp(step, &exponent) == 0.5;
    const double inverse = 1.0 / step;
    const FieldView xv = a.x.view(), yv = a.y.view();
    auto rings = std::make_shared<Rings>();
    rings->index =
        BinIndex::build(nx, ny, size, [&](std::size_t b, std::size_t e, std::uint32_t* out) {
            double d[BinIndex::kChunk], q[BinIndex::kChunk];
            ringDistances(xv, yv, ny, b, e - b, x0, y0, step, inverse, powerOfTwo, d, q);
            for (std::size_t k = 0; k < e - b; ++k) {
                // Beyond the diagonal (axes not monotonic) or not a number: in no ring.
                const double rounded = q[k] < bins + 0.5 ? roundSmall(q[k]) : bins + 1;
                out[k] = rounded > bins ? static_cast<std::uint32_t>(size)
                                        : static_cast<std::uint32_t>(rounded);
            }
        });
    // The farthest points lie in the last ring that holds points.
    rings->x.assign(size, 0.0);
    for (std::size_t b = 0; b < size; ++b) {
        const std::int64_t p = rings->index.last()[b];
        if (p < 0) continue;
        const std::size_t i = static_cast<std::size_t>(p) / ny,
                          j = static_cast<std::size_t>(p) % ny;
        const double dx = xv.at(i, j) - x0, dy = yv.at(i, j) - y0;
        rings->x[b] = roundEvenD(std::sqrt(dx * dx + dy * dy));
        rings->kept = static_cast<int>(b);
    }
    return rings;
}

// The key of a geometry in a ReductionCache: its numbers, then the axes.
std::vector<double> ringKey(const spectre& a, double x0, double y0, double step) {
    std::vector<double> key{x0, y0, step, static_cast<double>(a.nx), static_cast<double>(a.ny)};
    for (int i = 0; i < a.nx; ++i) key.push_back(a.x.at(i, 0));
    for (int j = 0; j < a.ny; ++j) key.push_back(a.y.at(0, j));
    return key;
}

// The rings from the cache when the coordinates are a grid (x by i, y by j) seen before with
// this centre and step; else built (and kept for the next time when on a grid).
std::shared_ptr<const Rings> ringsOf(const spectre& a, double x0, double y0, double step,
                                     double bins, ReductionCache* cache) {
    const FieldView xv = a.x.view(), yv = a.y.view();
    const bool grid = xv.sj == 0 && yv.si == 0;
    if (!cache || !grid) return buildRings(a, x0, y0, step, bins);
    std::vector<double> key = ringKey(a, x0, y0, step);
    using Kind = ReductionCache::Kind;
    if (auto found = cache->find(Kind::Rings, key))
        return std::static_pointer_cast<const Rings>(found);
    auto rings = buildRings(a, x0, y0, step, bins);
    cache->keep(Kind::Rings, std::move(key), rings,
                rings->index.heldBytes() + rings->x.size() * sizeof(double));
    return rings;
}

} // namespace

std::unique_ptr<spectre> circularAverage(const spectre& a, const std::string& name, double x0,
                                         double y0, double step, ReductionCache* cache,
                                         ReductionBins* counted) {
    auto empty = [&] {
        if (counted) *counted = {};
        return newResult(a, name, 0);
    };
    if (!hasPlane(a) || !(step > 0)) return empty();
    const double x00 = a.x.at(0, 0), xfar = a.x.at(a.nx - 1, a.ny - 1);
    const double y00 = a.y.at(0, 0), yfar = a.y.at(a.nx - 1, a.ny - 1);
    const double xlo = std::min(x00, xfar), xhi = std::max(x00, xfar);
    const double ylo = std::min(y00, yfar), yhi = std::max(y00, yfar);
    const double bins = roundEvenD(std::hypot(xhi - xlo, yhi - ylo) / step);
    if (!(bins < static_cast<double>(spectre::kMaxPoints))) return empty();
    if (!(x0 >= xlo && x0 <= xhi && y0 >= ylo && y0 <= yhi)) return empty();

    const std::shared_ptr<const Rings> rings = ringsOf(a, x0, y0, step, bins, cache);
    const std::size_t nz = static_cast<std::size_t>(a.nz);
    const std::vector<double> sums = rings->index.sums(a.z.data(), nz);
    // The variance of each ring's mean: the sum of the variances over the count squared.
    const std::vector<double> variances =
        a.hasVariance() ? rings->index.sums(a.variance.data(), nz) : std::vector<double>();
    const std::vector<std::int64_t>& count = rings->index.count();
    const int m = rings->kept;
    auto r = newResult(a, name, m);
    double* rz = r->z.overwrite(static_cast<std::size_t>(m));
    double* rv = variances.empty() ? nullptr : r->variance.overwrite(static_cast<std::size_t>(m));
    double* rx = r->x.overwriteAxis();
    for (int b = 0; b < m; ++b) {
        rz[b] = count[b] != 0 ? sums[b] / static_cast<double>(count[b]) : 0.0;
        if (rv) rv[b] = propagate::mean(variances[b], static_cast<double>(count[b]));
        rx[b] = rings->x[b];
    }
    describeBins(counted, count, static_cast<std::size_t>(m), step);
    return r;
}

namespace {

// The q scale of a detector image: the bins per unit of q (nbins over the largest q of the
// corners) and the bins of the result, Round(qmax * p) + 2.
struct QScale {
    double perQ = 0;
    std::size_t size = 0;
};

// The momentum-transfer bins of a detector image, which depend on its sizes and the
// instrument's numbers alone: the bin of every pixel (none for a q past the last bin).
struct QBins {
    BinIndex index;
};

// The geometry of q: u points from the sample to the column h = nx / 2 of the row of the
// direct beam, v to pixel (i, j); the cosine of the angle between them, limited to 1.
struct QGeometry {
    double h, delta, dist, Y0, ux, uz, un;
    QGeometry(std::size_t nx, double X0, double Y0, double delta, double dist)
        : h(static_cast<double>(nx) / 2.0), delta(delta), dist(dist), Y0(Y0), ux((X0 - h) * delta),
          uz(dist), un(std::sqrt(ux * ux + uz * uz)) {}
    double cosine(double i, double j) const {
        const double vx = (i - h) * delta, vy = (j - Y0) * delta, vz = dist;
        const double c = (ux * vx + uz * vz) / (un * std::sqrt(vx * vx + vy * vy + vz * vz));
        return c > 1 ? 1 : c;
    }
};

QScale qScale(std::size_t nx, std::size_t ny, double X0, double Y0, int nbins, double lambda,
              double delta, double dist) {
    const QGeometry g(nx, X0, Y0, delta, dist);
    auto q = [&](double i, double j) {
        return kFourPi * std::sin(std::acos(g.cosine(i, j)) / 2) / lambda;
    };
    const double last = static_cast<double>(nx) - 1, lastRow = static_cast<double>(ny) - 1;
    const double corners[] = {q(0, 0), q(0, lastRow), q(last, 0), q(last, lastRow)};
    double qmax = corners[0];
    for (double c : corners)
        if (c > qmax) qmax = c;
    QScale scale;
    scale.perQ = nbins / qmax;
    // Round(qmax * p) is nbins itself unless qmax is 0 or not finite.
    const int top =
        static_cast<int>(std::clamp<std::int64_t>(roundEven(qmax * scale.perQ), 0, nbins));
    scale.size = static_cast<std::size_t>(top) + 2;
    return scale;
}

std::shared_ptr<const QBins> buildQBins(std::size_t nx, std::size_t ny, double X0, double Y0,
                                        double lambda, double delta, double dist,
                                        const QScale& scale) {
    const QGeometry g(nx, X0, Y0, delta, dist);
    const double p = scale.perQ;
    const std::size_t size = scale.size;
    // q in chunks of points: the arccosines and sines as vector block functions.
    static const vectormath::Kernel acosBlock = vectormath::kernelFor("ACOS");
    static const vectormath::Kernel sinBlock = vectormath::kernelFor("SINRAD");
    auto bins = std::make_shared<QBins>();
    bins->index =
        BinIndex::build(nx, ny, size, [&](std::size_t b, std::size_t e, std::uint32_t* out) {
            double t[BinIndex::kChunk];
            const std::size_t m = e - b;
            for (std::size_t k = 0; k < m; ++k)
                t[k] =
                    g.cosine(static_cast<double>((b + k) / ny), static_cast<double>((b + k) % ny));
            acosBlock(t, t, m);
            for (std::size_t k = 0; k < m; ++k) t[k] /= 2;
            sinBlock(t, t, m);
            for (std::size_t k = 0; k < m; ++k) {
                const std::int64_t bin = roundEven(kFourPi * t[k] / lambda * p);
                out[k] = bin < 0 || static_cast<std::size_t>(bin) >= size
                             ? static_cast<std::uint32_t>(size)
                             : static_cast<std::uint32_t>(bin);
            }
        });
    return bins;
}

std::shared_ptr<const QBins> qBinsOf(const spectre& a, double X0, double Y0, int nbins,
                                     double lambda, double delta, double dist, const QScale& scale,
                                     ReductionCache* cache) {
    const std::size_t nx = static_cast<std::size_t>(a.nx), ny = static_cast<std::size_t>(a.ny);
    if (!cache) return buildQBins(nx, ny, X0, Y0, lambda, delta, dist, scale);
    std::vector<double> key{static_cast<double>(nx),
                            static_cast<double>(ny),
                            X0,
                            Y0,
                            static_cast<double>(nbins),
                            lambda,
                            delta,
                            dist};
    using Kind = ReductionCache::Kind;
    if (auto found = cache->find(Kind::MomentumTransfer, key))
        return std::static_pointer_cast<const QBins>(found);
    auto bins = buildQBins(nx, ny, X0, Y0, lambda, delta, dist, scale);
    cache->keep(Kind::MomentumTransfer, std::move(key), bins, bins->index.heldBytes());
    return bins;
}

} // namespace

std::unique_ptr<spectre> smallAngleSum(const spectre& a, const std::string& name,
                                       const std::string& maskName, double X0, double Y0, int nbins,
                                       double lambda, double delta, double dist,
                                       const spectlist& masks, ReductionCache* cache,
                                       ReductionBins* counted) {
    if (counted) *counted = {};
    nbins = std::max(nbins, 0);
    const int slot = masks.indexOf(maskName);
    const spectre* mask = masks.at(slot);
    const QScale scale =
        qScale(static_cast<std::size_t>(std::max(a.nx, 0)),
               static_cast<std::size_t>(std::max(a.ny, 0)), X0, Y0, nbins, lambda, delta, dist);

    auto r = newResult(a, name, static_cast<int>(scale.size));
    r->typX = std::string("q");
    r->com.append("Somme PA de : ").append(a.nom).append(", masque : ").append(maskName);
    r->setCondition("X0", X0);
    r->setCondition("Y0", Y0);
    r->setCondition("dist Ech/detect", dist);
    r->setCondition("Masque", slot);
    r->setCondition("lambda", lambda);
    r->setCondition("delta", delta);

    if (!(X0 >= 0 && X0 <= a.nx && Y0 >= 0 && Y0 <= a.ny)) {
        r->resize(1, 1, 1);
        describeBins(counted, {0}, 1, 1 / scale.perQ);
        return r;
    }
    std::int64_t largest = 1;
    if (a.typX == "raw" && a.nz > 0) {
        const std::size_t nz = static_cast<std::size_t>(a.nz);
        const std::shared_ptr<const QBins> bins =
            qBinsOf(a, X0, Y0, nbins, lambda, delta, dist, scale, cache);
        std::vector<std::int64_t> masked;
        std::vector<double> sums, variances;
        const bool variance = a.hasVariance();
        if (mask) {
            const PlaneMask m{mask->z.data(), static_cast<std::size_t>(std::max(mask->nx, 0)),
                              static_cast<std::size_t>(std::max(mask->ny, 0)),
                              static_cast<std::size_t>(std::max(mask->nz, 0))};
            sums = mask->nz > 0 ? bins->index.sums(a.z.data(), nz, m, masked)
                                : std::vector<double>(scale.size, 0.0);
            if (variance) {
                std::vector<std::int64_t> again;
                variances = mask->nz > 0 ? bins->index.sums(a.variance.data(), nz, m, again)
                                         : std::vector<double>(scale.size, 0.0);
            }
            if (mask->nz <= 0) masked.assign(scale.size, 0);
        } else {
            sums = bins->index.sums(a.z.data(), nz);
            if (variance) variances = bins->index.sums(a.variance.data(), nz);
        }
        const std::vector<std::int64_t>& count = mask ? masked : bins->index.count();
        double* rz = r->z.write();
        double* rx = r->x.overwriteAxis();
        // The variance of each bin's mean: the sum of the variances over the count squared.
        double* rv = variance ? r->variance.overwrite(scale.size) : nullptr;
        for (std::size_t b = 0; b < scale.size; ++b) {
            rx[b] = count[b] != 0 ? static_cast<double>(b) / scale.perQ : 0.0;
            if (rv) rv[b] = propagate::mean(variances[b], static_cast<double>(count[b]));
            if (count[b] == 0) continue;
            rz[b] = sums[b] / static_cast<double>(count[b]);
            largest = std::max(largest, static_cast<std::int64_t>(b));
        }
        describeBins(counted, count, static_cast<std::size_t>(largest) + 1, 1 / scale.perQ);
    }
    r->resize(static_cast<int>(largest) + 1, 1, 1);
    // Nothing summed: every bin is empty.
    if (counted && counted->counts.empty())
        describeBins(counted, std::vector<std::int64_t>(r->size(), 0), r->size(), 1 / scale.perQ);
    return r;
}

namespace {

// A mask of A's sizes (nz = 1) with A's x, y of the plane k = 0, typX, typY, mon = 1, lt = 0,
// and z from zof(i, j0, j1, out): out[j - j0] for the points (i, j0 .. j1 - 1).
template <typename ZOf>
std::unique_ptr<spectre> maskOf(const spectre& a, const std::string& name, ZOf zof) {
    auto r = std::make_unique<spectre>();
    r->nom = name;
    r->typX = a.typX;
    r->typY = a.typY;
    const int nx = std::max(a.nx, 0), ny = std::max(a.ny, 0);
    r->clearTo(nx, ny, 1);
    const std::size_t n = static_cast<std::size_t>(nx) * ny;
    // The coordinates of the plane k = 0 (zero for a spectrum without planes).
    if (a.nz > 0) {
        r->x = a.x.block(nx, ny, 1);
        r->y = a.y.block(nx, ny, 1);
    }
    double* z = nullptr;
    try {
        z = r->z.overwrite(n);
    } catch (const std::bad_alloc&) {
        throw MemoryError(nx, ny, 1);
    }
    parallelRanges(
        n,
        [&](std::size_t b, std::size_t e) {
            std::size_t p = b;
            while (p < e) {
                const int i = static_cast<int>(p / ny), j0 = static_cast<int>(p % ny);
                const int j1 = static_cast<int>(std::min<std::size_t>(ny, j0 + (e - p)));
                zof(i, j0, j1, z + p);
                p += static_cast<std::size_t>(j1 - j0);
            }
        },
        2 * n); // a distance or a comparison a point
    return r;
}

// Trunc(v) limited to [-1, limit], so that corners far outside the map cannot overflow.
std::int64_t truncatedIndex(double v, std::int64_t limit) {
    const double t = std::trunc(v);
    if (t < -1) return -1;
    if (t > static_cast<double>(limit)) return limit;
    return static_cast<std::int64_t>(t);
}

std::unique_ptr<spectre> rectangleMask(const spectre& a, const std::string& name, double i1,
                                       double j1, double i2, double j2, double inside,
                                       double outside) {
    std::int64_t ia = 0, ib = -1, ja = 0, jb = -1; // empty unless every corner is a number
    if (!std::isnan(i1) && !std::isnan(j1) && !std::isnan(i2) && !std::isnan(j2)) {
        ia = std::max<std::int64_t>(truncatedIndex(std::min(i1, i2), a.nx), 0);
        ib = std::min<std::int64_t>(truncatedIndex(std::max(i1, i2), a.nx), a.nx - 1);
        ja = std::max<std::int64_t>(truncatedIndex(std::min(j1, j2), a.ny), 0);
        jb = std::min<std::int64_t>(truncatedIndex(std::max(j1, j2), a.ny), a.ny - 1);
    }
    return maskOf(a, name, [=](int i, int j0, int j1, double* out) {
        const bool rowInside = i >= ia && i <= ib;
        for (int j = j0; j < j1; ++j)
            out[j - j0] = rowInside && j >= ja && j <= jb ? inside : outside;
    });
}

std::unique_ptr<spectre> discMask(const spectre& a, const std::string& name, double ic, double jc,
                                  double ie, double je, double inside, double outside) {
    const double radius = std::sqrt((ie - ic) * (ie - ic) + (je - jc) * (je - jc));
    return maskOf(a, name, [=](int i, int j0, int j1, double* out) {
        const double di = static_cast<double>(i) - ic;
        for (int j = j0; j < j1; ++j) {
            const double dj = static_cast<double>(j) - jc;
            out[j - j0] = std::sqrt(di * di + dj * dj) <= radius ? inside : outside;
        }
    });
}

} // namespace

std::unique_ptr<spectre> maskExcludeRect(const spectre& a, const std::string& name, double i1,
                                         double j1, double i2, double j2) {
    return rectangleMask(a, name, i1, j1, i2, j2, 0, 1);
}

std::unique_ptr<spectre> maskKeepRect(const spectre& a, const std::string& name, double i1,
                                      double j1, double i2, double j2) {
    return rectangleMask(a, name, i1, j1, i2, j2, 1, 0);
}

std::unique_ptr<spectre> maskExcludeDisc(const spectre& a, const std::string& name, double ic,
                                         double jc, double ie, double je) {
    return discMask(a, name, ic, jc, ie, je, 0, 1);
}

std::unique_ptr<spectre> maskKeepDisc(const spectre& a, const std::string& name, double ic,
                                      double jc, double ie, double je) {
    return discMask(a, name, ic, jc, ie, je, 1, 0);
}

void maskSector(spectre& a, double ic, double jc, double centre, double width) {
    auto wrap = [](double v) { return v < 0 ? v + 360 : (v > 360 ? v - 360 : v); };
    const double lo = wrap(centre - width / 2), hi = wrap(centre + width / 2);
    if (a.nz == 0) return;
    double* z = nullptr; // a's own values, taken at the first point inside
    double* v = nullptr; // and its variance
    for (int i = 0; i < a.nx; ++i)
        for (int j = 0; j < a.ny; ++j) {
            const double di = i - ic, dj = j - jc;
            const double d = std::sqrt(di * di + dj * dj);
            if (d == 0) continue;
            // The cosine is kept within [-1, 1] so rounding cannot make arccos undefined.
            double phi = std::acos(std::clamp(di / d, -1.0, 1.0));
            if (-dj / d < 0) phi = -phi;
            double angle = 90 - phi * 180 / kPi;
            if (angle < 0) angle += 360;
            const bool inside =
                lo < hi ? (lo <= angle && angle <= hi)
                        : ((0 <= angle && angle <= hi) || (lo <= angle && angle <= 360));
            if (!inside) continue;
            if (!z) {
                z = a.z.write();
                if (a.hasVariance()) v = a.variance.write();
            }
            z[a.index(i, j)] = 0;
            // 0 is an exact value, as a product with a mask's 0 is.
            if (v) v[a.index(i, j)] = 0;
        }
}

} // namespace kestrel
