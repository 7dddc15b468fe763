#pragma once
// The surface window's colour bar ("ColorScale"): the height colours from blue at the lowest
// value drawn to red at the highest, with round values beside it, and notes for the values
// the range leaves out: "+Inf" and "-Inf" (drawn at the ends of the range, in the end
// colours) and "NaN" (left out of the surface: the background shows through).

#include "views/colourscale.h"

#include <QWidget>

#include <vector>

namespace kestrel {

class SurfaceColourBar : public QWidget {
    Q_OBJECT
public:
    struct Notes {
        bool nan = false;
        bool positiveInf = false;
        bool negativeInf = false;
    };

    explicit SurfaceColourBar(QWidget* parent = nullptr);

    // The values at the bottom and the top of the bar, in units of z; NaN when nothing is
    // drawn (the bar is then empty).
    void setRange(double lo, double hi, const Notes& notes);
    double low() const { return lo_; }
    double high() const { return hi_; }
    const Notes& notes() const { return notes_; }
    // The labelled values (one, halfway up, for a range of no extent).
    const std::vector<ScaleTick>& ticks() const { return ticks_; }
    // Where the colours are painted, and the row of a place along them (0 bottom, 1 top).
    QRect barRect() const;
    int rowOf(double position) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void updateTicks();
    int notesHeight(bool top) const;
    int labelWidth() const;

    double lo_ = 0, hi_ = 1;
    Notes notes_;
    std::vector<ScaleTick> ticks_;
};

} // namespace kestrel
