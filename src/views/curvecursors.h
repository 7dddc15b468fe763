#pragma once
// The 1D graph window's two cursors on curve A and its zoom history.

#include "views/curveseries.h"

#include <array>
#include <optional>
#include <string>

namespace kestrel {

// v in fixed notation rounded to `precision` significant digits, written with `digits`
// decimals and the decimal separator sep; scientific notation ("1.2346E+005") when the
// integer part has more than `precision` digits.
std::string formatFixed(double v, int precision, int digits, char sep);
// The X readout (5 significant digits, 7 decimals) and value readout (4, 8) of a cursor.
inline std::string cursorXText(double x, char sep) {
    return formatFixed(x, 5, 7, sep);
}
inline std::string cursorValueText(double y, char sep) {
    return formatFixed(y, 4, 8, sep);
}

// One cursor: the number of the curve-A point it stands on (0 before the first placing)
// and its two readouts.
class CurveCursor {
public:
    // The readouts use the decimal separator sep.
    void place(const CurvePoint& p, char sep);
    // Moves by delta point numbers along curve; false (nothing changed) when no point has
    // the new number.
    bool step(const CurveSeries& curve, int delta, char sep);

    int number() const { return number_; }
    double x() const { return x_; }
    const std::string& xText() const { return xText_; }
    const std::string& valueText() const { return valueText_; }

private:
    int number_ = 0;
    double x_ = 0;
    std::string xText_;
    std::string valueText_;
};

// One view of the zoom history: the X axis range and the X of the two cursor marks.
struct ZoomView {
    double xmin = 0;
    double xmax = 0;
    double red = 0;
    double blue = 0;
};

class ZoomHistory {
public:
    static constexpr int kEntries = 16;

    // Zooms to the range between the cursors of current (red to blue). At depth 0 current
    // is remembered first as the view to come back to. Returns the view to show, or none
    // when the blue cursor is not right of the red one. Past the last entry the oldest
    // zoom is forgotten.
    std::optional<ZoomView> zoomIn(const ZoomView& current);
    // The previous view, or none at depth 0.
    std::optional<ZoomView> zoomOut();

    int depth() const { return depth_; }
    const ZoomView& entry(int i) const { return entries_[i]; }

private:
    std::array<ZoomView, kEntries> entries_{};
    int depth_ = 0;
};

} // namespace kestrel
