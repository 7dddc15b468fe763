// The map window's view controls beside the documented ones: the colour bar with its axis,
// the percentile range of "AutoScale", the perceptually uniform palettes, the line cut,
// dragging the cursors with the mouse, and the "Link" of an additional window to the first.

#include "common/numbers.h"
#include "gui/colourbar.h"
#include "gui/controls.h"
#include "gui/numberbox.h"
#include "gui/windowregistry.h"
#include "map2d/graph2dform.h"
#include "map2d/mapview.h"
#include "store/linecut.h"
#include "views/uniformpalettes.h"
#include "workspace/workspace.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

namespace kestrel {

namespace {

// How near (in view pixels) a press must be to the middle of a cursor line to take hold of
// it: on the line or the pixel beside it. Farther away a press is the documented click.
constexpr double kGrabPixels = 2;

MapButton mapButtonOf(Qt::MouseButton b) {
    return b == Qt::LeftButton    ? MapButton::Left
           : b == Qt::RightButton ? MapButton::Right
                                  : MapButton::Other;
}

Qt::MouseButton mouseButtonOf(MapButton b) {
    return b == MapButton::Left ? Qt::LeftButton : Qt::RightButton;
}

Tgraph2DForm* firstMapWindow() {
    return qobject_cast<Tgraph2DForm*>(startupWindows().get(StartupWindow::Graph2D));
}

} // namespace

// ---- Building -----------------------------------------------------------------------------

QWidget* Tgraph2DForm::buildColourBar() {
    colorScale_ = new ColourBar(this);
    // The five documented labels keep the values a quarter of the range apart; the bar's
    // axis shows the scale, so they are not shown.
    for (int n = 0; n < 5; ++n) {
        auto* l = new QLabel(colorScale_);
        l->setObjectName(QStringLiteral("scale%1").arg(n + 1));
        l->hide();
        scaleLabels_[n] = l;
    }
    return colorScale_;
}

QWidget* Tgraph2DForm::buildLinkControl(QWidget* parent) {
    linkBox_ = checkBox(QStringLiteral("LinkCheckBox"), QStringLiteral("Link"), false, parent);
    linkBox_->setToolTip(QStringLiteral("Follow the zoom and scroll of the first map window"));
    // Only an additional window has a first window to follow.
    Tgraph2DForm* first = firstMapWindow();
    linkBox_->setVisible(first && first != this);
    return linkBox_;
}

QWidget* Tgraph2DForm::buildPercentileControls(QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    percentile_ =
        checkBox(QStringLiteral("PercentileCheckBox"), QStringLiteral("Percentile"), false, box);
    percentile_->setToolTip(
        QStringLiteral("AutoScale from the values at these percentiles of the finite values"));
    percentileLow_ = new NumberBox(QStringLiteral("PercentileLowBox"), 0.5, box);
    percentileHigh_ = new NumberBox(QStringLiteral("PercentileHighBox"), 99.5, box);
    // Percentages need no more than a few decimals, so the two boxes fit side by side.
    percentileLow_->setDecimals(3);
    percentileHigh_->setDecimals(3);
    auto* row = new QHBoxLayout;
    row->addWidget(percentileLow_);
    row->addWidget(percentileHigh_);
    row->addWidget(new QLabel(QStringLiteral("%"), box));
    v->addWidget(percentile_);
    v->addLayout(row);
    return box;
}

QWidget* Tgraph2DForm::buildLineCutControls(QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    lineCutMode_ =
        checkBox(QStringLiteral("LineCutCheckBox"), QStringLiteral("Line cut"), false, box);
    lineCutMode_->setToolTip(
        QStringLiteral("Drag with the left button (or with Shift) to cut along a line into CUT"));
    lineCutWidth_ = new QSpinBox(box);
    lineCutWidth_->setObjectName(QStringLiteral("LineCutWidthBox"));
    lineCutWidth_->setRange(1, 1000);
    lineCutWidth_->setValue(1);
    lineCutWidth_->setToolTip(QStringLiteral("Width of the line cut in points"));
    v->addWidget(lineCutMode_);
    v->addWidget(labelled(QStringLiteral("Width"), lineCutWidth_, box));
    return box;
}

QWidget* Tgraph2DForm::buildPoolingControl(QWidget* parent) {
    // In the order of ZoomOutPooling; the largest first, so hot pixels stay in sight.
    pooling_ = comboBox(QStringLiteral("ZoomOutPooling"),
                        {QStringLiteral("Max"), QStringLiteral("Min"), QStringLiteral("Mean"),
                         QStringLiteral("Nearest")},
                        0, parent);
    pooling_->setToolTip(
        QStringLiteral("Below 100%, each screen pixel shows the largest, the smallest or the "
                       "mean value of the points it covers, or the point under it"));
    return labelled(QStringLiteral("Zoomed out"), pooling_, parent);
}

void Tgraph2DForm::addUniformPalettes() {
    for (const char* item : kUniformPaletteItems) paletteCombo_->addItem(QString::fromLatin1(item));
}

void Tgraph2DForm::connectViewControls() {
    connect(imgView_, &MapView::pressed, this,
            [this](Qt::MouseButton b, QPointF p, Qt::KeyboardModifiers m) {
                ImgViewMousePress(b, p, m);
            });
    connect(imgView_, &MapView::moved, this, [this](QPointF p, Qt::MouseButtons b) {
        ImgViewMouseMove(p);
        ImgViewMouseDrag(p, b);
    });
    connect(imgView_, &MapView::released, this,
            [this](Qt::MouseButton b, QPointF p) { ImgViewMouseRelease(b, p); });
    connect(imgView_, &MapView::wheelTurned, this, [this](int d) { ImgViewMouseWheel(d); });
    connect(imgView_, &MapView::viewChanged, this, &Tgraph2DForm::tellView);
    connect(imgView_, &MapView::arrowKey, this,
            [this](int dx, int dy) { moveActiveCursor(dx, dy); });
    connect(imgView_, &MapView::mouseLeft, this, [this] {
        xcrt_->clear();
        ycrt_->clear();
        zcrt_->clear();
        Q_EMIT pointerLeft();
    });
    connect(percentile_, &QCheckBox::clicked, this, [this] { percentileChanged(); });
    for (NumberBox* b : {percentileLow_, percentileHigh_})
        connect(b, &NumberBox::committed, this, [this] { percentileChanged(); });
    connect(lineCutWidth_, &QSpinBox::valueChanged, this, [this] {
        if (lineCut_) publishLineCut(lineCut_->first, lineCut_->second);
    });
    connect(linkBox_, &QCheckBox::clicked, this, [this] { LinkCheckBoxClick(); });
    connect(pooling_, &QComboBox::currentIndexChanged, this, [this](int item) {
        const auto mode = static_cast<ZoomOutPooling>(std::clamp(item, 0, 3));
        imgView_->setPooling(mode);
        imgViewDst_->setPooling(mode);
    });
}

// ---- Colour scale -------------------------------------------------------------------------

const std::uint32_t* Tgraph2DForm::currentPalette() const {
    const int item = paletteCombo_->currentIndex();
    const int uniform = item - kFirstUniformPaletteItem;
    if (uniform >= 0 && uniform < 2)
        return uniformPalette(uniform == 0 ? UniformPalette::Viridis : UniformPalette::Diverging,
                              invert_->isChecked())
            .data();
    return palettes_.data() + paletteBlockOfItem(item) * kPaletteSize;
}

bool Tgraph2DForm::centredPalette() const {
    return paletteCombo_->currentIndex() == kFirstUniformPaletteItem + 1; // "Diverging"
}

void Tgraph2DForm::paletteChanged() {
    // Choosing or leaving the diverging palette may move the range the bytes are made with.
    if (boxRange() != builtRange_) BuildImage(selectedName());
    ShowImage();
}

void Tgraph2DForm::showColourBar() {
    const bool log = zlog_->isChecked();
    // The bar shows the range the image is drawn with, whatever the boxes hold.
    const auto [lo, hi] = drawnZRange(zmin_->value(), zmax_->value(), log, centredPalette());
    ColourBar::Notes notes;
    notes.nan = census_.nan > 0;
    notes.positiveInf = census_.positiveInf > 0;
    notes.negativeInf = census_.negativeInf > 0;
    notes.nanColour = nanColourFor(currentPalette());
    colorScale_->setScale(currentPalette(), lo, hi, log, notes);
    const QRect bar = colorScale_->barRect();
    const auto labels =
        log ? colourBarLabels(lo, hi, true, bar.top(), bar.height(), ws_.decimalSeparator)
            : colourBarLabels(zmin_->value(), zmax_->value(), false, bar.top(), bar.height(),
                              ws_.decimalSeparator);
    for (int n = 0; n < 5; ++n) {
        scaleLabels_[n]->setText(QString::fromStdString(labels[n].text));
        scaleLabels_[n]->move(0, labels[n].top);
    }
}

void Tgraph2DForm::percentileChanged() {
    if (!autoScale_->isChecked()) return;
    spectre* s = selected();
    if (!s) return;
    AutoScaleZ(*s);
    redrawAll();
}

// ---- Mouse: dragging cursors and line cuts ------------------------------------------------

void Tgraph2DForm::ImgViewMousePress(Qt::MouseButton button, QPointF viewPos,
                                     Qt::KeyboardModifiers modifiers) {
    drag_.reset();
    const spectre* s = selected();
    if (!s) return;
    const PointPosition p = pointAt(viewPos);
    if (button == Qt::LeftButton &&
        (lineCutMode_->isChecked() || modifiers.testFlag(Qt::ShiftModifier))) {
        const QPointF at(p.xc, p.yc);
        drag_ = MouseDrag{MapButton::Left, CursorHandle::Point, true, at};
        imgView_->setLineCut(MapView::LineCutMark{at, at, double(lineCutWidth_->value())});
        return;
    }
    const MapButton b = mapButtonOf(button);
    const double perPoint = zoom_ * imgView_->stretchX(), perRow = zoom_ * imgView_->stretchY();
    const CursorHandle handle =
        cursors_.handleAt(b, p, kGrabPixels / perPoint, kGrabPixels / perRow);
    // Pressed away from a single line, the press is the documented click.
    if (handle == CursorHandle::Point) ImgViewMouseDown(button, viewPos);
    if (b != MapButton::Other) drag_ = MouseDrag{b, handle, false, {}};
}

void Tgraph2DForm::ImgViewMouseDrag(QPointF viewPos, Qt::MouseButtons buttons) {
    if (!drag_) return;
    if (!buttons.testFlag(mouseButtonOf(drag_->button))) {
        drag_.reset(); // the release happened elsewhere
        return;
    }
    const spectre* s = selected();
    if (!s) return;
    const PointPosition p = pointAt(viewPos);
    if (drag_->lineCut) {
        imgView_->setLineCut(
            MapView::LineCutMark{drag_->from, QPointF(p.xc, p.yc), double(lineCutWidth_->value())});
        return;
    }
    cursors_.drag(*s, drag_->button, drag_->handle, p, diagonalKind());
}

void Tgraph2DForm::ImgViewMouseRelease(Qt::MouseButton button, QPointF viewPos) {
    if (!drag_ || button != mouseButtonOf(drag_->button)) return;
    const MouseDrag d = *drag_;
    drag_.reset();
    if (!d.lineCut) return;
    const PointPosition p = pointAt(viewPos);
    publishLineCut(d.from, QPointF(p.xc, p.yc));
}

void Tgraph2DForm::publishLineCut(QPointF from, QPointF to) {
    const double width = lineCutWidth_->value();
    lineCut_ = std::make_pair(from, to);
    imgView_->setLineCut(MapView::LineCutMark{from, to, width});
    const spectre* s = selected();
    if (!s) return;
    // Point i covers the positions [i, i + 1): its centre is at i + 0.5.
    auto cut = lineCutOfIndices(*s, "CUT", from.x() - 0.5, from.y() - 0.5, to.x() - 0.5,
                                to.y() - 0.5, width);
    if (cut && cut->nx > 0) ws_.liste1D.insertCopy(*cut);
}

// ---- Linked views -------------------------------------------------------------------------

void Tgraph2DForm::LinkCheckBoxClick() {
    disconnect(link_);
    Tgraph2DForm* first = firstMapWindow();
    if (!linkBox_->isChecked() || !first || first == this) return;
    link_ = connect(first, &Tgraph2DForm::viewMoved, this, &Tgraph2DForm::followView);
    first->tellView();
}

void Tgraph2DForm::tellView() {
    Q_EMIT viewMoved(zoom_, imgView_->centrePosition());
}

void Tgraph2DForm::followView(double zoom, QPointF centre) {
    setZoomBoth(zoom);
    imgView_->centreOn(centre);
}

} // namespace kestrel
