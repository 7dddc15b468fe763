// The map window's image: the byte image made with the colour scale's range and mapped
// through its palette, stretching, zoom, the cursor lines and the ticks drawn over the image.

#include "common/numbers.h"
#include "gui/numberbox.h"
#include "gui/refillingcombobox.h"
#include "map2d/graph2dform.h"
#include "map2d/mapcolourscale.h"
#include "map2d/mapcursorpanel.h"
#include "map2d/maptoolspanel.h"
#include "map2d/mapview.h"
#include "store/reductions.h"
#include "views/mapcursors.h"
#include "views/maptools.h"
#include "workspace/workspace.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace kestrel {

// ---- Image ------------------------------------------------------------------------------

double Tgraph2DForm::stretchX() const {
    return scaleSx_->value() / 100.0;
}

double Tgraph2DForm::stretchY() const {
    return scaleSy_->value() / 100.0;
}

Tgraph2DForm::ImageScan Tgraph2DForm::scanForImage(const spectre& s) {
    // The bytes are made with the range the boxes hold now; when autoscaling then moves it,
    // they are made again.
    const ByteRange range = colourScale_->range();
    const MapScanRequest request{cursorBox(s, cursorPanel_->coordinates()), false, range};
    return {scanMap(s, request, byteImage_.get(), byteImage_.get()), range};
}

void Tgraph2DForm::scaleAndBuild(const QString& name) {
    const spectre* s = ws_.liste2D.find(name.toStdString());
    if (!s) return;
    ImageScan scanned = scanForImage(*s);
    const SpectrumStamp now = stampOf(ws_.liste2D, s->nom);
    colourScale_->fitTo(*s, &scanned.scan.census, &now);
    buildImageFrom(*s, scanned);
}

bool Tgraph2DForm::imageStandsFor(const spectre& s) const {
    return drawn_.serial != 0 && drawn_ == stampOf(ws_.liste2D, s.nom) &&
           byteImage_->width == s.nx && byteImage_->height == s.ny;
}

void Tgraph2DForm::BuildImage(const QString& name) {
    const spectre* s = ws_.liste2D.find(name.toStdString());
    if (!s) return;
    ImageScan scanned = scanForImage(*s);
    buildImageFrom(*s, scanned);
}

void Tgraph2DForm::buildImageFrom(const spectre& s, ImageScan& scanned) {
    QString hint = QString::fromStdString(s.com);
    for (const expcond& c : s.conds)
        hint += QLatin1Char('\n') + QString::fromStdString(c.name()) + QStringLiteral(" : ") +
                QString::fromStdString(formatGeneral(c.value, ws_.decimalSeparator));
    choixspectre_->setToolTip(hint);
    const ByteRange range = colourScale_->range();
    builtRange_ = range;
    if (range == scanned.range) {
        if (scanned.scan.bytesChanged) ++bytesVersion_;
    } else {
        buildByteImage(s, range.zmin, range.zmax, range.logScale, *byteImage_);
        ++bytesVersion_;
    }
    census_ = scanned.scan.census;
    imageCorners_.reset();
    if (s.nx >= 1 && s.ny >= 1 && s.nz >= 1 && s.x.size() >= s.size() && s.y.size() >= s.size()) {
        const std::size_t first = s.index(0, 0), last = s.index(s.nx - 1, s.ny - 1);
        imageCorners_ = std::array<double, 4>{s.x[first], s.x[last], s.y[first], s.y[last]};
    }
    // The box sum is 0 when the cursors are not both inside.
    tools_->showSums(s.moniteur, scanned.scan.total, scanned.scan.boxSum.value_or(0.0));
    drawn_ = stampOf(ws_.liste2D, s.nom);
}

void Tgraph2DForm::ShowImage() {
    showImage(false);
}

void Tgraph2DForm::DrawCursorLines() {
    showImage(true);
}

void Tgraph2DForm::showImage(bool cursorLines) {
    const std::uint32_t* palette = colourScale_->palette();
    // NaN points in a colour of their own; the map must still be the one the bytes were made
    // from.
    const spectre* s = selected();
    const bool paintNaN =
        census_.nan > 0 && s && s->nx == byteImage_->width && s->ny == byteImage_->height;
    const SpectrumStamp nanFrom = paintNaN ? stampOf(ws_.liste2D, s->nom) : SpectrumStamp{};
    // The views already show these bytes through this palette, with these NaN points (a
    // refresh of unchanged values, or one that follows a click): nothing to map, and nothing
    // for the views to paint again.
    const QImage& shown = imgView_->bitmap();
    const bool mappedAlready =
        mapped_ && !shown.isNull() && shown.width() == byteImage_->width &&
        shown.height() == byteImage_->height && shown.format() == QImage::Format_ARGB32 &&
        mapped_->bytesVersion == bytesVersion_ && mapped_->nanPainted == paintNaN &&
        mapped_->nanFrom == nanFrom &&
        std::equal(palette, palette + kPaletteSize, mapped_->palette.begin());
    if (!mappedAlready) {
        // Both views give the image back, so it is written in place rather than copied.
        QImage image = imgView_->takeBitmap();
        imgViewDst_->takeBitmap();
        if (image.width() != byteImage_->width || image.height() != byteImage_->height ||
            image.format() != QImage::Format_ARGB32) {
            image = QImage(byteImage_->width, byteImage_->height, QImage::Format_ARGB32);
            mapped_.reset();
        }
        if (!image.isNull()) {
            auto* argb = reinterpret_cast<std::uint32_t*>(image.bits());
            mapThroughPalette(*byteImage_, palette, argb);
            if (paintNaN) paintNaNPoints(*s, nanColourFor(palette), argb);
            mapped_ = MappedImage{bytesVersion_, {}, paintNaN, nanFrom};
            std::copy(palette, palette + kPaletteSize, mapped_->palette.begin());
            nanMask_ = paintNaN ? std::make_shared<ByteImage>(nanPoints(*s)) : nullptr;
        }
        imgView_->setBitmap(image);
        imgViewDst_->setBitmap(image);
        // Zoomed out, the views draw from the levels themselves.
        MapView::Levels levels{byteImage_, nanMask_, {}, nanColourFor(palette)};
        std::copy(palette, palette + kPaletteSize, levels.palette.begin());
        imgView_->setLevels(levels);
        imgViewDst_->setLevels(std::move(levels));
    }
    imgView_->setCursorMarks(cursorPanel_->marks(), cursorLines);
    // The ticks label the map now drawn.
    showChosenTicks();
    imgView_->setStretch(stretchX(), stretchY());
    colourScale_->show(census_);
}

// ---- Zoom -------------------------------------------------------------------------------

void Tgraph2DForm::setZoomBoth(double zoom) {
    zoom_ = zoom;
    imgView_->setZoom(zoom);
    imgViewDst_->setZoom(zoom);
    showZoomText(QString::number(roundEven(zoom * 100)) + QLatin1Char('%'));
}

void Tgraph2DForm::showZoomText(const QString& text) {
    // The box says the zoom drawn, whatever set it; the caret stays before the "%".
    const QSignalBlocker block(scaleCombo_);
    scaleCombo_->setEditText(text);
    if (QLineEdit* e = scaleCombo_->lineEdit())
        e->setCursorPosition(static_cast<int>(e->text().size()) - 1);
}

void Tgraph2DForm::ScaleComboChange(const QString& text) {
    const auto z = parseZoomText(text.toStdString(), imgView_->zoom());
    if (!z) return;
    if (!z->applies) {
        // Out of range: the zoom stays, and the box says so.
        showZoomText(QString::number(z->percent) + QLatin1Char('%'));
        QToolTip::showText(scaleCombo_->mapToGlobal(QPoint(0, scaleCombo_->height())),
                           scaleCombo_->toolTip(), scaleCombo_);
        return;
    }
    // The typed zoom is drawn as typed; the gauge goes as near as its range allows.
    {
        const QSignalBlocker block(scaleBar_);
        scaleBar_->setValue(z->gauge);
    }
    setZoomBoth(z->percent / 100.0);
    centreOnLastClick();
}

void Tgraph2DForm::ScaleBarChange(int position) {
    setZoomBoth(zoomOfGauge(position));
    centreOnLastClick();
}

void Tgraph2DForm::centreOnLastClick() {
    const CursorPoints& c = cursorPanel_->points();
    imgView_->scrollToCentre(QPointF(c.ixLast * stretchX(), c.iyLast * stretchY()));
}

void Tgraph2DForm::StretchButtonClick() {
    if (byteImage_->width <= 0 || byteImage_->height <= 0) return;
    const QSize v = imgView_->viewport()->size();
    setZoomBoth(
        std::min(double(v.width()) / byteImage_->width, double(v.height()) / byteImage_->height));
}

void Tgraph2DForm::ImgViewMouseWheel(int delta) {
    // A notch away from the user zooms to 1.1 times the gauge's zoom; a notch towards the
    // user comes back to the gauge's zoom. Notches do not add up: the gauge does not move.
    const double base = zoomOfGauge(scaleBar_->value());
    setZoomBoth(delta > 0 ? base * std::pow(1.1, delta / 120.0) : base);
}

// ---- Colour scale -----------------------------------------------------------------------

void Tgraph2DForm::automaticRange() {
    spectre* s = selected();
    if (!s) return;
    colourScale_->fitTo(*s, nullptr);
    redrawAll();
}

void Tgraph2DForm::restoreColourScale(
    const std::vector<std::pair<std::string, std::string>>& settings) {
    colourScale_->restoreSettings(settings);
    if (spectre* s = selected()) colourScale_->fitTo(*s, nullptr);
    redrawAll();
}

void Tgraph2DForm::ZLogClick() {
    colourScale_->takeLogScale(selected());
    BuildImage(selectedName());
    ShowImage();
}

void Tgraph2DForm::paletteChanged() {
    // Choosing or leaving the diverging palette may move the range the bytes are made with.
    if (colourScale_->range() != builtRange_) BuildImage(selectedName());
    ShowImage();
}

} // namespace kestrel
