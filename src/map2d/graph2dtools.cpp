// The map window's tools: projections of a 3D spectrum, masks, extraction, rotation and the
// expression box.

#include "gui/numberbox.h"
#include "gui/refillingcombobox.h"
#include "map2d/graph2dform.h"
#include "store/arithmetic.h"
#include "store/lists.h"
#include "views/maptools.h"
#include "workspace/workspace.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

namespace kestrel {

namespace {

// Gives the id of the checked button in the first button group found under the box. The result is
// -1 both when the box has no group and when no button in the group is checked.
int axisIndex(QGroupBox* box) {
    auto* group = box->findChild<QButtonGroup*>();
    return group ? group->checkedId() : -1;
}

} // namespace

// ---- 3D projections ---------------------------------------------------------------------

void Tgraph2DForm::ReplotButtonClick() {
    ProjectionRanges r;
    for (int a = 0; a < 3; ++a)
        r.range[a] = {projRange_[2 * a]->value(), projRange_[2 * a + 1]->value()};
    const spectre* t = selected3D();
    if (!t) return;
    // The projection goes to a map of its own, never over the map on show.
    const int abscissa = axisIndex(xprojection_), ordinate = axisIndex(yprojection_);
    const std::string target = projectionName(t->nom, abscissa, ordinate);
    projectSpectrum3D(*t, abscissa, ordinate, r, target, ws_.liste2D);
    const spectre* s = ws_.liste2D.find(target);
    if (!s) return;
    FillSelector2D();
    setSelectorText(QString::fromStdString(target));
    AutoScaleZ(*s);
    BuildImage(selectedName());
    ShowImage();
}

void Tgraph2DForm::ChoixSpectre3DChange() {
    const spectre* t = selected3D();
    if (!t) return;
    {
        const QSignalBlocker block(sliceNumber_);
        sliceNumber_->setMaximum(std::max(1, t->nz));
    }
    // The lt range of the former spectrum may select nothing of this one: it becomes the
    // range of the slice shown.
    showSliceRange(*t, sliceNumber_->value());
    AutoScaleZ(*t);
    ReplotButtonClick();
}

void Tgraph2DForm::SliceNumberChange(int v) {
    const spectre* t = selected3D();
    if (!t) return;
    showSliceRange(*t, v);
    ReplotButtonClick();
}

void Tgraph2DForm::showSliceRange(const spectre& t, int v) {
    if (const auto range = sliceRange(t, v)) {
        projRange_[4]->setValue(range->first);
        projRange_[5]->setValue(range->second);
    }
}

void Tgraph2DForm::select3D(const QString& name) {
    FillSelector3D();
    {
        const QSignalBlocker block(choix3D_);
        choix3D_->setEditText(name);
    }
    ChoixSpectre3DChange();
}

// ---- Masks, extraction, rotation and the expression box ---------------------------------

void Tgraph2DForm::TypeMaskComboChange(int index) {
    // An index without an explanation leaves the previous text in place.
    if (const char* text = maskExplanation(index)) expliLabel_->setText(QString::fromUtf8(text));
}

void Tgraph2DForm::MaskButtonClick() {
    spectre* s = selected();
    if (!s) return;
    const CursorCoordinates c = cursorCoordinates();
    kestrel::setMask(ws_.liste2D, *s, typeMask_->currentText().toStdString(),
                     nomMask_->text().toStdString(), c.x1, c.y1, c.x2, c.y2);
    publishMapMask(ws_.selections, nomMask_->text().toStdString());
}

void Tgraph2DForm::Extractselection1Click() {
    spectre* s = selected();
    if (!s) return;
    const CursorCoordinates c = cursorCoordinates();
    if (const auto size = extractSelection(ws_.liste2D, *s, c.x1, c.y1, c.x2, c.y2))
        cursors_.placeAtCorners(*size);
}

void Tgraph2DForm::Rotation1Click() {
    spectre* s = selected();
    if (!s) return;
    if (const auto size = rotateMap(ws_.liste2D, *s, rotationAngle_->value()))
        cursors_.placeAtCorners(*size);
}

void Tgraph2DForm::MiniParserBoxEnter() {
    evaluateTelling(ws_, ws_.liste2D, miniParser_->text().toStdString());
}

} // namespace kestrel
