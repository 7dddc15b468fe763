// The map window's cursors: the mouse on the main view, the cut chart, the circular sum and
// the division by the monitor. The cursor rules are MapCursorController's; the window shows
// what it asks for.

#include "common/numbers.h"
#include "gui/numberbox.h"
#include "gui/xygraph.h"
#include "map2d/graph2dform.h"
#include "map2d/mapview.h"
#include "views/axisunits.h"
#include "workspace/workspace.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>

namespace kestrel {

// Decided by the text of the chart kind box, and handed to the cursor controller with each press
// and replot.
bool Tgraph2DForm::diagonalKind() const {
    const QString kind = typeGraph_->currentText();
    return kind == QStringLiteral("DiagonaleX") || kind == QStringLiteral("DiagonaleY");
}

// ---- What the cursor controller shows ---------------------------------------------------

CursorCoordinates Tgraph2DForm::cursorCoordinates() const {
    return {xpos1_->value(), ypos1_->value(), xpos2_->value(), ypos2_->value()};
}

// Replaces the whole content of the series. The pairs are split first because addPoints takes x
// and y as separate arrays; an empty list leaves the series empty.
void Tgraph2DForm::showSeries(int series, const CurvePoints& points) {
    std::vector<double> x, y;
    x.reserve(points.size());
    y.reserve(points.size());
    for (const auto& [px, py] : points) {
        x.push_back(px);
        y.push_back(py);
    }
    CurveSeries& s = xyCoupe_->series(series);
    s.clear();
    s.addPoints(x.data(), y.data(), x.size(), 1, 1.0);
    xyCoupe_->updateSeries(series);
}

void Tgraph2DForm::clearSeries(int series) {
    xyCoupe_->series(series).clear();
    xyCoupe_->updateSeries(series);
}

// Cursor 1 has its own three boxes; another number goes to those of cursor 2.
void Tgraph2DForm::showCursorPoint(int cursor, double x, double y, double z) {
    (cursor == 1 ? xpos1_ : xpos2_)->setValue(x);
    (cursor == 1 ? ypos1_ : ypos2_)->setValue(y);
    (cursor == 1 ? zval1_ : zval2_)->setValue(z);
}

void Tgraph2DForm::clearCursorPoint(int cursor) {
    for (NumberBox* b : {cursor == 1 ? xpos1_ : xpos2_, cursor == 1 ? ypos1_ : ypos2_,
                         cursor == 1 ? zval1_ : zval2_})
        b->clearValue();
}

void Tgraph2DForm::showBoxSum(double sum) {
    somme_->setValue(sum);
}

void Tgraph2DForm::dataChanged() {
    // The lines follow the cursors at once; the views that show the published cuts hear of
    // them from the workspace. The map itself has not changed: its image stays.
    imgView_->setCursorMarks(cursors_.marks(), true);
    if (const spectre* s = selected()) {
        cutsDrawn_ = stampOf(ws_.liste2D, s->nom);
        // As the image's scan shows it: 0 while the cursors are not both on the map.
        if (!cursorBox(*s, cursorCoordinates())) somme_->setValue(0);
    }
}

// ---- Mouse and replot -------------------------------------------------------------------

PointPosition Tgraph2DForm::pointAt(QPointF viewPos) const {
    // Undoes the view's offset, zoom and stretch, so the controller works with places on the map
    // and not with pixels.
    const QPointF o = imgView_->imageOffset();
    return pointAtViewPixel(viewPos.x(), viewPos.y(), o.x(), o.y(), zoom_, stretchX(), stretchY());
}

void Tgraph2DForm::ImgViewMouseDown(Qt::MouseButton button, QPointF viewPos) {
    const spectre* s = selected();
    if (!s) return;
    const MapButton b = button == Qt::LeftButton    ? MapButton::Left
                        : button == Qt::RightButton ? MapButton::Right
                                                    : MapButton::Other;
    cursors_.press(*s, b, pointAt(viewPos), diagonalKind());
    titleCutAxes(*s);
}

void Tgraph2DForm::titleCutAxes(const spectre& s) {
    cutTypes_ = {s.typX, s.typY};
    titleCutAxes();
    showReadoutHints();
}

// The cursor and mouse boxes have no labels: their tooltips say what each holds, in the
// units of the map's axis words.
void Tgraph2DForm::showReadoutHints() {
    auto of = [](const AxisUnit& u) {
        return QString::fromStdString(u.unit.empty() ? u.quantity : u.quantity + ", in " + u.unit);
    };
    const QString x = of(axisUnit(cutTypes_.first, "x"));
    const QString y = of(axisUnit(cutTypes_.second, "y"));
    const struct {
        QWidget* box;
        QString text;
    } hints[] = {
        {xpos1_, QStringLiteral("Red cursor: %1 of its point").arg(x)},
        {ypos1_, QStringLiteral("Red cursor: %1 of its point").arg(y)},
        {zval1_, QStringLiteral("Red cursor: value z of its point")},
        {xpos2_, QStringLiteral("Blue cursor: %1 of its point").arg(x)},
        {ypos2_, QStringLiteral("Blue cursor: %1 of its point").arg(y)},
        {zval2_, QStringLiteral("Blue cursor: value z of its point")},
        {xcrt_, QStringLiteral("Xposition: %1 of the point under the mouse").arg(x)},
        {ycrt_, QStringLiteral("Yposition: %1 of the point under the mouse").arg(y)},
        {zcrt_, QStringLiteral("Zvalue: value z of the point under the mouse")},
    };
    for (const auto& h : hints) h.box->setToolTip(h.text);
}

void Tgraph2DForm::titleCutAxes() {
    const auto [x, z] =
        cutAxisTitles(cutTypes_.first, cutTypes_.second, typeGraph_->currentText().toStdString());
    xyCoupe_->setAxisTitle(XYGraph::Axis::X, QString::fromStdString(x));
    xyCoupe_->setAxisTitle(XYGraph::Axis::Y, QString::fromStdString(z));
}

void Tgraph2DForm::moveActiveCursor(int dx, int dy) {
    const spectre* s = selected();
    if (!s) return;
    if (cursors_.step(*s, dx, dy, diagonalKind())) titleCutAxes(*s);
}

void Tgraph2DForm::ImgViewMouseMove(QPointF viewPos) {
    const spectre* s = selected();
    if (!s) return;
    if (const auto point = MapCursorController::pointUnder(*s, pointAt(viewPos))) {
        const char sep = ws_.decimalSeparator;
        xcrt_->setText(QString::fromStdString(formatGeneral(point->x, sep)));
        ycrt_->setText(QString::fromStdString(formatGeneral(point->y, sep)));
        zcrt_->setText(QString::fromStdString(formatGeneral(point->z, sep)));
        Q_EMIT pointerOver(selectedName(), point->x, point->y, point->z);
    } else {
        // Off the image there is no point to read.
        xcrt_->clear();
        ycrt_->clear();
        zcrt_->clear();
        Q_EMIT pointerLeft();
    }
}

void Tgraph2DForm::CursorsReplot() {
    if (const spectre* s = selected()) {
        cursors_.replot(*s, diagonalKind());
        cutsDrawn_ = stampOf(ws_.liste2D, s->nom);
        titleCutAxes(*s);
        if (lineCut_) publishLineCut(lineCut_->first, lineCut_->second);
    }
    if (ticks_->isChecked()) UpdateTicks();
}

void Tgraph2DForm::ShowCutSeries() {
    static const char* kinds[6] = {"Horizontales", "Verticales", "Curseur 1",
                                   "Curseur 2",    "DiagonaleX", "DiagonaleY"};
    static const bool shown[6][6] = {
        {true, false, true, false, false, false},  {false, true, false, true, false, false},
        {true, true, false, false, false, false},  {false, false, true, true, false, false},
        {false, false, false, false, true, false}, {false, false, false, false, false, true}};
    const QString kind = typeGraph_->currentText();
    for (int k = 0; k < 6; ++k) {
        if (kind != QString::fromLatin1(kinds[k])) continue;
        for (int n = 0; n < 6; ++n) xyCoupe_->setSeriesVisible(n + 1, shown[k][n]);
    }
    // The abscissa of the kind shown, named as the map the cuts come from names it.
    titleCutAxes();
}

void Tgraph2DForm::CutsLogScaleClick() {
    const bool log = cutsLog_->isChecked();
    // A negative minimum has no place on a logarithmic axis, so it becomes a tenth of the maximum:
    // -3 with a maximum of 500 turns into 50.
    if (log && z1dMin_->value() < 0) z1dMin_->setValue(z1dMax_->value() / 10);
    // The chart's axes follow the cuts, so the range comes from them at once.
    xyCoupe_->setLogScale(XYGraph::Axis::Y, log);
}

void Tgraph2DForm::EraseCursorsButtonClick() {
    spectre* s = selected();
    if (!s) return;
    // The cut is held here and in the view. Were it dropped in the view alone, the next
    // CursorsReplot would publish it again.
    lineCut_.reset();
    imgView_->setLineCut(std::nullopt);
    AutoScaleZ(*s);
    BuildImage(selectedName());
    ShowImage();
}

// ---- Sums -------------------------------------------------------------------------------

void Tgraph2DForm::circularSum() {
    spectre* s = selected();
    if (!s) return;
    publishCircularSum(*s, xcen_->value(), ycen_->value(), binningStep_->value(), ws_.liste1D,
                       &ws_.reductionCache);
}

void Tgraph2DForm::surmoniteurClick() {
    spectre* s = selected();
    if (!s) return;
    double m = 0;
    // Text that is not a number leaves the spectrum untouched.
    if (!tryParseNumber(moniteur_->text().toStdString(), m)) return;
    divideByMonitor(*s, m);
}

} // namespace kestrel
