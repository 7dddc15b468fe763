// The map window's mouse and view controls: clicks, moves and the arrow keys handed to the
// cursor panel, the line cut, dragging the cursors, the pooling of a zoomed-out view and the
// "Link" of an additional window to the first.

#include "common/numbers.h"
#include "gui/controls.h"
#include "gui/numberbox.h"
#include "gui/windowregistry.h"
#include "map2d/graph2dform.h"
#include "map2d/mapcolourscale.h"
#include "map2d/mapcursorpanel.h"
#include "map2d/maptoolspanel.h"
#include "map2d/mapview.h"
#include "store/linecut.h"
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

QWidget* Tgraph2DForm::buildLinkControl(QWidget* parent) {
    linkBox_ = checkBox(QStringLiteral("LinkCheckBox"), QStringLiteral("Link"), false, parent);
    linkBox_->setToolTip(QStringLiteral("Follow the zoom and scroll of the first map window"));
    // Only an additional window has a first window to follow.
    Tgraph2DForm* first = firstMapWindow();
    linkBox_->setVisible(first && first != this);
    return linkBox_;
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
    connect(imgView_, &MapView::viewChanged, this, &Tgraph2DForm::tellView);
    connect(imgView_, &MapView::arrowKey, this,
            [this](int dx, int dy) { moveActiveCursor(dx, dy); });
    connect(imgView_, &MapView::mouseLeft, this, [this] {
        cursorPanel_->clearPointer();
        Q_EMIT pointerLeft();
    });
    connect(lineCutWidth_, &QSpinBox::valueChanged, this, [this] {
        if (lineCut_) publishLineCut(lineCut_->first, lineCut_->second);
    });
    connect(linkBox_, &QCheckBox::clicked, this, [this] { LinkCheckBoxClick(); });
    connect(pooling_, &QComboBox::currentIndexChanged, this, [this](int item) {
        const auto mode = static_cast<ZoomOutPooling>(std::clamp(item, 0, 3));
        imgView_->setPooling(mode);
        imgViewDst_->setPooling(mode);
    });
    connectAxesControls();
}

// ---- Mouse: clicks, moves and keys ---------------------------------------------------------

PointPosition Tgraph2DForm::pointAt(QPointF viewPos) const {
    const QPointF o = imgView_->imageOffset();
    return pointAtViewPixel(viewPos.x(), viewPos.y(), o.x(), o.y(), zoom_, stretchX(), stretchY());
}

void Tgraph2DForm::ImgViewMouseDown(Qt::MouseButton button, QPointF viewPos) {
    if (const spectre* s = selected())
        cursorPanel_->press(*s, mapButtonOf(button), pointAt(viewPos));
}

void Tgraph2DForm::moveActiveCursor(int dx, int dy) {
    if (const spectre* s = selected()) cursorPanel_->step(*s, dx, dy);
}

void Tgraph2DForm::ImgViewMouseMove(QPointF viewPos) {
    const spectre* s = selected();
    if (!s) return;
    if (const auto point = cursorPanel_->showPointer(*s, pointAt(viewPos)))
        Q_EMIT pointerOver(selectedName(), point->x, point->y, point->z);
    else
        Q_EMIT pointerLeft();
}

void Tgraph2DForm::cursorsMoved() {
    // The lines follow the cursors at once; the views that show the published cuts hear of
    // them from the workspace. The map itself has not changed: its image stays.
    imgView_->setCursorMarks(cursorPanel_->marks(), true);
    if (const spectre* s = selected()) {
        cutsDrawn_ = stampOf(ws_.liste2D, s->nom);
        // As the image's scan shows it: 0 while the cursors are not both on the map.
        if (!cursorBox(*s, cursorPanel_->coordinates())) tools_->showBoxSum(0);
    }
}

void Tgraph2DForm::CursorsReplot() {
    if (const spectre* s = selected()) {
        cursorPanel_->replot(*s);
        cutsDrawn_ = stampOf(ws_.liste2D, s->nom);
        if (lineCut_) publishLineCut(lineCut_->first, lineCut_->second);
    }
    if (ticksShown()) UpdateTicks();
}

void Tgraph2DForm::EraseCursorsButtonClick() {
    spectre* s = selected();
    if (!s) return;
    lineCut_.reset();
    imgView_->setLineCut(std::nullopt);
    colourScale_->fitTo(*s, nullptr);
    BuildImage(selectedName());
    ShowImage();
}

const CursorPoints& Tgraph2DForm::cursors() const {
    return cursorPanel_->points();
}

const CursorMarks& Tgraph2DForm::cursorMarks() const {
    return cursorPanel_->marks();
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
        cursorPanel_->handleAt(b, p, kGrabPixels / perPoint, kGrabPixels / perRow);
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
    cursorPanel_->drag(*s, drag_->button, drag_->handle, p);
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
