#include "store/reshape.h"

#include "common/notifier.h"
#include "common/numbers.h"
#include "store/spectlist.h"
#include "store/uncertainty.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <numbers>
#include <vector>

namespace kestrel {

namespace {

using Result = std::unique_ptr<spectre>;

// A reset spectrum outside any list, or nullptr when the sizes are invalid or do not fit in
// memory. Its z is fresh memory, which costs nothing until written.
Result blank(const std::string& name, std::int64_t nx, std::int64_t ny, std::int64_t nz) {
    if (!spectre::validSizes(nx, ny, nz)) return nullptr;
    auto s = std::make_unique<spectre>();
    try {
        s->clearTo(static_cast<std::int32_t>(nx), static_cast<std::int32_t>(ny),
                   static_cast<std::int32_t>(nz));
    } catch (const MemoryError&) {
        return nullptr;
    }
    s->nom = name;
    return s;
}

// Stores a result built point by point: coordinates that lie on a grid are kept as axes.
bool store(spectlist& list, Result r) {
    if (!r) return false;
    r->compact();
    return list.adopt(std::move(r)) >= 0;
}

// A size computed from coordinates: rounded, NaN as 0, kept in a range where adding one
// cannot overflow (anything that large is refused by blank()).
std::int64_t roundedSize(double v) {
    // NaN has to be caught first: clamp() would let it through and its conversion to an integer is
    // undefined. The lower bound of -1 lets callers that add 1 arrive at size 0 for a reversed
    // range, and 1e30 becomes 1e12.
    if (std::isnan(v)) return 0;
    return static_cast<std::int64_t>(std::clamp(roundEvenD(v), -1.0, 1e12));
}

// A rounded index, or -1 when it is not a number or lies outside [0, n).
std::int64_t cellIndex(double v, std::int64_t n) {
    // The range is tested while the value is still a double, so NaN and huge values never reach
    // the cast. With n = 5, 4.4 gives 4, 4.6 rounds to 5 and gives -1, and -0.4 rounds to zero and
    // is accepted as 0.
    const double r = roundEvenD(v);
    return r >= 0 && r < static_cast<double>(n) ? static_cast<std::int64_t>(r) : -1;
}

// h of the smoothing commands; the window is empty (nothing smoothed) when h < 0.
std::int64_t halfWidth(double w) {
    // The window spans the points from -h to h: w = 5 gives h = 2 and five points, w = -1 gives h
    // = -1 and no window.
    return roundEven((w - 1) / 2);
}

// The step of a curve between its first and last point ((last - first) / (n - 1)).
double curveStep(const spectre& s) {
    // Needs at least one point. For exactly one it is 0 / 0, a NaN, which roundedSize() turns into
    // 0: resize1D then asks for one point and extract1D for none.
    return (s.x[s.index(s.nx - 1, 0)] - s.x[s.index(0, 0)]) / (s.nx - 1);
}

} // namespace

namespace {

// The moving sum over 2h + 1 values of src (n of them) divided by divisor, into out[h .. n-h-1].
void movingSum(const double* src, std::int64_t n, std::int64_t h, double divisor, double* out) {
    for (std::int64_t j = h; j <= n - h - 1; ++j) {
        double sum = 0;
        for (std::int64_t k = -h; k <= h; ++k) sum += src[j + k];
        out[j] = sum / divisor;
    }
}

// The box sum over (2h + 1) x (2h + 1) values of the nx x ny plane src divided by divisor, into
// the points of out at least h from the border.
void boxSum(const double* src, std::int64_t nx, std::int64_t ny, std::int64_t h, double divisor,
            double* out) {
    // Per result row: the column sums over the 2h + 1 rows, then the sums of 2h + 1 of them
    // along the row; (2h + 1) * 2 additions per point instead of (2h + 1)^2.
    std::vector<double> columns(static_cast<std::size_t>(ny));
    for (std::int64_t j = h; j <= nx - h - 1; ++j) {
        std::fill(columns.begin(), columns.end(), 0.0);
        for (std::int64_t l = -h; l <= h; ++l) {
            const double* row = src + (j + l) * ny;
            for (std::int64_t k = 0; k < ny; ++k) columns[k] += row[k];
        }
        double* o = out + j * ny;
        for (std::int64_t k = h; k <= ny - h - 1; ++k) {
            double sum = 0;
            for (std::int64_t m = -h; m <= h; ++m) sum += columns[k + m];
            o[k] = sum / divisor;
        }
    }
}

// r's variance, NaN at every point (no value of a source yet); nullptr, leaving r without one,
// unless a source has a variance.
double* unknownVariance(spectre& r, bool sourceHasOne) {
    if (!sourceHasOne) return nullptr;
    r.variance.assign(r.size(), propagate::kUnknown);
    return r.variance.write();
}

} // namespace

bool smooth1D(spectlist& list, const std::string& source, double w, const std::string& result) {
    const spectre* s = list.find(source);
    if (!s) return false;
    const std::int64_t n = s->nx;
    Result r = blank(result, n, 1, 1);
    if (!r) return false;
    r->typX = s->typX;
    if (s->ny > 0 && s->nz > 0) {
        r->x = s->x.block(n, 1, 1);
        double* z = r->z.write();
        double* v = unknownVariance(*r, s->hasVariance());
        for (std::int64_t i = 0; i < n; ++i) z[i] = s->z[s->index(i, 0)];
        if (v)
            for (std::int64_t i = 0; i < n; ++i) v[i] = s->variance[s->index(i, 0)];
        const std::int64_t h = halfWidth(w);
        if (h >= 0 && n - h - 1 >= h) {
            movingSum(std::vector<double>(z, z + n).data(), n, h, w, z);
            // The variance of a sum divided by w is the sum of the variances divided by w^2.
            if (v) movingSum(std::vector<double>(v, v + n).data(), n, h, w * w, v);
        }
    }
    return store(list, std::move(r));
}

bool smooth2D(spectlist& list, const std::string& source, double w, const std::string& result) {
    const spectre* s = list.find(source);
    if (!s) return false;
    const std::int64_t nx = s->nx, ny = s->ny;
    Result r = blank(result, nx, ny, 1);
    if (!r) return false;
    r->typX = s->typX;
    r->typY = s->typY;
    const bool variance = s->hasVariance();
    if (s->nz == 1) {
        r->x = s->x;
        r->y = s->y;
        r->z = s->z;
        if (variance) r->variance = s->variance;
    } else if (s->nz > 0) {
        r->x = s->x.block(nx, ny, 1);
        r->y = s->y.block(nx, ny, 1);
        double* z = r->z.write();
        for (std::int64_t i = 0; i < nx; ++i)
            for (std::int64_t j = 0; j < ny; ++j) z[r->index(i, j)] = s->z[s->index(i, j)];
        if (double* v = unknownVariance(*r, variance))
            for (std::int64_t i = 0; i < nx; ++i)
                for (std::int64_t j = 0; j < ny; ++j)
                    v[r->index(i, j)] = s->variance[s->index(i, j)];
    }
    const std::int64_t h = halfWidth(w);
    if (h >= 0 && nx - h - 1 >= h && ny - h - 1 >= h) {
        // The source's plane 0: a copy of the result's (its own memory once written), or the
        // source's own when that is the only plane.
        auto smooth = [&](Values& out, const Values& from, double divisor) {
            std::vector<double> plane;
            const double* src = from.data();
            if (s->nz != 1) {
                plane.assign(out.begin(), out.end());
                src = plane.data();
            }
            boxSum(src, nx, ny, h, divisor, out.write());
        };
        smooth(r->z, s->z, w * w);
        // The variance of a sum divided by w^2 is the sum of the variances divided by w^4.
        if (variance) smooth(r->variance, s->variance, w * w * w * w);
    }
    return store(list, std::move(r));
}

bool concatCurveFiles(spectlist& curves, spectlist& maps, const std::string& folder,
                      const std::string& base, double first, double step, double last,
                      const std::string& extension, const std::string& result,
                      const CurveSeriesAccess& access) {
    // File numbers are held to +-1e15 so that no difference or step below can overflow.
    auto fileNumber = [](double v) { return std::clamp<std::int64_t>(roundEven(v), -1e15, 1e15); };
    const std::int64_t a = fileNumber(first), b = fileNumber(last);
    // An increment below one would never reach the last number.
    const std::int64_t increment = std::clamp<std::int64_t>(roundEven(step), 1, 1e15);
    bool listFull = false;

    // Reads file n into its temporary curve; nullptr when the file is missing (logged) or
    // the list is full.
    auto readCurve = [&](std::int64_t n) -> spectre* {
        const std::string number = std::to_string(n);
        const std::string path = folder + base + number + extension;
        if (!access.exists(path)) {
            access.log("!! echec ouverture : " + path + " n'existe pas");
            return nullptr;
        }
        const int slot = curves.create(base + number + extension, 1, 1, 1);
        if (slot < 0) {
            listFull = true;
            return nullptr;
        }
        access.read(*curves.at(slot), path);
        return curves.at(slot);
    };

    spectre* firstCurve = readCurve(a);
    if (!firstCurve) return false;
    const std::int64_t m = firstCurve->nx;
    const std::int64_t columns = roundedSize(static_cast<double>(b - a) / step) + 1;
    Result r = blank(result, columns, m, 1);
    if (!r) {
        curves.removeAt(curves.indexOf(firstCurve->nom));
        return false;
    }
    r->typX = "raw";
    r->typY = "raw";
    // The curves' variances are carried when the first has one; columns whose curve has none
    // keep NaN.
    double* variance = unknownVariance(*r, firstCurve->hasVariance());
    // A map of height 0 takes nothing from the other files.
    if (m == 0) {
        curves.removeAt(curves.indexOf(firstCurve->nom));
        return store(maps, std::move(r));
    }

    for (std::int64_t n = a; n <= b;) {
        spectre* curve = n == a ? firstCurve : readCurve(n);
        if (listFull) return false;
        if (curve) {
            const std::int64_t c = cellIndex(static_cast<double>(n - a) / step, columns);
            const std::int64_t channels =
                curve->ny > 0 && curve->nz > 0 ? std::min<std::int64_t>(m, curve->nx) : 0;
            if (c >= 0)
                for (std::int64_t i = 0; i < channels; ++i) {
                    const std::size_t to = r->index(c, i);
                    r->x[to] = static_cast<double>(n - a);
                    r->y[to] = static_cast<double>(i);
                    r->z[to] = curve->z[curve->index(i, 0)];
                    if (variance && curve->hasVariance())
                        variance[to] = curve->variance[curve->index(i, 0)];
                }
            curves.removeAt(curves.indexOf(curve->nom));
        }
        if (n > b - increment) break;
        n += increment;
    }
    return store(maps, std::move(r));
}

bool concat2D(spectlist& maps, const std::string& a, const std::string& b,
              const std::string& result, Notifier& messages) {
    const spectre* sa = maps.find(a);
    const spectre* sb = maps.find(b);
    if (!sa || !sb || sa->size() == 0 || sb->size() == 0) return false;

    struct Corners {
        double x0, y0, x1, y1, dx, dy;
    };
    auto cornersOf = [](const spectre& s) {
        const std::size_t lo = s.index(0, 0), hi = s.index(s.nx - 1, s.ny - 1);
        Corners c{s.x[lo], s.y[lo], s.x[hi], s.y[hi], 1, 1};
        if (s.nx != 1) c.dx = (c.x1 - c.x0) / (s.nx - 1);
        if (s.ny != 1) c.dy = (c.y1 - c.y0) / (s.ny - 1);
        return c;
    };
    const Corners ca = cornersOf(*sa), cb = cornersOf(*sb);

    if (sa->typX != sb->typX)
        notify(messages, MessageKind::Error, "X coordinate types not compatible");
    if (sa->typY != sb->typY)
        notify(messages, MessageKind::Error, "Y coordinate types not compatible");
    if (std::abs(ca.dx - cb.dx) > 1e-8)
        notify(messages, MessageKind::Error, "X step sizes not compatible");
    if (std::abs(ca.dy - cb.dy) > 1e-8)
        notify(messages, MessageKind::Error, "Y step sizes not compatible");

    const double xmin = std::min(ca.x0, cb.x0), ymin = std::min(ca.y0, cb.y0);
    const double xmax = std::max(ca.x1, cb.x1), ymax = std::max(ca.y1, cb.y1);
    const std::int64_t nx = roundedSize((xmax - xmin) / ca.dx + 1);
    const std::int64_t ny = roundedSize((ymax - ymin) / ca.dy + 1);
    Result r = blank(result, nx, ny, 1);
    if (!r) return false;
    r->typX = sa->typX;
    r->typY = sa->typY;
    double* variance = unknownVariance(*r, sa->hasVariance() || sb->hasVariance());

    for (const spectre* s : {sa, sb})
        for (int i = 0; i < s->nx; ++i)
            for (int j = 0; j < s->ny; ++j) {
                const std::size_t from = s->index(i, j);
                const std::int64_t ri = cellIndex((s->x[from] - xmin) / ca.dx, nx);
                const std::int64_t rj = cellIndex((s->y[from] - ymin) / ca.dy, ny);
                if (ri < 0 || rj < 0) continue;
                const std::size_t to = r->index(ri, rj);
                r->x[to] = s->x[from];
                r->y[to] = s->y[from];
                r->z[to] = s->z[from];
                if (variance)
                    variance[to] = s->hasVariance() ? s->variance[from] : propagate::kUnknown;
            }
    return store(maps, std::move(r));
}

namespace {

// A curve's x and z (row 0 of plane 0) laid out as one row or one column of a map.
bool curveToMap(const spectlist& curves, const std::string& source, spectlist& maps,
                const std::string& result, bool asColumn, double y, const std::string& typY) {
    const spectre* s = curves.find(source);
    if (!s) return false;
    const std::int64_t n = s->ny > 0 && s->nz > 0 ? s->nx : 0;
    Result r = asColumn ? blank(result, 1, n, 1) : blank(result, n, 1, 1);
    if (!r) return false;
    double* variance = unknownVariance(*r, s->hasVariance());
    // Point i of the row (i, 0) and of the column (0, i) share the linear index i.
    for (std::int64_t i = 0; i < n; ++i) {
        const std::size_t from = s->index(i, 0);
        if (asColumn) {
            r->y[i] = s->x[from];
        } else {
            r->x[i] = s->x[from];
            r->y[i] = y;
        }
        r->z[i] = s->z[from];
        if (variance) variance[i] = s->variance[from];
    }
    if (asColumn) {
        r->typX = "raw";
        r->typY = s->typX;
    } else {
        r->typX = s->typX;
        r->typY = typY;
    }
    return store(maps, std::move(r));
}

// Column adds a line at x index nx, Row and RowY one at y index ny. Row uses ny as the new line's
// y, while RowY takes y from the caller and the map's typX from the curve.
enum class Appended { Column, Row, RowY };

bool appendLine(spectlist& maps, const std::string& target, const spectlist& curves,
                const std::string& source, Appended what, double y, Notifier& messages) {
    const int targetSlot = maps.indexOf(target);
    const spectre* t = maps.at(targetSlot);
    const spectre* s = curves.find(source);
    if (!t || !s) return false;
    const std::int64_t nx = t->nx, ny = t->ny;
    const bool column = what == Appended::Column;
    if ((column ? ny : nx) != s->nx)
        notify(messages, MessageKind::Error, "Spectra sizes are not compatible!");

    Result w =
        column ? blank(target + ".TMP", nx + 1, ny, 1) : blank(target + ".TMP", nx, ny + 1, 1);
    if (!w) return false;
    w->typX = what == Appended::RowY ? s->typX : "raw";
    w->typY = "raw";
    double* variance = unknownVariance(*w, t->hasVariance() || s->hasVariance());
    if (t->nz > 0)
        for (std::int64_t i = 0; i < nx; ++i)
            for (std::int64_t j = 0; j < ny; ++j) {
                const std::size_t from = t->index(i, j), to = w->index(i, j);
                w->x[to] = t->x[from];
                w->y[to] = t->y[from];
                w->z[to] = t->z[from];
                if (variance && t->hasVariance()) variance[to] = t->variance[from];
            }
    // Channels the curve does not have stay zero.
    const std::int64_t length = column ? ny : nx;
    const std::int64_t available =
        s->ny > 0 && s->nz > 0 ? std::min<std::int64_t>(length, s->nx) : 0;
    for (std::int64_t j = 0; j < length; ++j) {
        const std::size_t to = column ? w->index(nx, j) : w->index(j, ny);
        const bool present = j < available;
        const std::size_t from = present ? s->index(j, 0) : 0;
        if (column) {
            w->x[to] = static_cast<double>(nx);
            if (present) w->y[to] = s->y[from];
        } else {
            if (present) w->x[to] = s->x[from];
            w->y[to] = what == Appended::RowY ? y : static_cast<double>(ny);
        }
        if (present) w->z[to] = s->z[from];
        if (present && variance && s->hasVariance()) variance[to] = s->variance[from];
    }

    // The rebuilt map takes a slot of its own while the old one still stands, as its
    // temporary name says; then the old one goes and the new one takes the name.
    spectre* rebuilt = w.get();
    rebuilt->compact();
    if (maps.adopt(std::move(w)) < 0) return false;
    maps.removeAt(targetSlot);
    rebuilt->nom = target;
    return true;
}

} // namespace

bool curveToRow(const spectlist& curves, const std::string& source, spectlist& maps,
                const std::string& result) {
    return curveToMap(curves, source, maps, result, false, 0.0, "raw");
}

bool curveToRowY(const spectlist& curves, const std::string& source, spectlist& maps,
                 const std::string& result, double y, const std::string& typY) {
    return curveToMap(curves, source, maps, result, false, y, typY);
}

// The column form reads neither y nor typY, so 0.0 and an empty type are passed as fillers.
bool curveToColumn(const spectlist& curves, const std::string& source, spectlist& maps,
                   const std::string& result) {
    return curveToMap(curves, source, maps, result, true, 0.0, {});
}

bool appendColumn(spectlist& maps, const std::string& target, const spectlist& curves,
                  const std::string& source, Notifier& messages) {
    return appendLine(maps, target, curves, source, Appended::Column, 0.0, messages);
}

bool appendRow(spectlist& maps, const std::string& target, const spectlist& curves,
               const std::string& source, Notifier& messages) {
    return appendLine(maps, target, curves, source, Appended::Row, 0.0, messages);
}

bool appendRowY(spectlist& maps, const std::string& target, const spectlist& curves,
                const std::string& source, double y, Notifier& messages) {
    return appendLine(maps, target, curves, source, Appended::RowY, y, messages);
}

bool resize1D(spectlist& curves, const std::string& source, double x1, double x2,
              const std::string& result) {
    const spectre* s = curves.find(source);
    if (!s || s->size() == 0) return false;
    const std::int64_t n = s->nx;
    const double f = s->x[s->index(0, 0)], e = s->x[s->index(n - 1, 0)];
    const double g = curveStep(*s);
    const std::int64_t m = roundedSize((x2 - x1) / g) + 1;
    Result r = blank(result, m, 1, 1);
    if (!r) return false;
    r->typX = s->typX;
    r->typY = "raw";
    double* variance = unknownVariance(*r, s->hasVariance());
    // The source's points are taken in order from the first point of the result that lies
    // inside the source's range; before is the count of points that lie before it.
    std::int64_t before = 0;
    for (std::int64_t i = 0; i < m; ++i) {
        const double xi = x1 + g * static_cast<double>(i);
        r->x[i] = xi;
        if (xi < f) {
            ++before;
        } else if (xi <= e) {
            const std::int64_t k = i - before;
            if (k < n) {
                r->z[i] = s->z[s->index(k, 0)];
                if (variance) variance[i] = s->variance[s->index(k, 0)];
            }
        }
    }
    return store(curves, std::move(r));
}

bool extract1D(spectlist& curves, const std::string& source, double x1, double x2,
               const std::string& result) {
    const spectre* s = curves.find(source);
    if (!s || s->size() == 0) return false;
    const double g = curveStep(*s);
    const std::int64_t m = roundedSize((x2 - x1) / g + 1);
    Result r = blank(result, m, 1, 1);
    if (!r) return false;
    r->typX = s->typX;
    double* variance = unknownVariance(*r, s->hasVariance());
    for (int i = 0; i < s->nx; ++i) {
        const std::size_t from = s->index(i, 0);
        const double x = s->x[from];
        if (!(x1 <= x && x <= x2)) continue;
        const std::int64_t k = cellIndex((x - x1) / g, m);
        if (k < 0) continue;
        r->x[k] = x;
        r->z[k] = s->z[from];
        if (variance) variance[k] = s->variance[from];
    }
    return store(curves, std::move(r));
}

bool extract2D(spectlist& maps, const std::string& source, double x1, double y1, double x2,
               double y2, const std::string& result) {
    const spectre* s = maps.find(source);
    if (!s || s->size() == 0) return false;
    const std::size_t lo = s->index(0, 0), hi = s->index(s->nx - 1, s->ny - 1);
    const double dx = (s->x[hi] - s->x[lo]) / (s->nx - 1);
    const double dy = (s->y[hi] - s->y[lo]) / (s->ny - 1);
    const std::int64_t nx = roundedSize((x2 - x1) / dx + 1);
    const std::int64_t ny = roundedSize((y2 - y1) / dy + 1);
    Result r = blank(result, nx, ny, 1);
    if (!r) return false;
    r->typX = s->typX;
    r->typY = s->typY;
    double* variance = unknownVariance(*r, s->hasVariance());
    for (int i = 0; i < s->nx; ++i)
        for (int j = 0; j < s->ny; ++j) {
            const std::size_t from = s->index(i, j);
            const double x = s->x[from], y = s->y[from];
            if (!(x1 <= x && x <= x2 && y1 <= y && y <= y2)) continue;
            const std::int64_t ri = cellIndex((x - x1) / dx, nx);
            const std::int64_t rj = cellIndex((y - y1) / dy, ny);
            if (ri < 0 || rj < 0) continue;
            const std::size_t to = r->index(ri, rj);
            r->x[to] = x;
            r->y[to] = y;
            r->z[to] = s->z[from];
            if (variance) variance[to] = s->variance[from];
        }
    return store(maps, std::move(r));
}

bool setX1D(spectlist& curves, const std::string& name, double x0, double dx,
            const std::string& type) {
    spectre* s = curves.find(name);
    if (!s) return false;
    if (s->size() > 0)
        for (int i = 0; i < s->nx; ++i) s->x[s->index(i, 0)] = x0 + i * dx;
    s->typX = type;
    s->touch();
    return true;
}

bool setX2D(spectlist& maps, const std::string& name, double x0, double dx,
            const std::string& type) {
    spectre* s = maps.find(name);
    if (!s) return false;
    for (int i = 0; i < s->nx; ++i)
        for (int j = 0; j < s->ny; ++j) s->x[s->index(i, j)] = x0 + i * dx;
    s->typX = type;
    s->touch();
    return true;
}

bool setY2D(spectlist& maps, const std::string& name, double y0, double dy,
            const std::string& type) {
    spectre* s = maps.find(name);
    if (!s) return false;
    for (int i = 0; i < s->nx; ++i)
        for (int j = 0; j < s->ny; ++j) s->y[s->index(i, j)] = y0 + j * dy;
    s->typY = type;
    s->touch();
    return true;
}

bool remapAnglesToQ(spectlist& maps, const std::string& source, double lambda, const QGrid& grid,
                    const std::string& result) {
    const spectre* s = maps.find(source);
    if (!s) return false;
    const std::int64_t nqx = roundedSize((grid.qx1 - grid.qx0) / grid.dqx);
    const std::int64_t nqz = roundedSize((grid.qz1 - grid.qz0) / grid.dqz);
    Result r = blank(result, nqx, nqz, 1);
    if (!r) return false;
    r->typX = "raw";
    r->typY = "raw";
    // The result's grid as axes.
    if (r->size() > 0) {
        double* qx = r->x.overwriteAxis();
        for (std::int64_t i = 0; i < nqx; ++i) qx[i] = grid.qx0 + grid.dqx * static_cast<double>(i);
        double* qz = r->y.overwriteAxis();
        for (std::int64_t j = 0; j < nqz; ++j) qz[j] = grid.qz0 + grid.dqz * static_cast<double>(j);
    }
    if (s->size() == 0) return store(maps, std::move(r));

    const double w = 12.566370614359172954 / lambda;
    // The source steps in degrees; an axis of a single point has no step (area 0).
    const std::size_t origin = s->index(0, 0);
    const double step1 = s->nx > 1 ? std::abs(s->x[s->index(1, 0)] - s->x[origin]) : 0.0;
    const double step2 = s->ny > 1 ? std::abs(s->y[s->index(0, 1)] - s->y[origin]) : 0.0;
    constexpr double toRadians = std::numbers::pi / 180;
    std::vector<char> hit(s->hasVariance() ? r->size() : 0);
    double* rz = r->z.write();
    double* rv = unknownVariance(*r, s->hasVariance());
    for (int i = 0; i < s->nx; ++i)
        for (int j = 0; j < s->ny; ++j) {
            const std::size_t from = s->index(i, j);
            const double alpha = s->x[from] * toRadians, beta = s->y[from] * toRadians;
            const double sum = (alpha + beta) / 2, diff = (alpha - beta) / 2;
            const double u = w * std::sin(sum) * std::cos(diff);
            const double v = w * std::sin(sum) * std::sin(diff);
            const double f1 = (w / 2) * (step1 * std::cos(alpha) + step2 * std::cos(beta));
            const double f2 = (w / 2) * (step1 * std::sin(alpha) - step2 * std::sin(beta));
            const std::int64_t p = cellIndex((u - grid.qx0) / grid.dqx, nqx);
            const std::int64_t q = cellIndex((v - grid.qz0) / grid.dqz, nqz);
            if (p < 0 || q < 0) continue;
            const std::size_t to = r->index(p, q);
            const double area = std::abs(f1 * f2);
            rz[to] += s->z[from] / area;
            // The variance of the cell's sum; the first value added replaces the NaN.
            if (rv) {
                const double v = s->variance[from] / (area * area);
                rv[to] = hit[to] ? rv[to] + v : v;
                hit[to] = 1;
            }
        }
    return store(maps, std::move(r));
}

bool planeOf3D(const spectlist& stacks, const std::string& source, spectlist& maps,
               const std::string& result, double plane, const std::string& mode) {
    const spectre* s = stacks.find(source);
    if (!s) return false;
    const std::int64_t c = roundEven(plane) - 1;
    if (c < 0 || c > s->nz - 1 || s->size() == 0) return false;
    Result r = blank(result, s->nx, s->ny, 1);
    if (!r) return false;
    double* variance = unknownVariance(*r, s->hasVariance());
    for (int i = 0; i < s->nx; ++i)
        for (int j = 0; j < s->ny; ++j) {
            const std::size_t from = s->index(i, j, static_cast<int>(c)), to = r->index(i, j);
            r->x[to] = s->x[from];
            r->y[to] = s->y[from];
            r->z[to] = s->z[from];
            r->lt[to] = s->lt[from];
            if (variance) variance[to] = s->variance[from];
        }
    r->com = s->com;
    r->typX = s->typX;
    r->typY = s->typY;
    r->typZ = s->typZ;
    for (const expcond& cond : s->conds) r->setCondition(cond.name(), cond.value);
    auto ltAt = [s](std::int64_t k) { return s->lt[s->index(0, 0, static_cast<int>(k))]; };
    r->setCondition("lt", ltAt(c));
    if (mode == "norm/nombre") {
        r->moniteur = s->moniteur / s->nz;
        r->setCondition("NormMoniteur", 1);
    } else if (mode == "norm/inter") {
        const double share = c > 0 ? ltAt(c) - ltAt(c - 1) : ltAt(0);
        r->moniteur = share * s->moniteur / ltAt(s->nz - 1);
        r->setCondition("NormMoniteur", 2);
    } else {
        r->moniteur = s->moniteur;
        r->setCondition("NormMoniteur", 0);
    }
    return store(maps, std::move(r));
}

// The mean position weighted by z, in index units rather than x and y. With z = 1 at (0, 0) and z
// = 3 at (2, 4) the result is (1.5, 3).
Barycentre barycentre2D(const spectre& s) {
    double sum = 0, sx = 0, sy = 0;
    if (s.nz > 0)
        for (int i = 0; i < s.nx; ++i)
            for (int j = 0; j < s.ny; ++j) {
                const double z = s.z[s.index(i, j)];
                sum += z;
                sx += i * z;
                sy += j * z;
            }
    // A sum of 0 cannot be divided by, so the plain weighted sums are returned; for an empty or
    // all-zero map these are (0, 0).
    if (sum != 0) return {sx / sum, sy / sum};
    return {sx, sy};
}

} // namespace kestrel
