#include "store/reductions.h"

#include "common/numbers.h"
#include "common/parallel.h"
#include "expression/vectormath.h"
#include "store/fields.h"
#include "store/planestats.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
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
    r->resize(nx, ny, nz); // new points are zero: only mon differs from a reset spectrum
    std::fill(r->mon.begin(), r->mon.end(), 1.0);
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
    const double lo = a.y[a.index(0, 0)], hi = a.y[a.index(0, a.ny - 1)];
    const int row = nearestIndex((y - lo) * (a.ny - 1) / (hi - lo), a.ny - 1);
    for (int i = 0; i < a.nx; ++i) {
        const std::size_t k = a.index(i, row);
        r->x[i] = a.x[k];
        r->z[i] = a.z[k];
    }
    return r;
}

std::unique_ptr<spectre> cutAtX(const spectre& a, const std::string& name, double x) {
    auto r = newResult(a, name, a.ny);
    if (!hasPlane(a)) return r;
    const double lo = a.x[a.index(0, 0)], hi = a.x[a.index(a.nx - 1, 0)];
    const int col = nearestIndex((x - lo) * (a.nx - 1) / (hi - lo), a.nx - 1);
    for (int j = 0; j < a.ny; ++j) {
        const std::size_t k = a.index(col, j);
        r->x[j] = a.y[k];
        r->z[j] = a.z[k];
    }
    return r;
}

std::unique_ptr<spectre> projectOnX(const spectre& a, const std::string& name, double ymin,
                                    double ymax) {
    auto r = newResult(a, name, a.nx);
    if (!hasPlane(a)) return r;
    const std::size_t ny = static_cast<std::size_t>(a.ny), nz = static_cast<std::size_t>(a.nz);
    parallelRanges(
        static_cast<std::size_t>(a.nx),
        [&](std::size_t b, std::size_t e) {
            for (std::size_t i = b; i < e; ++i) {
                const double* ys = a.y.data() + i * ny * nz;
                const double* zs = a.z.data() + i * ny * nz;
                double sum = 0;
                for (std::size_t j = 0; j < ny; ++j) {
                    const double v = ys[j * nz];
                    if (v >= ymin && v <= ymax) sum += zs[j * nz];
                }
                r->x[i] = a.x[i * ny * nz];
                r->z[i] = sum;
            }
        },
        a.size());
    return r;
}

std::unique_ptr<spectre> projectOnY(const spectre& a, const std::string& name, double xmin,
                                    double xmax) {
    auto r = newResult(a, name, a.ny);
    if (!hasPlane(a)) return r;
    const std::size_t nx = static_cast<std::size_t>(a.nx), ny = static_cast<std::size_t>(a.ny),
                      nz = static_cast<std::size_t>(a.nz);
    double* sums = r->z.data();
    // Rows are summed column by column in i order, each thread taking a band of columns j.
    parallelRanges(
        ny,
        [&](std::size_t b, std::size_t e) {
            for (std::size_t i = 0; i < nx; ++i) {
                const double* xs = a.x.data() + i * ny * nz;
                const double* zs = a.z.data() + i * ny * nz;
                for (std::size_t j = b; j < e; ++j) {
                    const double v = xs[j * nz];
                    sums[j] += (v >= xmin && v <= xmax) ? zs[j * nz] : 0.0;
                }
            }
            for (std::size_t j = b; j < e; ++j) r->x[j] = a.y[j * nz];
        },
        a.size());
    return r;
}

double integral1D(const spectre& a, double xmin, double xmax) {
    if (!hasPlane(a)) return 0;
    double sum = 0;
    for (int i = 0; i < a.nx; ++i) {
        const std::size_t k = a.index(i, 0);
        if (a.x[k] >= xmin && a.x[k] <= xmax) sum += a.z[k];
    }
    return sum;
}

double integral2D(const spectre& a, double xmin, double ymin, double xmax, double ymax) {
    if (!hasPlane(a)) return 0;
    const std::size_t n = static_cast<std::size_t>(a.nx) * a.ny, nz = a.nz;
    const double* xs = a.x.data();
    const double* ys = a.y.data();
    const double* zs = a.z.data();
    // Adding 0 for the points outside changes no sum that starts at +0. One plane (the usual
    // map) has its own loop, which the compiler vectorises.
    auto planeSum = [=](std::size_t b, std::size_t e) {
        double s[8] = {};
        std::size_t p = b;
        for (; p + 8 <= e; p += 8)
            for (std::size_t l = 0; l < 8; ++l) {
                const double x = xs[p + l], y = ys[p + l], z = zs[p + l];
                const bool in = (x >= xmin) & (x <= xmax) & (y >= ymin) & (y <= ymax);
                s[l] += in ? z : 0.0;
            }
        for (std::size_t l = 0; p < e; ++p, ++l) {
            const double x = xs[p], y = ys[p];
            s[l] += (x >= xmin && x <= xmax && y >= ymin && y <= ymax) ? zs[p] : 0.0;
        }
        return ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
    };
    auto blockSum = [=](std::size_t b, std::size_t e) {
        double s[8] = {};
        std::size_t p = b;
        for (; p + 8 <= e; p += 8)
            for (std::size_t l = 0; l < 8; ++l) {
                const std::size_t k = (p + l) * nz;
                const double x = xs[k], y = ys[k];
                s[l] += (x >= xmin && x <= xmax && y >= ymin && y <= ymax) ? zs[k] : 0.0;
            }
        for (std::size_t l = 0; p < e; ++p, ++l) {
            const std::size_t k = p * nz;
            const double x = xs[k], y = ys[k];
            s[l] += (x >= xmin && x <= xmax && y >= ymin && y <= ymax) ? zs[k] : 0.0;
        }
        return ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
    };
    double sum = 0;
    if (nz == 1)
        for (double part : blockResults(n, planeSum, 3 * n)) sum += part;
    else
        for (double part : blockResults(n, blockSum, 3 * n)) sum += part;
    return sum;
}

namespace {

// Round(v), halves to even, for 0 <= v < 2^51: adding and removing 1.5 * 2^52 rounds in the
// default rounding mode without a library call.
inline double roundSmall(double v) {
    constexpr double kRound = 6755399441055744.0;
    return (v + kRound) - kRound;
}

// The rings of circularAverage over a range of points: per bin the sum of z, the count and
// the distance of the last point, and the largest distance.
struct Rings {
    std::vector<double> sum;
    std::vector<std::int64_t> count;
    std::vector<double> last;
    double farthest = 0;
};

// The distances to (x0, y0) of m points from p (stride nz) and their ring positions d / step,
// in a loop built for AVX2 and for the baseline; the processor picks.
__attribute__((target_clones("avx2", "default"))) void
ringDistances(const double* xs, const double* ys, std::size_t nz, std::size_t p, std::size_t m,
              double x0, double y0, double step, double inverse, bool powerOfTwo, double* d,
              double* q) {
    for (std::size_t k = 0; k < m; ++k) {
        const std::size_t at = (p + k) * nz;
        const double dx = xs[at] - x0, dy = ys[at] - y0;
        d[k] = std::sqrt(dx * dx + dy * dy);
        q[k] = powerOfTwo ? d[k] * inverse : d[k] / step;
    }
}

// Points are cut into this many pieces whatever the number of threads, so that the sums,
// combined piece by piece in point order, have the same bits on any machine.
constexpr std::size_t kRingPieces = 32;

} // namespace

std::unique_ptr<spectre> circularAverage(const spectre& a, const std::string& name, double x0,
                                         double y0, double step) {
    auto empty = [&] { return newResult(a, name, 0); };
    if (!hasPlane(a) || !(step > 0)) return empty();
    const std::size_t first = a.index(0, 0), far = a.index(a.nx - 1, a.ny - 1);
    const double xlo = std::min(a.x[first], a.x[far]), xhi = std::max(a.x[first], a.x[far]);
    const double ylo = std::min(a.y[first], a.y[far]), yhi = std::max(a.y[first], a.y[far]);
    const double bins = roundEvenD(std::hypot(xhi - xlo, yhi - ylo) / step);
    if (!(bins < static_cast<double>(spectre::kMaxPoints))) return empty();
    const int last = static_cast<int>(bins);
    if (!(x0 >= xlo && x0 <= xhi && y0 >= ylo && y0 <= yhi)) return empty();

    const std::size_t n = static_cast<std::size_t>(a.nx) * a.ny, nz = a.nz;
    const std::size_t size = static_cast<std::size_t>(last) + 1;
    // r / step is r times 1 / step exactly when step is a power of two.
    int exponent = 0;
    const bool powerOfTwo = std::frexp(step, &exponent) == 0.5;
    const double inverse = 1.0 / step;
    const double* xs = a.x.data();
    const double* ys = a.y.data();
    const double* zs = a.z.data();
    const std::size_t pieces = std::min(kRingPieces, n);
    std::vector<Rings> parts(pieces);
    parallelRanges(
        pieces,
        [&](std::size_t pb, std::size_t pe) {
            constexpr std::size_t kChunk = 1024;
            double d[kChunk], q[kChunk];
            for (std::size_t piece = pb; piece < pe; ++piece) {
                Rings& r = parts[piece];
                r.sum.assign(size, 0.0);
                r.count.assign(size, 0);
                r.last.assign(size, 0.0);
                const std::size_t begin = n * piece / pieces, end = n * (piece + 1) / pieces;
                for (std::size_t c = begin; c < end; c += kChunk) {
                    const std::size_t m = std::min(kChunk, end - c);
                    ringDistances(xs, ys, nz, c, m, x0, y0, step, inverse, powerOfTwo, d, q);
                    for (std::size_t k = 0; k < m; ++k) {
                        // Beyond the diagonal (axes not monotonic) or not a number: ignored.
                        if (!(q[k] < bins + 0.5)) continue;
                        const double rounded = roundSmall(q[k]);
                        if (rounded > bins) continue;
                        const auto b = static_cast<std::size_t>(rounded);
                        r.sum[b] += zs[(c + k) * nz];
                        r.count[b] += 1;
                        r.last[b] = d[k];
                        r.farthest = std::max(r.farthest, d[k]);
                    }
                }
            }
        },
        n);

    auto r = newResult(a, name, last + 1);
    std::vector<std::int64_t> count(size, 0);
    double w = 0;
    for (const Rings& part : parts) {
        for (std::size_t b = 0; b < size; ++b) {
            if (part.count[b] == 0) continue;
            r->z[b] += part.sum[b];
            count[b] += part.count[b];
            r->x[b] = roundEvenD(part.last[b]);
        }
        w = std::max(w, part.farthest);
    }
    const int m = static_cast<int>(std::clamp<std::int64_t>(roundEven(w / step), 0, last));
    for (int b = 0; b < m; ++b)
        if (count[b] != 0) r->z[b] /= static_cast<double>(count[b]);
    r->resize(m, 1, 1);
    return r;
}

std::unique_ptr<spectre> smallAngleSum(const spectre& a, const std::string& name,
                                       const std::string& maskName, double X0, double Y0, int nbins,
                                       double lambda, double delta, double dist,
                                       const spectlist& masks) {
    nbins = std::max(nbins, 0);
    const double h = a.nx / 2.0;
    const double ux = (X0 - h) * delta, uz = dist;
    const double un = std::sqrt(ux * ux + uz * uz);
    auto q = [&](double i, double j) {
        const double vx = (i - h) * delta, vy = (j - Y0) * delta, vz = dist;
        double c = (ux * vx + uz * vz) / (un * std::sqrt(vx * vx + vy * vy + vz * vz));
        if (c > 1) c = 1;
        return kFourPi * std::sin(std::acos(c) / 2) / lambda;
    };
    const double corners[] = {q(0, 0), q(0, a.ny - 1), q(a.nx - 1, 0), q(a.nx - 1, a.ny - 1)};
    double qmax = corners[0];
    for (double c : corners)
        if (c > qmax) qmax = c;
    const double p = nbins / qmax;
    const int slot = masks.indexOf(maskName);
    const spectre* mask = masks.at(slot);

    // Round(qmax * p) is nbins itself unless qmax is 0 or not finite.
    const int top = static_cast<int>(std::clamp<std::int64_t>(roundEven(qmax * p), 0, nbins));
    auto r = newResult(a, name, top + 2);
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
        return r;
    }
    std::int64_t largest = 1;
    if (a.typX == "raw" && a.nz > 0) {
        // The rows are cut into fixed pieces, each summed into bins of its own on whichever
        // thread is free; the pieces are then added in point order, so the averages have the
        // same bits on any number of threads.
        const std::size_t size = r->size();
        const std::size_t nx = static_cast<std::size_t>(a.nx), ny = static_cast<std::size_t>(a.ny);
        const std::size_t nz = static_cast<std::size_t>(a.nz);
        struct Bins {
            std::vector<double> sum;
            std::vector<std::int64_t> count;
        };
        const std::size_t pieces = std::min<std::size_t>(32, nx);
        std::vector<Bins> parts(pieces);
        // q along a row in chunks: the arccosines and sines as vector block functions.
        static const vectormath::Kernel acosBlock = vectormath::kernelFor("ACOS");
        static const vectormath::Kernel sinBlock = vectormath::kernelFor("SINRAD");
        const double* zs = a.z.data();
        parallelRanges(
            pieces,
            [&](std::size_t pb, std::size_t pe) {
                constexpr std::size_t kChunk = 256;
                double t[kChunk];
                for (std::size_t piece = pb; piece < pe; ++piece) {
                    Bins& part = parts[piece];
                    part.sum.assign(size, 0.0);
                    part.count.assign(size, 0);
                    for (std::size_t i = nx * piece / pieces; i < nx * (piece + 1) / pieces; ++i) {
                        const double vx = (static_cast<double>(i) - h) * delta, vz = dist;
                        for (std::size_t j0 = 0; j0 < ny; j0 += kChunk) {
                            const std::size_t m = std::min(kChunk, ny - j0);
                            for (std::size_t k = 0; k < m; ++k) {
                                const double vy = (static_cast<double>(j0 + k) - Y0) * delta;
                                const double c = (ux * vx + uz * vz) /
                                                 (un * std::sqrt(vx * vx + vy * vy + vz * vz));
                                t[k] = c > 1 ? 1 : c;
                            }
                            acosBlock(t, t, m);
                            for (std::size_t k = 0; k < m; ++k) t[k] /= 2;
                            sinBlock(t, t, m);
                            for (std::size_t k = 0; k < m; ++k) {
                                const int ii = static_cast<int>(i), jj = static_cast<int>(j0 + k);
                                if (mask && !(mask->contains(ii, jj, 0) &&
                                              mask->z[mask->index(ii, jj)] == 1.0))
                                    continue;
                                const std::int64_t b = roundEven(kFourPi * t[k] / lambda * p);
                                if (b < 0 || static_cast<std::size_t>(b) >= size) continue;
                                part.sum[b] += zs[(i * ny + j0 + k) * nz];
                                part.count[b] += 1;
                            }
                        }
                    }
                }
            },
            nx * ny);
        std::vector<std::int64_t> count(size, 0);
        for (const Bins& part : parts)
            for (std::size_t b = 0; b < size; ++b) {
                if (part.count[b] == 0) continue;
                r->z[b] += part.sum[b];
                count[b] += part.count[b];
                largest = std::max(largest, static_cast<std::int64_t>(b));
            }
        for (std::size_t b = 0; b < size; ++b)
            if (count[b] != 0) r->x[b] = static_cast<double>(b) / p;
        for (std::int64_t b = 0; b <= largest; ++b)
            if (count[b] != 0) r->z[b] /= static_cast<double>(count[b]);
    }
    r->resize(static_cast<int>(largest) + 1, 1, 1);
    return r;
}

namespace {

// A mask of A's sizes (nz = 1) with A's x, y, typX, typY, mon = 1, lt = 0, and z from
// zof(i, j0, j1, out): out[j - j0] for the points (i, j0 .. j1 - 1). Each array is written
// once (one thread per array for large maps).
template <typename ZOf>
std::unique_ptr<spectre> maskOf(const spectre& a, const std::string& name, ZOf zof) {
    auto r = std::make_unique<spectre>();
    r->nom = name;
    r->typX = a.typX;
    r->typY = a.typY;
    const int nx = std::max(a.nx, 0), ny = std::max(a.ny, 0);
    r->nx = nx;
    r->ny = ny;
    r->nz = 1;
    const std::size_t n = static_cast<std::size_t>(nx) * ny;
    const std::size_t nz = static_cast<std::size_t>(std::max(a.nz, 0));
    const bool hasPoints = a.nz > 0;
    // The coordinates of the plane k = 0 (zero for a spectrum without planes).
    auto coordinate = [&](const std::vector<double>& field) {
        return [&field, nz, hasPoints](std::size_t b, std::size_t e, double* out) {
            for (std::size_t p = b; p < e; ++p) out[p - b] = hasPoints ? field[p * nz] : 0.0;
        };
    };
    buildArrays(5, n, nx, ny, 1, [&](int f) {
        switch (f) {
        case 0:
            buildValues(r->z, n, [&](std::size_t b, std::size_t e, double* out) {
                std::size_t p = b;
                while (p < e) {
                    const int i = static_cast<int>(p / ny), j0 = static_cast<int>(p % ny);
                    const int j1 = static_cast<int>(std::min<std::size_t>(ny, j0 + (e - p)));
                    zof(i, j0, j1, out + (p - b));
                    p += static_cast<std::size_t>(j1 - j0);
                }
            });
            break;
        case 1:
            buildConstant(r->mon, n, 1.0);
            break;
        case 2:
            if (nz == 1)
                buildCopy(r->x, n, a.x.data());
            else
                buildValues(r->x, n, coordinate(a.x));
            break;
        case 3:
            if (nz == 1)
                buildCopy(r->y, n, a.y.data());
            else
                buildValues(r->y, n, coordinate(a.y));
            break;
        default:
            buildConstant(r->lt, n, 0.0);
            break;
        }
    });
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
            if (inside) a.z[a.index(i, j)] = 0;
        }
}

} // namespace kestrel
