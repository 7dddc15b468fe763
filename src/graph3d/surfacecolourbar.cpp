#include "graph3d/surfacecolourbar.h"

#include "common/numbers.h"
#include "gui/editreal.h"
#include "views/surface.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kestrel {

namespace {

constexpr int kMargin = 2;
constexpr int kBarWidth = 14;
constexpr int kTickLength = 4;
constexpr int kSwatch = 10;

const QString kPositiveInf = QStringLiteral("+Inf");
const QString kNegativeInf = QStringLiteral("-Inf");
const QString kNaN = QStringLiteral("NaN");

QColor colourAt(double t) {
    const Rgba c = rampColour(t, {0, 1});
    return QColor::fromRgbF(float(std::clamp(c.r, 0.0, 1.0)), float(std::clamp(c.g, 0.0, 1.0)),
                            float(std::clamp(c.b, 0.0, 1.0)));
}

} // namespace

SurfaceColourBar::SurfaceColourBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ColorScale"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    updateTicks();
}

void SurfaceColourBar::setRange(double lo, double hi, const Notes& notes) {
    const int before = sizeHint().width();
    lo_ = lo;
    hi_ = hi;
    notes_ = notes;
    updateTicks();
    if (sizeHint().width() != before) updateGeometry();
    update();
}

int SurfaceColourBar::notesHeight(bool top) const {
    const int line = fontMetrics().height();
    if (top) return notes_.positiveInf ? line : 0;
    return (notes_.negativeInf ? line : 0) + (notes_.nan ? line : 0);
}

QRect SurfaceColourBar::barRect() const {
    // Half a line above and below, so the end labels fit, and room for the notes.
    const int half = fontMetrics().height() / 2 + 1;
    const int top = kMargin + notesHeight(true) + half;
    const int bottom = height() - kMargin - notesHeight(false) - half;
    return QRect(kMargin, top, kBarWidth, std::max(1, bottom - top));
}

int SurfaceColourBar::rowOf(double position) const {
    const QRect r = barRect();
    return r.top() + static_cast<int>(std::lround((1 - position) * (r.height() - 1)));
}

void SurfaceColourBar::updateTicks() {
    const int line = fontMetrics().height();
    const int labels = std::max(2, barRect().height() / std::max(1, 2 * line));
    ticks_ = colourBarTicks(lo_, hi_, false, labels, uiDecimalSeparator());
    // A flat surface is drawn in the middle colour: its one value stands halfway.
    if (ticks_.empty() && std::isfinite(lo_))
        ticks_.push_back({lo_, 0.5, tickText(lo_, uiDecimalSeparator())});
}

int SurfaceColourBar::labelWidth() const {
    const QFontMetrics fm = fontMetrics();
    int w = fm.horizontalAdvance(QStringLiteral("88888"));
    for (const ScaleTick& t : ticks_)
        w = std::max(w, fm.horizontalAdvance(QString::fromStdString(t.text)));
    for (const QString& note : {kPositiveInf, kNegativeInf, kNaN})
        w = std::max(w, fm.horizontalAdvance(note) + kSwatch + 2 - kTickLength);
    return w;
}

QSize SurfaceColourBar::sizeHint() const {
    return {kMargin + kBarWidth + kTickLength + 2 + labelWidth() + kMargin,
            8 * fontMetrics().height()};
}

QSize SurfaceColourBar::minimumSizeHint() const {
    return {sizeHint().width(), 4 * fontMetrics().height()};
}

void SurfaceColourBar::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    updateTicks();
}

void SurfaceColourBar::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::FontChange) {
        updateTicks();
        updateGeometry();
    }
}

void SurfaceColourBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect bar = barRect();
    if (hi_ > lo_) {
        QLinearGradient ramp(bar.bottomLeft(), bar.topLeft());
        ramp.setColorAt(0, colourAt(0));
        ramp.setColorAt(1, colourAt(1));
        p.fillRect(bar, ramp);
    } else if (std::isfinite(lo_)) {
        p.fillRect(bar, colourAt(0.5));
    }
    p.setPen(palette().color(QPalette::WindowText));
    p.drawRect(bar.adjusted(0, 0, -1, -1));

    const QFontMetrics fm = fontMetrics();
    const int textX = bar.right() + 1 + kTickLength + 2;
    for (const ScaleTick& t : ticks_) {
        const int y = rowOf(t.position);
        p.drawLine(bar.right() + 1, y, bar.right() + kTickLength, y);
        const int top = std::clamp(y - fm.height() / 2, 0, std::max(0, height() - fm.height()));
        p.drawText(QRect(textX, top, width() - textX, fm.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(t.text));
    }

    // The notes: a swatch of what such values look like on the surface, and what they are.
    const auto note = [&](int top, const QColor& colour, const QString& text) {
        const QRect swatch(kMargin, top + (fm.height() - kSwatch) / 2, kSwatch, kSwatch);
        p.fillRect(swatch, colour);
        p.drawRect(swatch.adjusted(0, 0, -1, -1));
        p.drawText(QRect(kMargin + kSwatch + 2, top, width(), fm.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, text);
    };
    if (notes_.positiveInf) note(kMargin, colourAt(1), kPositiveInf);
    int below = bar.bottom() + fm.height() / 2 + 2;
    if (notes_.negativeInf) {
        note(below, colourAt(0), kNegativeInf);
        below += fm.height();
    }
    if (notes_.nan) note(below, Qt::black, kNaN);
}

} // namespace kestrel
