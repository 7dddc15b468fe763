// The map window's axes and orientation: "Axes" (ticks with axis titles from the map's type
// words), "Row 0 at the bottom", the wheel that zooms about the pointer, and "Print map".
// The two choices of orientation and wheel are remembered between sessions.

#include "common/settings.h"
#include "gui/colourbar.h"
#include "gui/controls.h"
#include "gui/numberbox.h"
#include "gui/printing.h"
#include "map2d/graph2dform.h"
#include "map2d/mapcolourscale.h"
#include "map2d/mapview.h"
#include "views/axisunits.h"
#include "views/maptools.h"
#include "workspace/workspace.h"

#include <QCheckBox>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kestrel {

namespace {

const QString kRowZeroBottomKey = QStringLiteral("graph2d/rowZeroBottom");
const QString kWheelAtPointerKey = QStringLiteral("graph2d/wheelAtPointer");

// The zoom a typed zoom may take, from 1 % to 2000 %.
constexpr double kMinZoom = 0.01;
constexpr double kMaxZoom = 20.0;

bool remembered(const QString& key) {
    return openSettings()->value(key, false).toBool();
}

void remember(const QString& key, bool on) {
    openSettings()->setValue(key, on);
}

} // namespace

QWidget* Tgraph2DForm::buildAxesControls(QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    axes_ = checkBox(QStringLiteral("AxesBox"), QStringLiteral("&Axes"), false, box);
    axes_->setToolTip(QStringLiteral("Ticks along the map's edges and the axes named with "
                                     "their quantity and unit"));
    rowZeroBottom_ =
        checkBox(QStringLiteral("RowZeroBottom"), QStringLiteral("Row &0 at the bottom"),
                 remembered(kRowZeroBottomKey), box);
    rowZeroBottom_->setToolTip(QStringLiteral("Draw the map's first row at the bottom, y rising "
                                              "upwards, instead of at the top"));
    v->addWidget(axes_);
    v->addWidget(rowZeroBottom_);
    return box;
}

QWidget* Tgraph2DForm::buildWheelControl(QWidget* parent) {
    wheelAtPointer_ =
        checkBox(QStringLiteral("WheelAtPointer"), QStringLiteral("Wheel zooms at pointer"),
                 remembered(kWheelAtPointerKey), parent);
    wheelAtPointer_->setToolTip(
        QStringLiteral("Checked: each notch of the mouse wheel zooms by 1.1 further, about the "
                       "point under the pointer. Unchecked: a notch away zooms to 1.1 times the "
                       "gauge's zoom, a notch towards comes back to it."));
    return wheelAtPointer_;
}

void Tgraph2DForm::connectAxesControls() {
    connect(axes_, &QCheckBox::toggled, this, [this] { showChosenTicks(); });
    connect(rowZeroBottom_, &QCheckBox::toggled, this, [this](bool on) {
        remember(kRowZeroBottomKey, on);
        for (MapView* v : {imgView_, imgViewDst_}) v->setRowZeroBottom(on);
    });
    for (MapView* v : {imgView_, imgViewDst_}) v->setRowZeroBottom(rowZeroBottom_->isChecked());
    connect(wheelAtPointer_, &QCheckBox::toggled, this,
            [](bool on) { remember(kWheelAtPointerKey, on); });
    connect(imgView_, &MapView::wheelTurnedAt, this, [this](int delta, QPointF at) {
        if (wheelAtPointer_->isChecked())
            zoomAtPointer(delta, at);
        else
            ImgViewMouseWheel(delta);
    });
}

bool Tgraph2DForm::ticksShown() const {
    return ticks_->isChecked() || axes_->isChecked();
}

void Tgraph2DForm::showChosenTicks() {
    if (ticksShown())
        UpdateTicks();
    else
        imgView_->setTicks(std::nullopt);
}

void Tgraph2DForm::UpdateTicks() {
    // The coordinates of the map the image was built from; the view places the ticks anew
    // for every zoom, stretch and scroll.
    if (!imageCorners_) {
        imgView_->setTicks(std::nullopt);
        return;
    }
    const auto [x0, xL, y0, yL] = *imageCorners_;
    MapView::TickAxes axes{x0, xL, y0, yL, xTickStep_->value(), yTickStep_->value(), {}, {}};
    if (const spectre* s = selected(); s && axes_->isChecked()) {
        axes.xTitle = QString::fromStdString(axisTitle(s->typX, "x"));
        axes.yTitle = QString::fromStdString(axisTitle(s->typY, "y"));
    }
    imgView_->setTicks(axes);
}

void Tgraph2DForm::zoomAtPointer(int delta, QPointF viewPos) {
    if (byteImage_->width <= 0 || byteImage_->height <= 0) return;
    // Notches add up, fractions of a notch too (touchpads send them); the point under the
    // pointer stays under it, as far as the scroll range allows.
    const double before = zoom_;
    const double after = std::clamp(before * std::pow(1.1, delta / 120.0), kMinZoom, kMaxZoom);
    if (after == before) return;
    const QPointF under = imgView_->positionAt(viewPos);
    const QPointF centre = imgView_->centrePosition();
    setZoomBoth(after);
    imgView_->centreOn(under + (centre - under) * (before / after));
}

// ---- Print map ---------------------------------------------------------------------------

void Tgraph2DForm::printMap() {
    printThroughDialog(
        this, ws_.notifier,
        [this](QPrinter& printer) {
            QPainter p;
            if (!p.begin(&printer)) return false;
            paintMapPage(p, p.viewport());
            return p.end();
        },
        // Screen metrics, so that the colour bar's labels keep their sizes against the map.
        QPrinter::ScreenResolution);
}

QRect Tgraph2DForm::paintMapPage(QPainter& p, const QRect& page) const {
    const spectre* s = selected();
    const QImage image = imgView_->exportImage();
    if (!s || image.isNull() || !imageCorners_) return {};
    // A font of the window's point size, measured on the painter's device.
    p.setFont(font());
    const QFontMetrics fm(p.font(), p.device());
    const int line = fm.height();
    const int tick = line / 2;

    // The colour bar at the right, as the window shows it, as tall as the map.
    ColourBar bar;
    bar.setFont(p.font());
    const auto& shown = static_cast<const ColourBar&>(*colourScale_->bar());
    bar.setScale(colourScale_->palette(), shown.low(), shown.high(), shown.logScale(),
                 shown.notes());
    const int barWidth = bar.sizeHint().width();

    // Room for the y labels and title at the left, the x labels and title below.
    const int left = line + fm.horizontalAdvance(QStringLiteral("-0.000000E-00")) + tick;
    const int below = 2 * line + tick + line / 2;
    const QRect room = page.adjusted(left, line, -(barWidth + line), -below);
    if (room.width() <= 0 || room.height() <= 0) return {};
    const double scale =
        std::min(double(room.width()) / image.width(), double(room.height()) / image.height());
    QRect target(QPoint(0, 0), QSize(std::max(1, int(image.width() * scale)),
                                     std::max(1, int(image.height() * scale))));
    target.moveCenter(room.center());
    p.drawImage(target, image);
    p.setPen(Qt::black);
    p.drawRect(target.adjusted(0, 0, -1, -1));

    const auto [x0, xL, y0, yL] = *imageCorners_;
    const TickAxis x{x0,
                     xL,
                     s->nx,
                     double(target.left()),
                     double(target.width()) / s->nx,
                     false,
                     xTickStep_->value()};
    const TickAxis y{y0,
                     yL,
                     s->ny,
                     double(target.top()),
                     double(target.height()) / s->ny,
                     rowZeroBottom_->isChecked(),
                     yTickStep_->value()};
    const TickLayout ticks = layoutTicks(
        x, y, page.right() + 1, page.bottom() + 1,
        [&fm](const std::string& t) { return fm.horizontalAdvance(QString::fromStdString(t)); },
        line, ws_.decimalSeparator);
    int labelsLeft = target.left();
    for (const Tick& t : ticks.ticks) {
        p.drawLine(t.x1, t.y1, t.x2, t.y2);
        p.drawText(QPoint(t.textX, t.textY + fm.ascent()), QString::fromStdString(t.text));
        if (t.y1 == t.y2) labelsLeft = std::min(labelsLeft, t.textX);
    }

    const QString xTitle = QString::fromStdString(axisTitle(s->typX, "x"));
    const QString yTitle = QString::fromStdString(axisTitle(s->typY, "y"));
    p.drawText(QPoint(target.center().x() - fm.horizontalAdvance(xTitle) / 2,
                      target.bottom() + tick + line + line / 2 + fm.ascent()),
               xTitle);
    p.save();
    p.translate(labelsLeft - line / 4 - fm.descent(),
                target.center().y() + fm.horizontalAdvance(yTitle) / 2);
    p.rotate(-90);
    p.drawText(QPoint(0, 0), yTitle);
    p.restore();

    bar.resize(barWidth, target.height());
    bar.render(&p, QPoint(target.right() + line, target.top()), QRegion(), QWidget::DrawChildren);
    return target;
}

} // namespace kestrel
