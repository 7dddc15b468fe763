#include "map2d/mapcursorpanel.h"

#include "common/numbers.h"
#include "gui/controls.h"
#include "gui/editreal.h"
#include "gui/numberbox.h"
#include "gui/xygraph.h"
#include "views/axisunits.h"
#include "workspace/workspace.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace kestrel {

MapCursorPanel::MapCursorPanel(Workspace& ws, QWidget* parent)
    : QObject(parent), ws_(ws), cursors_(*this, ws.liste1D, ws.selections) {}

// ---- Building -----------------------------------------------------------------------------

QWidget* MapCursorPanel::buildPositions(QWidget* parent) {
    auto* cursorBox = new QGroupBox(QStringLiteral("Cursor Positions"), parent);
    auto* cv = new QGridLayout(cursorBox);
    auto cursorField = [&](const char* name, QColor c, int row, int col) {
        auto* b = new NumberBox(QString::fromLatin1(name), 0, cursorBox);
        b->setDecimals(4);
        setTextColour(b, c);
        cv->addWidget(b, row, col);
        return b;
    };
    xpos1_ = cursorField("Xpos1", Qt::red, 0, 0);
    xpos2_ = cursorField("Xpos2", Qt::blue, 0, 1);
    ypos1_ = cursorField("Ypos1", QColor(0x80, 0, 0), 1, 0);
    ypos2_ = cursorField("Ypos2", QColor(0, 0, 0x80), 1, 1);
    zval1_ = cursorField("Zval1", Qt::black, 2, 0);
    zval2_ = cursorField("Zval2", Qt::black, 2, 1);
    auto readout = [&](const char* name, const char* hint, int row) {
        auto* e = new QLineEdit(cursorBox);
        e->setObjectName(QString::fromLatin1(name));
        e->setToolTip(QString::fromLatin1(hint));
        e->setReadOnly(true);
        // Room for a value in the general format of 15 significant digits.
        e->setMinimumWidth(lineEditSizeFor(e, QStringLiteral("-8888.88888888888")).width());
        cv->addWidget(e, row, 0, 1, 2);
        return e;
    };
    xcrt_ = readout("XcrtBox", "Xposition", 3);
    ycrt_ = readout("YCrtBox", "Yposition", 4);
    zcrt_ = readout("ZCrtBox", "Zvalue", 5);
    return cursorBox;
}

XYGraph* MapCursorPanel::buildChart(QWidget* parent) {
    chart_ = new XYGraph(parent);
    chart_->setObjectName(QStringLiteral("XYcoupe"));
    // Titled with the map's type words once cuts are taken.
    chart_->setAxisTitle(XYGraph::Axis::X, QStringLiteral("x"));
    chart_->setAxisTitle(XYGraph::Axis::Y, QStringLiteral("z"));
    // Colours are 24-bit, red in the low byte: maroon, red, navy, blue, green, lime.
    const struct {
        const char* caption;
        std::uint32_t colour;
    } series[6] = {{"Coupe horizontale 1", 0x000080}, {"Coupe verticale 1", 0x0000FF},
                   {"Coupe horizontale 2", 0x800000}, {"Coupe verticale 2", 0xFF0000},
                   {"DiagonaleX", 0x008000},          {"DiagonaleY", 0x00FF00}};
    for (int n = 1; n <= 6; ++n) {
        CurveSeries& s = chart_->series(n);
        s.name = series[n - 1].caption;
        s.colour = series[n - 1].colour;
        chart_->updateSeries(n);
    }
    return chart_;
}

QWidget* MapCursorPanel::buildCutsPage(QWidget* parent, QWidget* extra) {
    auto* cuts = new QWidget(parent);
    auto* cuv = new QVBoxLayout(cuts);
    typeGraph_ = comboBox(QStringLiteral("TypeGraphCombo"),
                          {QStringLiteral("Horizontales"), QStringLiteral("Verticales"),
                           QStringLiteral("Curseur 1"), QStringLiteral("Curseur 2"),
                           QStringLiteral("DiagonaleX"), QStringLiteral("DiagonaleY")},
                          0, cuts);
    cuv->addWidget(typeGraph_);
    cutsLog_ = checkBox(QStringLiteral("CutsLogScale"), QStringLiteral("LogScale"), false, cuts);
    cuv->addWidget(cutsLog_);
    z1dMin_ = new NumberBox(QStringLiteral("Z1DMinBox"), 1e-5, cuts);
    z1dMax_ = new NumberBox(QStringLiteral("Z1DMaxBox"), 1, cuts);
    cuv->addWidget(labelled(QStringLiteral("Z"), z1dMin_, cuts));
    cuv->addWidget(z1dMax_);
    eraseCursors_ =
        button(QStringLiteral("EraseCursorsButton"), QStringLiteral("Erase cursors"), cuts);
    cuv->addWidget(eraseCursors_);
    if (extra) cuv->addWidget(extra);

    connect(typeGraph_, &QComboBox::currentTextChanged, this, [this] { showCutKind(); });
    connect(cutsLog_, &QCheckBox::clicked, this, [this] { cutsLogScaleClicked(); });
    connect(eraseCursors_, &QPushButton::clicked, this, &MapCursorPanel::eraseAsked);
    return cuts;
}

// ---- What the cursor controller shows ---------------------------------------------------

CursorCoordinates MapCursorPanel::cursorCoordinates() const {
    return {xpos1_->value(), ypos1_->value(), xpos2_->value(), ypos2_->value()};
}

void MapCursorPanel::showSeries(int series, const CurvePoints& points) {
    std::vector<double> x, y;
    x.reserve(points.size());
    y.reserve(points.size());
    for (const auto& [px, py] : points) {
        x.push_back(px);
        y.push_back(py);
    }
    CurveSeries& s = chart_->series(series);
    s.clear();
    s.addPoints(x.data(), y.data(), x.size(), 1, 1.0);
    chart_->updateSeries(series);
}

void MapCursorPanel::clearSeries(int series) {
    chart_->series(series).clear();
    chart_->updateSeries(series);
}

void MapCursorPanel::showCursorPoint(int cursor, double x, double y, double z) {
    (cursor == 1 ? xpos1_ : xpos2_)->setValue(x);
    (cursor == 1 ? ypos1_ : ypos2_)->setValue(y);
    (cursor == 1 ? zval1_ : zval2_)->setValue(z);
}

void MapCursorPanel::clearCursorPoint(int cursor) {
    for (NumberBox* b : {cursor == 1 ? xpos1_ : xpos2_, cursor == 1 ? ypos1_ : ypos2_,
                         cursor == 1 ? zval1_ : zval2_})
        b->clearValue();
}

void MapCursorPanel::showBoxSum(double sum) {
    Q_EMIT boxSumShown(sum);
}

void MapCursorPanel::dataChanged() {
    Q_EMIT cursorsMoved();
}

// ---- Cursors ----------------------------------------------------------------------------

bool MapCursorPanel::diagonalKind() const {
    const QString kind = typeGraph_->currentText();
    return kind == QStringLiteral("DiagonaleX") || kind == QStringLiteral("DiagonaleY");
}

void MapCursorPanel::press(const spectre& s, MapButton button, PointPosition p) {
    cursors_.press(s, button, p, diagonalKind());
    titleCutAxes(s);
}

void MapCursorPanel::step(const spectre& s, int dx, int dy) {
    if (cursors_.step(s, dx, dy, diagonalKind())) titleCutAxes(s);
}

CursorHandle MapCursorPanel::handleAt(MapButton button, PointPosition p, double toleranceX,
                                      double toleranceY) const {
    return cursors_.handleAt(button, p, toleranceX, toleranceY);
}

void MapCursorPanel::drag(const spectre& s, MapButton button, CursorHandle handle,
                          PointPosition p) {
    cursors_.drag(s, button, handle, p, diagonalKind());
}

void MapCursorPanel::replot(const spectre& s) {
    cursors_.replot(s, diagonalKind());
    titleCutAxes(s);
}

void MapCursorPanel::placeAtCorners(const MapSize& size) {
    cursors_.placeAtCorners(size);
}

std::optional<PointReading> MapCursorPanel::showPointer(const spectre& s, PointPosition p) {
    const auto point = MapCursorController::pointUnder(s, p);
    if (!point) {
        // Off the image there is no point to read.
        clearPointer();
        return point;
    }
    const char sep = ws_.decimalSeparator;
    xcrt_->setText(QString::fromStdString(formatGeneral(point->x, sep)));
    ycrt_->setText(QString::fromStdString(formatGeneral(point->y, sep)));
    // "z ± σ" where the map has a variance.
    std::string z = formatGeneral(point->z, sep);
    if (!std::isnan(point->sigma)) z += " ± " + formatGeneral(point->sigma, sep);
    zcrt_->setText(QString::fromStdString(z));
    zcrt_->setCursorPosition(0); // the value stays in sight when "z ± σ" is longer than the box
    return point;
}

void MapCursorPanel::clearPointer() {
    xcrt_->clear();
    ycrt_->clear();
    zcrt_->clear();
}

// ---- The cut chart ----------------------------------------------------------------------

void MapCursorPanel::titleCutAxes(const spectre& s) {
    cutTypes_ = {s.typX, s.typY};
    titleCutAxes();
    showReadoutHints();
}

// The cursor and mouse boxes have no labels: their tooltips say what each holds, in the
// units of the map's axis words.
void MapCursorPanel::showReadoutHints() {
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

void MapCursorPanel::titleCutAxes() {
    const auto [x, z] =
        cutAxisTitles(cutTypes_.first, cutTypes_.second, typeGraph_->currentText().toStdString());
    chart_->setAxisTitle(XYGraph::Axis::X, QString::fromStdString(x));
    chart_->setAxisTitle(XYGraph::Axis::Y, QString::fromStdString(z));
}

void MapCursorPanel::showCutKind() {
    static const char* kinds[6] = {"Horizontales", "Verticales", "Curseur 1",
                                   "Curseur 2",    "DiagonaleX", "DiagonaleY"};
    static const bool shown[6][6] = {
        {true, false, true, false, false, false},  {false, true, false, true, false, false},
        {true, true, false, false, false, false},  {false, false, true, true, false, false},
        {false, false, false, false, true, false}, {false, false, false, false, false, true}};
    const QString kind = typeGraph_->currentText();
    for (int k = 0; k < 6; ++k) {
        if (kind != QString::fromLatin1(kinds[k])) continue;
        for (int n = 0; n < 6; ++n) chart_->setSeriesVisible(n + 1, shown[k][n]);
    }
    // The abscissa of the kind shown, named as the map the cuts come from names it.
    titleCutAxes();
}

void MapCursorPanel::cutsLogScaleClicked() {
    const bool log = cutsLog_->isChecked();
    if (log && z1dMin_->value() < 0) z1dMin_->setValue(z1dMax_->value() / 10);
    // The chart's axes follow the cuts, so the range comes from them at once.
    chart_->setLogScale(XYGraph::Axis::Y, log);
}

} // namespace kestrel
