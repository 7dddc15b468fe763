#pragma once
// The image view of the map window: shows an image of one pixel per point at a zoom factor
// and a stretch along X and Y, inside scroll bars, centred when it is smaller than the
// viewport, with a nearest or linear filter, and reports mouse presses, drags, releases and
// wheel turns in view pixels.
//
// Only the visible part is drawn, straight from the image: the stretched image is never
// built for the screen (exportImage builds it on demand). View pixel p shows the point
// floor((p - offset) / zoom / stretch), the mapping of the mouse, so what is drawn under the
// mouse is the point the readout names. Cursor lines, the line cut, ticks and their labels
// are drawn over the image in view pixels, one or two pixels wide at any zoom and stretch,
// and follow every change of zoom, stretch or scroll.

#include "views/mapcursorcontroller.h"
#include "views/mappooling.h"

#include <QAbstractScrollArea>
#include <QImage>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kestrel {

class MapView : public QAbstractScrollArea {
    Q_OBJECT
public:
    // A tick as drawn: its line and its label's top-left corner, in view pixels; a label
    // over the image has a backdrop.
    struct Mark {
        QLine line;
        QPoint textTopLeft;
        QString text;
        bool overImage = false;
    };
    // What the ticks label: the coordinates of points (0, 0) and (nx-1, ny-1) and the steps;
    // with titles, the axes are named beside their labels.
    struct TickAxes {
        double x0 = 0, xL = 0, y0 = 0, yL = 0;
        double xStep = 0, yStep = 0;
        QString xTitle, yTitle;
    };
    // An axis title as drawn: its text's top-left corner (for the y title, rotated a quarter
    // turn to read upwards, the corner that is its bottom-left on screen).
    struct Title {
        QString text;
        QPoint at;
        bool vertical = false;
        bool overImage = false;
    };
    // A line cut being drawn or last drawn: its ends as fractional point positions (the
    // mouse mapping's Xc, Yc) and the band's width in points.
    struct LineCutMark {
        QPointF from, to;
        double width = 1;
    };

    // What the view draws from where a pixel shows several points: the levels the bitmap
    // was mapped from (one per point, as the byte image lays them out), the palette they
    // were mapped through, the NaN points (non-zero; none when the map has none) and their
    // colour.
    struct Levels {
        std::shared_ptr<const ByteImage> bytes;
        std::shared_ptr<const ByteImage> nan;
        std::array<std::uint32_t, 256> palette{};
        std::uint32_t nanColour = 0;
    };

    explicit MapView(const QString& name, QWidget* parent = nullptr);

    // The image, one pixel per point (ARGB32). Shared, not copied.
    void setBitmap(const QImage& image);
    const QImage& bitmap() const { return bitmap_; }
    // Hands the image over and holds none until the next setBitmap, without a repaint or a
    // change of the scroll bars: the caller writes into it without a copy and gives it back.
    QImage takeBitmap();
    void setZoom(double zoom);
    double zoom() const { return zoom_; }
    void setStretch(double sx, double sy);
    double stretchX() const { return sx_; }
    double stretchY() const { return sy_; }
    void setSmooth(bool smooth);
    bool smooth() const { return smooth_; }
    // Below one pixel per point (zoom times stretch under 1 along an axis) each pixel is drawn
    // from the levels of the points it covers, pooled so (Nearest: the bitmap's point under
    // it, smoothed with the linear filter); levels that do not match the bitmap's size are
    // not used.
    void setLevels(Levels levels);
    void setPooling(ZoomOutPooling pooling);
    ZoomOutPooling pooling() const { return pooling_; }
    // The size the image is drawn at: its size times the zoom and the stretch.
    QSizeF scaledSize() const;
    // Where the image's top-left corner lies in the viewport (view pixels).
    QPointF imageOffset() const;
    // The drawn image's rectangle in the viewport.
    QRect bitmapRect() const;
    // Scrolls so that the stretched image's pixel p is at the viewport's centre.
    void scrollToCentre(QPointF p);
    // The fractional point position at the viewport's centre, and scrolling to put one there.
    QPointF centrePosition() const;
    void centreOn(QPointF position);
    // The fractional point position under viewPos, a position the view's signals report.
    QPointF positionAt(QPointF viewPos) const;

    // Marks over the image.
    void setCursorMarks(const CursorMarks& marks, bool shown);
    bool cursorMarksShown() const { return cursorsShown_; }
    void setLineCut(std::optional<LineCutMark> line);
    const std::optional<LineCutMark>& lineCut() const { return lineCut_; }
    void setTicks(std::optional<TickAxes> ticks);
    bool showsTicks() const { return ticks_.has_value(); }
    // The ticks as they are placed now, for the current zoom, stretch and scroll, and the
    // axis titles beside them.
    std::vector<Mark> marks() const;
    std::vector<Title> titles() const;

    // Row 0 at the bottom, as NXdata plots show their maps, instead of at the top: the image
    // is drawn upside down, and every position the view reports, takes or draws a mark at
    // stays in the image's own rows (row 0 first), so the mouse still names the point under
    // it.
    void setRowZeroBottom(bool bottom);
    bool rowZeroBottom() const { return rowZeroBottom_; }

    // The stretched image (round(nx sx) x round(ny sy)) with the cursor lines when they are
    // shown, as exported to a file or the clipboard; built on each call.
    QImage exportImage() const;
    QSize exportSize() const;

Q_SIGNALS:
    void pressed(Qt::MouseButton button, QPointF viewPos, Qt::KeyboardModifiers modifiers);
    void moved(QPointF viewPos, Qt::MouseButtons buttons);
    void released(Qt::MouseButton button, QPointF viewPos);
    // A turn of the wheel (eighths of a degree) with the mouse at viewPos.
    void wheelTurnedAt(int delta, QPointF viewPos);
    // An arrow key: the points to move by (ten with Shift).
    void arrowKey(int dx, int dy);
    // The mouse left the view.
    void mouseLeft();
    // The zoom, the stretch or the scroll position changed.
    void viewChanged();

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool viewportEvent(QEvent* e) override;

private:
    void updateScrollBars();
    void paintImage(QPainter& p, const QRect& exposed);
    // Whether the view shows several points to a pixel and draws them from the levels.
    bool pools() const;
    void paintPooled(QPainter& p, const PixelSpan& xs, const PixelSpan& ys, QPointF offset);
    void paintCursorLines(QPainter& p) const;
    void paintLineCut(QPainter& p) const;
    QPointF viewPointOf(QPointF position) const;
    // Between a position on screen and one in the image's own rows (the same with row 0 at
    // the top); the mapping is its own inverse.
    QPointF unflipped(QPointF screen) const;
    // The sum of the first and past-the-last screen row of the image, about which rows flip.
    double flipSum() const;

    QImage bitmap_;
    double zoom_ = 1.0;
    double sx_ = 1.0, sy_ = 1.0;
    bool smooth_ = false;
    Levels levels_;
    ZoomOutPooling pooling_ = ZoomOutPooling::Max;
    CursorMarks cursors_;
    bool cursorsShown_ = false;
    std::optional<LineCutMark> lineCut_;
    std::optional<TickAxes> ticks_;
    bool rowZeroBottom_ = false;
    // Reused between paints: the visible part and the point of each of its columns and rows,
    // or the points each covers and their pooled levels.
    QImage frame_;
    std::vector<int> columns_, rows_;
    PointRuns columnRuns_, rowRuns_;
    ByteImage pooled_, pooledNaN_;
};

} // namespace kestrel
