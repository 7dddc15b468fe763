#pragma once
// The colour bar of the map and surface windows ("ColorScale"): the 256 colours of a palette
// from the lowest at the bottom to the highest at the top, with a real axis at its side
// (round values on a linear scale, decades on a logarithmic one) over the range drawn, and
// notes for what the range leaves out: "+Inf" and "-Inf" in the end colours and "NaN" in its
// own colour, shown when the data hold such values. Its labels are written beside the bar in
// the window's text colour, so they read on every palette, and the bar is as wide as they
// need at the system font.

#include "views/colourscale.h"

#include <QWidget>

#include <array>
#include <cstdint>
#include <vector>

namespace kestrel {

class ColourBar : public QWidget {
    Q_OBJECT
public:
    // What the data hold beyond the finite values.
    struct Notes {
        bool nan = false;
        bool positiveInf = false;
        bool negativeInf = false;
        std::uint32_t nanColour = 0xFFFF00FF;
    };

    explicit ColourBar(QWidget* parent = nullptr);

    // The 256 colours of the palette and the drawn range [lo, hi]. A range of no extent is
    // drawn in the middle colour with its one value halfway up; a range that is not a number
    // (nothing drawn) leaves the bar empty.
    void setScale(const std::uint32_t* palette, double lo, double hi, bool logScale,
                  const Notes& notes);
    double low() const { return lo_; }
    double high() const { return hi_; }
    bool logScale() const { return log_; }

    const std::vector<ScaleTick>& ticks() const { return ticks_; }
    const Notes& notes() const { return notes_; }
    // Where the gradient is painted, and the view row of a place along it (0 bottom, 1 top).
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
    int labelWidth() const;
    int notesHeight(bool top) const;

    std::array<std::uint32_t, 256> colours_{};
    double lo_ = 0, hi_ = 1;
    bool log_ = false;
    Notes notes_;
    std::vector<ScaleTick> ticks_;
    int hintWidth_ = 0;
};

} // namespace kestrel
