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
        it->error = std::numeric_limits<double>::quiet_NaN(); // the new value's is unknown
        return;
    }
    points_.insert(it, {x, y, nextNumber_++});
}

bool CurveSeries::hasErrors() const {
    return std::any_of(points_.begin(), points_.end(),
                       [](const CurvePoint& p) { return std::isfinite(p.error); });
}

void CurveSeries::addPoints(const double* x, const double* y, std::size_t n, std::size_t stride,
                            double factor, const double* variance) {
    const double scale = std::fabs(factor);
    std::vector<CurvePoint> in;
    in.reserve(n);
    bool increasing = true;
    double last = points_.empty() ? -HUGE_VAL : points_.back().x;
    for (std::size_t i = 0; i < n; ++i) {
        const double px = x[i * stride];
        if (std::isnan(px)) continue;
        increasing = increasing && px > last;
        last = px;
        CurvePoint p{px, y[i * stride] * factor, 0};
        if (variance) p.error = std::sqrt(variance[i * stride]) * scale;
        in.push_back(p);
    }
    if (increasing) {
        for (CurvePoint& p : in) p.number = nextNumber_++;
        points_.insert(points_.end(), in.begin(), in.end());
        return;
    }
    // Out of order: the stored points come first, then the new ones in order of addition;
    // a stable sort keeps that order among equal X, so in each run of equal X the first
    // point gives the number and the last one the value, as one add after another would.
    std::vector<CurvePoint> all = std::move(points_);
    for (CurvePoint& p : in) p.number = nextNumber_++;
    all.insert(all.end(), in.begin(), in.end());
    std::stable_sort(all.begin(), all.end(),
                     [](const CurvePoint& a, const CurvePoint& b) { return a.x < b.x; });
    points_.clear();
    for (const CurvePoint& p : all) {
        if (!points_.empty() && points_.back().x == p.x) {
            points_.back().y = p.y;
            points_.back().error = p.error;
        } else
            points_.push_back(p);
    }
    // Replaced points took no number: renumber 1, 2, ... in order of first addition.
    if (points_.size() != all.size()) {
        std::vector<std::size_t> order(points_.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
            return points_[a].number < points_[b].number;
        });
        for (std::size_t r = 0; r < order.size(); ++r) points_[order[r]].number = int(r) + 1;
        nextNumber_ = int(points_.size()) + 1;
    }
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
