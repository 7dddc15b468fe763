// The map window's controls and their places: the colour bar, the two image views, the cut
// chart and the right-hand panel with its tabs.

#include "gui/controls.h"
#include "gui/editreal.h"
#include "gui/numberbox.h"
#include "gui/refillingcombobox.h"
#include "gui/sidepanel.h"
#include "gui/xygraph.h"
#include "map2d/graph2dform.h"
#include "map2d/mapcolourscale.h"
#include "map2d/mapcursorpanel.h"
#include "map2d/maptoolspanel.h"
#include "map2d/mapview.h"
#include "views/maptools.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

namespace kestrel {

void Tgraph2DForm::buildLayout() {
    menuBar_ = new QMenuBar(this);
    menuBar_->setObjectName(QStringLiteral("MainMenu1"));

    // Left: the colour bar and its axis.
    QWidget* left = colourScale_->bar();

    pages_ = new QTabWidget(this);
    pages_->setObjectName(QStringLiteral("PageControl1"));
    imgView_ = new MapView(QStringLiteral("ImgView"), pages_);
    imgViewDst_ = new MapView(QStringLiteral("ImgView32Dst"), pages_);
    pages_->addTab(imgView_, QStringLiteral("Main"));
    pages_->addTab(imgViewDst_, QStringLiteral("Scaled"));

    XYGraph* cutChart = cursorPanel_->buildChart(this);

    // The right-hand panel is as wide as its widest control and scrolls up and down; the
    // user moves the lines between the image, the cut chart and the panel.
    auto* scroll = new SidePanel(buildRightPanel(), this);
    scroll->setObjectName(QStringLiteral("RightPanel"));

    auto* image = new QWidget(this);
    auto* top = new QHBoxLayout(image);
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(left);
    top->addWidget(pages_, 1);
    auto* centre = new QSplitter(Qt::Vertical, this);
    centre->setObjectName(QStringLiteral("CutSplitter"));
    centre->setChildrenCollapsible(false);
    centre->addWidget(image);
    centre->addWidget(cutChart);
    centre->setStretchFactor(0, 1);
    centre->setStretchFactor(1, 0);
    // The cut chart starts 99 pixels high, or as high as its axes need.
    centre->setSizes({670, 99});
    auto* all = new QSplitter(Qt::Horizontal, this);
    all->setObjectName(QStringLiteral("PanelSplitter"));
    all->setChildrenCollapsible(false);
    all->addWidget(centre);
    all->addWidget(scroll);
    all->setStretchFactor(0, 1);
    all->setStretchFactor(1, 0);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(2, 2, 2, 2);
    outer->setMenuBar(menuBar_);
    outer->addWidget(all);
}

QWidget* Tgraph2DForm::buildRightPanel() {
    auto* panel = new QWidget;
    auto* v = new QVBoxLayout(panel);
    v->setContentsMargins(2, 2, 2, 2);

    auto* spectrumBox = new QGroupBox(QStringLiteral("2D spectrum"), panel);
    auto* sv = new QVBoxLayout(spectrumBox);
    choixspectre_ = new RefillingComboBox(QStringLiteral("choixspectre"), spectrumBox);
    choixspectre_->setEditText(QStringLiteral("ACUP"));
    sv->addWidget(choixspectre_);
    sv->addWidget(buildLinkControl(spectrumBox));
    v->addWidget(spectrumBox);

    v->addWidget(cursorPanel_->buildPositions(panel));
    v->addWidget(tools_->buildParserBox(panel));

    // Tabs "Scale", "Color", "1D cuts".
    auto* tabs1 = new QTabWidget(panel);
    tabs1->setObjectName(QStringLiteral("PageControl2"));
    // Every tab's caption stays in view: the panel is as wide as the tabs need.
    tabs1->setUsesScrollButtons(false);
    tabs1->addTab(buildScalePage(tabs1), QStringLiteral("Scale"));
    tabs1->addTab(colourScale_->buildColourPage(tabs1), QStringLiteral("Color"));
    tabs1->addTab(cursorPanel_->buildCutsPage(tabs1, buildLineCutControls(tabs1)),
                  QStringLiteral("1D cuts"));
    v->addWidget(tabs1);

    // Tabs "Proj3D", "Sums", "Masks".
    auto* tabs2 = new QTabWidget(panel);
    tabs2->setObjectName(QStringLiteral("PageControl3"));
    tabs2->setUsesScrollButtons(false);
    tabs2->addTab(tools_->buildProjectionPage(tabs2), QStringLiteral("Proj3D"));
    tabs2->addTab(tools_->buildSumsPage(tabs2), QStringLiteral("Sums"));
    tabs2->addTab(tools_->buildMasksPage(tabs2), QStringLiteral("Masks"));
    v->addWidget(tabs2);

    // Tabs "Legends", "Tests".
    auto* tabs3 = new QTabWidget(panel);
    tabs3->setObjectName(QStringLiteral("PageControl4"));
    tabs3->setUsesScrollButtons(false);
    tabs3->addTab(buildLegendsPage(tabs3), QStringLiteral("Legends"));
    tabs3->addTab(tools_->buildRotationPage(tabs3), QStringLiteral("Tests"));
    v->addWidget(tabs3);
    v->addStretch(1);
    return panel;
}

QWidget* Tgraph2DForm::buildScalePage(QWidget* parent) {
    auto* scale = new QWidget(parent);
    auto* scv = new QVBoxLayout(scale);
    stretchButton_ = button(QStringLiteral("StretchButton"), QStringLiteral("Stretch"), scale);
    scv->addWidget(stretchButton_);
    scaleSx_ = gauge(QStringLiteral("ScaleSx"), 100, 1000, 100, scale);
    scaleSy_ = gauge(QStringLiteral("ScaleSy"), 100, 1000, 100, scale);
    scv->addWidget(scaleSx_);
    scv->addWidget(scaleSy_);
    scaleCombo_ =
        comboBox(QStringLiteral("ScaleCombo"),
                 {QStringLiteral("    25%"), QStringLiteral("    50%"), QStringLiteral("    75%"),
                  QStringLiteral("  100%"), QStringLiteral("  200%"), QStringLiteral("  300%"),
                  QStringLiteral("  400%"), QStringLiteral("  800%"), QStringLiteral("1600%")},
                 -1, scale);
    scaleCombo_->setEditable(true);
    scaleCombo_->setInsertPolicy(QComboBox::NoInsert);
    scaleCombo_->setEditText(QStringLiteral("100%"));
    scaleCombo_->setToolTip(QStringLiteral("Zoom, from 1% to 2000%"));
    scv->addWidget(scaleCombo_);
    scaleBar_ = gauge(QStringLiteral("ScaleBar"), -100, 100, 0, scale);
    scaleBar_->setToolTip(QStringLiteral("Zoom, from 10% to 1000%"));
    scv->addWidget(scaleBar_);
    scv->addWidget(buildPoolingControl(scale));
    scv->addWidget(buildWheelControl(scale));
    scv->addWidget(colourScale_->buildRangeControls(scale));
    return scale;
}

QWidget* Tgraph2DForm::buildLegendsPage(QWidget* parent) {
    auto* legends = new QWidget(parent);
    auto* lv = new QVBoxLayout(legends);
    ticks_ = checkBox(QStringLiteral("TicksCheckBox"), QStringLiteral("Ticks"), false, legends);
    lv->addWidget(ticks_);
    lv->addWidget(buildAxesControls(legends));
    xTickStep_ = new NumberBox(QStringLiteral("XTickStepBox"), 20, legends);
    yTickStep_ = new NumberBox(QStringLiteral("YtickStepBox"), 20, legends);
    // Labels above their boxes: a box has the panel's whole width for its value.
    lv->addWidget(new QLabel(QStringLiteral("X TickStep"), legends));
    lv->addWidget(xTickStep_);
    lv->addWidget(new QLabel(QStringLiteral("Y TickStep"), legends));
    lv->addWidget(yTickStep_);
    plotTicks_ = button(QStringLiteral("PlotTicksButton"), QStringLiteral("Plot"), legends);
    lv->addWidget(plotTicks_);
    return legends;
}

} // namespace kestrel
