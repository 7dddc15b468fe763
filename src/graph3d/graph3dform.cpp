#include "graph3d/graph3dform.h"

#include "common/numbers.h"
#include "graph3d/graph3dscene.h"
#include "gui/colourbar.h"
#include "gui/controls.h"
#include "gui/refillingcombobox.h"
#include "gui/workspaceevents.h"
#include "views/colourscale.h"
#include "workspace/workspace.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>

#include <limits>

namespace kestrel {

TGraph3Dform::TGraph3Dform(Workspace& ws, QWidget* parent) : QWidget(parent), ws_(ws) {
    setObjectName(QStringLiteral("Graph3Dform"));
    setWindowTitle(QStringLiteral("Graph3Dform"));
    // The caption changes every second: the Windows menu names the window instead.
    setWindowMenuName(this, QStringLiteral("Graph3D"));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The OpenGL scene is made when the window is first shown (see ensureScene).
    auto* view = new QVBoxLayout;
    view->setSpacing(0);
    auto* sceneRow = new QHBoxLayout;
    sceneRow->setSpacing(0);
    viewHolder_ = new QWidget;
    viewHolder_->setObjectName(QStringLiteral("GLSceneViewer1"));
    sceneRow->addWidget(viewHolder_, 1);
    colourBar_ = new ColourBar;
    sceneRow->addWidget(colourBar_);
    view->addLayout(sceneRow, 1);
    reductionNote_ = new QLabel;
    reductionNote_->setObjectName(QStringLiteral("ReductionNote"));
    reductionNote_->setWordWrap(true);
    reductionNote_->hide();
    view->addWidget(reductionNote_);
    layout->addLayout(view, 1);

    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    auto* side = new QVBoxLayout(panel);
    choixspectre_ = new RefillingComboBox(QStringLiteral("choixspectre"));
    choixspectre_->setEditText(QStringLiteral("ACUP"));
    side->addWidget(choixspectre_);

    auto* offsetsBox = new QGroupBox(QStringLiteral("Offsets"));
    offsetsBox->setObjectName(QStringLiteral("OffsetsPanel"));
    auto* gauges = new QVBoxLayout(offsetsBox);
    xGauge_ = gauge(QStringLiteral("XoffsetGaugeBar"), 0, 127, 64);
    yGauge_ = gauge(QStringLiteral("YoffsetGaugeBar"), 0, 127, 64);
    zGauge_ = gauge(QStringLiteral("ZoffsetGaugeBar"), 0, 200, 100);
    for (auto [caption, gauge] : {std::pair{"X", xGauge_}, {"Y", yGauge_}, {"Z", zGauge_}}) {
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(QString::fromLatin1(caption)));
        row->addWidget(gauge, 1);
        gauges->addLayout(row);
    }
    side->addWidget(offsetsBox);

    auto* pages = new QTabWidget;
    pages->setObjectName(QStringLiteral("PageControl1"));
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet1"));
    auto* options = new QVBoxLayout(page);
    colourBox_ = new QComboBox;
    colourBox_->setObjectName(QStringLiteral("ComboBox1"));
    colourBox_->addItems(
        {QStringLiteral("none"), QStringLiteral("emission"), QStringLiteral("diffuse")});
    lightingBox_ = checkBox(QStringLiteral("CheckBox4"), QStringLiteral("Lighting"), true);
    showAxisBox_ = checkBox(QStringLiteral("ShowAxisBox"), QStringLiteral("ShowAxis"), false);
    centeredBox_ = checkBox(QStringLiteral("CBCentered"), QStringLiteral("Centered grids"), true);
    twoSidedBox_ = checkBox(QStringLiteral("CheckBox1"), QStringLiteral("Two-sided"), true);
    for (QWidget* w : {static_cast<QWidget*>(colourBox_), static_cast<QWidget*>(lightingBox_),
                       static_cast<QWidget*>(showAxisBox_), static_cast<QWidget*>(centeredBox_),
                       static_cast<QWidget*>(twoSidedBox_)})
        options->addWidget(w);
    options->addStretch(1);
    pages->addTab(page, QStringLiteral("Options"));
    side->addWidget(pages, 1);
    layout->addWidget(panel);

    connect(choixspectre_, &RefillingComboBox::aboutToOpen, this,
            &TGraph3Dform::MiseAjourChoixSpectre);
    connect(choixspectre_, &QComboBox::currentTextChanged, this, &TGraph3Dform::ConfigureSurface);
    for (QSlider* g : {xGauge_, yGauge_, zGauge_})
        connect(g, &QSlider::valueChanged, this, &TGraph3Dform::offsetGaugeChanged);
    connect(colourBox_, &QComboBox::currentIndexChanged, this, &TGraph3Dform::ComboBox1Change);
    connect(lightingBox_, &QCheckBox::toggled, this, &TGraph3Dform::CheckBox4Click);
    connect(showAxisBox_, &QCheckBox::toggled, this, &TGraph3Dform::ShowAxisBoxClick);
    connect(centeredBox_, &QCheckBox::toggled, this, &TGraph3Dform::CBCenteredClick);
    connect(twoSidedBox_, &QCheckBox::toggled, this, &TGraph3Dform::CheckBox1Click);

    buildMenus();
    ComboBox1Change();
    CheckBox1Click();
    CheckBox4Click();
    ShowAxisBoxClick();
    ConfigureSurface();

    // The scene draws only when what it shows changes or the window system asks: this
    // timer only writes the caption.
    timer1_.setInterval(1000);
    connect(&timer1_, &QTimer::timeout, this, &TGraph3Dform::Timer1Timer);
    timer1_.start();

    follow_ = new RedrawScheduler([this] { followSurface(); }, this);
    connect(new WorkspaceEvents(ws_, this), &WorkspaceEvents::spectrumChanged, this,
            [this](int dimension, const QString& name) { spectrumChanged(dimension, name); });
}

// The surface follows the spectrum chosen: a sequence line, a fit or a read that changed it
// remakes the surface, at most once per frame.
void TGraph3Dform::spectrumChanged(int dimension, const QString& name) {
    if (dimension == 2 && choixspectre_->currentText().compare(name, Qt::CaseInsensitive) == 0)
        follow_->request();
}

void TGraph3Dform::followSurface() {
    if (stampOf(ws_.liste2D, choixspectre_->currentText().toStdString()) != drawn_)
        ConfigureSurface();
}

// Creates the scene if needed, even when the window has not been shown. The result is null when
// the display has no OpenGL, so callers must test it.
Graph3DScene* TGraph3Dform::scene() {
    ensureScene();
    return scene_;
}

// An OpenGL widget makes its whole top-level window draw through OpenGL, and finding out
// whether the display has OpenGL creates a context: both cost most of the program's
// start-up on X11, so they wait until the 3D window is first shown (or its scene asked for).
void TGraph3Dform::ensureScene() {
    if (!viewHolder_) return;
    QWidget* view = nullptr;
    if (openGLAvailable()) {
        scene_ = new Graph3DScene;
        view = scene_;
    } else {
        auto* message = new QLabel(
            QStringLiteral("The 3D view needs OpenGL, which this display does not offer."));
        message->setAlignment(Qt::AlignCenter);
        message->setWordWrap(true);
        view = message;
    }
    view->setObjectName(QStringLiteral("GLSceneViewer1"));
    // The first OpenGL widget makes Qt create the top-level window anew, and the window
    // manager then shows it in its normal state: a maximised main window would be restored.
    QWidget* top = window();
    const Qt::WindowStates state = top->windowState();
    delete QWidget::layout()->replaceWidget(viewHolder_, view);
    delete viewHolder_;
    viewHolder_ = nullptr;
    if (QWindow* handle = top->windowHandle(); handle && handle->windowStates() != state)
        handle->setWindowStates(state);
    if (!scene_) return;
    ComboBox1Change();
    CheckBox1Click();
    CheckBox4Click();
    ShowAxisBoxClick();
    scene_->setMesh(std::move(pendingMesh_));
    scene_->setZScale(zMarks_);
    applyGrids();
}

void TGraph3Dform::showEvent(QShowEvent* e) {
    // A frame minimised at start-up shows its window for a moment: the scene is made only if
    // the window is still visible once that has settled.
    if (viewHolder_)
        QTimer::singleShot(0, this, [this] {
            // Several shows may queue several of these calls; the first to create the view makes
            // the rest return early.
            if (isVisible()) ensureScene();
        });
    QWidget::showEvent(e);
}

void TGraph3Dform::MiseAjourChoixSpectre() {
    choixspectre_->refill(spectrumNames(ws_.liste2D));
}

void TGraph3Dform::ConfigureSurface() {
    const int slot = ws_.liste2D.indexOf(choixspectre_->currentText().toStdString());
    const spectre* s = ws_.liste2D.at(slot);
    if (!s) return;
    slot_ = slot;
    drawn_ = stampOf(ws_.liste2D, slot);

    // The gauges' ranges first: the Z offset is the Z gauge's position within its range.
    const ZCensus census = zCensus(*s);
    const SurfaceLayout ranges = surfaceLayout(*s, census, offsets_);
    {
        const QSignalBlocker bx(xGauge_), by(yGauge_), bz(zGauge_);
        xGauge_->setRange(0, ranges.xGaugeMax);
        yGauge_->setRange(0, ranges.yGaugeMax);
        zGauge_->setRange(ranges.zGaugeMin, ranges.zGaugeMax);
    }
    offsets_.z = zGauge_->value();

    layout_ = surfaceLayout(*s, census, offsets_);
    grid_ = surfaceGrid(*s, layout_, offsets_);
    ramp_ = colourRampOf(grid_);
    HeightFieldMesh mesh = buildHeightField(grid_, layout_.scale, ramp_);
    triangles_ = mesh.triangleCount();
    zMarks_ = zScaleMarks(layout_, offsets_, 6, ws_.decimalSeparator);
    describeDrawnSurface();
    if (scene_) {
        scene_->setMesh(std::move(mesh));
        scene_->setZScale(zMarks_);
        applyGrids();
    } else {
        pendingMesh_ = std::move(mesh);
    }
}

// The colour bar over the values drawn, and a note when the mesh is reduced.
void TGraph3Dform::describeDrawnSurface() {
    // NaN points are left out of the surface: the black background shows through.
    const ColourBar::Notes notes{layout_.nan > 0, layout_.positiveInf > 0, layout_.negativeInf > 0,
                                 0xFF000000};
    const bool anyDrawn = grid_.missing < grid_.heights.size();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    static const std::array<std::uint32_t, 256> ramp = rampPalette();
    colourBar_->setScale(ramp.data(), anyDrawn ? ramp_.low + offsets_.z : nan,
                         anyDrawn ? ramp_.high + offsets_.z : nan, false, notes);
    reductionNote_->setVisible(grid_.reduced());
    if (grid_.reduced())
        reductionNote_->setText(
            QStringLiteral("Reduced to %1 × %2 vertices: each shows the largest of up to %3 × %4 "
                           "points.")
                .arg(grid_.columns())
                .arg(grid_.rows())
                .arg(grid_.poolX)
                .arg(grid_.poolY));
}

// Reads all three gauges whichever one moved. The offsets are kept even if no spectrum matches,
// and apply to the next surface built.
void TGraph3Dform::offsetGaugeChanged() {
    offsets_ = {xGauge_->value(), yGauge_->value(), zGauge_->value()};
    ConfigureSurface();
}

// Centered grids get zero shifts; otherwise they follow the offsets, negated and with y first.
// Gauges at X = 64 and Y = 30 give the shifts -30 and -64.
void TGraph3Dform::applyGrids() {
    if (!scene_) return;
    if (centeredBox_->isChecked())
        scene_->setGrids(layout_, 0, 0);
    else
        scene_->setGrids(layout_, -offsets_.y, -offsets_.x);
}

void TGraph3Dform::CBCenteredClick() {
    applyGrids();
}

void TGraph3Dform::ComboBox1Change() {
    // Indexed by the position in the combo box, so the order must match the items added in the
    // constructor. The range test below also covers -1, which Qt reports when nothing is selected.
    static constexpr int kModes[] = {Graph3DScene::ColourNone, Graph3DScene::ColourEmission,
                                     Graph3DScene::ColourDiffuse};
    const int index = colourBox_->currentIndex();
    if (scene_ && index >= 0 && index < 3) scene_->setColourMode(kModes[index]);
}

void TGraph3Dform::CheckBox1Click() {
    if (scene_) scene_->setTwoSided(twoSidedBox_->isChecked());
}

void TGraph3Dform::CheckBox4Click() {
    if (scene_) scene_->setLighting(lightingBox_->isChecked());
}

void TGraph3Dform::ShowAxisBoxClick() {
    if (scene_) scene_->setShowAxes(showAxisBox_->isChecked());
}

void TGraph3Dform::Timer1Timer() {
    const double fps = scene_ ? scene_->framesPerSecond() : 0;
    QString caption = QString::asprintf("%d Triangles - %.2f FPS", triangles_, fps);
    caption.replace(QLatin1Char('.'), QLatin1Char(ws_.decimalSeparator));
    setWindowTitle(caption);
    if (scene_) scene_->resetFrameCounter();
}

void TGraph3Dform::wheelEvent(QWheelEvent* e) {
    if (scene_) {
        scene_->camera().adjustDistance(wheelZoomRatio(e->angleDelta().y()));
        scene_->update();
    }
    // Accepted even without a scene, so the wheel event does not pass on to a parent widget.
    e->accept();
}

} // namespace kestrel
