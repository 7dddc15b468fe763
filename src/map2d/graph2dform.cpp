#include "map2d/graph2dform.h"

#include "gui/deletion.h"
#include "gui/filedrop.h"
#include "gui/numberbox.h"
#include "gui/printing.h"
#include "gui/refillingcombobox.h"
#include "gui/workspaceevents.h"
#include "map2d/mapcolourscale.h"
#include "map2d/mapcursorpanel.h"
#include "map2d/mapfileactions.h"
#include "map2d/maptoolspanel.h"
#include "map2d/mapview.h"
#include "views/maptools.h"
#include "workspace/workspace.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>

#include <algorithm>

namespace kestrel {

Tgraph2DForm::Tgraph2DForm(Workspace& ws, QWidget* parent) : QWidget(parent), ws_(ws) {
    setObjectName(QStringLiteral("graph2DForm"));
    setWindowTitle(QStringLiteral("Graph2D"));
    resize(495, 670);
    colourScale_ = new MapColourScale(ws_, this);
    cursorPanel_ = new MapCursorPanel(ws_, this);
    fileActions_ = new MapFileActions(ws_, *this);
    tools_ = new MapToolsPanel(ws_, *this);
    buildLayout();
    buildMenus();

    FillSelector2D();
    tools_->FillSelector3D();
    colourScale_->rebuildPalettes();
    BuildImage(selectedName());
    ShowImage();
    zoom_ = 1.0;
    cursorPanel_->showCutKind();
    connectControls();
    if (spectre* s = selected()) {
        colourScale_->fitTo(*s, nullptr);
        BuildImage(selectedName());
        ShowImage();
        CursorsReplot();
    }
    imgView_->setStretch(1, 1);
    fileActions_->acceptDrops();

    events_ = new WorkspaceEvents(ws_, this);
    follow_ = new RedrawScheduler([this] { followShownMap(); }, this);
    connect(events_, &WorkspaceEvents::spectrumChanged, this, &Tgraph2DForm::spectrumChanged);
}

Tgraph2DForm::~Tgraph2DForm() {
    // The parts, made first, go before the controls they hold: no control reaches the window
    // (and through it a part) while the children go.
    for (QObject* c : findChildren<QObject*>()) c->disconnect(this);
}

void Tgraph2DForm::connectControls() {
    connectViewControls();
    connect(scaleCombo_, &QComboBox::currentTextChanged, this,
            [this](const QString& t) { ScaleComboChange(t); });
    connect(scaleBar_, &QSlider::valueChanged, this, [this](int p) { ScaleBarChange(p); });
    connect(stretchButton_, &QPushButton::clicked, this, [this] { StretchButtonClick(); });
    for (QSlider* s : {scaleSx_, scaleSy_})
        connect(s, &QSlider::valueChanged, this, [this] {
            imgView_->setStretch(stretchX(), stretchY());
            CursorsReplot();
        });
    connect(colourScale_, &MapColourScale::interpolationToggled, this, [this](bool on) {
        imgView_->setSmooth(on);
        imgViewDst_->setSmooth(on);
    });
    connect(colourScale_, &MapColourScale::rangeCommitted, this, [this] {
        BuildImage(selectedName());
        ShowImage();
        CursorsReplot();
    });
    connect(colourScale_, &MapColourScale::automaticRangeAsked, this,
            &Tgraph2DForm::automaticRange);
    connect(colourScale_, &MapColourScale::logScaleToggled, this, &Tgraph2DForm::ZLogClick);
    connect(colourScale_, &MapColourScale::paletteChosen, this, &Tgraph2DForm::paletteChanged);
    connect(colourScale_, &MapColourScale::coloursChanged, this, &Tgraph2DForm::ShowImage);
    connect(cursorPanel_, &MapCursorPanel::cursorsMoved, this, &Tgraph2DForm::cursorsMoved);
    connect(cursorPanel_, &MapCursorPanel::boxSumShown, tools_, &MapToolsPanel::showBoxSum);
    connect(cursorPanel_, &MapCursorPanel::eraseAsked, this,
            &Tgraph2DForm::EraseCursorsButtonClick);
    connect(choixspectre_, &RefillingComboBox::aboutToOpen, this, [this] { FillSelector2D(); });
    connect(choixspectre_, &QComboBox::currentTextChanged, this, [this] { choixspectreChange(); });
    connect(plotTicks_, &QPushButton::clicked, this, [this] { UpdateTicks(); });
    connect(ticks_, &QCheckBox::toggled, this, [this] { showChosenTicks(); });
    for (NumberBox* b : {xTickStep_, yTickStep_})
        connect(b, &NumberBox::committed, this, [this] {
            if (imgView_->showsTicks()) UpdateTicks();
        });
}

// ---- Spectra and state ------------------------------------------------------------------

QString Tgraph2DForm::selectedName() const {
    return choixspectre_->currentText();
}

spectre* Tgraph2DForm::selected() const {
    return ws_.liste2D.find(selectedName().toStdString());
}

void Tgraph2DForm::refreshView() {
    refresh();
}

void Tgraph2DForm::releaseWindow() {
    // The frame (or the window itself) is deleted once the caller is done.
    releasing_ = true;
    if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget())) {
        frame->setAttribute(Qt::WA_DeleteOnClose);
        frame->close();
    } else {
        close();
        deleteLater();
    }
}

bool Tgraph2DForm::event(QEvent* e) {
    if (e->type() == QEvent::ParentChange)
        if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget()))
            frame->installEventFilter(this);
    return QWidget::event(e);
}

bool Tgraph2DForm::eventFilter(QObject* watched, QEvent* e) {
    // The close box of a map window only minimises it; a released window really closes.
    if (!releasing_ && watched == parentWidget() && e->type() == QEvent::Close) {
        // ignore() tells close() that it was refused, and returning true keeps the event from the
        // frame's own handler.
        e->ignore();
        parentWidget()->showMinimized();
        return true;
    }
    return QWidget::eventFilter(watched, e);
}

void Tgraph2DForm::refresh() {
    if (!selected()) return;
    scaleAndBuild(selectedName());
    DrawCursorLines();               // shows the image, then the lines over it
    if (ticksShown()) UpdateTicks(); // the coordinates may have changed
}

void Tgraph2DForm::spectrumChanged(int dimension, const QString& name, SpectrumChange change) {
    if (dimension != 2 || name.compare(selectedName(), Qt::CaseInsensitive) != 0) return;
    if (change == SpectrumChange::Removed) {
        // The map shown is gone: nothing of it stays on view.
        drawn_ = cutsDrawn_ = {};
        clearImage();
        return;
    }
    follow_->request();
}

void Tgraph2DForm::followShownMap() {
    const spectre* s = selected();
    if (!s) return;
    const SpectrumStamp now = stampOf(ws_.liste2D, s->nom);
    if (now != drawn_) refresh();
    if (now != cutsDrawn_) CursorsReplot();
}

void Tgraph2DForm::clearImage() {
    *byteImage_ = ByteImage{};
    ++bytesVersion_;
    ShowImage();
}

void Tgraph2DForm::showRead(const ReadSpectrum& read) {
    if (read.dimension == 2) {
        showSpectrum(read.name);
        CursorsReplot();
    } else if (read.dimension == 3) {
        tools_->select3D(read.name);
    } else {
        passToTopWindow(this, read);
    }
}

// Unlike refresh, this does not go through scaleAndBuild, so the range is not taken from the map
// again first.
void Tgraph2DForm::redrawAll() {
    BuildImage(selectedName());
    ShowImage();
    CursorsReplot();
}

// ---- Spectrum selectors -----------------------------------------------------------------

void Tgraph2DForm::FillSelector2D() {
    choixspectre_->refill(spectrumNames(ws_.liste2D));
}

void Tgraph2DForm::setSelectorText(const QString& name) {
    // An unblocked change would run choixspectreChange, and showSpectrum, which draws the map
    // itself, would then do the work twice.
    const QSignalBlocker block(choixspectre_);
    choixspectre_->setEditText(name);
}

void Tgraph2DForm::showSpectrum(const QString& name) {
    FillSelector2D();
    setSelectorText(name);
    scaleAndBuild(name);
    ShowImage();
}

void Tgraph2DForm::choixspectreChange() {
    // The text also changes while a name is being typed; until it matches a map, the present image
    // stays.
    if (!selected()) return;
    scaleAndBuild(selectedName());
    ShowImage();
    CursorsReplot();
}

// ---- Deleting ---------------------------------------------------------------------------

void Tgraph2DForm::Supprimer2DClick() {
    const std::string name = selectedName().toStdString();
    const spectre* s = ws_.liste2D.find(name);
    if (!s || !mayDelete(this, ws_, *s)) return;
    const std::string deleted = s->nom;
    ws_.liste2D.removeByName(name);
    announceDeleted(ws_, deleted);
    {
        const QSignalBlocker block(choixspectre_);
        const int item = choixspectre_->findText(selectedName());
        if (item >= 0) choixspectre_->removeItem(item);
        choixspectre_->setEditText(QString::fromStdString(nameAfterDeletion(ws_.liste2D, true)));
    }
    // The last map gone, the view is empty rather than showing the deleted image.
    if (selectedName().isEmpty()) clearImage();
    choixspectreChange();
}

// ---- Operation dialogs and printing -----------------------------------------------------

void Tgraph2DForm::showOperationDialog(bool scalar, const QString& operation) {
    if (auto* dialogs = holderOf<OperationDialogs>(this))
        dialogs->presetOperation(scalar, operation);
}

void Tgraph2DForm::PrintFormClick() {
    printThroughDialog(
        this, ws_.notifier,
        [this](QPrinter& printer) {
            QPainter p;
            if (!p.begin(&printer)) return false;
            const QRect page = p.viewport();
            const double scale =
                std::min(double(page.width()) / width(), double(page.height()) / height());
            p.scale(scale, scale);
            render(&p);
            return p.end();
        },
        QPrinter::ScreenResolution);
}

} // namespace kestrel
