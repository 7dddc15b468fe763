// The map window's image: palettes, the byte image and its colour bar, stretching, zoom,
// the Z range controls, the cursor lines and the ticks drawn over the image.

#include "common/numbers.h"
#include "gui/numberbox.h"
#include "gui/refillingcombobox.h"
#include "map2d/graph2dform.h"
#include "map2d/mapview.h"
#include "store/lists.h"
#include "store/reductions.h"
#include "views/maptools.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSlider>

#include <cmath>

namespace kestrel {

// ---- Image ------------------------------------------------------------------------------

double Tgraph2DForm::stretchX() const {
    return scaleSx_->value() / 100.0;
}

double Tgraph2DForm::stretchY() const {
    return scaleSy_->value() / 100.0;
}

void Tgraph2DForm::BuildPalettes() {
    PaletteGauges g{gauges_[0]->value(), gauges_[1]->value(), gauges_[2]->value(),
                    gauges_[3]->value(), gauges_[4]->value(), gauges_[5]->value()};
    palettes_ = buildPalettes(invert_->isChecked(), g);
}

void Tgraph2DForm::AutoScaleZ(const spectre& s) {
    if (!autoScale_->isChecked()) return;
    const auto [zmin, zmax] = autoZRange(s, zlog_->isChecked());
    zmin_->setValue(zmin);
    zmax_->setValue(zmax);
}

void Tgraph2DForm::BuildImage(const QString& name) {
    const spectre* s = liste2D.find(name.toStdString());
    if (s) {
        QString hint = QString::fromStdString(s->com);
        for (const expcond& c : s->conds)
            hint += QLatin1Char('\n') + QString::fromStdString(c.name()) + QStringLiteral(" : ") +
                    QString::fromStdString(formatGeneral(c.value));
        choixspectre_->setToolTip(hint);
    }
    const double zmax = zmax_->value(), zmin = zmin_->value();
    if (!s) return;
    buildByteImage(*s, zmin, zmax, zlog_->isChecked(), byteImage_);
    moniteur_->setValue(s->moniteur);
    sommeTotal_->setValue(s->total());
    updateBoxSum(*s);
}

void Tgraph2DForm::updateBoxSum(const spectre& s) {
    const CursorCoordinates c = cursorCoordinates();
    if (!cursorsInside(s, c)) {
        somme_->setValue(0);
        return;
    }
    somme_->setValue(integral2D(s, std::min(c.x1, c.x2), std::min(c.y1, c.y2), std::max(c.x1, c.x2),
                                std::max(c.y1, c.y2)));
}

void Tgraph2DForm::ShowImage() {
    const std::uint32_t* palette =
        palettes_.data() + paletteBlockOfItem(paletteCombo_->currentIndex()) * kPaletteSize;
    if (scaledBitmap_.width() != byteImage_.width || scaledBitmap_.height() != byteImage_.height)
        scaledBitmap_ = QImage(byteImage_.width, byteImage_.height, QImage::Format_ARGB32);
    if (!scaledBitmap_.isNull())
        mapThroughPalette(byteImage_, palette,
                          reinterpret_cast<std::uint32_t*>(scaledBitmap_.bits()));
    imgViewDst_->setBitmap(scaledBitmap_);
    StretchImage(stretchX(), stretchY());

    QImage bar(1, 256, QImage::Format_ARGB32);
    for (int r = 0; r < 256; ++r) bar.setPixel(0, r, palette[255 - r]);
    colorScale_->setPixmap(QPixmap::fromImage(bar));
    const int top = colorScale_->y(), height = colorScale_->height();
    const auto labels = colourBarLabels(zmin_->value(), zmax_->value(), zlog_->isChecked(), top,
                                        height, decimalSeparator());
    for (int n = 0; n < 5; ++n) {
        scaleLabels_[n]->setText(QString::fromStdString(labels[n].text));
        scaleLabels_[n]->adjustSize();
        scaleLabels_[n]->move(0, labels[n].top);
        scaleLabels_[n]->raise();
    }
}

void Tgraph2DForm::StretchImage(double sx, double sy) {
    if (scaledBitmap_.isNull()) {
        imgView_->setBitmap(QImage());
        return;
    }
    const int w = stretchedSide(scaledBitmap_.width(), sx);
    const int h = stretchedSide(scaledBitmap_.height(), sy);
    if (w == scaledBitmap_.width() && h == scaledBitmap_.height())
        imgView_->setBitmap(scaledBitmap_);
    else
        imgView_->setBitmap(scaledBitmap_.scaled(
            w, h, Qt::IgnoreAspectRatio,
            interpolate_->isChecked() ? Qt::SmoothTransformation : Qt::FastTransformation));
}

void Tgraph2DForm::DrawCursorLines() {
    ShowImage();
    // Taken out of the view first, so a stretched bitmap is painted without a copy; one that
    // shares its pixels with the "Scaled" view is copied, as that view shows no lines.
    QImage bitmap = imgView_->bitmap();
    if (bitmap.isNull()) return;
    imgView_->setBitmap(QImage());
    {
        QPainter p(&bitmap);
        p.setRenderHint(QPainter::Antialiasing);
        const QRgb colours[5] = {0xFF7F0000, 0xFFFF0000, 0xFF00007F, 0xFF0000FF, 0xFF007F00};
        for (int n = 0; n < 5; ++n) {
            const CursorLine& l = cursors_.lines()[n];
            if (!l.drawn) continue;
            p.setPen(QPen(QColor::fromRgba(colours[n]), 1));
            p.drawLine(QPointF(l.from.x, l.from.y), QPointF(l.to.x, l.to.y));
        }
    }
    imgView_->setBitmap(bitmap);
}

void Tgraph2DForm::UpdateTicks() {
    const spectre* s = selected();
    if (!s || s->nx < 1 || s->ny < 1 || s->nz < 1) return;
    const std::size_t first = s->index(0, 0), last = s->index(s->nx - 1, s->ny - 1);
    const QRect r = imgView_->bitmapRect();
    const QFontMetrics fm(imgView_->font());
    const auto ticks = computeTicks(
        r.left(), r.top(), r.left() + r.width(), r.top() + r.height(), s->x[first], s->x[last],
        s->y[first], s->y[last], xTickStep_->value(), yTickStep_->value(),
        [&fm](const std::string& t) { return fm.horizontalAdvance(QString::fromStdString(t)); },
        fm.height());
    std::vector<MapView::Mark> marks;
    marks.reserve(ticks.size());
    for (const Tick& t : ticks)
        marks.push_back({QLine(t.x1, t.y1, t.x2, t.y2), QPoint(t.textX, t.textY),
                         QString::fromStdString(t.text)});
    imgView_->setMarks(std::move(marks));
}

// ---- Zoom -------------------------------------------------------------------------------

void Tgraph2DForm::setZoomBoth(double zoom) {
    zoom_ = zoom;
    imgView_->setZoom(zoom);
    imgViewDst_->setZoom(zoom);
}

void Tgraph2DForm::ScaleComboChange(const QString& text) {
    const auto z = parseZoomText(text.toStdString(), imgView_->zoom());
    if (!z) return;
    if (z->applies) {
        imgView_->setZoom(z->percent / 100.0);
        zoom_ = z->percent / 100.0;
    }
    {
        const QSignalBlocker block(scaleCombo_);
        scaleCombo_->setEditText(QString::number(z->percent) + QLatin1Char('%'));
        if (QLineEdit* e = scaleCombo_->lineEdit())
            e->setCursorPosition(static_cast<int>(e->text().size()) - 1);
    }
    scaleBar_->setValue(z->gauge); // runs ScaleBarChange only when the gauge moves
}

void Tgraph2DForm::ScaleBarChange(int position) {
    setZoomBoth(zoomOfGauge(position));
    const CursorPoints& c = cursors_.points();
    imgView_->scrollToCentre(QPointF(c.ixLast * stretchX(), c.iyLast * stretchY()));
}

void Tgraph2DForm::StretchButtonClick() {
    if (byteImage_.width <= 0 || byteImage_.height <= 0) return;
    const QSize v = imgView_->viewport()->size();
    setZoomBoth(
        std::min(double(v.width()) / byteImage_.width, double(v.height()) / byteImage_.height));
}

void Tgraph2DForm::ImgViewMouseWheel(int delta) {
    // A notch away from the user zooms to 1.1 times the gauge's zoom; a notch towards the
    // user comes back to the gauge's zoom. Notches do not add up: the gauge does not move.
    const double base = zoomOfGauge(scaleBar_->value());
    setZoomBoth(delta > 0 ? base * std::pow(1.1, delta / 120.0) : base);
}

// ---- Z controls -------------------------------------------------------------------------

void Tgraph2DForm::ZBoxCommitted() {
    BuildImage(selectedName());
    ShowImage();
    CursorsReplot();
}

void Tgraph2DForm::AutoScaleClick() {
    if (!autoScale_->isChecked()) return;
    spectre* s = selected();
    if (!s) return;
    AutoScaleZ(*s);
    redrawAll();
}

void Tgraph2DForm::ZLogClick() {
    if (!(zmin_->value() > 0 && zmax_->value() > 0)) zmin_->setValue(zmax_->value() / 100);
    BuildImage(selectedName());
    ShowImage();
}

} // namespace kestrel
