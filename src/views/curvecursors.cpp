#include "views/curvecursors.h"

#include "common/numbers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kestrel {

std::string formatFixed(double v, int precision, int digits, char sep) {
    if (!std::isfinite(v)) return formatGeneral(v, sep);
    char buf[64];
    // Round to the significant digits first (printf rounds the exact binary value, so
    // true halves go to the even digit); the exponent then tells the integer digits.
    std::snprintf(buf, sizeof buf, "%.*e", precision - 1, v);
    const char* e = std::strchr(buf, 'e');
    const int exponent = e ? std::atoi(e + 1) : 0;
    const double rounded = std::strtod(buf, nullptr);
    std::string out;
    if (rounded != 0 && exponent + 1 > precision) {
        // d.dddd then E, the exponent's sign and at least three digits.
        std::string mantissa(buf, static_cast<std::size_t>(e - buf));
        std::snprintf(buf, sizeof buf, "E%c%03d", exponent < 0 ? '-' : '+', std::abs(exponent));
        out = mantissa + buf;
    } else {
        const int decimals = std::clamp(precision - 1 - exponent, 0, digits);
        std::snprintf(buf, sizeof buf, "%.*f", decimals, rounded);
        out = buf;
        if (decimals < digits) {
            if (decimals == 0) out += '.';
            out.append(static_cast<std::size_t>(digits - decimals), '0');
        }
    }
    std::replace(out.begin(), out.end(), '.', sep);
    return out;
}

void CurveCursor::place(const CurvePoint& p, char sep) {
    number_ = p.number;
    x_ = p.x;
    xText_ = cursorXText(p.x, sep);
    valueText_ = cursorValueText(p.y, sep);
    // "z ± σ" where the point's uncertainty is known.
    if (std::isfinite(p.error)) valueText_ += " ± " + cursorValueText(p.error, sep);
}

bool CurveCursor::step(const CurveSeries& curve, int delta, char sep) {
    const std::optional<CurvePoint> p = curve.byNumber(number_ + delta);
    if (!p) return false;
    place(*p, sep);
    return true;
}

std::optional<ZoomView> ZoomHistory::zoomIn(const ZoomView& current) {
    if (depth_ == 0) entries_[0] = current;
    const double r = current.red;
    const double u = current.blue;
    if (u <= r) return std::nullopt;
    if (++depth_ > kEntries - 1) {
        depth_ = kEntries - 1;
        std::copy(entries_.begin() + 2, entries_.end(), entries_.begin() + 1);
    }
    entries_[depth_] = {r, u, r, u};
    return entries_[depth_];
}

std::optional<ZoomView> ZoomHistory::zoomOut() {
    if (depth_ == 0) return std::nullopt;
    --depth_;
    return entries_[depth_];
}

} // namespace kestrel
