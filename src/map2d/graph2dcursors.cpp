// The map window's cursors: the mouse on the main view, the cut chart, the circular sum and
// the division by the monitor. The cursor rules are MapCursorController's; the window shows
// what it asks for.

#include "common/numbers.h"
#include "gui/numberbox.h"
#include "gui/xygraph.h"
#include "map2d/graph2dform.h"
#include "map2d/mapview.h"
#include "workspace/workspace.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>

namespace kestrel {

bool Tgraph2DForm::diagonalKind() const {
    const QString kind = typeGraph_->currentText();
    return kind == QStringLiteral("DiagonaleX") || kind == QStringLiteral("DiagonaleY");
}

// ---- What the cursor controller shows ---------------------------------------------------

CursorCoordinates Tgraph2DForm::cursorCoordinates() const {
    return {xpos1_->value(), ypos1_->value(), xpos2_->value(), ypos2_->value()};
}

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

void Tgraph2DForm::showCursorPoint(int cursor, double x, double y, double z) {
    (cursor == 1 ? xpos1_ : xpos2_)->setValue(x);
    (cursor == 1 ? ypos1_ : ypos2_)->setValue(y);
    (cursor == 1 ? zval1_ : zval2_)->setValue(z);
}

void Tgraph2DForm::showBoxSum(double sum) {
    somme_->setValue(sum);
}

void Tgraph2DForm::dataChanged() {
    // The lines follow the cursors at once when they are shown.
    imgView_->setCursorMarks(cursors_.marks(), imgView_->cursorMarksShown());
    sendDataChanged();
    // Only the refresh of this message may take the click's scan.
    clickScan_.reset();
}

MapScan Tgraph2DForm::scanBox(const spectre& s, const MapBox& box) {
    // Into the spare image: the image shown changes only with the refresh.
    const ByteRange range = boxRange();
    MapScan scan = scanMap(s, MapScanRequest{box, true, range}, &spareImage_, &byteImage_);
    clickScan_ = ClickScan{&s, ImageScan{scan, range, true}};
    // The refresh needs none of the projections.
    clickScan_->image.scan.columnSums.clear();
    clickScan_->image.scan.rowSums.clear();
    return scan;
}

// ---- Mouse and replot -------------------------------------------------------------------

PointPosition Tgraph2DForm::pointAt(QPointF viewPos) const {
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
}

void Tgraph2DForm::ImgViewMouseMove(QPointF viewPos) {
    const spectre* s = selected();
    if (!s) return;
    if (const auto point = MapCursorController::pointUnder(*s, pointAt(viewPos))) {
        const char sep = ws_.decimalSeparator;
        xcrt_->setText(QString::fromStdString(formatGeneral(point->x, sep)));
        ycrt_->setText(QString::fromStdString(formatGeneral(point->y, sep)));
        zcrt_->setText(QString::fromStdString(formatGeneral(point->z, sep)));
    } else {
        xcrt_->setText(QStringLiteral("0"));
        ycrt_->setText(QStringLiteral("0"));
    }
}

void Tgraph2DForm::CursorsReplot() {
    if (const spectre* s = selected()) {
        cursors_.replot(*s, diagonalKind());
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
}

void Tgraph2DForm::CutsLogScaleClick() {
    const bool log = cutsLog_->isChecked();
    if (log && z1dMin_->value() < 0) z1dMin_->setValue(z1dMax_->value() / 10);
    // The chart's axes follow the cuts, so the range comes from them at once.
    xyCoupe_->setLogScale(XYGraph::Axis::Y, log);
}

void Tgraph2DForm::EraseCursorsButtonClick() {
    spectre* s = selected();
    if (!s) return;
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
    sendDataChanged();
}

void Tgraph2DForm::surmoniteurClick() {
    spectre* s = selected();
    if (!s) return;
    double m = 0;
    if (!tryParseNumber(moniteur_->text().toStdString(), m)) return;
    divideByMonitor(*s, m);
}

} // namespace kestrel
