#include "map2d/graph2dform.h"

#include "common/numbers.h"
#include "gui/events.h"
#include "gui/windowregistry.h"
#include "map2d/mapview.h"
#include "map2d/mapwidgets.h"
#include "store/arithmetic.h"
#include "store/lists.h"
#include "store/reductions.h"
#include "views/maptools.h"
#include "views/viewselections.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
// The chart's header uses Qt's plain keywords, which this project switches off.
#define signals Q_SIGNALS
#define slots Q_SLOTS
#define emit Q_EMIT
#define foreach Q_FOREACH
#include <qcustomplot.h>
#undef foreach
#undef emit
#undef slots
#undef signals

#include <cmath>

namespace kestrel {

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

QSlider* gauge(const QString& name, int lo, int hi, int value, QWidget* parent) {
    auto* s = new QSlider(Qt::Horizontal, parent);
    s->setObjectName(name);
    s->setRange(lo, hi);
    s->setValue(value);
    return s;
}

QCheckBox* checkBox(const QString& name, const QString& caption, bool checked, QWidget* parent) {
    auto* c = new QCheckBox(caption, parent);
    c->setObjectName(name);
    c->setChecked(checked);
    return c;
}

QPushButton* button(const QString& name, const QString& caption, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    return b;
}

QComboBox* combo(const QString& name, const QStringList& items, int current, QWidget* parent) {
    auto* c = new QComboBox(parent);
    c->setObjectName(name);
    c->addItems(items);
    c->setCurrentIndex(current);
    return c;
}

void colour(QWidget* w, const QColor& c) {
    QPalette p = w->palette();
    p.setColor(QPalette::Text, c);
    w->setPalette(p);
}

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

// Rows of "label control" pairs.
QWidget* labelled(const QString& label, QWidget* control, QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new QLabel(label, w));
    control->setParent(w);
    row->addWidget(control, 1);
    return w;
}

} // namespace

Tgraph2DForm::Tgraph2DForm(QWidget* parent) : QWidget(parent) {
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
}

Tgraph2DForm::~Tgraph2DForm() = default;

void Tgraph2DForm::buildLayout() {
    menuBar_ = new QMenuBar(this);
    menuBar_->setObjectName(QStringLiteral("MainMenu1"));

    // Left: the colour bar and its five labels.
    auto* left = new QWidget(this);
    left->setFixedWidth(32);
    colorScale_ = new QLabel(left);
    colorScale_->setObjectName(QStringLiteral("ColorScale"));
    colorScale_->setScaledContents(true);
    colorScale_->installEventFilter(this);
    for (int n = 0; n < 5; ++n) {
        auto* l = new QLabel(left);
        l->setObjectName(QStringLiteral("scale%1").arg(n + 1));
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
        QFont f = l->font();
        f.setPointSize(7);
        l->setFont(f);
        scaleLabels_[n] = l;
    }
    left->installEventFilter(this);

    pages_ = new QTabWidget(this);
    pages_->setObjectName(QStringLiteral("PageControl1"));
    imgView_ = new MapView(QStringLiteral("ImgView"), pages_);
    imgViewDst_ = new MapView(QStringLiteral("ImgView32Dst"), pages_);
    pages_->addTab(imgView_, QStringLiteral("Main"));
    pages_->addTab(imgViewDst_, QStringLiteral("Scaled"));

    xyCoupe_ = new QCustomPlot(this);
    xyCoupe_->setObjectName(QStringLiteral("XYcoupe"));
    xyCoupe_->setFixedHeight(99);
    xyCoupe_->xAxis->setLabel(QStringLiteral("X axis"));
    xyCoupe_->yAxis->setLabel(QStringLiteral("Y axis"));
    const struct {
        const char* caption;
        QColor colour;
    } series[6] = {{"Coupe horizontale 1", QColor(0x80, 0, 0)}, {"Coupe verticale 1", Qt::red},
                   {"Coupe horizontale 2", QColor(0, 0, 0x80)}, {"Coupe verticale 2", Qt::blue},
                   {"DiagonaleX", QColor(0, 0x80, 0)},          {"DiagonaleY", QColor(0, 0xFF, 0)}};
    for (const auto& s : series) {
        QCPGraph* g = xyCoupe_->addGraph();
        g->setName(QString::fromUtf8(s.caption));
        g->setPen(QPen(s.colour));
    }

    QWidget* right = buildRightPanel();
    auto* scroll = new QScrollArea(this);
    scroll->setWidget(right);
    scroll->setWidgetResizable(true);
    scroll->setFixedWidth(147 + 18);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto* centre = new QVBoxLayout;
    auto* top = new QHBoxLayout;
    top->addWidget(left);
    top->addWidget(pages_, 1);
    centre->addLayout(top, 1);
    centre->addWidget(xyCoupe_);
    auto* all = new QHBoxLayout;
    all->addLayout(centre, 1);
    all->addWidget(scroll);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(2, 2, 2, 2);
    outer->setMenuBar(menuBar_);
    outer->addLayout(all);
}

QWidget* Tgraph2DForm::buildRightPanel() {
    auto* panel = new QWidget;
    auto* v = new QVBoxLayout(panel);
    v->setContentsMargins(2, 2, 2, 2);

    auto* spectrumBox = new QGroupBox(QStringLiteral("2D spectrum"), panel);
    auto* sv = new QVBoxLayout(spectrumBox);
    choixspectre_ = new MapSelector(QStringLiteral("choixspectre"), spectrumBox);
    choixspectre_->setEditText(QStringLiteral("ACUP"));
    sv->addWidget(choixspectre_);
    v->addWidget(spectrumBox);

    auto* cursorBox = new QGroupBox(QStringLiteral("Cursor Positions"), panel);
    auto* cv = new QGridLayout(cursorBox);
    auto cursorField = [&](const char* name, QColor c, int row, int col) {
        auto* b = new MapNumberBox(QString::fromLatin1(name), 0, cursorBox);
        b->setDecimals(4);
        colour(b, c);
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
    auto* scale = new QWidget(tabs1);
    auto* scv = new QVBoxLayout(scale);
    stretchButton_ = button(QStringLiteral("StretchButton"), QStringLiteral("Stretch"), scale);
    scv->addWidget(stretchButton_);
    scaleSx_ = gauge(QStringLiteral("ScaleSx"), 100, 1000, 100, scale);
    scaleSy_ = gauge(QStringLiteral("ScaleSy"), 100, 1000, 100, scale);
    scv->addWidget(scaleSx_);
    scv->addWidget(scaleSy_);
    scaleCombo_ =
        combo(QStringLiteral("ScaleCombo"),
              {QStringLiteral("    25%"), QStringLiteral("    50%"), QStringLiteral("    75%"),
               QStringLiteral("  100%"), QStringLiteral("  200%"), QStringLiteral("  300%"),
               QStringLiteral("  400%"), QStringLiteral("  800%"), QStringLiteral("1600%")},
              -1, scale);
    scaleCombo_->setEditable(true);
    scaleCombo_->setInsertPolicy(QComboBox::NoInsert);
    scaleCombo_->setEditText(QStringLiteral("100%"));
    scv->addWidget(scaleCombo_);
    scaleBar_ = gauge(QStringLiteral("ScaleBar"), -100, 100, 0, scale);
    scv->addWidget(scaleBar_);
    zmin_ = new MapNumberBox(QStringLiteral("ZminBox"), 1, scale);
    zmax_ = new MapNumberBox(QStringLiteral("ZmaxBox"), 2, scale);
    for (MapNumberBox* b : {zmin_, zmax_}) b->setLogarithmicIncrement(true);
    scv->addWidget(labelled(QStringLiteral("Z"), zmin_, scale));
    scv->addWidget(zmax_);
    autoScale_ =
        checkBox(QStringLiteral("AutoScaleCheckBox"), QStringLiteral("AutoScale"), true, scale);
    zlog_ = checkBox(QStringLiteral("ZlogCheckBox"), QStringLiteral("Z Log "), false, scale);
    scv->addWidget(autoScale_);
    scv->addWidget(zlog_);
    tabs1->addTab(scale, QStringLiteral("Scale"));

    auto* col = new QWidget(tabs1);
    auto* cov = new QVBoxLayout(col);
    paletteCombo_ =
        combo(QStringLiteral("palettecombo"),
              {QStringLiteral("Gray"), QStringLiteral("Rainbow"), QStringLiteral("MultiColor"),
               QStringLiteral("Red"), QStringLiteral("Green"), QStringLiteral("Blue"),
               QStringLiteral("Purple"), QStringLiteral("Custom")},
              3, col);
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
    typeGraph_ = combo(QStringLiteral("TypeGraphCombo"),
                       {QStringLiteral("Horizontales"), QStringLiteral("Verticales"),
                        QStringLiteral("Curseur 1"), QStringLiteral("Curseur 2"),
                        QStringLiteral("DiagonaleX"), QStringLiteral("DiagonaleY")},
                       0, cuts);
    cuv->addWidget(typeGraph_);
    cutsLog_ = checkBox(QStringLiteral("CutsLogScale"), QStringLiteral("LogScale"), false, cuts);
    cuv->addWidget(cutsLog_);
    z1dMin_ = new MapNumberBox(QStringLiteral("Z1DMinBox"), 1e-5, cuts);
    z1dMax_ = new MapNumberBox(QStringLiteral("Z1DMaxBox"), 1, cuts);
    cuv->addWidget(labelled(QStringLiteral("Z"), z1dMin_, cuts));
    cuv->addWidget(z1dMax_);
    eraseCursors_ =
        button(QStringLiteral("EraseCursorsButton"), QStringLiteral("Erase cursors"), cuts);
    cuv->addWidget(eraseCursors_);
    tabs1->addTab(cuts, QStringLiteral("1D cuts"));
    v->addWidget(tabs1);

    // Tabs "Proj3D", "Sums", "Masks".
    auto* tabs2 = new QTabWidget(panel);
    tabs2->setObjectName(QStringLiteral("PageControl3"));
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
        projRange_[n] = new MapNumberBox(QString::fromLatin1(rangeNames[n]), rangeValues[n], proj);
        colour(projRange_[n], rangeColours[n]);
    }
    for (int a = 0; a < 3; ++a) {
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(QString::fromUtf8(rangeLabels[a]), proj));
        row->addWidget(projRange_[2 * a]);
        row->addWidget(projRange_[2 * a + 1]);
        prv->addLayout(row);
    }
    replot_ = button(QStringLiteral("ReplotButton"), QStringLiteral("Replot"), proj);
    prv->addWidget(replot_);
    sliceNumber_ = new QSpinBox(proj);
    sliceNumber_->setObjectName(QStringLiteral("SliceNumber"));
    sliceNumber_->setRange(1, 2);
    sliceNumber_->setValue(1);
    sliceNumber_->setToolTip(QStringLiteral("Scanning trough the 3rd coordinate"));
    prv->addWidget(labelled(QStringLiteral("Slice"), sliceNumber_, proj));
    choix3D_ = new MapSelector(QStringLiteral("ChoixSpectre3D"), proj);
    choix3D_->setEditText(QStringLiteral("data3D"));
    prv->addWidget(new QLabel(QStringLiteral("Spectre3D"), proj));
    prv->addWidget(choix3D_);
    tabs2->addTab(proj, QStringLiteral("Proj3D"));

    auto* sums = new QWidget(tabs2);
    auto* suv = new QVBoxLayout(sums);
    moniteur_ = new MapNumberBox(QStringLiteral("moniteur"), 0, sums);
    sommeTotal_ = new MapNumberBox(QStringLiteral("sommetotal"), 0, sums);
    somme_ = new MapNumberBox(QStringLiteral("somme"), 0, sums);
    suv->addWidget(new QLabel(QStringLiteral("moniteur :"), sums));
    suv->addWidget(moniteur_);
    suv->addWidget(new QLabel(QStringLiteral("somme Tot:"), sums));
    suv->addWidget(sommeTotal_);
    suv->addWidget(new QLabel(QStringLiteral("somme Box:"), sums));
    suv->addWidget(somme_);
    tabs2->addTab(sums, QStringLiteral("Sums"));

    auto* masks = new QWidget(tabs2);
    auto* mav = new QVBoxLayout(masks);
    xcen_ = new MapNumberBox(QStringLiteral("Xcen"), 64, masks);
    ycen_ = new MapNumberBox(QStringLiteral("Ycen"), 64, masks);
    colour(xcen_, QColor(0x80, 0, 0x80));
    colour(ycen_, QColor(0x80, 0, 0x80));
    mav->addWidget(new QLabel(QStringLiteral("Centre (shift)"), masks));
    auto* centreRow = new QHBoxLayout;
    centreRow->addWidget(xcen_);
    centreRow->addWidget(ycen_);
    mav->addLayout(centreRow);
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
    typeMask_ = combo(QStringLiteral("TypeMaskCombo"), kinds, 0, masks);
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
    auto* legends = new QWidget(tabs3);
    auto* lv = new QVBoxLayout(legends);
    ticks_ = checkBox(QStringLiteral("TicksCheckBox"), QStringLiteral("Ticks"), false, legends);
    lv->addWidget(ticks_);
    xTickStep_ = new MapNumberBox(QStringLiteral("XTickStepBox"), 20, legends);
    yTickStep_ = new MapNumberBox(QStringLiteral("YtickStepBox"), 20, legends);
    lv->addWidget(labelled(QStringLiteral("X TickStep"), xTickStep_, legends));
    lv->addWidget(labelled(QStringLiteral("Y TickStep"), yTickStep_, legends));
    plotTicks_ = button(QStringLiteral("PlotTicksButton"), QStringLiteral("Plot"), legends);
    lv->addWidget(plotTicks_);
    tabs3->addTab(legends, QStringLiteral("Legends"));
    auto* tests = new QWidget(tabs3);
    auto* tv = new QVBoxLayout(tests);
    rotationAngle_ = new MapNumberBox(QStringLiteral("RotationAngleBox"), 0, tests);
    tv->addWidget(labelled(QStringLiteral("Rotation"), rotationAngle_, tests));
    tabs3->addTab(tests, QStringLiteral("Tests"));
    v->addWidget(tabs3);
    v->addStretch(1);
    return panel;
}

void Tgraph2DForm::buildMenus() {
    auto item = [](QMenu* menu, const char* caption, const char* name, auto slot,
                   QObject* receiver) {
        QAction* a = menu->addAction(QString::fromUtf8(caption));
        a->setObjectName(QString::fromLatin1(name));
        QObject::connect(a, &QAction::triggered, receiver, slot);
        return a;
    };
    QAction* title = menuBar_->addAction(QStringLiteral("Graph2D :"));
    title->setObjectName(QStringLiteral("Graph2D1"));

    QMenu* file = menuBar_->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("File1"));
    item(
        file, "Read from NeXus", "ReadfromNeXus1", [this] { ReadfromNeXus1Click(); }, this);
    item(
        file, "Read from Nex NOX", "ReadfromNeXusNOX1", [this] { ReadfromNeXusNOX1Click(); }, this);
    item(
        file, "Save to NeXus", "SavetoNeXuS1", [this] { SavetoNeXuS1Click(); }, this);
    item(
        file, "Save to HDF", "SavetoHDF1", [this] { SavetoHDF1Click(); }, this);
    file->addSeparator();
    item(
        file, "Open", "open", [this] { openClick(); }, this)
        ->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
    item(
        file, "Save2D", "save2D", [this] { save2DClick(); }, this)
        ->setShortcut(QKeySequence(QStringLiteral("Ctrl+S")));
    item(
        file, "Save3D", "save3D", [this] { save3DClick(); }, this);
    file->addSeparator();
    item(
        file, "LectureFichier4Colonnes", "LectureFichier4Colonnes1",
        [this] { LectureFichier4Colonnes1Click(); }, this);
    item(
        file, "LectureFichierHADAS", "LectureFichierHADAS1",
        [this] { LectureFichierHADAS1Click(); }, this);
    item(
        file, "Lecture LAMP D17", "LectureLAMPD171", [this] { LectureLAMPD171Click(); }, this);
    item(
        file, "Lecture MZO (*.image)", "LectureMZO1", [this] { LectureMZO1Click(); }, this);
    item(
        file, "Lecture MZO Options", "LectureMZOOptions1", [this] { LectureMZOOptions1Click(); },
        this);
    file->addSeparator();
    item(
        file, "Read from KORA", "ReadfromKORA1", [this] { ReadfromKORA1Click(); }, this);
    item(
        file, "Save to ASCII", "SavetoASCII1", [this] { SavetoASCII1Click(); }, this);
    item(
        file, "Save To Binary (signed 32 bits)", "SaveToBinarysigned32bits1",
        [this] { SaveToBinarysigned32bits1Click(); }, this);
    item(
        file, "Save to Bitmap", "SavetoBitmap1", [this] { SavetoBitmap1Click(); }, this);
    item(
        file, "Save to KORA", "SavetoKORA1", [this] { SavetoKORA1Click(); }, this);
    QAction* saveBitmap = file->addAction(QStringLiteral("Sauver le bitmap"));
    saveBitmap->setObjectName(QStringLiteral("Sauverlebitmap1"));
    saveBitmap->setEnabled(false);
    file->addAction(QStringLiteral("lire en TEXTE"))->setObjectName(QStringLiteral("lireenTEXTE1"));
    item(
        file, "Lire un spectre (old version)", "Lireunspectreoldversion1",
        [this] { Lireunspectreoldversion1Click(); }, this);
    item(
        file, "Sauver le spectre (old version)", "Sauverlespectreoldversion1",
        [this] { Sauverlespectreoldversion1Click(); }, this);
    item(
        file, "Copy Bitmap To Clipboard", "CopyBitmapToClipboard1",
        [this] { CopyBitmapToClipboard1Click(); }, this);

    QMenu* op = menuBar_->addMenu(QStringLiteral("&Operation"));
    op->setObjectName(QStringLiteral("Operation1"));
    item(
        op, "Extract selection", "Extractselection1", [this] { Extractselection1Click(); }, this);
    QMenu* scalar = op->addMenu(QStringLiteral("Scalar"));
    scalar->setObjectName(QStringLiteral("Scalar1"));
    QMenu* between = op->addMenu(QStringLiteral("Between spectra"));
    between->setObjectName(QStringLiteral("Betweenspectra1"));
    const struct {
        const char* caption;
        const char* scalarName;
        const char* betweenName;
        const char* sign;
    } ops[4] = {{"Addition", "Addition1", "Addition", "+"},
                {"Soustraction", "Soustraction2", "Soustraction1", "-"},
                {"Multiplication", "Multiplication1", "Multiplication", "*"},
                {"Division", "Division1", "Division", "/"}};
    for (const auto& o : ops) {
        const QString sign = QString::fromLatin1(o.sign);
        item(
            scalar, o.caption, o.scalarName, [this, sign] { showOperationDialog(true, sign); },
            this);
        item(
            between, o.caption, o.betweenName, [this, sign] { showOperationDialog(false, sign); },
            this);
    }
    item(
        op, "/ Moniteur", "surmoniteur", [this] { surmoniteurClick(); }, this);
    item(
        op, "Delete2D", "Supprimer2D", [this] { Supprimer2DClick(); }, this)
        ->setShortcut(QKeySequence(QStringLiteral("Ctrl+Del")));
    item(
        op, "Delete3D", "Supprimer3D", [this] { Supprimer3DClick(); }, this);
    QAction* loupe = op->addAction(QStringLiteral("Loupe"));
    loupe->setObjectName(QStringLiteral("Loupe1"));
    loupe->setEnabled(false);
    item(
        op, "Rotation", "Rotation1", [this] { Rotation1Click(); }, this);

    QAction* print = menuBar_->addAction(QStringLiteral("Print"));
    print->setObjectName(QStringLiteral("PrintForm"));
    connect(print, &QAction::triggered, this, [this] { PrintFormClick(); });

    // Several map windows live in one frame: their shortcuts act only in the window that has
    // the focus, instead of clashing in the frame.
    for (QAction* a : menuBar_->findChildren<QAction*>())
        if (!a->shortcut().isEmpty()) {
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            addAction(a);
        }

    openDialog_ = new QFileDialog(this);
    openDialog_->setObjectName(QStringLiteral("OpenDialog1"));
    openDialog_->setAcceptMode(QFileDialog::AcceptOpen);
    openDialog_->setFileMode(QFileDialog::ExistingFile);
    openDialog_->setNameFilters({QStringLiteral("Tout (*.*)"), QStringLiteral("fichier 2D (*.2D*)"),
                                 QStringLiteral("fichier 3D  (*.3D*)"),
                                 QStringLiteral("KORA (*.dat)")});
    saveDialog_ = new QFileDialog(this);
    saveDialog_->setObjectName(QStringLiteral("SaveDialog1"));
    saveDialog_->setAcceptMode(QFileDialog::AcceptSave);
}

void Tgraph2DForm::connectControls() {
    connect(imgView_, &MapView::pressed, this,
            [this](Qt::MouseButton b, QPointF p) { ImgViewMouseDown(b, p); });
    connect(imgView_, &MapView::moved, this, [this](QPointF p) { ImgViewMouseMove(p); });
    connect(imgView_, &MapView::wheelTurned, this, [this](int d) { ImgViewMouseWheel(d); });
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
    for (MapNumberBox* b : {zmin_, zmax_}) {
        connect(b, &MapNumberBox::entered, this, [this] { autoScale_->setChecked(false); });
        connect(b, &MapNumberBox::committed, this, [this] { ZBoxCommitted(); });
    }
    connect(autoScale_, &QCheckBox::clicked, this, [this] { AutoScaleClick(); });
    connect(zlog_, &QCheckBox::clicked, this, [this] { ZLogClick(); });
    connect(paletteCombo_, &QComboBox::currentIndexChanged, this, [this] { ShowImage(); });
    for (QSlider* g : gauges_)
        connect(g, &QSlider::valueChanged, this, [this] {
            BuildPalettes();
            ShowImage();
        });
    connect(invert_, &QCheckBox::clicked, this, [this] {
        BuildPalettes();
        ShowImage();
    });
    connect(choixspectre_, &MapSelector::dropDown, this, [this] { FillSelector2D(); });
    connect(choixspectre_, &QComboBox::currentTextChanged, this, [this] { choixspectreChange(); });
    connect(typeGraph_, &QComboBox::currentTextChanged, this, [this] { ShowCutSeries(); });
    connect(cutsLog_, &QCheckBox::clicked, this, [this] { CutsLogScaleClick(); });
    connect(eraseCursors_, &QPushButton::clicked, this, [this] { EraseCursorsButtonClick(); });
    for (MapNumberBox* b : {xcen_, ycen_})
        connect(b, &MapNumberBox::committed, this, [this] { circularSum(); });
    connect(binningStep_, &QSpinBox::valueChanged, this, [this] { circularSum(); });
    connect(replot_, &QPushButton::clicked, this, [this] { ReplotButtonClick(); });
    connect(sliceNumber_, &QSpinBox::valueChanged, this, [this](int v) { SliceNumberChange(v); });
    connect(choix3D_, &MapSelector::dropDown, this, [this] { FillSelector3D(); });
    connect(choix3D_, &QComboBox::currentTextChanged, this, [this] { ChoixSpectre3DChange(); });
    connect(typeMask_, &QComboBox::currentIndexChanged, this,
            [this](int i) { TypeMaskComboChange(i); });
    connect(maskButton_, &QPushButton::clicked, this, [this] { MaskButtonClick(); });
    connect(plotTicks_, &QPushButton::clicked, this, [this] { UpdateTicks(); });
    connect(miniParser_, &QLineEdit::returnPressed, this, [this] { MiniParserBoxEnter(); });
}

// ---- Spectra and state -------------------------------------------------------------------

QString Tgraph2DForm::selectedName() const {
    return choixspectre_->currentText();
}

spectre* Tgraph2DForm::selected() const {
    return liste2D.find(selectedName().toStdString());
}

spectre* Tgraph2DForm::selected3D() const {
    return liste3D.find(choix3D_->currentText().toStdString());
}

CursorCoordinates Tgraph2DForm::cursorCoordinates() const {
    return {xpos1_->value(), ypos1_->value(), xpos2_->value(), ypos2_->value()};
}

double Tgraph2DForm::stretchX() const {
    return scaleSx_->value() / 100.0;
}
double Tgraph2DForm::stretchY() const {
    return scaleSy_->value() / 100.0;
}

void Tgraph2DForm::sendDataChanged() {
    QWidget* top = window();
    if (top && top != this) sendWindowMessage(top, DataChangedMessage);
}

bool Tgraph2DForm::event(QEvent* e) {
    switch (WindowMessageEvent::messageOf(e)) {
    case RefreshMessage:
        refresh();
        return true;
    case CloseRequestMessage: {
        // Released after the message: the frame (or the window itself) is deleted later.
        releasing_ = true;
        if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget())) {
            frame->setAttribute(Qt::WA_DeleteOnClose);
            frame->close();
        } else {
            close();
            deleteLater();
        }
        return true;
    }
    default:
        break;
    }
    if (e->type() == QEvent::ParentChange)
        if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget()))
            frame->installEventFilter(this);
    return QWidget::event(e);
}

bool Tgraph2DForm::eventFilter(QObject* watched, QEvent* e) {
    if (watched == colorScale_ && e->type() == QEvent::Resize) ShowImage();
    if (watched == colorScale_->parentWidget() && e->type() == QEvent::Resize)
        colorScale_->setGeometry(0, 0, 32, colorScale_->parentWidget()->height());
    // The close box of a map window only minimises it; a released window really closes.
    if (!releasing_ && watched == parentWidget() && e->type() == QEvent::Close) {
        e->ignore();
        parentWidget()->showMinimized();
        return true;
    }
    return QWidget::eventFilter(watched, e);
}

void Tgraph2DForm::refresh() {
    spectre* s = selected();
    if (!s) return;
    AutoScaleZ(*s);
    BuildImage(selectedName());
    DrawCursorLines(); // shows the image, then the lines over it
}

void Tgraph2DForm::redrawAll() {
    BuildImage(selectedName());
    ShowImage();
    CursorsReplot();
}

// ---- Image ---------------------------------------------------------------------------------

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
        QString hint = qs(s->com);
        for (const expcond& c : s->conds)
            hint += QLatin1Char('\n') + qs(c.name()) + QStringLiteral(" : ") +
                    qs(formatGeneral(c.value));
        choixspectre_->setToolTip(hint);
    }
    const double zmax = zmax_->value(), zmin = zmin_->value();
    if (!s) return;
    buildByteImage(*s, zmin, zmax, zlog_->isChecked(), byteImage_);
    moniteur_->setValue(s->moniteur);
    sommeTotal_->setValue(s->total());
    showBoxSum(*s);
}

void Tgraph2DForm::showBoxSum(const spectre& s) {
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
        scaleLabels_[n]->setText(qs(labels[n].text));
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

void Tgraph2DForm::FillSelector2D() {
    const QString text = choixspectre_->currentText();
    const QSignalBlocker block(choixspectre_);
    choixspectre_->clear();
    for (int slot = 1; slot <= spectlist::kSlots; ++slot)
        if (const spectre* s = liste2D.at(slot)) choixspectre_->addItem(qs(s->nom));
    choixspectre_->setEditText(text);
}

void Tgraph2DForm::FillSelector3D() {
    const QString text = choix3D_->currentText();
    const QSignalBlocker block(choix3D_);
    choix3D_->clear();
    for (int slot = 1; slot <= spectlist::kSlots; ++slot)
        if (const spectre* s = liste3D.at(slot)) choix3D_->addItem(qs(s->nom));
    choix3D_->setEditText(text);
}

void Tgraph2DForm::setSelectorText(const QString& name) {
    const QSignalBlocker block(choixspectre_);
    choixspectre_->setEditText(name);
}

void Tgraph2DForm::showSpectrum(const QString& name) {
    FillSelector2D();
    setSelectorText(name);
    BuildImage(name);
    ShowImage();
}

// ---- Zoom ------------------------------------------------------------------------------------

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
    imgView_->scrollToCentre(QPointF(cursors_.ixLast * stretchX(), cursors_.iyLast * stretchY()));
}

void Tgraph2DForm::StretchButtonClick() {
    if (byteImage_.width <= 0 || byteImage_.height <= 0) return;
    const QSize v = imgView_->viewport()->size();
    setZoomBoth(
        std::min(double(v.width()) / byteImage_.width, double(v.height()) / byteImage_.height));
}

void Tgraph2DForm::ImgViewMouseWheel(int delta) {
    // A notch towards the user is handled twice by the original view (wheel, then wheel
    // down), which ends at the gauge's zoom: the net effect is kept here.
    const double base = zoomOfGauge(scaleBar_->value());
    setZoomBoth(delta > 0 ? base * std::pow(1.1, delta / 120.0) : base);
}

// ---- Z controls ------------------------------------------------------------------------------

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

void Tgraph2DForm::choixspectreChange() {
    spectre* s = selected();
    if (!s) return;
    AutoScaleZ(*s);
    redrawAll();
}

// ---- Cursors ---------------------------------------------------------------------------------

void Tgraph2DForm::setSeries(int series, const CurvePoints& points) {
    QVector<double> keys, values;
    keys.reserve(static_cast<qsizetype>(points.size()));
    values.reserve(static_cast<qsizetype>(points.size()));
    for (const auto& [x, y] : points) {
        keys.push_back(x);
        values.push_back(y);
    }
    xyCoupe_->graph(series - 1)->setData(keys, values);
    xyCoupe_->rescaleAxes(true);
    xyCoupe_->replot(QCustomPlot::rpQueuedReplot);
}

void Tgraph2DForm::clearSeries(int series) {
    xyCoupe_->graph(series - 1)->data()->clear();
    xyCoupe_->replot(QCustomPlot::rpQueuedReplot);
}

void Tgraph2DForm::cursorCuts(const spectre& s, int cursor, int ix, int iy) {
    if (!s.contains(ix, iy)) return; // also a map without planes (nz = 0)
    const int first = cursor == 1 ? 1 : 3;
    setSeries(first, rowSeries(s, iy));
    clearSeries(first + 1);
    setSeries(first + 1, columnSeries(s, ix));
    const std::size_t k = s.index(ix, iy);
    (cursor == 1 ? xpos1_ : xpos2_)->setValue(s.x[k]);
    (cursor == 1 ? ypos1_ : ypos2_)->setValue(s.y[k]);
    (cursor == 1 ? zval1_ : zval2_)->setValue(s.z[k]);
    publishCuts(s, cursor, (cursor == 1 ? xpos1_ : xpos2_)->value(),
                (cursor == 1 ? ypos1_ : ypos2_)->value(), liste1D);
}

void Tgraph2DForm::diagonalCut(const spectre& s) {
    const CurvePoints d = diagonalSeries(s, cursors_.ix1, cursors_.iy1, cursors_.ix2, cursors_.iy2);
    clearSeries(5);
    setSeries(5, d);
    clearSeries(6);
    setSeries(6, d);
}

void Tgraph2DForm::projectionsAndSum(const spectre& s) {
    publishMapBox(s.nom, cursorCoordinates());
    if (const auto sum = publishProjections(s, cursorCoordinates(), liste1D))
        somme_->setValue(*sum);
}

void Tgraph2DForm::placeLines(int which, double px, double py, double nxs, double nys) {
    lines_[which] = {QPointF(0, py), QPointF(nxs, py), true};
    lines_[which + 1] = {QPointF(px, 0), QPointF(px, nys), true};
}

static bool isDiagonalKind(const QString& kind) {
    return kind == QStringLiteral("DiagonaleX") || kind == QStringLiteral("DiagonaleY");
}

void Tgraph2DForm::ImgViewMouseDown(Qt::MouseButton button, QPointF viewPos) {
    spectre* sp = selected();
    if (!sp) return;
    const spectre& s = *sp;
    const double sx = stretchX(), sy = stretchY();
    const QPointF o = imgView_->imageOffset();
    const PointPosition p = pointAtViewPixel(viewPos.x(), viewPos.y(), o.x(), o.y(), zoom_, sx, sy);
    const int ix = static_cast<int>(std::floor(p.xc)), iy = static_cast<int>(std::floor(p.yc));
    if (button == Qt::LeftButton) {
        cursors_.ixLast = cursors_.ix1 = ix;
        cursors_.iyLast = cursors_.iy1 = iy;
        clearSeries(1);
        if (p.inside(s.nx, s.ny)) cursorCuts(s, 1, ix, iy);
    } else if (button == Qt::RightButton) {
        cursors_.ixLast = cursors_.ix2 = ix;
        cursors_.iyLast = cursors_.iy2 = iy;
        clearSeries(3);
        if (p.xc > 0 && p.xc < s.nx && p.yc > 0 && p.yc < s.ny) cursorCuts(s, 2, ix, iy);
    }
    const bool diagonal = isDiagonalKind(typeGraph_->currentText());
    if (diagonal && p.inside(s.nx, s.ny)) diagonalCut(s);
    projectionsAndSum(s);
    const double nxs = s.nx * sx, nys = s.ny * sy;
    if (button == Qt::LeftButton) placeLines(0, (p.xc - 0.5) * sx, (p.yc - 0.5) * sy, nxs, nys);
    if (button == Qt::RightButton) placeLines(2, p.xc * sx, p.yc * sy, nxs, nys);
    lines_[4] = {QPointF(cursors_.ix1 * sx, cursors_.iy1 * sy),
                 QPointF(cursors_.ix2 * sx, cursors_.iy2 * sy), diagonal};
    sendDataChanged();
}

void Tgraph2DForm::ImgViewMouseMove(QPointF viewPos) {
    const spectre* s = selected();
    if (!s) return;
    const QPointF o = imgView_->imageOffset();
    const PointPosition p =
        pointAtViewPixel(viewPos.x(), viewPos.y(), o.x(), o.y(), zoom_, stretchX(), stretchY());
    const int i = static_cast<int>(std::floor(p.xc)), j = static_cast<int>(std::floor(p.yc));
    if (p.inside(s->nx, s->ny) && s->contains(i, j)) {
        const std::size_t k = s->index(i, j);
        xcrt_->setText(qs(formatGeneral(s->x[k])));
        ycrt_->setText(qs(formatGeneral(s->y[k])));
        zcrt_->setText(qs(formatGeneral(s->z[k])));
    } else {
        xcrt_->setText(QStringLiteral("0"));
        ycrt_->setText(QStringLiteral("0"));
    }
}

void Tgraph2DForm::CursorsReplot() {
    if (spectre* sp = selected()) {
        const spectre& s = *sp;
        const CursorPoints& c = cursors_;
        clearSeries(1);
        if (s.contains(c.ix1, c.iy1)) cursorCuts(s, 1, c.ix1, c.iy1);
        clearSeries(3);
        if (c.ix2 > 0 && c.ix2 < s.nx && c.iy2 > 0 && c.iy2 < s.ny) cursorCuts(s, 2, c.ix2, c.iy2);
        const bool diagonal = isDiagonalKind(typeGraph_->currentText());
        if (diagonal && s.contains(c.ix1, c.iy1) && s.contains(c.ix2, c.iy2)) diagonalCut(s);
        projectionsAndSum(s);
        const double sx = stretchX(), sy = stretchY();
        placeLines(0, c.ix1 * sx, c.iy1 * sy, s.nx * sx, s.ny * sy);
        placeLines(2, c.ix2 * sx, c.iy2 * sy, s.nx * sx, s.ny * sy);
        lines_[4] = {QPointF(c.ix1 * sx, c.iy1 * sy), QPointF(c.ix2 * sx, c.iy2 * sy), diagonal};
        sendDataChanged();
    }
    if (ticks_->isChecked()) UpdateTicks();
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
            if (!lines_[n].drawn) continue;
            p.setPen(QPen(QColor::fromRgba(colours[n]), 1));
            p.drawLine(lines_[n].from, lines_[n].to);
        }
    }
    imgView_->setBitmap(bitmap);
}

void Tgraph2DForm::ShowCutSeries() {
    static const char* kinds[6] = {"Horizontales", "Verticales", "Curseur 1",
                                   "Curseur 2",    "DiagonaleX", "DiagonaleY"};
    static const bool shown[6][6] = {
        {true, false, true, false, false, false},  {false, true, false, true, false, false},
        {true, true, false, false, false, false},  {false, false, true, true, false, false},
        {false, false, false, false, true, false}, {false, false, false, false, false, true}};
    const QString kind = typeGraph_->currentText();
    for (int k = 0; k < 6; ++k) {
        if (kind != QString::fromLatin1(kinds[k])) continue;
        for (int n = 0; n < 6; ++n) xyCoupe_->graph(n)->setVisible(shown[k][n]);
        xyCoupe_->replot(QCustomPlot::rpQueuedReplot);
    }
}

void Tgraph2DForm::CutsLogScaleClick() {
    if (cutsLog_->isChecked()) {
        if (z1dMin_->value() < 0) {
            z1dMin_->setValue(z1dMax_->value() / 10);
            xyCoupe_->yAxis->setRangeLower(z1dMin_->value());
        }
        xyCoupe_->yAxis->setScaleType(QCPAxis::stLogarithmic);
        xyCoupe_->yAxis->setTicker(QSharedPointer<QCPAxisTickerLog>(new QCPAxisTickerLog));
    } else {
        xyCoupe_->yAxis->setScaleType(QCPAxis::stLinear);
        xyCoupe_->yAxis->setTicker(QSharedPointer<QCPAxisTicker>(new QCPAxisTicker));
    }
    xyCoupe_->replot(QCustomPlot::rpQueuedReplot);
}

void Tgraph2DForm::EraseCursorsButtonClick() {
    spectre* s = selected();
    if (!s) return;
    AutoScaleZ(*s);
    BuildImage(selectedName());
    ShowImage();
}

void Tgraph2DForm::circularSum() {
    spectre* s = selected();
    if (!s) return;
    publishCircularSum(*s, xcen_->value(), ycen_->value(), binningStep_->value(), liste1D);
    sendDataChanged();
}

void Tgraph2DForm::surmoniteurClick() {
    spectre* s = selected();
    if (!s) return;
    double m = 0;
    if (!tryParseNumber(moniteur_->text().toStdString(), m)) return;
    divideByMonitor(*s, m);
}

// ---- 3D projections --------------------------------------------------------------------------

void Tgraph2DForm::ReplotButtonClick() {
    ProjectionRanges r;
    for (int a = 0; a < 3; ++a)
        r.range[a] = {projRange_[2 * a]->value(), projRange_[2 * a + 1]->value()};
    const spectre* t = selected3D();
    const std::string target = selectedName().toStdString();
    if (!t || liste2D.indexOf(target) < 0) return;
    projectSpectrum3D(*t, axisIndex(xprojection_), axisIndex(yprojection_), r, target, liste2D);
    if (spectre* s = liste2D.find(target)) AutoScaleZ(*s);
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
    AutoScaleZ(*t);
    ReplotButtonClick();
}

void Tgraph2DForm::SliceNumberChange(int v) {
    const spectre* t = selected3D();
    if (!t) return;
    if (const auto range = sliceRange(*t, v)) {
        projRange_[4]->setValue(range->first);
        projRange_[5]->setValue(range->second);
    }
    ReplotButtonClick();
}

// ---- Masks, extraction, rotation, ticks ------------------------------------------------------

void Tgraph2DForm::TypeMaskComboChange(int index) {
    if (const char* text = maskExplanation(index)) expliLabel_->setText(QString::fromUtf8(text));
}

void Tgraph2DForm::MaskButtonClick() {
    spectre* s = selected();
    if (!s) return;
    const CursorCoordinates c = cursorCoordinates();
    kestrel::setMask(liste2D, *s, typeMask_->currentText().toStdString(),
                     nomMask_->text().toStdString(), c.x1, c.y1, c.x2, c.y2);
    publishMapMask(nomMask_->text().toStdString());
}

void Tgraph2DForm::Extractselection1Click() {
    spectre* s = selected();
    if (!s) return;
    const CursorCoordinates c = cursorCoordinates();
    if (const auto size = extractSelection(liste2D, *s, c.x1, c.y1, c.x2, c.y2)) {
        cursors_.ix1 = cursors_.iy1 = 0;
        cursors_.ix2 = size->nx - 1;
        cursors_.iy2 = size->ny - 1;
    }
}

void Tgraph2DForm::Rotation1Click() {
    spectre* s = selected();
    if (!s) return;
    if (const auto size = rotateMap(liste2D, *s, rotationAngle_->value())) {
        cursors_.ix1 = cursors_.iy1 = 0;
        cursors_.ix2 = size->nx - 1;
        cursors_.iy2 = size->ny - 1;
    }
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
        [&fm](const std::string& t) { return fm.horizontalAdvance(qs(t)); }, fm.height());
    std::vector<MapView::Mark> marks;
    marks.reserve(ticks.size());
    for (const Tick& t : ticks)
        marks.push_back({QLine(t.x1, t.y1, t.x2, t.y2), QPoint(t.textX, t.textY), qs(t.text)});
    imgView_->setMarks(std::move(marks));
}

void Tgraph2DForm::MiniParserBoxEnter() {
    evaluate(liste2D, miniParser_->text().toStdString());
}

// ---- Deleting --------------------------------------------------------------------------------

void Tgraph2DForm::Supprimer2DClick() {
    const std::string name = selectedName().toStdString();
    if (liste2D.indexOf(name) < 0) return;
    liste2D.removeByName(name);
    {
        const QSignalBlocker block(choixspectre_);
        const int item = choixspectre_->findText(selectedName());
        if (item >= 0) choixspectre_->removeItem(item);
        choixspectre_->setEditText(qs(nameAfterDeletion(liste2D, true)));
    }
    if (selectedName().isEmpty()) {
        // The last map is gone: show an empty view rather than the deleted image.
        byteImage_ = ByteImage{};
        ShowImage();
    }
    choixspectreChange();
}

void Tgraph2DForm::Supprimer3DClick() {
    const std::string name = choix3D_->currentText().toStdString();
    if (liste3D.indexOf(name) < 0) return;
    liste3D.removeByName(name);
    {
        const QSignalBlocker block(choix3D_);
        const int item = choix3D_->findText(choix3D_->currentText());
        if (item >= 0) choix3D_->removeItem(item);
        choix3D_->setEditText(qs(nameAfterDeletion(liste3D, false)));
    }
    ChoixSpectre3DChange();
}

// ---- Operation dialogs and printing ----------------------------------------------------------

void Tgraph2DForm::showOperationDialog(bool scalar, const QString& operation) {
    QWidget* dialog =
        startupWindows().get(scalar ? StartupWindow::DialogScalAdd : StartupWindow::DialogAdd);
    if (!dialog) return;
    if (auto* frame = qobject_cast<QMdiSubWindow*>(dialog->parentWidget()))
        frame->showNormal();
    else
        dialog->showNormal();
    if (auto* box = dialog->findChild<QComboBox*>(QStringLiteral("operation"))) {
        if (box->isEditable())
            box->setEditText(operation);
        else
            box->setCurrentIndex(box->findText(operation));
    }
}

void Tgraph2DForm::PrintFormClick() {
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted) return;
    QPainter p(&printer);
    const QRect page = p.viewport();
    const double scale = std::min(double(page.width()) / width(), double(page.height()) / height());
    p.scale(scale, scale);
    render(&p);
}

} // namespace kestrel
