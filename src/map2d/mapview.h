#pragma once
// The image view of the map window: shows a bitmap at a zoom factor inside scroll bars,
// centred when it is smaller than the viewport, with a nearest or linear filter, and reports
// mouse presses, moves and wheel turns in view pixels. Marks drawn over the bitmap (the
// ticks) last until the bitmap is next replaced.

#include <QAbstractScrollArea>
#include <QImage>

#include <vector>

namespace kestrel {

class MapView : public QAbstractScrollArea {
    Q_OBJECT
public:
    struct Mark {
        QLine line;
        QPoint textTopLeft;
        QString text;
    };

    explicit MapView(const QString& name, QWidget* parent = nullptr);

    void setBitmap(const QImage& image);
    const QImage& bitmap() const { return bitmap_; }
    void setZoom(double zoom);
    double zoom() const { return zoom_; }
    void setSmooth(bool smooth);
    bool smooth() const { return smooth_; }
    // Where the bitmap's top-left corner lies in the viewport (view pixels).
    QPointF imageOffset() const;
    // The bitmap's rectangle in the viewport.
    QRect bitmapRect() const;
    // Scrolls so that the bitmap point p is at the viewport's centre.
    void scrollToCentre(QPointF p);
    void setMarks(std::vector<Mark> marks);
    const std::vector<Mark>& marks() const { return marks_; }

Q_SIGNALS:
    void pressed(Qt::MouseButton button, QPointF viewPos);
    void moved(QPointF viewPos);
    void wheelTurned(int delta);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    void updateScrollBars();
    QSizeF scaledSize() const;

    QImage bitmap_;
    double zoom_ = 1.0;
    bool smooth_ = false;
    std::vector<Mark> marks_;
};

} // namespace kestrel
