#include "gui/colourbar.h"

#include "common/numbers.h"
#include "gui/editreal.h"

#include <QEvent>
#include <QImage>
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

} // namespace

ColourBar::ColourBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ColorScale"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    colours_.fill(0xFF000000);
}

void ColourBar::setScale(const std::uint32_t* palette, double lo, double hi, bool logScale,
                         const Notes& notes) {
    // The same scale again (a refresh of unchanged data) is not painted again.
    const auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    const bool unchanged = scaled_ && std::equal(palette, palette + 256, colours_.begin()) &&
                           same(lo, lo_) && same(hi, hi_) && logScale == log_ && notes == notes_;
    const std::vector<ScaleTick> before = std::move(ticks_);
    std::copy(palette, palette + 256, colours_.begin());
    lo_ = lo;
    hi_ = hi;
    log_ = logScale;
    notes_ = notes;
    scaled_ = true;
    updateTicks();
    if (unchanged && ticks_ == before) return;
    // The layout is asked again only when the labels need another width.
    if (sizeHint().width() != hintWidth_) {
        hintWidth_ = sizeHint().width();
        updateGeometry();
    }
    update();
}

int ColourBar::notesHeight(bool top) const {
    const int line = fontMetrics().height();
    if (top) return notes_.positiveInf ? line : 0;
    return (notes_.negativeInf ? line : 0) + (notes_.nan ? line : 0);
}

QRect ColourBar::barRect() const {
    // Half a line above and below, so the end labels fit, and room for the notes.
    const int half = fontMetrics().height() / 2 + 1;
    const int top = kMargin + notesHeight(true) + half;
    const int bottom = height() - kMargin - notesHeight(false) - half;
    return QRect(kMargin, top, kBarWidth, std::max(1, bottom - top));
}

int ColourBar::rowOf(double position) const {
    const QRect r = barRect();
    return r.top() + static_cast<int>(std::lround((1 - position) * (r.height() - 1)));
}

void ColourBar::updateTicks() {
    const int line = fontMetrics().height();
    const int labels = std::max(2, barRect().height() / std::max(1, 2 * line));
    ticks_ = colourBarTicks(lo_, hi_, log_, labels, uiDecimalSeparator());
    // A range of no extent is drawn in the middle colour: its one value stands halfway.
    if (ticks_.empty() && lo_ == hi_ && std::isfinite(lo_))
        ticks_.push_back({lo_, 0.5, tickText(lo_, uiDecimalSeparator())});
}

int ColourBar::labelWidth() const {
    const QFontMetrics fm = fontMetrics();
    int w = fm.horizontalAdvance(QStringLiteral("88888"));
    for (const ScaleTick& t : ticks_)
        w = std::max(w, fm.horizontalAdvance(QString::fromStdString(t.text)));
    for (const QString& note : {kPositiveInf, kNegativeInf, kNaN})
        w = std::max(w, fm.horizontalAdvance(note) + kSwatch + 2 - kTickLength);
    return w;
}

QSize ColourBar::sizeHint() const {
    return {kMargin + kBarWidth + kTickLength + 2 + labelWidth() + kMargin,
            8 * fontMetrics().height()};
}

QSize ColourBar::minimumSizeHint() const {
    return {sizeHint().width(), 4 * fontMetrics().height()};
}

void ColourBar::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    updateTicks();
}

void ColourBar::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::FontChange) {
        updateTicks();
        updateGeometry();
    }
}

void ColourBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect bar = barRect();
    if (hi_ > lo_) {
        QImage gradient(1, 256, QImage::Format_ARGB32);
        for (int r = 0; r < 256; ++r) gradient.setPixel(0, r, colours_[255 - r]);
        p.drawImage(bar, gradient);
    } else if (std::isfinite(lo_) && lo_ == hi_) {
        p.fillRect(bar, QColor::fromRgba(colours_[128]));
    }
    p.setPen(palette().color(QPalette::WindowText));
    p.drawRect(bar.adjusted(0, 0, -1, -1));

    const QFontMetrics fm = fontMetrics();
    const int textX = bar.right() + 1 + kTickLength + 2;
    for (const ScaleTick& t : ticks_) {
        const int y = rowOf(t.position);
        const int length = t.text.empty() ? kTickLength / 2 : kTickLength;
        p.drawLine(bar.right() + 1, y, bar.right() + length, y);
        if (t.text.empty()) continue;
        const QString text = QString::fromStdString(t.text);
        const int top = std::clamp(y - fm.height() / 2, 0, std::max(0, height() - fm.height()));
        p.drawText(QRect(textX, top, width() - textX, fm.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, text);
    }

    // The notes: a swatch of the colour the values are drawn in and what they are.
    const auto note = [&](int top, std::uint32_t colour, const QString& text) {
        const QRect swatch(kMargin, top + (fm.height() - kSwatch) / 2, kSwatch, kSwatch);
        p.fillRect(swatch, QColor::fromRgba(colour));
        p.drawRect(swatch.adjusted(0, 0, -1, -1));
        p.drawText(QRect(kMargin + kSwatch + 2, top, width(), fm.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, text);
    };
    if (notes_.positiveInf) note(kMargin, colours_[255], kPositiveInf);
    int below = bar.bottom() + fm.height() / 2 + 2;
    if (notes_.negativeInf) {
        note(below, colours_[0], kNegativeInf);
        below += fm.height();
    }
    if (notes_.nan) note(below, notes_.nanColour, kNaN);
}

} // namespace kestrel
