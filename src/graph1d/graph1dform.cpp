#include "graph1d/graph1dform.h"

#include "common/numbers.h"
#include "graph1d/controlesdivers.h"
#include "gui/controls.h"
#include "gui/deletion.h"
#include "gui/editreal.h"
#include "gui/recentfiles.h"
#include "gui/refillingcombobox.h"
#include "gui/workspaceevents.h"
#include "gui/xygraph.h"
#include "gui/xygraphqcp.h"
#include "store/arithmetic.h"
#include "views/axisunits.h"
#include "workspace/workspace.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMouseEvent>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

namespace kestrel {

namespace {

using Axis = XYGraph::Axis;

// In these colour numbers red is the lowest byte and blue the third; XYGraph::colourOf turns them
// into colours.
constexpr std::uint32_t kRed = 0x0000FF;
constexpr std::uint32_t kBlue = 0xFF0000;
const char* const kSlotLetters[] = {"A", "B", "C", "D"};

// Selects the item that matches text (case ignored), or shows text as typed; no change signal.
void showInBox(QComboBox* box, const QString& text) {
    // With the signal blocked chooseCurve does not run, so a caller that wants the curve drawn
    // must do it itself, as setBoxText does.
    const QSignalBlocker block(box);
    const int i = box->findText(text, Qt::MatchExactly);
    if (i >= 0)
        box->setCurrentIndex(i);
    else
        box->setEditText(text);
}

// A sunken frame around a group of the right-hand column.
QFrame* panelFrame(QWidget* parent) {
    auto* f = new QFrame(parent);
    f->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    return f;
}

// Makes a read-only box for one cursor value. The text of the two X boxes is later parsed by
// CursorIntegral, so they hold data as well as showing it.
QLineEdit* readout(QWidget* parent, const char* name, const char* colour) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setReadOnly(true);
    e->setStyleSheet(QStringLiteral("color: %1").arg(QLatin1String(colour)));
    // Room for the longest readout: 5 digits and 7 decimals, or 4 digits and 8 decimals.
    e->setMinimumWidth(lineEditSizeFor(e, QStringLiteral("-88888.8888888")).width());
    return e;
}

} // namespace

Tgraph1dform::Tgraph1dform(Workspace& ws, QWidget* parent)
    : QWidget(parent), ws_(ws), chart_(new XYGraph(this)) {
    setObjectName(QStringLiteral("graph1dform"));
    setWindowTitle(QStringLiteral("Graph1D"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setUpFileDialogs();
    buildControls();
    FormCreate();
    setUpFileDrops();
    follow_ = new RedrawScheduler([this] { followCurves(); }, this);
    connect(new WorkspaceEvents(ws_, this), &WorkspaceEvents::spectrumChanged, this,
            [this](int dimension, const QString& name) { spectrumChanged(dimension, name); });
}

void Tgraph1dform::buildControls() {
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    auto* bar = new QMenuBar(this);
    bar->setObjectName(QStringLiteral("MainMenu1"));
    buildMenus(bar);
    top->setMenuBar(bar);
    top->addLayout(buildToolbar());

    // The chart and the column of panels share the width; the user moves the line between.
    auto* body = new QSplitter(Qt::Horizontal, this);
    body->setObjectName(QStringLiteral("Splitter1"));
    body->setChildrenCollapsible(false);
    chart_->setObjectName(QStringLiteral("xyGraph1"));
    chart_->setMinimumSize(150, 120);
    body->addWidget(chart_);
    connect(chart_, &XYGraph::mousePressed, this, &Tgraph1dform::chartMouseDown);
    connect(chart_, &XYGraph::mouseMoved, this, &Tgraph1dform::chartMouseMove);
    chart_->installEventFilter(this);

    auto* column = new QWidget(body);
    column->setObjectName(QStringLiteral("RightPanel"));
    auto* panels = new QVBoxLayout(column);
    panels->setContentsMargins(2, 0, 0, 0);
    panels->setSpacing(2);
    buildSlotPanels(panels);
    buildLimitPanels(panels);
    buildCursorPanels(panels);
    // Bars of ±σ on the curves whose spectra have a variance.
    auto* errorBars = new QCheckBox(QStringLiteral("Error bars"), column);
    errorBars->setObjectName(QStringLiteral("ErrorBars"));
    errorBars->setToolTip(
        QString::fromUtf8("Error bars of ±σ on the curves whose spectra have a variance"));
    errorBars->setChecked(chart_->errorBarsShown());
    connect(errorBars, &QCheckBox::toggled, this,
            [this](bool on) { chart_->setErrorBarsShown(on); });
    panels->addWidget(errorBars);
    panels->addStretch(1);
    body->addWidget(column);
    body->setStretchFactor(0, 1);
    body->setStretchFactor(1, 0);
    // The column starts as narrow as its controls allow; the chart takes the rest.
    body->setSizes({10000, 1});
    top->addWidget(body, 1);
}

QHBoxLayout* Tgraph1dform::buildToolbar() {
    auto* tools = new QHBoxLayout;
    tools->setSpacing(1);
    // Returns the button, so that those whose text changes later can be kept in a member.
    auto addTool = [&](const char* name, const QString& text, const QString& hint,
                       void (Tgraph1dform::*handler)()) {
        QToolButton* b = toolButton(QString::fromLatin1(name), hint, this);
        b->setText(text);
        connect(b, &QToolButton::clicked, this, handler);
        tools->addWidget(b);
        return b;
    };
    addTool("SpeedButton3", QStringLiteral("Axes"), QStringLiteral("Axes"),
            &Tgraph1dform::axesClicked);
    addTool("SpeedButton4", QStringLiteral("Courbes"), QStringLiteral("courbes"),
            &Tgraph1dform::curvesClicked);
    addTool("SpeedButton6", QStringLiteral("+"), QStringLiteral("Zoom in"),
            &Tgraph1dform::zoomInClicked);
    addTool("SpeedButton5", QStringLiteral("-"), QStringLiteral("Zoom out"),
            &Tgraph1dform::zoomOutClicked);
    xAuto_ = addTool("SpeedButton8", QStringLiteral("Xauto"), QStringLiteral("Y auto"),
                     &Tgraph1dform::xAutoClicked);
    yAuto_ = addTool("SpeedButton7", QStringLiteral("Yauto"), QStringLiteral("Y auto"),
                     &Tgraph1dform::yAutoClicked);
    // The text is more than a caption: ToggleLinLogClick reads it to learn the present scale, so
    // it must start as "Lin", matching a linear axis.
    linLog_ = addTool("ToggleLinLog", QStringLiteral("Lin"),
                      QStringLiteral("Toggle between Lin and Log scale"),
                      &Tgraph1dform::ToggleLinLogClick);
    addTool("SpeedButton2", QStringLiteral("Redraw"), QStringLiteral("redessiner"),
            &Tgraph1dform::RedrawAll);
    addTool("SpeedButton1", QStringLiteral("Print"), QStringLiteral("impression"),
            &Tgraph1dform::printClicked);
    expressionBox_ = new QLineEdit(QStringLiteral("mini-parser"), this);
    expressionBox_->setObjectName(QStringLiteral("Edit5"));
    expressionBox_->setToolTip(QStringLiteral("mini-parser"));
    connect(expressionBox_, &QLineEdit::returnPressed, this, &Tgraph1dform::expressionEntered);
    tools->addWidget(expressionBox_, 1);
    return tools;
}

// One row per slot: its spectrum box and its scale control side by side.
void Tgraph1dform::buildSlotPanels(QVBoxLayout* panels) {
    const QColor perboxColours[] = {Qt::black, Qt::red, Qt::blue, QColor(0, 0x80, 0)};
    for (int k = 1; k <= kCurveSlots; ++k) {
        auto* panel = new QWidget(this);
        panel->setObjectName(QStringLiteral("Panel%1").arg(k));
        auto* row = new QHBoxLayout(panel);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(2);
        auto* box = new RefillingComboBox(QStringLiteral("cocourbe%1").arg(k), panel);
        box->setMinimumContentsLength(6);
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        // Spectra can be added or removed elsewhere, so the names are fetched anew just before the
        // list drops down.
        connect(box, &RefillingComboBox::aboutToOpen, this, &Tgraph1dform::refreshCurveLists);
        // Reacts to each change of the text. Code that sets the text itself blocks this signal and
        // decides when to draw.
        connect(box, &QComboBox::currentTextChanged, this, [this, k] { chooseCurve(k); });
        boxes_[k - 1] = box;
        // The parent is the panel, which would receive the notifications; FormCreate redirects
        // them to this window.
        auto* per = new Tperbox(panel);
        per->setObjectName(QStringLiteral("perbox%1").arg(k));
        per->setSpectre(k);
        per->setCouleur(perboxColours[k - 1]);
        perboxes_[k - 1] = per;
        row->addWidget(box, 1);
        row->addWidget(per);
        panels->addWidget(panel);
    }
}

// The axis limits, then the mouse position in axis units.
void Tgraph1dform::buildLimitPanels(QVBoxLayout* panels) {
    auto* limits = panelFrame(this);
    limits->setObjectName(QStringLiteral("LimitsPanel"));
    auto* lg = new QGridLayout(limits);
    lg->setContentsMargins(2, 2, 2, 2);
    lg->setVerticalSpacing(2);
    const char* limitNames[] = {"XminBox", "XmaxBox", "YminBox", "YmaxBox"};
    const char* limitLabels[] = {"Xmin", "Xmax", "Ymin", "Ymax"};
    for (int i = 0; i < 4; ++i) {
        TEditReal* b = realBox(QString::fromLatin1(limitNames[i]), 10, limits);
        b->setText(QStringLiteral("    0.00"));
        connect(b, &QLineEdit::returnPressed, this, [this, b] { axisBoxEntered(b); });
        // The position in this array tells axisBoxEntered which limit a box stands for, so the
        // order Xmin, Xmax, Ymin, Ymax must be kept.
        axisBoxes_[i] = b;
        lg->addWidget(new QLabel(QString::fromLatin1(limitLabels[i]), limits), i, 0);
        lg->addWidget(b, i, 1);
    }
    panels->addWidget(limits);

    auto* mouse = panelFrame(this);
    mouse->setObjectName(QStringLiteral("MousePanel"));
    auto* mg = new QHBoxLayout(mouse);
    mg->setContentsMargins(2, 2, 2, 2);
    mg->setSpacing(2);
    xpos_ = realBox(QStringLiteral("Xpos"), 5, mouse);
    ypos_ = realBox(QStringLiteral("Ypos"), 5, mouse);
    // These two only follow the mouse, through chartMouseMove.
    xpos_->setReadOnly(true);
    ypos_->setReadOnly(true);
    mg->addWidget(new QLabel(QStringLiteral("X"), mouse));
    mg->addWidget(xpos_, 1);
    mg->addWidget(new QLabel(QStringLiteral("Y"), mouse));
    mg->addWidget(ypos_, 1);
    panels->addWidget(mouse);
}

// The two cursors' readouts with their step buttons, then the integral between them.
void Tgraph1dform::buildCursorPanels(QVBoxLayout* panels) {
    auto* cursors = panelFrame(this);
    cursors->setObjectName(QStringLiteral("CursorPanel"));
    auto* cg = new QGridLayout(cursors);
    cg->setContentsMargins(2, 2, 2, 2);
    cg->setVerticalSpacing(2);
    redX_ = readout(cursors, "PosCurseurRouge", "red");
    redValue_ = readout(cursors, "Edit2", "red");
    blueX_ = readout(cursors, "PosCurseurBleu", "blue");
    blueValue_ = readout(cursors, "Edit4", "blue");
    auto spin = [&](const char* name, bool red) {
        auto* w = new QWidget(cursors);
        w->setObjectName(QString::fromLatin1(name));
        auto* l = new QHBoxLayout(w);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(0);
        auto* up = new QToolButton(w);
        up->setObjectName(QString::fromLatin1(name) + QStringLiteral("Up"));
        up->setArrowType(Qt::UpArrow);
        auto* down = new QToolButton(w);
        down->setObjectName(QString::fromLatin1(name) + QStringLiteral("Down"));
        down->setArrowType(Qt::DownArrow);
        const QString which = red ? QStringLiteral("red") : QStringLiteral("blue");
        up->setToolTip(QStringLiteral("Moves the %1 cursor to the next point").arg(which));
        down->setToolTip(QStringLiteral("Moves the %1 cursor to the previous point").arg(which));
        connect(up, &QToolButton::clicked, this, [this, red] { stepCursor(red, +1); });
        connect(down, &QToolButton::clicked, this, [this, red] { stepCursor(red, -1); });
        l->addWidget(up);
        l->addWidget(down);
        return w;
    };
    // Each cursor's step buttons sit beside its X readout.
    cg->addWidget(redX_, 0, 0);
    cg->addWidget(spin("SpinButton1", true), 0, 1);
    cg->addWidget(redValue_, 1, 0, 1, 2);
    cg->addWidget(blueX_, 2, 0);
    cg->addWidget(spin("SpinButton2", false), 2, 1);
    cg->addWidget(blueValue_, 3, 0, 1, 2);
    panels->addWidget(cursors);

    auto* integral = panelFrame(this);
    integral->setObjectName(QStringLiteral("IntegralPanel"));
    auto* ig = new QHBoxLayout(integral);
    ig->setContentsMargins(2, 2, 2, 2);
    integratedSlot_ = new QComboBox(integral);
    integratedSlot_->setObjectName(QStringLiteral("CourbeAintegrerBox"));
    integratedSlot_->setEditable(true);
    integratedSlot_->setInsertPolicy(QComboBox::NoInsert);
    for (const char* letter : kSlotLetters) integratedSlot_->addItem(QString::fromLatin1(letter));
    integratedSlot_->setCurrentText(QStringLiteral("A"));
    integralBox_ = realBox(QStringLiteral("IntegralBox"), 10, integral);
    integralBox_->setReadOnly(true);
    ig->addWidget(integratedSlot_);
    ig->addWidget(integralBox_, 1);
    panels->addWidget(integral);
    showReadoutHints(std::string());
}

void Tgraph1dform::buildMenus(QMenuBar* bar) {
    // Each command runs under its item's name, which the recent files remember.
    auto item = [this](QMenu* menu, const QString& caption, const QString& name,
                       std::function<void()> handler) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(name);
        if (handler)
            connect(a, &QAction::triggered, this,
                    [this, name, handler = std::move(handler)] { runCommand(name, handler); });
        return a;
    };
    // A caption without items: a label, not a menu that opens nothing.
    QAction* label = bar->addAction(QStringLiteral("Graph1D :"));
    label->setObjectName(QStringLiteral("Graph1D1"));
    label->setEnabled(false);

    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("File1"));
    auto perSlot = [&](QMenu* parent, const char* caption, const char* menuName,
                       const std::array<const char*, 4>& names,
                       const std::function<void(int)>& handler) {
        QMenu* m = parent->addMenu(QString::fromUtf8(caption));
        m->setObjectName(QString::fromLatin1(menuName));
        for (int k = 1; k <= kCurveSlots; ++k)
            item(m, QString::fromLatin1(kSlotLetters[k - 1]), QString::fromLatin1(names[k - 1]),
                 handler ? std::function<void()>([handler, k] { handler(k); })
                         : std::function<void()>());
    };
    perSlot(file, "Read", "Read1", {"ReadA", "ReadB", "ReadC", "ReadD"},
            [this](int k) { readSlot(k); });
    perSlot(file, "Save", "Save2", {"SaveA", "SaveB", "SaveC", "SaveD"},
            [this](int k) { saveSlot(k); });
    // Reading into and saving slot A, the keys of every program's Open and Save.
    findChild<QAction*>(QStringLiteral("ReadA"))->setShortcut(QKeySequence::Open);
    findChild<QAction*>(QStringLiteral("SaveA"))->setShortcut(QKeySequence::Save);
    perSlot(file, "Delete", "Delete1", {"DeleteA", "DeleteB", "DeleteC", "DeleteD"},
            [this](int k) { deleteSlot(k); });
    perSlot(file, "Save To ASCII", "SaveToASCII1", {"SaveA_ASCII", "B1", "C1", "D1"},
            [this](int k) { saveAsciiSlot(k); });
    perSlot(file, "Read From .00", "ReadFrom001", {"Read00A", "Read00B", "Read00C", "Read00D"},
            [this](int k) { readColumnTextSlot(k); });
    perSlot(file, "Save to NeXus", "SavetoNeXus1", {"A2", "B3", "C3", "D3"},
            [this](int k) { saveNexusSlot(k); });
    perSlot(file, "Read from NeXus", "ReadfromNeXus1", {"A3", "B4", "C4", "D4"},
            [this](int k) { readNexusSlot(k); });
    item(file, QStringLiteral("Read from Nex NOX"), QStringLiteral("ReadformNexNOX1"),
         [this] { ReadformNexNOX1Click(); });
    item(file, QStringLiteral("Read from old version"), QStringLiteral("Save1"),
         [this] { readOldVersionClicked(); });
    item(file, QStringLiteral("Copy To Clipboard"), QStringLiteral("CopyToClipboard1"),
         [this] { CopyToClipboard1Click(); });
    // The item toggles its own check mark.
    autoSave_ = item(file, QStringLiteral("AutoSave"), QStringLiteral("AutoSave1"), {});
    autoSave_->setCheckable(true);
    autoSave_->setChecked(true);
    item(file, QStringLiteral("Read UXD"), QStringLiteral("ReadUXD1"), [this] { ReadUXD1Click(); });
    item(file, QStringLiteral("Read R57 dat"), QStringLiteral("ReadR57dat1"),
         [this] { ReadR57dat1Click(); });
    file->addSeparator();
    item(file, QStringLiteral("Export plot as PNG..."), QStringLiteral("ExportPlotPNG1"),
         [this] { exportPlot(PlotFormat::Png); });
    item(file, QStringLiteral("Export plot as PDF..."), QStringLiteral("ExportPlotPDF1"),
         [this] { exportPlot(PlotFormat::Pdf); });
    item(file, QStringLiteral("Export plot as SVG..."), QStringLiteral("ExportPlotSVG1"),
         [this] { exportPlot(PlotFormat::Svg); });
    perSlot(file, "Export data as CSV", "ExportDataCSV1",
            {"ExportCSVA", "ExportCSVB", "ExportCSVC", "ExportCSVD"},
            [this](int k) { exportCsvSlot(k); });
    file->addSeparator();
    file->addMenu(recentFilesMenu(QStringLiteral("graph1d"), file,
                                  [this](const RecentFile& f) { openRecent(f); }));

    QMenu* operation = bar->addMenu(QStringLiteral("&Operation"));
    operation->setObjectName(QStringLiteral("Operation1"));
    QMenu* del = operation->addMenu(QStringLiteral("Delete"));
    del->setObjectName(QStringLiteral("Delete2"));
    item(del, QStringLiteral("All"), QStringLiteral("All1"), [this] { deleteAllClicked(); });
    for (int k = 1; k <= kCurveSlots; ++k)
        item(del, QString::fromLatin1(kSlotLetters[k - 1]),
             QStringLiteral("OpDelete") + QLatin1String(kSlotLetters[k - 1]),
             [this, k] { deleteSlot(k); });
    QAction* print = bar->addAction(QStringLiteral("&Print"));
    print->setObjectName(QStringLiteral("Print1"));
    connect(print, &QAction::triggered, this, &Tgraph1dform::printClicked);

    // Several 1D windows live in one frame: their shortcuts act only in the window that has
    // the focus, instead of clashing in the frame.
    for (QAction* a : bar->findChildren<QAction*>())
        if (!a->shortcut().isEmpty()) {
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            addAction(a);
        }
}

QAction* Tgraph1dform::action(const QString& objectName) const {
    // Searches the children at all depths and returns null for an unknown name, which openRecent
    // allows for.
    return findChild<QAction*>(objectName);
}

void Tgraph1dform::FormCreate() {
    for (int k = 1; k <= kCurveSlots; ++k) setScaleExponent(ws_.selections, k, 1);
    chart_->setAxis(Axis::X, {QStringLiteral("X axis"), 0, 11, true, false, true});
    chart_->setAxis(Axis::Y,
                    {QString::fromUtf8("Intensité"), 1.5, 15.0000000082115, true, false, true});
    chart_->setErrorCaption(QStringLiteral("MAX/MIN VALUES INCONSISTENT"));
    const double xmin = chart_->axisMin(Axis::X), xmax = chart_->axisMax(Axis::X);
    const double ymin = chart_->axisMin(Axis::Y), ymax = chart_->axisMax(Axis::Y);
    chart_->setMark(1, {XYGraph::colourOf(kRed), QStringLiteral("1"), {xmin, ymin}, {xmin, ymax}});
    chart_->setMark(2, {XYGraph::colourOf(kBlue), QStringLiteral("2"), {xmax, ymin}, {xmax, ymax}});
    // The cursor lines span the visible Y range, whatever the data's scale.
    connect(chart_->plot()->yAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
            &Tgraph1dform::spanCursorMarks);
    // The limit boxes keep their text, which the window never writes: their tooltips say
    // where each axis now starts and ends.
    for (QCPAxis* axis : {chart_->plot()->xAxis, chart_->plot()->yAxis})
        connect(axis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
                &Tgraph1dform::showAxisRange);
    showAxisRange();
    for (int k = 1; k <= kCurveSlots; ++k) {
        if (const spectre* s = ws_.liste1D.at(k)) {
            boxes_[k - 1]->addItem(QString::fromStdString(s->nom));
            setBoxText(k, QString::fromStdString(s->nom));
            chooseCurve(k);
        }
    }
    for (Tperbox* p : perboxes_) {
        connect(p, &Tperbox::exponentChanged, this, &Tgraph1dform::exponentChanged);
        connect(p, &Tperbox::curveShown, this,
                [this](int slot, bool shown) { chart_->setSeriesVisible(slot, shown); });
        p->setValeur(kUnitScaleExponent);
    }
    resize(520, 400);
}

void Tgraph1dform::showAxisRange() {
    const char* what[] = {"X axis minimum", "X axis maximum", "Y axis minimum", "Y axis maximum"};
    const double now[] = {chart_->axisMin(Axis::X), chart_->axisMax(Axis::X),
                          chart_->axisMin(Axis::Y), chart_->axisMax(Axis::Y)};
    for (int i = 0; i < 4; ++i)
        axisBoxes_[i]->setToolTip(
            QStringLiteral("%1, now %2. Type a value and press Enter to set it.")
                .arg(QLatin1String(what[i]),
                     QString::fromStdString(formatGeneral(now[i], uiDecimalSeparator()))));
}

void Tgraph1dform::spanCursorMarks() {
    const double ymin = chart_->axisMin(Axis::Y), ymax = chart_->axisMax(Axis::Y);
    for (int n : {1, 2}) {
        std::optional<XYGraph::Mark> m = chart_->mark(n);
        // Marks that already span the range are left alone, so a range change that does not
        // concern them sets nothing. Only the Y ends move; the cursor's X is kept.
        if (!m || (m->p1.y() == ymin && m->p2.y() == ymax)) continue;
        m->p1.setY(ymin);
        m->p2.setY(ymax);
        chart_->setMark(n, *m);
    }
}

QString Tgraph1dform::boxText(int slot) const {
    // Slots count from 1 and the arrays from 0.
    return boxes_[slot - 1]->currentText();
}

void Tgraph1dform::setBoxText(int slot, const QString& text) {
    showInBox(boxes_[slot - 1], text);
    // Drawn here once, also when the text did not change.
    chooseCurve(slot);
}

void Tgraph1dform::chooseCurve(int slot) {
    const std::string name = boxText(slot).toStdString();
    const spectre* s = ws_.liste1D.find(name);
    drawn_[slot - 1] = stampOf(ws_.liste1D, name);
    drawSlot(chart_->seriesSet(), slot, s, scaleFactor(scaleExponent(ws_.selections, slot)));
    chart_->updateSeries(slot + kCurveSlots);
    chart_->updateSeries(slot);
    if (!s) return;
    if (slot == 1) {
        chart_->setAxisTitle(Axis::X, QString::fromStdString(s->typX));
        showReadoutHints(s->typX);
    }
    boxes_[slot - 1]->setToolTip(QString::fromStdString(curveHint(*s, ws_.decimalSeparator)));
}

// The readouts have no labels: their tooltips say what each holds, X in the units of curve
// A's axis word.
void Tgraph1dform::showReadoutHints(const std::string& typX) {
    const AxisUnit u = axisUnit(typX, "X");
    const QString x =
        QString::fromStdString(u.unit.empty() ? u.quantity : u.quantity + ", in " + u.unit);
    redX_->setToolTip(QStringLiteral("Red cursor: %1 of its point of curve A").arg(x));
    blueX_->setToolTip(QStringLiteral("Blue cursor: %1 of its point of curve A").arg(x));
    redValue_->setToolTip(QStringLiteral("Red cursor: value of curve A there, as plotted"));
    blueValue_->setToolTip(QStringLiteral("Blue cursor: value of curve A there, as plotted"));
    integralBox_->setToolTip(QStringLiteral("Sum of the plotted values of the curve chosen at "
                                            "the left, after the red cursor up to the blue one"));
    integratedSlot_->setToolTip(QStringLiteral("The slot whose curve is summed (A to D)"));
}

void Tgraph1dform::refreshCurveLists() {
    const QStringList names = spectrumNames(ws_.liste1D);
    for (RefillingComboBox* box : boxes_) {
        const QString text = box->currentText();
        box->refill(names);
        showInBox(box, text);
    }
}

void Tgraph1dform::spectrumChanged(int dimension, const QString& name) {
    if (dimension != 1) return;
    for (int k = 1; k <= kCurveSlots; ++k)
        if (boxText(k).compare(name, Qt::CaseInsensitive) == 0) follow_->request();
}

void Tgraph1dform::followCurves() {
    bool drawn = false;
    for (int k = 1; k <= kCurveSlots; ++k) {
        if (stampOf(ws_.liste1D, boxText(k).toStdString()) == drawn_[k - 1]) continue;
        chooseCurve(k);
        drawn = true;
    }
    if (drawn) CursorIntegral();
}

void Tgraph1dform::RedrawAll() {
    for (int k = 1; k <= kCurveSlots; ++k) chooseCurve(k);
    // Comes last, since it sums over the series that were just redrawn.
    CursorIntegral();
}

void Tgraph1dform::CursorIntegral() {
    // The readouts, as rounded on screen, are the limits. Before a cursor was placed there
    // is no limit: the sum is 0 then, as for a text that names no slot.
    double a = 0, b = 0;
    const int slot = slotOfLetter(integratedSlot_->currentText().toStdString());
    // The letter becomes a slot number, with 0 for none. The curve is taken from the chart, not
    // from the list, so the sum is over what the series holds.
    const CurveSeries* curve = slot ? chart_->findSeries(slot) : nullptr;
    double sum = 0;
    // Both readouts must parse. With 2.5 in the red box and 7 in the blue one, the integral is
    // taken with the limits 2.5 and 7.
    if (curve && tryParseNumber(redX_->text().toStdString(), a) &&
        tryParseNumber(blueX_->text().toStdString(), b))
        sum = cursorIntegral(*curve, a, b);
    integralBox_->setValue(sum);
}

void Tgraph1dform::showCursor(bool red) {
    const CurveCursor& c = red ? red_ : blue_;
    (red ? redX_ : blueX_)->setText(QString::fromStdString(c.xText()));
    QLineEdit* value = red ? redValue_ : blueValue_;
    value->setText(QString::fromStdString(c.valueText()));
    // "z ± σ" may be longer than the box: its start, the value, stays in sight.
    value->setCursorPosition(0);
    chart_->moveMark(red ? 1 : 2, c.x());
    publishCurveCursor(ws_.selections, red, c.x());
}

void Tgraph1dform::placeCursor(Qt::MouseButton button, const QPointF& pixel) {
    if (button == Qt::LeftButton || button == Qt::RightButton) {
        const QPointF at = chart_->pixelToCoords(pixel);
        if (at.x() < chart_->axisMin(Axis::X) || at.y() < chart_->axisMin(Axis::Y)) {
            axesClicked();
        } else if (const auto p = chart_->nearestPoint(1, pixel)) {
            const bool red = button == Qt::LeftButton;
            (red ? red_ : blue_).place(*p, ws_.decimalSeparator);
            showCursor(red);
        }
    }
    CursorIntegral();
}

void Tgraph1dform::stepCursor(bool red, int delta) {
    const CurveSeries* a = chart_->findSeries(1);
    if (a && (red ? red_ : blue_).step(*a, delta, ws_.decimalSeparator)) showCursor(red);
}

void Tgraph1dform::chartMouseDown(QMouseEvent* e) {
    placeCursor(e->button(), e->position());
}

void Tgraph1dform::chartMouseMove(QMouseEvent* e) {
    const QPointF at = chart_->pixelToCoords(e->position());
    xpos_->setValue(at.x());
    ypos_->setValue(at.y());
    // The point of curve A under the mouse, where the cursors would go.
    if (const auto p = chart_->nearestPoint(1, e->position()))
        Q_EMIT pointerOver(boxText(1), p->x, p->y);
    else
        Q_EMIT pointerLeft();
}

void Tgraph1dform::axesClicked() {
    chart_->execAxesDialog();
}

void Tgraph1dform::curvesClicked() {
    chart_->execSeriesDialog();
}

void Tgraph1dform::zoomInClicked() {
    // The present limits go along with the X of both marks, from which zoom_ works out the new
    // view. The marks are used unchecked, so they must exist; FormCreate sets them.
    const ZoomView current{chart_->axisMin(Axis::X), chart_->axisMax(Axis::X),
                           chart_->mark(1)->p1.x(), chart_->mark(2)->p1.x()};
    // Without a result the axes stay as they are.
    if (const auto view = zoom_.zoomIn(current)) {
        chart_->setAxisMin(Axis::X, view->xmin);
        chart_->setAxisMax(Axis::X, view->xmax);
    }
}

void Tgraph1dform::zoomOutClicked() {
    if (const auto view = zoom_.zoomOut()) {
        chart_->setAxisMin(Axis::X, view->xmin);
        chart_->setAxisMax(Axis::X, view->xmax);
        // Going back restores the cursor lines as well as the limits; zooming in leaves the lines
        // where they are.
        chart_->moveMark(1, view->red);
        chart_->moveMark(2, view->blue);
    }
}

void Tgraph1dform::xAutoClicked() {
    // The chart holds the state and the button only shows it: "Xauto" while the axis scales
    // itself, "Xman" while its limits are fixed.
    const bool on = !chart_->autoScale(Axis::X);
    chart_->setAutoScale(Axis::X, on);
    xAuto_->setText(on ? QStringLiteral("Xauto") : QStringLiteral("Xman"));
}

void Tgraph1dform::yAutoClicked() {
    const bool on = !chart_->autoScale(Axis::Y);
    chart_->setAutoScale(Axis::Y, on);
    yAuto_->setText(on ? QStringLiteral("Yauto") : QStringLiteral("Yman"));
}

void Tgraph1dform::ToggleLinLogClick() {
    // Here the button's text is the state, so it has to be changed together with the scale. Any
    // other code that switches the scale must set the text as well.
    const bool toLog = linLog_->text() == QStringLiteral("Lin");
    chart_->setLogScale(Axis::Y, toLog);
    linLog_->setText(toLog ? QStringLiteral("Log") : QStringLiteral("Lin"));
    RedrawAll();
}

void Tgraph1dform::axisBoxEntered(TEditReal* box) {
    double v = 0;
    // A text that is not a number changes nothing.
    if (!box->tryValue(v)) return;
    // The index gives both choices: 0 and 1 are the X axis, 2 and 3 the Y axis, and an even index
    // is a minimum. YminBox has index 2 and so sets the minimum of Y.
    const int i = int(std::find(axisBoxes_.begin(), axisBoxes_.end(), box) - axisBoxes_.begin());
    const Axis axis = i < 2 ? Axis::X : Axis::Y;
    if (i % 2 == 0)
        chart_->setAxisMin(axis, v);
    else
        chart_->setAxisMax(axis, v);
    RedrawAll();
}

void Tgraph1dform::expressionEntered() {
    const std::string text = expressionBox_->text().toStdString();
    evaluateTelling(ws_, ws_.liste1D, text);
    // The newest spectrum is the one just before the first empty slot.
    int last = 0;
    while (last < spectlist::kSlots && ws_.liste1D.at(last + 1)) ++last;
    if (const spectre* s = ws_.liste1D.at(last))
        for (QComboBox* box : boxes_) {
            const QSignalBlocker block(box);
            const QString text = box->currentText();
            box->addItem(QString::fromStdString(s->nom));
            box->setEditText(text);
        }
    if (autoSave()) autoSaveResult(text);
    RedrawAll();
}

void Tgraph1dform::deleteSlot(int slot) {
    QComboBox* box = boxes_[slot - 1];
    const spectre* s = ws_.liste1D.find(boxText(slot).toStdString());
    if (s && !mayDelete(this, ws_, *s)) return;
    const std::string deleted = s ? s->nom : std::string();
    ws_.liste1D.removeByName(boxText(slot).toStdString());
    if (s) announceDeleted(ws_, deleted);
    // Only a text picked from the list has an item to remove.
    const int item = box->findText(box->currentText(), Qt::MatchExactly);
    if (item >= 0) {
        const QSignalBlocker block(box);
        box->removeItem(item);
    }
    const spectre* first = ws_.liste1D.at(1);
    setBoxText(slot, first ? QString::fromStdString(first->nom) : QString());
}

void Tgraph1dform::deleteAllClicked() {
    std::array<std::string, kCurveSlots> texts;
    for (int k = 1; k <= kCurveSlots; ++k) texts[k - 1] = boxText(k).toStdString();
    deleteAllButCuts(ws_.liste1D, texts);
    for (int k = 1; k <= kCurveSlots; ++k) {
        QComboBox* box = boxes_[k - 1];
        const QSignalBlocker block(box);
        box->setEditText(QString::fromStdString(texts[k - 1]));
    }
}

void Tgraph1dform::exponentChanged(int slot, int exponent) {
    if (slot < 1 || slot > kCurveSlots) return;
    setScaleExponent(ws_.selections, slot, exponent);
    chooseCurve(slot);
}

void Tgraph1dform::refreshView() {
    RedrawAll();
}

void Tgraph1dform::releaseWindow() {
    // The frame goes with the window, once the caller is done.
    QWidget* frame = qobject_cast<QMdiSubWindow*>(parentWidget());
    (frame ? frame : this)->deleteLater();
}

bool Tgraph1dform::event(QEvent* e) {
    if (e->type() == QEvent::ParentChange) {
        if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget()))
            frame->installEventFilter(this);
    }
    return QWidget::event(e);
}

bool Tgraph1dform::eventFilter(QObject* watched, QEvent* e) {
    if (watched == chart_ && e->type() == QEvent::Leave) Q_EMIT pointerLeft();
    // Closing the window from its frame only minimises it.
    if (e->type() == QEvent::Close && watched == parentWidget()) {
        e->ignore();
        parentWidget()->showMinimized();
        return true;
    }
    return QWidget::eventFilter(watched, e);
}

} // namespace kestrel
