#include "map2d/mapview.h"

#include "gui/editreal.h"
#include "views/mapimage.h"
#include "views/mapoverlay.h"
#include "views/maptools.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace kestrel {

namespace {

// The cursor lines' colours: red horizontal, red vertical, blue horizontal, blue vertical,
// and the diagonal.
constexpr QRgb kRedRow = 0xFF7F0000, kRedColumn = 0xFFFF0000;
constexpr QRgb kBlueRow = 0xFF00007F, kBlueColumn = 0xFF0000FF;
constexpr QRgb kDiagonal = 0xFF007F00;
constexpr QRgb kLineCut = 0xFFFFFF00;

// Both last pixels are inclusive, hence the + 1: pixels 10 to 19 cut to 15 to 30 give first 15 and
// count 5. Spans that don't meet give a count of 0, never a negative one.
PixelSpan intersected(const PixelSpan& a, int first, int last) {
    const int f = std::max(a.first, first), l = std::min(a.last(), last);
    return {f, std::max(0, l - f + 1)};
}

// Where one cursor's lines and the diagonal go, for an axis mapping (offset, zoom, stretch)
// along X and Y; paints them with fill(rect, colour) and line(from, to, colour).
struct Axes {
    double ox, oy, zoom, sx, sy;
    int nx, ny;
};

template <typename Fill, typename Line>
void drawCursorMarks(const CursorMarks& m, const Axes& a, Fill fill, Line line) {
    // These spans cover the whole image, so a row line runs over its full width and a column line
    // over its full height, even where that lies outside the viewport.
    const PixelSpan width = imagePixels(a.nx, a.ox, a.zoom, a.sx);
    const PixelSpan height = imagePixels(a.ny, a.oy, a.zoom, a.sy);
    const auto cross = [&](const CursorMark& c, QRgb row, QRgb column) {
        if (!c.drawn) return;
        // A cursor outside the map has no column or row of it to mark.
        if (c.row >= 0 && c.row < a.ny) {
            const PixelSpan r = cursorLineSpan(c.row, a.oy, a.zoom, a.sy);
            fill(QRect(width.first, r.first, width.count, r.count), row);
        }
        if (c.column >= 0 && c.column < a.nx) {
            const PixelSpan col = cursorLineSpan(c.column, a.ox, a.zoom, a.sx);
            fill(QRect(col.first, height.first, col.count, height.count), column);
        }
    };
    cross(m.red, kRedRow, kRedColumn);
    cross(m.blue, kBlueRow, kBlueColumn);
    // The diagonal needs both cursors drawn. Its ends are point centres, hence the 0.5: column 3
    // covers positions 3 to 4, so its end lies at 3.5.
    if (m.diagonal && m.red.drawn && m.blue.drawn) {
        const auto centre = [&a](const CursorMark& c) {
            return QPointF(pixelOfPosition(c.column + 0.5, a.ox, a.zoom, a.sx),
                           pixelOfPosition(c.row + 0.5, a.oy, a.zoom, a.sy));
        };
        line(centre(m.red), centre(m.blue), kDiagonal);
    }
}

} // namespace

MapView::MapView(const QString& name, QWidget* parent) : QAbstractScrollArea(parent) {
    setObjectName(name);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(true);
    // Grey around the image, so that its edge shows on every palette (a scroll area's
    // viewport fills with the Base colour, white by default).
    QPalette p = viewport()->palette();
    p.setColor(QPalette::Window, Qt::gray);
    p.setColor(QPalette::Base, Qt::gray);
    viewport()->setPalette(p);
    viewport()->setBackgroundRole(QPalette::Window);
    setFocusPolicy(Qt::StrongFocus);
}

void MapView::setBitmap(const QImage& image) {
    bitmap_ = image;
    updateScrollBars();
    viewport()->update();
}

QImage MapView::takeBitmap() {
    // Leaving a null image behind drops this view's share of the pixels, which would otherwise
    // make QImage copy them on the caller's first write. A paint in the meantime draws no image
    // and no marks.
    return std::exchange(bitmap_, QImage());
}

void MapView::setZoom(double zoom) {
    // Written as a negation so that NaN is refused too, since each comparison with NaN is false.
    // centrePosition and paintImage divide by the zoom.
    if (!(zoom > 0) || !std::isfinite(zoom)) return;
    zoom_ = zoom;
    // The new zoom must be stored first, because the ranges come from scaledSize. A shrinking
    // range can clamp a scroll bar, which already emits viewChanged through scrollContentsBy, so
    // listeners may hear it more than once per call.
    updateScrollBars();
    viewport()->update();
    Q_EMIT viewChanged();
}

void MapView::setStretch(double sx, double sy) {
    if (!(sx > 0) || !(sy > 0) || !std::isfinite(sx) || !std::isfinite(sy)) return;
    sx_ = sx;
    sy_ = sy;
    updateScrollBars();
    viewport()->update();
    Q_EMIT viewChanged();
}

void MapView::setSmooth(bool smooth) {
    smooth_ = smooth;
    viewport()->update();
}

void MapView::setLevels(Levels levels) {
    levels_ = std::move(levels);
    viewport()->update();
}

void MapView::setPooling(ZoomOutPooling pooling) {
    pooling_ = pooling;
    viewport()->update();
}

bool MapView::pools() const {
    if (pooling_ == ZoomOutPooling::Nearest || !(zoom_ * sx_ < 1 || zoom_ * sy_ < 1)) return false;
    const ByteImage* b = levels_.bytes.get();
    return b && b->width == bitmap_.width() && b->height == bitmap_.height() &&
           b->bytes.size() == static_cast<std::size_t>(b->width) * b->height;
}

void MapView::paintPooled(QPainter& p, const PixelSpan& xs, const PixelSpan& ys, QPointF o) {
    const int w = bitmap_.width(), h = bitmap_.height();
    pointRuns(xs, o.x(), zoom_, sx_, w, columnRuns_);
    pointRuns(ys, o.y(), zoom_, sy_, h, rowRuns_);
    const ByteImage* nan = levels_.nan.get();
    if (nan && (nan->width != w || nan->height != h)) nan = nullptr;
    poolLevels(*levels_.bytes, nan, columnRuns_, rowRuns_, pooling_, pooled_,
               nan ? &pooledNaN_ : nullptr);
    if (frame_.width() != xs.count || frame_.height() != ys.count)
        frame_ = QImage(xs.count, ys.count, QImage::Format_ARGB32);
    // 32-bit rows have no padding: the frame is the pixels side by side, as mapped.
    auto* argb = reinterpret_cast<std::uint32_t*>(frame_.bits());
    mapThroughPalette(pooled_, levels_.palette.data(), argb);
    if (nan)
        for (int c = 0; c < xs.count; ++c)
            for (int r = 0; r < ys.count; ++r)
                if (pooledNaN_.at(c, r))
                    argb[static_cast<std::size_t>(r) * xs.count + c] = levels_.nanColour;
    p.drawImage(QPoint(xs.first, ys.first), frame_);
}

QSizeF MapView::scaledSize() const {
    return QSizeF(bitmap_.width() * zoom_ * sx_, bitmap_.height() * zoom_ * sy_);
}

QPointF MapView::imageOffset() const {
    const QSizeF s = scaledSize();
    const QSize v = viewport()->size();
    // Each axis is either centred or scrolled. A 301 pixel wide image in a 500 pixel viewport
    // starts at floor(99.5) = 99, a whole pixel; a wider image scrolled by 40 starts at -40.
    const double ox = s.width() < v.width() ? std::floor((v.width() - s.width()) / 2)
                                            : -horizontalScrollBar()->value();
    const double oy = s.height() < v.height() ? std::floor((v.height() - s.height()) / 2)
                                              : -verticalScrollBar()->value();
    return {ox, oy};
}

QRect MapView::bitmapRect() const {
    // Rounds outwards to whole pixels, so with a fractional size the rectangle can be slightly
    // larger than the image.
    return QRectF(imageOffset(), scaledSize()).toAlignedRect();
}

void MapView::scrollToCentre(QPointF p) {
    const QSize v = viewport()->size();
    // Upside down, the image's pixel p stands as far from the image's bottom as it stood
    // from its top.
    if (rowZeroBottom_) p.setY(bitmap_.height() * sy_ - p.y());
    horizontalScrollBar()->setValue(static_cast<int>(p.x() * zoom_ - v.width() / 2.0));
    verticalScrollBar()->setValue(static_cast<int>(p.y() * zoom_ - v.height() / 2.0));
}

QPointF MapView::centrePosition() const {
    const QPointF o = imageOffset();
    const QSize v = viewport()->size();
    const QPointF centre = unflipped(QPointF(v.width() / 2.0, v.height() / 2.0));
    return {(centre.x() - o.x()) / zoom_ / sx_, (centre.y() - o.y()) / zoom_ / sy_};
}

void MapView::setRowZeroBottom(bool bottom) {
    if (bottom == rowZeroBottom_) return;
    // The same part of the map stays in view.
    const QPointF centre = centrePosition();
    rowZeroBottom_ = bottom;
    centreOn(centre);
    viewport()->update();
    Q_EMIT viewChanged();
}

double MapView::flipSum() const {
    const PixelSpan rows = imagePixels(bitmap_.height(), imageOffset().y(), zoom_, sy_);
    return 2.0 * rows.first + rows.count;
}

QPointF MapView::unflipped(QPointF screen) const {
    if (!rowZeroBottom_) return screen;
    return {screen.x(), flipSum() - screen.y()};
}

QPointF MapView::positionAt(QPointF viewPos) const {
    const QPointF o = imageOffset();
    return {(viewPos.x() - o.x()) / zoom_ / sx_, (viewPos.y() - o.y()) / zoom_ / sy_};
}

void MapView::centreOn(QPointF position) {
    scrollToCentre(QPointF(position.x() * sx_, position.y() * sy_));
}

void MapView::setCursorMarks(const CursorMarks& marks, bool shown) {
    cursors_ = marks;
    cursorsShown_ = shown;
    viewport()->update();
}

void MapView::setLineCut(std::optional<LineCutMark> line) {
    lineCut_ = line;
    viewport()->update();
}

void MapView::setTicks(std::optional<TickAxes> ticks) {
    ticks_ = ticks;
    viewport()->update();
}

std::vector<MapView::Mark> MapView::marks() const {
    std::vector<Mark> out;
    if (!ticks_ || bitmap_.isNull()) return out;
    const QPointF o = imageOffset();
    const QFontMetrics fm(font());
    const TickAxis x{ticks_->x0,  ticks_->xL, bitmap_.width(), o.x(),
                     zoom_ * sx_, false,      ticks_->xStep};
    const TickAxis y{ticks_->y0,  ticks_->yL,     bitmap_.height(), o.y(),
                     zoom_ * sy_, rowZeroBottom_, ticks_->yStep};
    const TickLayout layout = layoutTicks(
        x, y, viewport()->width(), viewport()->height(),
        [&fm](const std::string& t) { return fm.horizontalAdvance(QString::fromStdString(t)); },
        fm.height(), uiDecimalSeparator());
    out.reserve(layout.ticks.size());
    for (const Tick& t : layout.ticks)
        out.push_back({QLine(t.x1, t.y1, t.x2, t.y2), QPoint(t.textX, t.textY),
                       QString::fromStdString(t.text), t.overImage});
    return out;
}

std::vector<MapView::Title> MapView::titles() const {
    std::vector<Title> out;
    if (!ticks_ || bitmap_.isNull()) return out;
    const QFontMetrics fm(font());
    const QRect image = bitmapRect().intersected(viewport()->rect());
    const int vw = viewport()->width(), vh = viewport()->height();
    // Below the x labels and left of the y labels; where there is no room for that (the
    // image's edge out of the view, the labels along the view's edge over the image), above
    // the x labels and right of the y labels, over the image on a backdrop.
    int below = image.bottom() + 1, above = vh, left = image.left(), right = 0;
    for (const Mark& m : marks()) {
        if (m.line.y1() == m.line.y2()) { // a y tick
            left = std::min(left, m.textTopLeft.x());
            right = std::max(right, m.textTopLeft.x() + fm.horizontalAdvance(m.text));
        } else {
            below = std::max(below, m.textTopLeft.y() + fm.height());
            above = std::min(above, m.textTopLeft.y());
        }
    }
    if (!ticks_->xTitle.isEmpty()) {
        const int w = fm.horizontalAdvance(ticks_->xTitle);
        QPoint at(image.center().x() - w / 2, below + 1);
        const bool over = at.y() + fm.height() > vh;
        if (over) at.setY(std::max(0, above - fm.height() - 1));
        at.setX(std::clamp(at.x(), 0, std::max(0, vw - w)));
        out.push_back({ticks_->xTitle, at, false, over});
    }
    if (!ticks_->yTitle.isEmpty()) {
        const int w = fm.horizontalAdvance(ticks_->yTitle);
        QPoint at(left - fm.height() - 2, image.center().y() + w / 2);
        const bool over = at.x() < 0;
        if (over) at.setX(right + 2);
        at.setY(std::clamp(at.y(), std::min(w, vh), vh));
        out.push_back({ticks_->yTitle, at, true, over});
    }
    return out;
}

QSize MapView::exportSize() const {
    return {stretchedSide(bitmap_.width(), sx_), stretchedSide(bitmap_.height(), sy_)};
}

QImage MapView::exportImage() const {
    if (bitmap_.isNull()) return {};
    const int w = exportSize().width(), h = exportSize().height();
    QImage out;
    if (smooth_) {
        out = bitmap_.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                  .convertToFormat(QImage::Format_ARGB32);
    } else {
        // Nearest: pixel p of the export shows the point the view shows at zoom 1.
        out = QImage(w, h, QImage::Format_ARGB32);
        std::vector<int> columns, rows;
        indicesOfPixels({0, w}, 0, 1, sx_, bitmap_.width(), columns);
        indicesOfPixels({0, h}, 0, 1, sy_, bitmap_.height(), rows);
        for (int r = 0; r < h; ++r) {
            const auto* src =
                reinterpret_cast<const std::uint32_t*>(bitmap_.constScanLine(rows[r]));
            auto* dst = reinterpret_cast<std::uint32_t*>(out.scanLine(r));
            for (int c = 0; c < w; ++c) dst[c] = src[columns[c]];
        }
    }
    if (cursorsShown_) {
        QPainter p(&out);
        drawCursorMarks(
            cursors_, {0, 0, 1, sx_, sy_, bitmap_.width(), bitmap_.height()},
            [&p](const QRect& r, QRgb c) { p.fillRect(r, QColor::fromRgba(c)); },
            [&p](QPointF a, QPointF b, QRgb c) {
                p.setPen(QPen(QColor::fromRgba(c), 1));
                p.drawLine(a, b);
            });
    }
    // As shown: upside down with row 0 at the bottom.
    return rowZeroBottom_ ? out.mirrored(false, true) : out;
}

void MapView::updateScrollBars() {
    const QSizeF s = scaledSize();
    const QSize v = viewport()->size();
    // The scroll range is what doesn't fit: a side of 1000.2 in a view of 400 gives 1001 - 400 =
    // 601, and an image that fits gives 0. The cap keeps the conversion to int within range at
    // extreme zooms.
    const auto range = [](double side, int view) {
        return static_cast<int>(std::min(2e9, std::max(0.0, std::ceil(side) - view)));
    };
    horizontalScrollBar()->setRange(0, range(s.width(), v.width()));
    verticalScrollBar()->setRange(0, range(s.height(), v.height()));
    horizontalScrollBar()->setPageStep(v.width());
    verticalScrollBar()->setPageStep(v.height());
}

void MapView::paintImage(QPainter& p, const QRect& exposed) {
    const QPointF o = imageOffset();
    const int w = bitmap_.width(), h = bitmap_.height();
    const PixelSpan xs =
        intersected(imagePixels(w, o.x(), zoom_, sx_), exposed.left(), exposed.right());
    const PixelSpan ys =
        intersected(imagePixels(h, o.y(), zoom_, sy_), exposed.top(), exposed.bottom());
    if (xs.count <= 0 || ys.count <= 0) return;
    if (pools()) {
        paintPooled(p, xs, ys, o);
        return;
    }
    if (smooth_) {
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        const QRectF target(xs.first, ys.first, xs.count, ys.count);
        const double kx = zoom_ * sx_, ky = zoom_ * sy_;
        const QRectF source((target.left() - o.x()) / kx, (target.top() - o.y()) / ky,
                            target.width() / kx, target.height() / ky);
        p.drawImage(target, bitmap_, source);
        return;
    }
    // Nearest: each view pixel takes the point the mouse mapping gives it.
    indicesOfPixels(xs, o.x(), zoom_, sx_, w, columns_);
    indicesOfPixels(ys, o.y(), zoom_, sy_, h, rows_);
    if (frame_.width() != xs.count || frame_.height() != ys.count)
        frame_ = QImage(xs.count, ys.count, QImage::Format_ARGB32);
    const std::size_t rowBytes = static_cast<std::size_t>(xs.count) * 4;
    for (int r = 0; r < ys.count; ++r) {
        auto* dst = reinterpret_cast<std::uint32_t*>(frame_.scanLine(r));
        if (r > 0 && rows_[r] == rows_[r - 1]) {
            std::memcpy(dst, frame_.constScanLine(r - 1), rowBytes);
            continue;
        }
        const auto* src = reinterpret_cast<const std::uint32_t*>(bitmap_.constScanLine(rows_[r]));
        for (int c = 0; c < xs.count; ++c) dst[c] = src[columns_[c]];
    }
    p.drawImage(QPoint(xs.first, ys.first), frame_);
}

void MapView::paintCursorLines(QPainter& p) const {
    const QPointF o = imageOffset();
    drawCursorMarks(
        cursors_, {o.x(), o.y(), zoom_, sx_, sy_, bitmap_.width(), bitmap_.height()},
        [&p](const QRect& r, QRgb c) { p.fillRect(r, QColor::fromRgba(c)); },
        [&p](QPointF a, QPointF b, QRgb c) {
            p.setPen(QPen(QColor::fromRgba(c), 1));
            p.drawLine(a, b);
        });
}

QPointF MapView::viewPointOf(QPointF position) const {
    const QPointF o = imageOffset();
    return {pixelOfPosition(position.x(), o.x(), zoom_, sx_),
            pixelOfPosition(position.y(), o.y(), zoom_, sy_)};
}

void MapView::paintLineCut(QPainter& p) const {
    const LineCutMark& l = *lineCut_;
    p.setPen(QPen(QColor::fromRgba(kLineCut), 1));
    p.drawLine(viewPointOf(l.from), viewPointOf(l.to));
    const QPointF d = l.to - l.from;
    const double length = std::hypot(d.x(), d.y());
    // A width of up to one point is shown by the line alone. The length test also prevents a
    // division by zero when both ends coincide, as at the start of a drag.
    if (l.width <= 1 || length == 0) return;
    // The band's edges, half the width to each side, across the line in points.
    const QPointF across(-d.y() / length * l.width / 2, d.x() / length * l.width / 2);
    p.setPen(QPen(QColor::fromRgba(kLineCut), 1, Qt::DashLine));
    // The offset is taken in points before mapping: from (0, 0) to (3, 4) with width 10 it is (-4,
    // 3). With unequal stretches the edges therefore may not look perpendicular to the line on
    // screen, but they still bound the band in points.
    for (int side : {-1, 1})
        p.drawLine(viewPointOf(l.from + side * across), viewPointOf(l.to + side * across));
}

void MapView::paintEvent(QPaintEvent* e) {
    QPainter p(viewport());
    if (bitmap_.isNull()) return;
    QRect exposed = e->rect();
    if (rowZeroBottom_) {
        // The image and what marks its points are drawn in its own rows, turned over.
        const int sum = static_cast<int>(flipSum());
        p.save();
        p.translate(0, sum);
        p.scale(1, -1);
        exposed =
            QRect(exposed.left(), sum - exposed.bottom() - 1, exposed.width(), exposed.height());
    }
    paintImage(p, exposed);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (cursorsShown_) paintCursorLines(p);
    if (lineCut_) paintLineCut(p);
    if (rowZeroBottom_) p.restore();
    if (ticks_) {
        const QFontMetrics fm = p.fontMetrics();
        // Labels over the image stand on a backdrop of the window's colour, so they read on
        // every palette.
        QColor backdrop = palette().color(QPalette::Window);
        backdrop.setAlpha(200);
        for (const Mark& m : marks()) {
            if (m.overImage)
                p.fillRect(QRect(m.textTopLeft, QSize(fm.horizontalAdvance(m.text), fm.height()))
                               .adjusted(-1, 0, 1, 0),
                           backdrop);
            p.setPen(Qt::black);
            p.drawLine(m.line);
            p.drawText(m.textTopLeft + QPoint(0, fm.ascent()), m.text);
        }
        for (const Title& t : titles()) {
            p.save();
            p.translate(t.at);
            if (t.vertical) p.rotate(-90);
            if (t.overImage)
                p.fillRect(
                    QRect(0, 0, fm.horizontalAdvance(t.text), fm.height()).adjusted(-1, 0, 1, 0),
                    backdrop);
            p.setPen(Qt::black);
            p.drawText(QPoint(0, fm.ascent()), t.text);
            p.restore();
        }
    }
}

void MapView::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    // The ranges and page steps depend on the viewport size, and centring changes the offset even
    // when no scroll bar moves, hence the signal.
    updateScrollBars();
    Q_EMIT viewChanged();
}

void MapView::scrollContentsBy(int, int) {
    // The distances are not needed, since imageOffset reads the scroll bars at the next paint. The
    // whole viewport is redrawn because the marks are placed anew for the new offset.
    viewport()->update();
    Q_EMIT viewChanged();
}

void MapView::mousePressEvent(QMouseEvent* e) {
    Q_EMIT pressed(e->button(), unflipped(e->position()), e->modifiers());
}

void MapView::mouseMoveEvent(QMouseEvent* e) {
    Q_EMIT moved(unflipped(e->position()), e->buttons());
}

void MapView::mouseReleaseEvent(QMouseEvent* e) {
    Q_EMIT released(e->button(), unflipped(e->position()));
}

void MapView::keyPressEvent(QKeyEvent* e) {
    // The arrow keys move the active cursor (Shift: ten points); with Ctrl they scroll.
    const int step = e->modifiers().testFlag(Qt::ShiftModifier) ? 10 : 1;
    if (!e->modifiers().testFlag(Qt::ControlModifier)) {
        switch (e->key()) {
        case Qt::Key_Left:
            Q_EMIT arrowKey(-step, 0);
            return;
        case Qt::Key_Right:
            Q_EMIT arrowKey(step, 0);
            return;
        // Up goes up on screen: to the next row when row 0 is at the bottom.
        case Qt::Key_Up:
            Q_EMIT arrowKey(0, rowZeroBottom_ ? step : -step);
            return;
        case Qt::Key_Down:
            Q_EMIT arrowKey(0, rowZeroBottom_ ? -step : step);
            return;
        default:
            break;
        }
    }
    QAbstractScrollArea::keyPressEvent(e);
}

bool MapView::viewportEvent(QEvent* e) {
    if (e->type() == QEvent::Leave) Q_EMIT mouseLeft();
    return QAbstractScrollArea::viewportEvent(e);
}

void MapView::wheelEvent(QWheelEvent* e) {
    Q_EMIT wheelTurnedAt(e->angleDelta().y(), unflipped(e->position()));
    e->accept();
}

} // namespace kestrel
