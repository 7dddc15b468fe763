// The map window's controls and their places: the colour bar, the two image views, the cut
// chart and the right-hand panel with its tabs.

#include "gui/controls.h"
#include "gui/editreal.h"
#include "gui/numberbox.h"
#include "gui/refillingcombobox.h"
#include "gui/sidepanel.h"
#include "gui/xygraph.h"
#include "map2d/graph2dform.h"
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

} // namespace

void Tgraph2DForm::buildLayout() {
    menuBar_ = new QMenuBar(this);
    menuBar_->setObjectName(QStringLiteral("MainMenu1"));

    // Left: the colour bar and its axis.
    QWidget* left = buildColourBar();

    pages_ = new QTabWidget(this);
    pages_->setObjectName(QStringLiteral("PageControl1"));
    imgView_ = new MapView(QStringLiteral("ImgView"), pages_);
    imgViewDst_ = new MapView(QStringLiteral("ImgView32Dst"), pages_);
    pages_->addTab(imgView_, QStringLiteral("Main"));
    pages_->addTab(imgViewDst_, QStringLiteral("Scaled"));

    xyCoupe_ = new XYGraph(this);
    xyCoupe_->setObjectName(QStringLiteral("XYcoupe"));
    // Titled with the map's type words once cuts are taken.
    xyCoupe_->setAxisTitle(XYGraph::Axis::X, QStringLiteral("x"));
    xyCoupe_->setAxisTitle(XYGraph::Axis::Y, QStringLiteral("z"));
    // Colours are 24-bit, red in the low byte: maroon, red, navy, blue, green, lime.
    const struct {
        const char* caption;
        std::uint32_t colour;
    } series[6] = {{"Coupe horizontale 1", 0x000080}, {"Coupe verticale 1", 0x0000FF},
                   {"Coupe horizontale 2", 0x800000}, {"Coupe verticale 2", 0xFF0000},
                   {"DiagonaleX", 0x008000},          {"DiagonaleY", 0x00FF00}};
    for (int n = 1; n <= 6; ++n) {
        CurveSeries& s = xyCoupe_->series(n);
        s.name = series[n - 1].caption;
        s.colour = series[n - 1].colour;
        xyCoupe_->updateSeries(n);
    }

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
    centre->addWidget(xyCoupe_);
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

    auto* cursorBox = new QGroupBox(QStringLiteral("Cursor Positions"), panel);
    auto* cv = new QGridLayout(cursorBox);
    auto cursorField = [&](const char* name, QColor c, int row, int col) {
        auto* b = new NumberBox(QString::fromLatin1(name), 0, cursorBox);
        b->setDecimals(4);
        setTextColour(b, c);
        cv->addWidget(b, row, col);
        return b;
    };
    xpos1_ = cursorField("Xpos1", Qt::red, 0, 0);
    xpos2_ = cursorField("Xpos2", Qt::blue, 0, 1);
    ypos1_ = cursorField("Ypos1", QColor(0x80, 0, 0), 1, 0);
    ypos2_ = cursorField("Ypos2", QColor(0, 0, 0x80), 1, 1);
    zval1_ = cursorField("Zval1", Qt::black, 2, 0);
    zval2_ = cursorField("Zval2", Qt::black, 2, 1);
    auto readout = [&](const char* name, const char* hint, int row) {
        auto* e = new QLineEdit(cursorBox);
        e->setObjectName(QString::fromLatin1(name));
        e->setToolTip(QString::fromLatin1(hint));
        e->setReadOnly(true);
        // Room for a value in the general format of 15 significant digits.
        e->setMinimumWidth(lineEditSizeFor(e, QStringLiteral("-8888.88888888888")).width());
        cv->addWidget(e, row, 0, 1, 2);
        return e;
    };
    xcrt_ = readout("XcrtBox", "Xposition", 3);
    ycrt_ = readout("YCrtBox", "Yposition", 4);
    zcrt_ = readout("ZCrtBox", "Zvalue", 5);
    v->addWidget(cursorBox);

    auto* parserBox = new QGroupBox(QStringLiteral("mini parser"), panel);
    auto* pv = new QVBoxLayout(parserBox);
    miniParser_ = new QLineEdit(QStringLiteral("MyData=2*ACUP+50"), parserBox);
    miniParser_->setObjectName(QStringLiteral("MiniParserBox"));
    miniParser_->setToolTip(QStringLiteral("miniparser for scalar operationsMyData=2*ACUP+50"));
    pv->addWidget(miniParser_);
    v->addWidget(parserBox);

    // Tabs "Scale", "Color", "1D cuts".
    auto* tabs1 = new QTabWidget(panel);
    tabs1->setObjectName(QStringLiteral("PageControl2"));
    // Every tab's caption stays in view: the panel is as wide as the tabs need.
    tabs1->setUsesScrollButtons(false);
    auto* scale = new QWidget(tabs1);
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
    zmin_ = new NumberBox(QStringLiteral("ZminBox"), 1, scale);
    zmax_ = new NumberBox(QStringLiteral("ZmaxBox"), 2, scale);
    for (NumberBox* b : {zmin_, zmax_}) b->setLogarithmicIncrement(true);
    scv->addWidget(labelled(QStringLiteral("Z"), zmin_, scale));
    scv->addWidget(zmax_);
    autoScale_ =
        checkBox(QStringLiteral("AutoScaleCheckBox"), QStringLiteral("AutoScale"), true, scale);
    zlog_ = checkBox(QStringLiteral("ZlogCheckBox"), QStringLiteral("Z Log "), false, scale);
    scv->addWidget(autoScale_);
    scv->addWidget(zlog_);
    scv->addWidget(buildPercentileControls(scale));
    tabs1->addTab(scale, QStringLiteral("Scale"));

    auto* col = new QWidget(tabs1);
    auto* cov = new QVBoxLayout(col);
    paletteCombo_ =
        comboBox(QStringLiteral("palettecombo"),
                 {QStringLiteral("Gray"), QStringLiteral("Rainbow"), QStringLiteral("MultiColor"),
                  QStringLiteral("Red"), QStringLiteral("Green"), QStringLiteral("Blue"),
                  QStringLiteral("Purple"), QStringLiteral("Custom")},
                 3, col);
    addUniformPalettes();
    cov->addWidget(paletteCombo_);
    interpolate_ =
        checkBox(QStringLiteral("ImageInterpolate"), QStringLiteral("Interpol."), false, col);
    invert_ = checkBox(QStringLiteral("InvertCheckBox"), QStringLiteral("Inverted"), false, col);
    cov->addWidget(interpolate_);
    cov->addWidget(invert_);
    const char* gaugeNames[6] = {"HGaugeBar",  "SGaugeBar",  "LGaugeBar",
                                 "H2GaugeBar", "S2GaugeBar", "L2GaugeBar"};
    const char* gaugeLabels[6] = {"H", "S", "L", "", "", ""};
    for (int n = 0; n < 6; ++n) {
        gauges_[n] = gauge(QString::fromLatin1(gaugeNames[n]), 0, 100, 50, col);
        cov->addWidget(labelled(QString::fromLatin1(gaugeLabels[n]), gauges_[n], col));
    }
    tabs1->addTab(col, QStringLiteral("Color"));

    auto* cuts = new QWidget(tabs1);
    auto* cuv = new QVBoxLayout(cuts);
    typeGraph_ = comboBox(QStringLiteral("TypeGraphCombo"),
                          {QStringLiteral("Horizontales"), QStringLiteral("Verticales"),
                           QStringLiteral("Curseur 1"), QStringLiteral("Curseur 2"),
                           QStringLiteral("DiagonaleX"), QStringLiteral("DiagonaleY")},
                          0, cuts);
    cuv->addWidget(typeGraph_);
    cutsLog_ = checkBox(QStringLiteral("CutsLogScale"), QStringLiteral("LogScale"), false, cuts);
    cuv->addWidget(cutsLog_);
    z1dMin_ = new NumberBox(QStringLiteral("Z1DMinBox"), 1e-5, cuts);
    z1dMax_ = new NumberBox(QStringLiteral("Z1DMaxBox"), 1, cuts);
    cuv->addWidget(labelled(QStringLiteral("Z"), z1dMin_, cuts));
    cuv->addWidget(z1dMax_);
    eraseCursors_ =
        button(QStringLiteral("EraseCursorsButton"), QStringLiteral("Erase cursors"), cuts);
    cuv->addWidget(eraseCursors_);
    cuv->addWidget(buildLineCutControls(cuts));
    tabs1->addTab(cuts, QStringLiteral("1D cuts"));
    v->addWidget(tabs1);

    // Tabs "Proj3D", "Sums", "Masks".
    auto* tabs2 = new QTabWidget(panel);
    tabs2->setObjectName(QStringLiteral("PageControl3"));
    tabs2->setUsesScrollButtons(false);
    auto* proj = new QWidget(tabs2);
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
    tabs2->addTab(proj, QStringLiteral("Proj3D"));

    auto* sums = new QWidget(tabs2);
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
    tabs2->addTab(sums, QStringLiteral("Sums"));

    auto* masks = new QWidget(tabs2);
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
    tabs2->addTab(masks, QStringLiteral("Masks"));
    v->addWidget(tabs2);

    // Tabs "Legends", "Tests".
    auto* tabs3 = new QTabWidget(panel);
    tabs3->setObjectName(QStringLiteral("PageControl4"));
    tabs3->setUsesScrollButtons(false);
    auto* legends = new QWidget(tabs3);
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
    tabs3->addTab(legends, QStringLiteral("Legends"));
    auto* tests = new QWidget(tabs3);
    auto* tv = new QVBoxLayout(tests);
    rotationAngle_ = new NumberBox(QStringLiteral("RotationAngleBox"), 0, tests);
    tv->addWidget(new QLabel(QStringLiteral("Rotation"), tests));
    tv->addWidget(rotationAngle_);
    tabs3->addTab(tests, QStringLiteral("Tests"));
    v->addWidget(tabs3);
    v->addStretch(1);
    return panel;
}

} // namespace kestrel
