#pragma once
// A chart of numbered curves over QCustomPlot: series addressed by number and created on
// first use, kept sorted by X (a point at a stored X replaces its value) with numbered
// points; two axes with title, range, automatic scaling and log scale; numbered line
// marks with a caption; pixel to axis conversion and the nearest point of a series; axes
// and series dialogs working on a copy; printing, clipboard, PNG, PDF and SVG export.
//
// Series data are edited through series(n) and shown by updateSeries(n): points added in
// between are drawn once, so a whole curve costs one repaint.

#include "views/curveseries.h"

#include <QColor>
#include <QPointF>
#include <QSize>
#include <QString>
#include <QWidget>

#include <map>
#include <optional>
#include <string>

class QCustomPlot;
class QCPAxis;
class QCPErrorBars;
class QCPGraph;
class QCPItemLine;
class QCPItemText;
class QIODevice;
class QMouseEvent;
class QPrinter;

namespace kestrel {

class XYGraph : public QWidget {
    Q_OBJECT
public:
    enum class Axis { X, Y };
    struct AxisSettings {
        QString title;
        double min = 0;
        double max = 1;
        bool autoScale = true;
        bool log = false;
        bool grid = true;
    };
    struct SeriesSettings {
        QString name;
        std::uint32_t colour = 0; // 24-bit, red in the low byte
        bool visible = true;
    };
    struct Mark {
        QColor colour;
        QString caption;
        QPointF p1;
        QPointF p2;
    };

    explicit XYGraph(QWidget* parent = nullptr);

    QCustomPlot* plot() const { return plot_; }

    // Series: edit with series(n), then show with updateSeries(n).
    CurveSeries& series(int n) { return data_.at(n); }
    const CurveSeries* findSeries(int n) const { return data_.find(n); }
    const SeriesSet& allSeries() const { return data_; }
    // The series for operations that fill several at once; show them with updateSeries.
    SeriesSet& seriesSet() { return data_; }
    void updateSeries(int n);
    void setSeriesVisible(int n, bool visible);
    // Error bars of ±error on the points of every series that has errors (on by default).
    void setErrorBarsShown(bool shown);
    bool errorBarsShown() const { return errorBarsShown_; }
    // The error bars drawn for series n (nullptr while it has none): for tests.
    const QCPErrorBars* errorBarsOf(int n) const;

    // Axes. Setting a minimum or maximum switches that axis's automatic scaling off; a
    // minimum not below the maximum keeps the last valid range and shows the error caption.
    AxisSettings axis(Axis a) const;
    void setAxis(Axis a, const AxisSettings& s);
    double axisMin(Axis a) const;
    double axisMax(Axis a) const;
    void setAxisMin(Axis a, double v);
    void setAxisMax(Axis a, double v);
    bool autoScale(Axis a) const { return state(a).autoScale; }
    void setAutoScale(Axis a, bool on);
    bool logScale(Axis a) const { return state(a).log; }
    void setLogScale(Axis a, bool on);
    void setAxisTitle(Axis a, const QString& title);
    void setErrorCaption(const QString& caption);
    bool showsErrorCaption() const;

    // Line marks by number: a segment between two chart points, its caption along it.
    void setMark(int n, const Mark& m);
    std::optional<Mark> mark(int n) const;
    // Moves both ends of mark n to X = x.
    void moveMark(int n, double x);

    // A pixel of the chart in axis units (log axes converted).
    QPointF pixelToCoords(const QPointF& pixel) const;
    // The point of series n nearest in X to the pixel (see CurveSeries::nearest).
    std::optional<CurvePoint> nearestPoint(int n, const QPointF& pixel) const;

    // The dialogs edit a copy of the settings; OK applies it. They return whether OK was
    // chosen. Their object names are "AxesDialog" and "SeriesDialog".
    bool execAxesDialog();
    bool execSeriesDialog();
    void applySeriesSettings(int n, const SeriesSettings& s);

    // Each returns false when the printer or file could not be opened.
    bool print(QPrinter& printer);
    void copyToClipboard();
    // An image of that many pixels marked with that resolution: the chart laid out at
    // pixels x 96 / dpi and drawn dpi / 96 times finer, so that its text keeps the size it has
    // on a screen when the image is shown or printed at its resolution.
    struct PngSize {
        QSize pixels;
        int dpi = 96;
    };
    // The chart as on screen, in pixels of the display (twice as many at scale 2), unless a
    // size is given. Each save replaces the file only once complete (gui/safesave.h); on
    // failure *reason, when given, says why.
    bool savePng(const QString& path, std::string* reason = nullptr,
                 const std::optional<PngSize>& size = std::nullopt);
    bool savePdf(const QString& path, std::string* reason = nullptr);
    bool saveSvg(const QString& path, std::string* reason = nullptr);

    static QColor colourOf(std::uint32_t bgr);
    static std::uint32_t bgrOf(const QColor& c);

Q_SIGNALS:
    void mousePressed(QMouseEvent* e);
    void mouseMoved(QMouseEvent* e);

private:
    bool paintSvg(QIODevice& out);
    struct AxisState {
        bool autoScale = true;
        bool log = false;
        double min = 0; // the range asked for, applied while min < max
        double max = 1;
    };
    struct MarkItems {
        Mark mark;
        QCPItemLine* line = nullptr;
        QCPItemText* text = nullptr;
    };
    QCPAxis* axisOf(Axis a) const;
    AxisState& state(Axis a) { return a == Axis::X ? x_ : y_; }
    const AxisState& state(Axis a) const { return a == Axis::X ? x_ : y_; }
    QCPGraph* graphOf(int n);
    void updateErrorBars(int n, QCPGraph* g);
    void applyRange(Axis a);
    void updateErrorCaption();
    void rescaleAutomaticAxes();
    void placeMark(MarkItems& m);
    void replot();

    QCustomPlot* plot_;
    SeriesSet data_;
    std::map<int, QCPGraph*> graphs_;
    std::map<int, QCPErrorBars*> errorBars_;
    bool errorBarsShown_ = true;
    std::map<int, MarkItems> marks_;
    QCPItemText* errorCaption_;
    AxisState x_;
    AxisState y_;
    QSize plotMinimum_;
};

} // namespace kestrel
