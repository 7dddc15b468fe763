#pragma once
// The map window's cursor panel: the two cursors (the rules are MapCursorController's), their
// boxes "Cursor Positions" with the mouse readout, the cut chart and its "1D cuts" tab (the
// kind of cut shown, its log scale and Z range, "Erase cursors"). The window hands it the map
// shown and the point under the mouse; the panel shows the cuts and publishes them.

#include "views/mapcursorcontroller.h"

#include <QObject>

#include <optional>
#include <string>
#include <utility>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QWidget;

namespace kestrel {

class NumberBox;
class Workspace;
class XYGraph;

class MapCursorPanel : public QObject, private MapCursorView {
    Q_OBJECT
public:
    MapCursorPanel(Workspace& ws, QWidget* parent);

    // The controls the window places: the cursor boxes with the readout, the cut chart and
    // the "1D cuts" tab (extra goes at its end).
    QWidget* buildPositions(QWidget* parent);
    XYGraph* buildChart(QWidget* parent);
    QWidget* buildCutsPage(QWidget* parent, QWidget* extra);

    const CursorPoints& points() const { return cursors_.points(); }
    const CursorMarks& marks() const { return cursors_.marks(); }
    // The cursor coordinates as the boxes hold them.
    CursorCoordinates coordinates() const { return cursorCoordinates(); }

    // A click of button at fractional point p of map s.
    void press(const spectre& s, MapButton button, PointPosition p);
    // The cursor last placed moved by (dx, dy) points.
    void step(const spectre& s, int dx, int dy);
    CursorHandle handleAt(MapButton button, PointPosition p, double toleranceX,
                          double toleranceY) const;
    void drag(const spectre& s, MapButton button, CursorHandle handle, PointPosition p);
    // The cuts of s taken again at the stored cursor points.
    void replot(const spectre& s);
    void placeAtCorners(const MapSize& size);
    // The readout shows the point of s under the mouse at p, and gives it; empty off the map.
    std::optional<PointReading> showPointer(const spectre& s, PointPosition p);
    void clearPointer();
    // The chart shows the series of the kind chosen.
    void showCutKind();

Q_SIGNALS:
    // The cursors moved and their cuts are published: the window draws the cursor lines.
    void cursorsMoved();
    void boxSumShown(double sum);
    void eraseAsked();

private:
    // MapCursorView: the cursor controller's requests.
    void clearSeries(int series) override;
    void showSeries(int series, const CurvePoints& points) override;
    void showCursorPoint(int cursor, double x, double y, double z) override;
    void clearCursorPoint(int cursor) override;
    CursorCoordinates cursorCoordinates() const override;
    void showBoxSum(double sum) override;
    void dataChanged() override;

    // Whether the cut chart shows a diagonal cut kind.
    bool diagonalKind() const;
    // The cut chart's axes titled with the type words of s, the map the cuts come from.
    void titleCutAxes(const spectre& s);
    void titleCutAxes();
    void showReadoutHints();
    void cutsLogScaleClicked();

    Workspace& ws_;
    MapCursorController cursors_;
    // The type words (typX, typY) of the map the cuts were last taken from.
    std::pair<std::string, std::string> cutTypes_;
    XYGraph* chart_ = nullptr;
    NumberBox* xpos1_ = nullptr;
    NumberBox* xpos2_ = nullptr;
    NumberBox* ypos1_ = nullptr;
    NumberBox* ypos2_ = nullptr;
    NumberBox* zval1_ = nullptr;
    NumberBox* zval2_ = nullptr;
    QLineEdit* xcrt_ = nullptr;
    QLineEdit* ycrt_ = nullptr;
    QLineEdit* zcrt_ = nullptr;
    QComboBox* typeGraph_ = nullptr;
    QCheckBox* cutsLog_ = nullptr;
    NumberBox* z1dMin_ = nullptr;
    NumberBox* z1dMax_ = nullptr;
    QPushButton* eraseCursors_ = nullptr;
};

} // namespace kestrel
