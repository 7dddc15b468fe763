#include "store/reductions.h"

#include "common/numbers.h"
#include "common/parallel.h"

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
    double sum = 0;
    for (std::size_t p = 0; p < n; ++p) {
        const std::size_t k = p * nz;
        const double x = a.x[k], y = a.y[k];
        if (x >= xmin && x <= xmax && y >= ymin && y <= ymax) sum += a.z[k];
    }
    return sum;
}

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

    auto r = newResult(a, name, last + 1);
    std::vector<std::int64_t> count(static_cast<std::size_t>(last) + 1, 0);
    const std::size_t n = static_cast<std::size_t>(a.nx) * a.ny, nz = a.nz;
    double w = 0;
    for (std::size_t p = 0; p < n; ++p) {
        const double dx = a.x[p * nz] - x0, dy = a.y[p * nz] - y0;
        const double d = std::sqrt(dx * dx + dy * dy);
        const std::int64_t b = roundEven(d / step);
        if (b > last) continue; // beyond the diagonal: axes not monotonic
        r->x[b] = roundEvenD(d);
        count[b] += 1;
        r->z[b] += a.z[p * nz];
        w = std::max(w, d);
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
        // The bins of the points are computed on several threads (-1 for points masked out or
        // beyond the last bin); the sums then run in point order.
        const std::int64_t size = static_cast<std::int64_t>(r->size());
        const std::size_t ny = static_cast<std::size_t>(a.ny);
        std::vector<std::int64_t> bin(static_cast<std::size_t>(a.nx) * ny);
        parallelRanges(
            static_cast<std::size_t>(a.nx),
            [&](std::size_t ib, std::size_t ie) {
                for (std::size_t i = ib; i < ie; ++i)
                    for (std::size_t j = 0; j < ny; ++j) {
                        const int ii = static_cast<int>(i), jj = static_cast<int>(j);
                        std::int64_t b = -1;
                        if (!mask ||
                            (mask->contains(ii, jj, 0) && mask->z[mask->index(ii, jj)] == 1.0)) {
                            b = roundEven(q(ii, jj) * p);
                            if (b >= size) b = -1;
                        }
                        bin[i * ny + j] = b;
                    }
            },
            bin.size());
        std::vector<std::int64_t> count(r->size(), 0);
        for (std::size_t k = 0; k < bin.size(); ++k) {
            const std::int64_t b = bin[k];
            if (b < 0) continue;
            largest = std::max(largest, b);
            r->x[b] = b / p;
            count[b] += 1;
            r->z[b] += a.z[k * a.nz];
        }
        for (std::int64_t b = 0; b <= largest; ++b)
            if (count[b] != 0) r->z[b] /= static_cast<double>(count[b]);
    }
    r->resize(static_cast<int>(largest) + 1, 1, 1);
    return r;
}

namespace {

std::unique_ptr<spectre> maskOf(const spectre& a, const std::string& name, double outside) {
    auto r = newResult(a, name, a.nx, a.ny, 1);
    r->typY = a.typY;
    std::fill(r->z.begin(), r->z.end(), outside);
    if (a.nz == 1) {
        const double* ax = a.x.data();
        const double* ay = a.y.data();
        storeAll(r->x.data(), r->size(), [=](std::size_t k) { return ax[k]; });
        storeAll(r->y.data(), r->size(), [=](std::size_t k) { return ay[k]; });
    } else if (a.nz > 1) {
        for (int i = 0; i < a.nx; ++i)
            for (int j = 0; j < a.ny; ++j) {
                const std::size_t k = a.index(i, j), t = r->index(i, j);
                r->x[t] = a.x[k];
                r->y[t] = a.y[k];
            }
    }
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
    auto r = maskOf(a, name, outside);
    if (std::isnan(i1) || std::isnan(j1) || std::isnan(i2) || std::isnan(j2)) return r;
    const std::int64_t ia = std::max<std::int64_t>(truncatedIndex(std::min(i1, i2), a.nx), 0);
    const std::int64_t ib =
        std::min<std::int64_t>(truncatedIndex(std::max(i1, i2), a.nx), a.nx - 1);
    const std::int64_t ja = std::max<std::int64_t>(truncatedIndex(std::min(j1, j2), a.ny), 0);
    const std::int64_t jb =
        std::min<std::int64_t>(truncatedIndex(std::max(j1, j2), a.ny), a.ny - 1);
    for (std::int64_t i = ia; i <= ib; ++i)
        for (std::int64_t j = ja; j <= jb; ++j)
            r->z[r->index(static_cast<int>(i), static_cast<int>(j))] = inside;
    return r;
}

std::unique_ptr<spectre> discMask(const spectre& a, const std::string& name, double ic, double jc,
                                  double ie, double je, double inside, double outside) {
    auto r = maskOf(a, name, outside);
    const double radius = std::sqrt((ie - ic) * (ie - ic) + (je - jc) * (je - jc));
    const std::size_t ny = static_cast<std::size_t>(a.ny);
    double* z = r->z.data();
    parallelRanges(
        static_cast<std::size_t>(a.nx),
        [=](std::size_t b, std::size_t e) {
            for (std::size_t i = b; i < e; ++i) {
                const double di = static_cast<double>(i) - ic;
                double* row = z + i * ny;
                for (std::size_t j = 0; j < ny; ++j) {
                    const double dj = static_cast<double>(j) - jc;
                    if (std::sqrt(di * di + dj * dj) <= radius) row[j] = inside;
                }
            }
        },
        r->size());
    return r;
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
