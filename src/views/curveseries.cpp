#include "views/curveseries.h"

#include <algorithm>
#include <cmath>

namespace kestrel {

void CurveSeries::clear() {
    points_.clear();
    nextNumber_ = 1;
}

void CurveSeries::add(double x, double y) {
    if (std::isnan(x)) return;
    // Spectra mostly come in increasing X: appending is the common case.
    if (points_.empty() || x > points_.back().x) {
        points_.push_back({x, y, nextNumber_++});
        return;
    }
    auto it = std::lower_bound(points_.begin(), points_.end(), x,
                               [](const CurvePoint& p, double v) { return p.x < v; });
    if (it != points_.end() && it->x == x) {
        it->y = y;
        return;
    }
    points_.insert(it, {x, y, nextNumber_++});
}

std::optional<CurvePoint> CurveSeries::byNumber(int number) const {
    if (number < 1 || number > static_cast<int>(points_.size())) return std::nullopt;
    if (points_[number - 1].number == number) return points_[number - 1];
    for (const CurvePoint& p : points_)
        if (p.number == number) return p;
    return std::nullopt;
}

std::optional<CurvePoint> CurveSeries::nearest(double x, double axisMin, double axisMax) const {
    if (points_.empty() || !(x >= axisMin && x <= axisMax)) return std::nullopt;
    auto it = std::lower_bound(points_.begin(), points_.end(), x,
                               [](const CurvePoint& p, double v) { return p.x < v; });
    if (it == points_.end()) return std::nullopt;
    if (it != points_.begin()) {
        const CurvePoint& before = *(it - 1);
        if (x <= (before.x + it->x) / 2) return before;
    }
    return *it;
}

const CurveSeries* SeriesSet::find(int number) const {
    auto it = series_.find(number);
    return it == series_.end() ? nullptr : &it->second;
}

} // namespace kestrel
