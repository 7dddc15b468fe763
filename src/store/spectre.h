#pragma once
// The in-memory spectrum: sizes, texts, conditions and the points, kept field by field (mon,
// x, y, lt, z), point (i, j, k) at index (i*ny + j)*nz + k.
//
// The fields are shared copy-on-write between a spectrum, its copies and the results that
// leave them unchanged, and each is held in the cheapest layout its values allow: z per
// point; x, y and lt as axes while x depends on i only, y on j only and lt on k only (a grid
// spectrum); mon as one value while it is the same everywhere (see fields.h). Whatever the
// layout, s.x[n] is the x of point n and s.x.view() gives every value by strides.
//
// The variance of z is optional: an array laid out as z, or empty while it is unknown (then it
// costs no memory). Operations that have a propagation rule compute it (store/uncertainty.h);
// the others leave it empty. A value of the variance that is NaN marks a point without a value
// of its own (an empty bin, a padding point, a division by zero).

#include "store/fields.h"
#include "store/pointspectre.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kestrel {

class spectre {
public:
    // The largest number of points a spectrum may hold (nx*ny*nz).
    static constexpr std::int64_t kMaxPoints = 0x7FFFFFFF;

    std::int32_t nx = 0;
    std::int32_t ny = 0;
    std::int32_t nz = 0;
    std::string nom;
    std::string com;
    std::string typX;
    std::string typY;
    std::string typZ;
    double moniteur = 0;
    std::int32_t curi = 0;
    std::int32_t curj = 0;
    std::int32_t curk = 0;
    std::vector<expcond> conds;

    // The fields' sizes are the spectrum's: code that sets nx, ny, nz itself gives the fields
    // the same sizes (clearTo, resize or the fields' own assign and resize).
    Field mon{AxisOf::None};
    Field x{AxisOf::I};
    Field y{AxisOf::J};
    Field lt{AxisOf::K};
    Values z;
    Values variance;

    // True when nx, ny, nz are not negative and their product is at most kMaxPoints.
    static bool validSizes(std::int64_t nx, std::int64_t ny, std::int64_t nz);

    std::int32_t nbcond() const { return static_cast<std::int32_t>(conds.size()); }
    std::size_t size() const { return z.size(); }
    std::size_t index(int i, int j, int k = 0) const {
        return (static_cast<std::size_t>(i) * ny + j) * nz + k;
    }
    bool contains(int i, int j, int k = 0) const {
        return i >= 0 && i < nx && j >= 0 && j < ny && k >= 0 && k < nz;
    }
    // True when x, y and lt are held as axes (or constants): no per-point coordinates.
    bool onGrid() const { return !x.perPoint() && !y.perPoint() && !lt.perPoint(); }
    // True when the variance of z is known: one value per point.
    bool hasVariance() const { return !variance.empty() && variance.size() == z.size(); }
    // The bytes of memory the points hold (memory shared with other spectra counted whole).
    std::size_t heldBytes() const;

    pointspectre point(int i, int j, int k = 0) const;
    void setPoint(int i, int j, int k, const pointspectre& p);

    // Changes the sizes keeping every value at the same (i, j, k); new points get
    // mon = addedMon and x = y = lt = z = 0, and a NaN variance when it is known. Throws
    // std::length_error for invalid sizes and MemoryError when the new points do not fit in memory;
    // the spectrum is then unchanged.
    void resize(std::int32_t nx, std::int32_t ny, std::int32_t nz, double addedMon = 0.0);
    // New sizes with every point reset (mon = 1, x = y = lt = z = 0) and the cursor at
    // (0, 0, 0), as a list's create makes a spectrum (the variance unknown); texts and
    // conditions stay. The same exceptions as resize.
    void clearTo(std::int32_t nx, std::int32_t ny, std::int32_t nz);

    // Every point to mon = 1, x = y = lt = z = 0, the variance unknown; the cursor to (0, 0, 0).
    void reset();
    // A copy for reading only, sharing all of s's memory, even memory an outside view holds:
    // an operation on another thread reads it while s itself may change. Never written.
    static spectre forReading(const spectre& s);
    // Fields held per point whose values allow it become axes or constants (after a reader
    // or a command has written them point by point).
    void compact();
    // Smallest and largest z over the plane k = 0; (0, 0) for a spectrum without points.
    std::pair<double, double> minMax() const;
    // Sum of z over all points. Large spectra are summed in blocks of kSumBlock points added
    // in index order, so the result has the same bits on any number of threads (it may differ
    // from a strictly sequential sum in the last place).
    double total() const;
    static constexpr std::size_t kSumBlock = 4096;
    // Sets the condition of exactly that name (the last one if several), appending it when
    // absent (its name cut to 20 characters).
    void setCondition(const std::string& name, double value);
    // The index of the last condition of exactly that name, or -1.
    int conditionIndex(const std::string& name) const;

    // A number that grows with every change made through this class's operations and its
    // fields (points, sizes, conditions), an assignment of another spectrum included. Texts
    // and numbers written directly as members are followed by touch().
    std::uint64_t version() const {
        return version_.value + mon.stamp() + x.stamp() + y.stamp() + lt.stamp() + z.stamp() +
               variance.stamp();
    }
    void touch() { ++version_.value; }

private:
    // A copy starts at the original's count; an assignment goes beyond both.
    struct Counter {
        std::uint64_t value = 0;
        Counter() = default;
        Counter(const Counter&) = default;
        Counter& operator=(const Counter& other) {
            value = (value > other.value ? value : other.value) + 1;
            return *this;
        }
    };
    Counter version_;
};

} // namespace kestrel
