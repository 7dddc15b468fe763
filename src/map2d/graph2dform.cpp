#include "map2d/graph2dform.h"

#include "gui/numberbox.h"
#include "gui/printing.h"
#include "gui/refillingcombobox.h"
#include "gui/workspaceevents.h"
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

Tgraph2DForm::Tgraph2DForm(Workspace& ws, QWidget* parent)
    : QWidget(parent), ws_(ws), cursors_(*this, ws_.liste1D, ws_.selections) {
    setObjectName(QStringLiteral("graph2DForm"));
    setWindowTitle(QStringLiteral("Graph2D"));
    resize(495, 670);
    buildLayout();
    buildMenus();

    runFileDialog = [](QFileDialog* d) {
        if (d->exec() != QDialog::Accepted) return QString();
        return d->selectedFiles().value(0);
    };

    FillSelector2D();
    FillSelector3D();
    BuildPalettes();
    BuildImage(selectedName());
    ShowImage();
    paletteCombo_->setCurrentIndex(3);
    zoom_ = 1.0;
    ShowCutSeries();
    connectControls();
    if (spectre* s = selected()) {
        AutoScaleZ(*s);
        BuildImage(selectedName());
        ShowImage();
        CursorsReplot();
    }
    StretchImage(1, 1);
    setUpFileDrops();

    events_ = new WorkspaceEvents(ws_, this);
    follow_ = new RedrawScheduler([this] { followShownMap(); }, this);
    connect(events_, &WorkspaceEvents::spectrumChanged, this, &Tgraph2DForm::spectrumChanged);
}

Tgraph2DForm::~Tgraph2DForm() = default;

void Tgraph2DForm::connectControls() {
    connectViewControls();
    connect(scaleCombo_, &QComboBox::currentTextChanged, this,
            [this](const QString& t) { ScaleComboChange(t); });
    connect(scaleBar_, &QSlider::valueChanged, this, [this](int p) { ScaleBarChange(p); });
    connect(stretchButton_, &QPushButton::clicked, this, [this] { StretchButtonClick(); });
    for (QSlider* s : {scaleSx_, scaleSy_})
        connect(s, &QSlider::valueChanged, this, [this] {
            StretchImage(stretchX(), stretchY());
            CursorsReplot();
        });
    connect(interpolate_, &QCheckBox::toggled, this, [this](bool on) {
        imgView_->setSmooth(on);
        imgViewDst_->setSmooth(on);
    });
    for (NumberBox* b : {zmin_, zmax_}) {
        connect(b, &NumberBox::entered, this, [this] { autoScale_->setChecked(false); });
        connect(b, &NumberBox::committed, this, [this] { ZBoxCommitted(); });
    }
    connect(autoScale_, &QCheckBox::clicked, this, [this] { AutoScaleClick(); });
    connect(zlog_, &QCheckBox::clicked, this, [this] { ZLogClick(); });
    connect(paletteCombo_, &QComboBox::currentIndexChanged, this, [this] { paletteChanged(); });
    for (QSlider* g : gauges_)
        connect(g, &QSlider::valueChanged, this, [this] {
            BuildPalettes();
            ShowImage();
        });
    connect(invert_, &QCheckBox::clicked, this, [this] {
        BuildPalettes();
        ShowImage();
    });
    connect(choixspectre_, &RefillingComboBox::aboutToOpen, this, [this] { FillSelector2D(); });
    connect(choixspectre_, &QComboBox::currentTextChanged, this, [this] { choixspectreChange(); });
    connect(typeGraph_, &QComboBox::currentTextChanged, this, [this] { ShowCutSeries(); });
    connect(cutsLog_, &QCheckBox::clicked, this, [this] { CutsLogScaleClick(); });
    connect(eraseCursors_, &QPushButton::clicked, this, [this] { EraseCursorsButtonClick(); });
    for (NumberBox* b : {xcen_, ycen_})
        connect(b, &NumberBox::committed, this, [this] { circularSum(); });
    connect(binningStep_, &QSpinBox::valueChanged, this, [this] { circularSum(); });
    connect(replot_, &QPushButton::clicked, this, [this] { ReplotButtonClick(); });
    connect(sliceNumber_, &QSpinBox::valueChanged, this, [this](int v) { SliceNumberChange(v); });
    connect(choix3D_, &RefillingComboBox::aboutToOpen, this, [this] { FillSelector3D(); });
    connect(choix3D_, &QComboBox::currentTextChanged, this, [this] { ChoixSpectre3DChange(); });
    connect(typeMask_, &QComboBox::currentIndexChanged, this,
            [this](int i) { TypeMaskComboChange(i); });
    connect(maskButton_, &QPushButton::clicked, this, [this] { MaskButtonClick(); });
    connect(plotTicks_, &QPushButton::clicked, this, [this] { UpdateTicks(); });
    connect(ticks_, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            UpdateTicks();
        else
            imgView_->setTicks(std::nullopt);
    });
    for (NumberBox* b : {xTickStep_, yTickStep_})
        connect(b, &NumberBox::committed, this, [this] {
            if (imgView_->showsTicks()) UpdateTicks();
        });
    connect(miniParser_, &QLineEdit::returnPressed, this, [this] { MiniParserBoxEnter(); });
}

// ---- Spectra and state ------------------------------------------------------------------

QString Tgraph2DForm::selectedName() const {
    return choixspectre_->currentText();
}

spectre* Tgraph2DForm::selected() const {
    return ws_.liste2D.find(selectedName().toStdString());
}

spectre* Tgraph2DForm::selected3D() const {
    return ws_.liste3D.find(choix3D_->currentText().toStdString());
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
        e->ignore();
        parentWidget()->showMinimized();
        return true;
    }
    return QWidget::eventFilter(watched, e);
}

void Tgraph2DForm::refresh() {
    if (!selected()) return;
    scaleAndBuild(selectedName());
    DrawCursorLines();                      // shows the image, then the lines over it
    if (ticks_->isChecked()) UpdateTicks(); // the coordinates may have changed
}

void Tgraph2DForm::spectrumChanged(int dimension, const QString& name, SpectrumChange change) {
    if (dimension != 2 || name.compare(selectedName(), Qt::CaseInsensitive) != 0) return;
    if (change == SpectrumChange::Removed) {
        // The map shown is gone: nothing of it stays on view.
        *byteImage_ = ByteImage{};
        ++bytesVersion_;
        drawn_ = cutsDrawn_ = {};
        ShowImage();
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

void Tgraph2DForm::redrawAll() {
    BuildImage(selectedName());
    ShowImage();
    CursorsReplot();
}

// ---- Spectrum selectors -----------------------------------------------------------------

void Tgraph2DForm::FillSelector2D() {
    choixspectre_->refill(spectrumNames(ws_.liste2D));
}

void Tgraph2DForm::FillSelector3D() {
    choix3D_->refill(spectrumNames(ws_.liste3D));
}

void Tgraph2DForm::setSelectorText(const QString& name) {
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
    if (!selected()) return;
    scaleAndBuild(selectedName());
    ShowImage();
    CursorsReplot();
}

// ---- Deleting ---------------------------------------------------------------------------

void Tgraph2DForm::Supprimer2DClick() {
    const std::string name = selectedName().toStdString();
    if (ws_.liste2D.indexOf(name) < 0) return;
    ws_.liste2D.removeByName(name);
    {
        const QSignalBlocker block(choixspectre_);
        const int item = choixspectre_->findText(selectedName());
        if (item >= 0) choixspectre_->removeItem(item);
        choixspectre_->setEditText(QString::fromStdString(nameAfterDeletion(ws_.liste2D, true)));
    }
    if (selectedName().isEmpty()) {
        // The last map is gone: show an empty view rather than the deleted image.
        *byteImage_ = ByteImage{};
        ++bytesVersion_;
        ShowImage();
    }
    choixspectreChange();
}

void Tgraph2DForm::Supprimer3DClick() {
    const std::string name = choix3D_->currentText().toStdString();
    if (ws_.liste3D.indexOf(name) < 0) return;
    ws_.liste3D.removeByName(name);
    {
        const QSignalBlocker block(choix3D_);
        const int item = choix3D_->findText(choix3D_->currentText());
        if (item >= 0) choix3D_->removeItem(item);
        choix3D_->setEditText(QString::fromStdString(nameAfterDeletion(ws_.liste3D, false)));
    }
    ChoixSpectre3DChange();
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
