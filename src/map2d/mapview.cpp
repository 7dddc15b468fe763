#include "map2d/mapview.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <cmath>

namespace kestrel {

MapView::MapView(const QString& name, QWidget* parent) : QAbstractScrollArea(parent) {
    setObjectName(name);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(true);
    QPalette p = viewport()->palette();
    p.setColor(QPalette::Window, Qt::gray);
    viewport()->setPalette(p);
}

void MapView::setBitmap(const QImage& image) {
    bitmap_ = image;
    marks_.clear();
    updateScrollBars();
    viewport()->update();
}

void MapView::setZoom(double zoom) {
    if (!(zoom > 0) || !std::isfinite(zoom)) return;
    zoom_ = zoom;
    updateScrollBars();
    viewport()->update();
}

void MapView::setSmooth(bool smooth) {
    smooth_ = smooth;
    viewport()->update();
}

QSizeF MapView::scaledSize() const {
    return QSizeF(bitmap_.width() * zoom_, bitmap_.height() * zoom_);
}

QPointF MapView::imageOffset() const {
    const QSizeF s = scaledSize();
    const QSize v = viewport()->size();
    const double ox = s.width() < v.width() ? std::floor((v.width() - s.width()) / 2)
                                            : -horizontalScrollBar()->value();
    const double oy = s.height() < v.height() ? std::floor((v.height() - s.height()) / 2)
                                              : -verticalScrollBar()->value();
    return {ox, oy};
}

QRect MapView::bitmapRect() const {
    const QPointF o = imageOffset();
    const QSizeF s = scaledSize();
    return QRectF(o, s).toAlignedRect();
}

void MapView::scrollToCentre(QPointF p) {
    const QSize v = viewport()->size();
    horizontalScrollBar()->setValue(static_cast<int>(p.x() * zoom_ - v.width() / 2.0));
    verticalScrollBar()->setValue(static_cast<int>(p.y() * zoom_ - v.height() / 2.0));
}

void MapView::setMarks(std::vector<Mark> marks) {
    marks_ = std::move(marks);
    viewport()->update();
}

void MapView::updateScrollBars() {
    const QSizeF s = scaledSize();
    const QSize v = viewport()->size();
    horizontalScrollBar()->setRange(
        0, std::max(0, static_cast<int>(std::ceil(s.width())) - v.width()));
    verticalScrollBar()->setRange(
        0, std::max(0, static_cast<int>(std::ceil(s.height())) - v.height()));
    horizontalScrollBar()->setPageStep(v.width());
    verticalScrollBar()->setPageStep(v.height());
}

void MapView::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    if (!bitmap_.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform, smooth_);
        const QPointF o = imageOffset();
        // Only the visible part of the bitmap is resampled.
        const QRectF visible =
            QRectF(QPointF(0, 0), QSizeF(viewport()->size())).intersected(QRectF(o, scaledSize()));
        if (!visible.isEmpty()) {
            const QRectF source((visible.left() - o.x()) / zoom_, (visible.top() - o.y()) / zoom_,
                                visible.width() / zoom_, visible.height() / zoom_);
            p.drawImage(visible, bitmap_, source);
        }
    }
    p.setPen(Qt::black);
    for (const Mark& m : marks_) {
        p.drawLine(m.line);
        const QFontMetrics fm = p.fontMetrics();
        p.drawText(m.textTopLeft + QPoint(0, fm.ascent()), m.text);
    }
}

void MapView::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    updateScrollBars();
}

void MapView::mousePressEvent(QMouseEvent* e) {
    Q_EMIT pressed(e->button(), e->position());
}

void MapView::mouseMoveEvent(QMouseEvent* e) {
    Q_EMIT moved(e->position());
}

void MapView::wheelEvent(QWheelEvent* e) {
    Q_EMIT wheelTurned(e->angleDelta().y());
    e->accept();
}

} // namespace kestrel
