#include "map2d/maptoolspanel.h"

#include "common/numbers.h"
#include "gui/controls.h"
#include "gui/deletion.h"
#include "gui/numberbox.h"
#include "gui/refillingcombobox.h"
#include "map2d/graph2dform.h"
#include "map2d/mapcolourscale.h"
#include "map2d/mapcursorpanel.h"
#include "store/arithmetic.h"
#include "store/lists.h"
#include "views/maptools.h"
#include "workspace/workspace.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace kestrel {

namespace {

// A titled group of three radio buttons "X", "Y", "Z"; the group's button ids are 0..2.
QGroupBox* axisGroup(const QString& name, const QString& title, int checked, QWidget* parent) {
    auto* box = new QGroupBox(title, parent);
    box->setObjectName(name);
    auto* group = new QButtonGroup(box);
    auto* row = new QHBoxLayout(box);
    const char* captions[] = {"X", "Y", "Z"};
    for (int n = 0; n < 3; ++n) {
        auto* r = new QRadioButton(QString::fromLatin1(captions[n]), box);
        r->setObjectName(name + QString::fromLatin1(captions[n]));
        group->addButton(r, n);
        row->addWidget(r);
        r->setChecked(n == checked);
    }
    return box;
}

int axisIndex(QGroupBox* box) {
    auto* group = box->findChild<QButtonGroup*>();
    return group ? group->checkedId() : -1;
}

} // namespace

MapToolsPanel::MapToolsPanel(Workspace& ws, Tgraph2DForm& window)
    : QObject(&window), ws_(ws), window_(window) {}

// ---- Building -----------------------------------------------------------------------------

QWidget* MapToolsPanel::buildParserBox(QWidget* parent) {
    auto* parserBox = new QGroupBox(QStringLiteral("mini parser"), parent);
    auto* pv = new QVBoxLayout(parserBox);
    miniParser_ = new QLineEdit(QStringLiteral("MyData=2*ACUP+50"), parserBox);
    miniParser_->setObjectName(QStringLiteral("MiniParserBox"));
    miniParser_->setToolTip(QStringLiteral("miniparser for scalar operationsMyData=2*ACUP+50"));
    pv->addWidget(miniParser_);
    connect(miniParser_, &QLineEdit::returnPressed, this, [this] { MiniParserBoxEnter(); });
    return parserBox;
}

QWidget* MapToolsPanel::buildProjectionPage(QWidget* parent) {
    auto* proj = new QWidget(parent);
    auto* prv = new QVBoxLayout(proj);
    xprojection_ = axisGroup(QStringLiteral("Xprojection"), QStringLiteral("abscisse"), 0, proj);
    yprojection_ = axisGroup(QStringLiteral("Yprojection"), QStringLiteral("ordonnée"), 1, proj);
    prv->addWidget(xprojection_);
    prv->addWidget(yprojection_);
    prv->addWidget(new QLabel(QStringLiteral("Integration range"), proj));
    const char* rangeNames[6] = {"XminProj", "XmaxProj",  "YminProj",
                                 "YmaxProj", "ltMinProj", "ltMaxProj"};
    const double rangeValues[6] = {1, 128, 1, 128, 0, 30};
    const QColor rangeColours[6] = {Qt::red,   Qt::blue, QColor(0x80, 0, 0), QColor(0, 0, 0x80),
                                    Qt::black, Qt::black};
    const char* rangeLabels[3] = {"X", "Y", "\u03bb\u03c4"};
    for (int n = 0; n < 6; ++n) {
        projRange_[n] = new NumberBox(QString::fromLatin1(rangeNames[n]), rangeValues[n], proj);
        setTextColour(projRange_[n], rangeColours[n]);
    }
    // Each axis's label beside its minimum, the maximum below.
    auto* ranges = new QGridLayout;
    for (int a = 0; a < 3; ++a) {
        ranges->addWidget(new QLabel(QString::fromUtf8(rangeLabels[a]), proj), 2 * a, 0);
        ranges->addWidget(projRange_[2 * a], 2 * a, 1);
        ranges->addWidget(projRange_[2 * a + 1], 2 * a + 1, 1);
    }
    prv->addLayout(ranges);
    replot_ = button(QStringLiteral("ReplotButton"), QStringLiteral("Replot"), proj);
    prv->addWidget(replot_);
    sliceNumber_ = new QSpinBox(proj);
    sliceNumber_->setObjectName(QStringLiteral("SliceNumber"));
    sliceNumber_->setRange(1, 2);
    sliceNumber_->setValue(1);
    sliceNumber_->setToolTip(QStringLiteral("Scanning trough the 3rd coordinate"));
    prv->addWidget(labelled(QStringLiteral("Slice"), sliceNumber_, proj));
    choix3D_ = new RefillingComboBox(QStringLiteral("ChoixSpectre3D"), proj);
    choix3D_->setEditText(QStringLiteral("data3D"));
    prv->addWidget(new QLabel(QStringLiteral("Spectre3D"), proj));
    prv->addWidget(choix3D_);

    connect(replot_, &QPushButton::clicked, this, [this] { ReplotButtonClick(); });
    connect(sliceNumber_, &QSpinBox::valueChanged, this, [this](int v) { SliceNumberChange(v); });
    connect(choix3D_, &RefillingComboBox::aboutToOpen, this, [this] { FillSelector3D(); });
    connect(choix3D_, &QComboBox::currentTextChanged, this, [this] { ChoixSpectre3DChange(); });
    return proj;
}

QWidget* MapToolsPanel::buildSumsPage(QWidget* parent) {
    auto* sums = new QWidget(parent);
    auto* suv = new QVBoxLayout(sums);
    moniteur_ = new NumberBox(QStringLiteral("moniteur"), 0, sums);
    sommeTotal_ = new NumberBox(QStringLiteral("sommetotal"), 0, sums);
    somme_ = new NumberBox(QStringLiteral("somme"), 0, sums);
    suv->addWidget(new QLabel(QStringLiteral("moniteur :"), sums));
    suv->addWidget(moniteur_);
    suv->addWidget(new QLabel(QStringLiteral("somme Tot:"), sums));
    suv->addWidget(sommeTotal_);
    suv->addWidget(new QLabel(QStringLiteral("somme Box:"), sums));
    suv->addWidget(somme_);
    return sums;
}

QWidget* MapToolsPanel::buildMasksPage(QWidget* parent) {
    auto* masks = new QWidget(parent);
    auto* mav = new QVBoxLayout(masks);
    xcen_ = new NumberBox(QStringLiteral("Xcen"), 64, masks);
    ycen_ = new NumberBox(QStringLiteral("Ycen"), 64, masks);
    setTextColour(xcen_, QColor(0x80, 0, 0x80));
    setTextColour(ycen_, QColor(0x80, 0, 0x80));
    mav->addWidget(new QLabel(QStringLiteral("Centre (shift)"), masks));
    mav->addWidget(xcen_);
    mav->addWidget(ycen_);
    binningStep_ = new QSpinBox(masks);
    binningStep_->setObjectName(QStringLiteral("BinningStepBox"));
    binningStep_->setRange(1, 10000);
    binningStep_->setValue(1);
    binningStep_->setToolTip(QStringLiteral("binning for the circular sum"));
    mav->addWidget(labelled(QStringLiteral("Binning step"), binningStep_, masks));
    nomMask_ = new QLineEdit(QStringLiteral("Masque1"), masks);
    nomMask_->setObjectName(QStringLiteral("NomMaskEdit"));
    mav->addWidget(new QLabel(QStringLiteral("Mask Name"), masks));
    mav->addWidget(nomMask_);
    QStringList kinds;
    for (const char* k : kMaskKinds) kinds << QString::fromUtf8(k);
    typeMask_ = comboBox(QStringLiteral("TypeMaskCombo"), kinds, 0, masks);
    mav->addWidget(typeMask_);
    maskButton_ = button(QStringLiteral("MaskButton"), QStringLiteral("Set Mask"), masks);
    mav->addWidget(maskButton_);
    expliLabel_ =
        new QLabel(QStringLiteral("Les curseurs représentent les coins du rectangle"), masks);
    expliLabel_->setObjectName(QStringLiteral("ExpliLabel"));
    expliLabel_->setWordWrap(true);
    mav->addWidget(expliLabel_);

    for (NumberBox* b : {xcen_, ycen_})
        connect(b, &NumberBox::committed, this, [this] { circularSum(); });
    connect(binningStep_, &QSpinBox::valueChanged, this, [this] { circularSum(); });
    connect(typeMask_, &QComboBox::currentIndexChanged, this,
            [this](int i) { TypeMaskComboChange(i); });
    connect(maskButton_, &QPushButton::clicked, this, [this] { MaskButtonClick(); });
    return masks;
}

QWidget* MapToolsPanel::buildRotationPage(QWidget* parent) {
    auto* tests = new QWidget(parent);
    auto* tv = new QVBoxLayout(tests);
    rotationAngle_ = new NumberBox(QStringLiteral("RotationAngleBox"), 0, tests);
    tv->addWidget(new QLabel(QStringLiteral("Rotation"), tests));
    tv->addWidget(rotationAngle_);
    return tests;
}

// ---- 3D projections ---------------------------------------------------------------------

spectre* MapToolsPanel::selected3D() const {
    return ws_.liste3D.find(choix3D_->currentText().toStdString());
}

void MapToolsPanel::FillSelector3D() {
    choix3D_->refill(spectrumNames(ws_.liste3D));
}

void MapToolsPanel::ReplotButtonClick() {
    ProjectionRanges r;
    for (int a = 0; a < 3; ++a)
        r.range[a] = {projRange_[2 * a]->value(), projRange_[2 * a + 1]->value()};
    const spectre* t = selected3D();
    if (!t) return;
    // The projection goes to a map of its own, never over the map on show.
    const int abscissa = axisIndex(xprojection_), ordinate = axisIndex(yprojection_);
    const std::string target = projectionName(t->nom, abscissa, ordinate);
    projectSpectrum3D(*t, abscissa, ordinate, r, target, ws_.liste2D);
    if (ws_.liste2D.find(target)) window_.showSpectrum(QString::fromStdString(target));
}

void MapToolsPanel::ChoixSpectre3DChange() {
    const spectre* t = selected3D();
    if (!t) return;
    {
        const QSignalBlocker block(sliceNumber_);
        sliceNumber_->setMaximum(std::max(1, t->nz));
    }
    // The lt range of the former spectrum may select nothing of this one: it becomes the
    // range of the slice shown.
    showSliceRange(*t, sliceNumber_->value());
    window_.colourScale().fitTo(*t, nullptr);
    ReplotButtonClick();
}

void MapToolsPanel::SliceNumberChange(int v) {
    const spectre* t = selected3D();
    if (!t) return;
    showSliceRange(*t, v);
    ReplotButtonClick();
}

void MapToolsPanel::showSliceRange(const spectre& t, int v) {
    if (const auto range = sliceRange(t, v)) {
        projRange_[4]->setValue(range->first);
        projRange_[5]->setValue(range->second);
    }
}

void MapToolsPanel::select3D(const QString& name) {
    FillSelector3D();
    {
        const QSignalBlocker block(choix3D_);
        choix3D_->setEditText(name);
    }
    ChoixSpectre3DChange();
}

void MapToolsPanel::Supprimer3DClick() {
    const std::string name = choix3D_->currentText().toStdString();
    const spectre* s = ws_.liste3D.find(name);
    if (!s || !mayDelete(&window_, ws_, *s)) return;
    const std::string deleted = s->nom;
    ws_.liste3D.removeByName(name);
    announceDeleted(ws_, deleted);
    {
        const QSignalBlocker block(choix3D_);
        const int item = choix3D_->findText(choix3D_->currentText());
        if (item >= 0) choix3D_->removeItem(item);
        choix3D_->setEditText(QString::fromStdString(nameAfterDeletion(ws_.liste3D, false)));
    }
    ChoixSpectre3DChange();
}

// ---- Sums -------------------------------------------------------------------------------

void MapToolsPanel::showSums(double monitor, double total, double boxSum) {
    moniteur_->setValue(monitor);
    sommeTotal_->setValue(total);
    somme_->setValue(boxSum);
}

void MapToolsPanel::showBoxSum(double sum) {
    somme_->setValue(sum);
}

void MapToolsPanel::circularSum() {
    spectre* s = window_.selected();
    if (!s) return;
    publishCircularSum(*s, xcen_->value(), ycen_->value(), binningStep_->value(), ws_.liste1D,
                       &ws_.reductionCache);
}

void MapToolsPanel::surmoniteurClick() {
    spectre* s = window_.selected();
    if (!s) return;
    double m = 0;
    if (!tryParseNumber(moniteur_->text().toStdString(), m)) return;
    divideByMonitor(*s, m);
}

// ---- Masks, extraction, rotation and the expression box ---------------------------------

void MapToolsPanel::TypeMaskComboChange(int index) {
    if (const char* text = maskExplanation(index)) expliLabel_->setText(QString::fromUtf8(text));
}

void MapToolsPanel::MaskButtonClick() {
    spectre* s = window_.selected();
    if (!s) return;
    const CursorCoordinates c = window_.cursorPanel().coordinates();
    kestrel::setMask(ws_.liste2D, *s, typeMask_->currentText().toStdString(),
                     nomMask_->text().toStdString(), c.x1, c.y1, c.x2, c.y2);
    publishMapMask(ws_.selections, nomMask_->text().toStdString());
}

void MapToolsPanel::Extractselection1Click() {
    spectre* s = window_.selected();
    if (!s) return;
    const CursorCoordinates c = window_.cursorPanel().coordinates();
    if (const auto size = extractSelection(ws_.liste2D, *s, c.x1, c.y1, c.x2, c.y2))
        window_.cursorPanel().placeAtCorners(*size);
}

void MapToolsPanel::Rotation1Click() {
    spectre* s = window_.selected();
    if (!s) return;
    if (const auto size = rotateMap(ws_.liste2D, *s, rotationAngle_->value()))
        window_.cursorPanel().placeAtCorners(*size);
}

void MapToolsPanel::MiniParserBoxEnter() {
    evaluateTelling(ws_, ws_.liste2D, miniParser_->text().toStdString());
}

} // namespace kestrel
