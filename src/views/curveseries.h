#pragma once
// The data of one chart curve: points kept sorted by X, where a point added at the X of a
// stored point replaces that point's value, each point numbered in the order it was added.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrel {

struct CurvePoint {
    double x = 0;
    double y = 0;
    int number = 0; // 1, 2, 3 ... in order of addition since the last clear
    // The standard deviation of y; NaN when it is unknown.
    double error = std::numeric_limits<double>::quiet_NaN();
};

class CurveSeries {
public:
    std::string name;
    std::uint32_t colour = 0; // 24-bit, red in the low byte
    bool visible = true;

    void clear();
    // Adds (x, y) at its place in X order. A point at the X of a stored one replaces that
    // point's value and keeps its number, so the numbers stay 1 .. size(). A NaN X has no
    // place on the axis and is skipped.
    void add(double x, double y);
    // The same as add(x[i * stride], y[i * stride] * factor) for i = 0 .. n - 1, in
    // O(n log n) whatever the order of the X; with variance (laid out as y), each point's
    // error is sqrt(variance[i * stride]) * |factor|.
    void addPoints(const double* x, const double* y, std::size_t n, std::size_t stride,
                   double factor, const double* variance = nullptr);
    // True when a point has a finite error.
    bool hasErrors() const;

    const std::vector<CurvePoint>& points() const { return points_; }
    std::size_t size() const { return points_.size(); }
    bool empty() const { return points_.empty(); }

    // The point of that number, if any.
    std::optional<CurvePoint> byNumber(int number) const;
    // The point nearest in X to x: the first point at or beyond x, or the one before it
    // when x lies at or below their midpoint. None when the series is empty, when x lies
    // outside [axisMin, axisMax] or beyond the last point.
    std::optional<CurvePoint> nearest(double x, double axisMin, double axisMax) const;

private:
    std::vector<CurvePoint> points_;
    int nextNumber_ = 1;
};

// Series addressed by number, each created on first use.
class SeriesSet {
public:
    CurveSeries& at(int number) { return series_[number]; }
    const CurveSeries* find(int number) const;
    const std::map<int, CurveSeries>& all() const { return series_; }

private:
    std::map<int, CurveSeries> series_;
};

} // namespace kestrel
