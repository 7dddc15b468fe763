#include "graph1d/graph1dform.h"

#include "common/notifier.h"
#include "common/numbers.h"
#include "common/settings.h"
#include "files/columntext.h"
#include "files/nexus.h"
#include "files/oldversion.h"
#include "files/spectrumfile.h"
#include "files/textspectra.h"
#include "graph1d/controlesdivers.h"
#include "gui/editreal.h"
#include "gui/events.h"
#include "gui/xygraph.h"
#include "log/experimentlog.h"
#include "store/arithmetic.h"
#include "store/lists.h"
#include "views/viewselections.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPrinter>
#include <QToolButton>
#include <QVBoxLayout>

namespace kestrel {

namespace {

using Axis = XYGraph::Axis;

constexpr std::uint32_t kRed = 0x0000FF;
constexpr std::uint32_t kBlue = 0xFF0000;
const char* const kSlotLetters[] = {"A", "B", "C", "D"};

// An editable curve box that refills its list just before it drops down.
class CurveBox : public QComboBox {
public:
    using QComboBox::QComboBox;
    std::function<void()> beforePopup;
    void showPopup() override {
        if (beforePopup) beforePopup();
        QComboBox::showPopup();
    }
};

// The folder a file dialog last left, which stands in for the process's current folder.
QString& currentDirectory() {
    static QString dir = QDir::currentPath();
    return dir;
}

// The experiment folder of the log window, where most dialogs start.
QString dataDirectory() {
    const std::string& folder = experimentLog().folder();
    return QString::fromStdString(folder.empty() ? defaultFolder(DefaultFolder::Boite) : folder);
}

// "*.1D|*.1D*|autre|*.*" as a Qt filter: "*.1D (*.1D*);;autre (*.*)".
QString qtFilter(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        out << parts[i] + QStringLiteral(" (") + parts[i + 1] + QLatin1Char(')');
    return out.join(QStringLiteral(";;"));
}

QString dialogFile(const FileDialogRequest& r, bool save, QWidget* parent) {
    QFileDialog dlg(parent, r.title, r.directory, qtFilter(r.filter));
    dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    QString suffix = r.defaultExtension;
    suffix.remove(QStringLiteral("*.")).remove(QLatin1Char('*'));
    dlg.setDefaultSuffix(suffix);
    if (!r.proposedName.isEmpty()) dlg.selectFile(r.proposedName);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
    return dlg.selectedFiles().first();
}

QToolButton* toolButton(QWidget* parent, const char* name, const QString& text,
                        const QString& hint) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    return b;
}

QLineEdit* readout(QWidget* parent, const char* name, const char* colour) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setReadOnly(true);
    e->setStyleSheet(QStringLiteral("color: %1").arg(QLatin1String(colour)));
    return e;
}

TEditReal* realBox(QWidget* parent, const char* name, int decimals) {
    auto* e = new TEditReal(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setDecimals(decimals);
    return e;
}

} // namespace

Tgraph1dform::Tgraph1dform(QWidget* parent) : QWidget(parent), chart_(new XYGraph(this)) {
    setObjectName(QStringLiteral("graph1dform"));
    setWindowTitle(QStringLiteral("Graph1D"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    askOpenFileName = [this](const FileDialogRequest& r) { return dialogFile(r, false, this); };
    askSaveFileName = [this](const FileDialogRequest& r) { return dialogFile(r, true, this); };
    openDialog_ = {QStringLiteral("Ouverture courbe 1D"), dataDirectory(), QStringLiteral("*.1D"),
                   QStringLiteral("*.1D|*.1D*|autre|*.*"), QString()};
    saveDialog_ = {QStringLiteral("Sauvegarde courbe 1D"),
                   QString::fromStdString(defaultFolder(DefaultFolder::DataNeutrons)),
                   QStringLiteral("*.1D"), QStringLiteral("*.1D|*.1D"), QString()};
    buildControls();
    FormCreate();
}

void Tgraph1dform::buildControls() {
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    auto* bar = new QMenuBar(this);
    bar->setObjectName(QStringLiteral("MainMenu1"));
    buildMenus(bar);
    top->setMenuBar(bar);

    // Toolbar row.
    auto* tools = new QHBoxLayout;
    tools->setSpacing(1);
    auto addTool = [&](const char* name, const QString& text, const QString& hint,
                       void (Tgraph1dform::*handler)()) {
        QToolButton* b = toolButton(this, name, text, hint);
        connect(b, &QToolButton::clicked, this, handler);
        tools->addWidget(b);
        return b;
    };
    addTool("SpeedButton3", QStringLiteral("Axes"), QStringLiteral("Axes"),
            &Tgraph1dform::SpeedButton3Click);
    addTool("SpeedButton4", QStringLiteral("Courbes"), QStringLiteral("courbes"),
            &Tgraph1dform::SpeedButton4Click);
    addTool("SpeedButton6", QStringLiteral("+"), QStringLiteral("Zoom in"),
            &Tgraph1dform::SpeedButton6Click);
    addTool("SpeedButton5", QStringLiteral("-"), QStringLiteral("Zoom out"),
            &Tgraph1dform::SpeedButton5Click);
    xAuto_ = addTool("SpeedButton8", QStringLiteral("Xauto"), QStringLiteral("Y auto"),
                     &Tgraph1dform::SpeedButton8Click);
    yAuto_ = addTool("SpeedButton7", QStringLiteral("Yauto"), QStringLiteral("Y auto"),
                     &Tgraph1dform::SpeedButton7Click);
    linLog_ = addTool("ToggleLinLog", QStringLiteral("Lin"),
                      QStringLiteral("Toggle between Lin and Log scale"),
                      &Tgraph1dform::ToggleLinLogClick);
    addTool("SpeedButton2", QStringLiteral("Redraw"), QStringLiteral("redessiner"),
            &Tgraph1dform::Button1Click);
    addTool("SpeedButton1", QStringLiteral("Print"), QStringLiteral("impression"),
            &Tgraph1dform::SpeedButton2Click);
    edit5_ = new QLineEdit(QStringLiteral("mini-parser"), this);
    edit5_->setObjectName(QStringLiteral("Edit5"));
    edit5_->setToolTip(QStringLiteral("mini-parser"));
    connect(edit5_, &QLineEdit::returnPressed, this, &Tgraph1dform::Edit5KeyDown);
    tools->addWidget(edit5_, 1);
    top->addLayout(tools);

    auto* body = new QHBoxLayout;
    body->setSpacing(2);
    chart_->setObjectName(QStringLiteral("xyGraph1"));
    chart_->setMinimumSize(150, 120);
    body->addWidget(chart_, 1);
    connect(chart_, &XYGraph::mousePressed, this, &Tgraph1dform::chartMouseDown);
    connect(chart_, &XYGraph::mouseMoved, this, &Tgraph1dform::chartMouseMove);

    auto* column = new QVBoxLayout;
    column->setSpacing(1);
    const QColor perboxColours[] = {Qt::black, Qt::red, Qt::blue, QColor(0, 0x80, 0)};
    for (int k = 1; k <= kCurveSlots; ++k) {
        auto* panel = new QWidget(this);
        panel->setObjectName(QStringLiteral("Panel%1").arg(k));
        auto* v = new QVBoxLayout(panel);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(0);
        auto* box = new CurveBox(panel);
        box->setObjectName(QStringLiteral("cocourbe%1").arg(k));
        box->setEditable(true);
        box->setInsertPolicy(QComboBox::NoInsert);
        box->beforePopup = [this] { refreshCurveLists(); };
        connect(box, &QComboBox::currentTextChanged, this, [this, k] { chooseCurve(k); });
        boxes_[k - 1] = box;
        auto* per = new Tperbox(panel);
        per->setObjectName(QStringLiteral("perbox%1").arg(k));
        per->setSpectre(k);
        per->setCouleur(perboxColours[k - 1]);
        perboxes_[k - 1] = per;
        v->addWidget(box);
        v->addWidget(per);
        column->addWidget(panel);
    }

    auto* limits = new QGroupBox(this);
    limits->setObjectName(QStringLiteral("LimitsPanel"));
    auto* lg = new QGridLayout(limits);
    lg->setContentsMargins(1, 1, 1, 1);
    const char* limitNames[] = {"XminBox", "XmaxBox", "YminBox", "YmaxBox"};
    const char* limitLabels[] = {"Xmin", "Xmax", "Ymin", "Ymax"};
    for (int i = 0; i < 4; ++i) {
        TEditReal* b = realBox(limits, limitNames[i], 10);
        b->setText(QStringLiteral("    0.00"));
        connect(b, &QLineEdit::returnPressed, this, [this, b] { axisBoxEntered(b); });
        axisBoxes_[i] = b;
        lg->addWidget(new QLabel(QString::fromLatin1(limitLabels[i]), limits), i, 0);
        lg->addWidget(b, i, 1);
    }
    column->addWidget(limits);

    auto* mouse = new QGroupBox(this);
    mouse->setObjectName(QStringLiteral("MousePanel"));
    auto* mg = new QGridLayout(mouse);
    mg->setContentsMargins(1, 1, 1, 1);
    xpos_ = realBox(mouse, "Xpos", 5);
    ypos_ = realBox(mouse, "Ypos", 5);
    xpos_->setReadOnly(true);
    ypos_->setReadOnly(true);
    mg->addWidget(new QLabel(QStringLiteral("X"), mouse), 0, 0);
    mg->addWidget(xpos_, 0, 1);
    mg->addWidget(new QLabel(QStringLiteral("Y"), mouse), 1, 0);
    mg->addWidget(ypos_, 1, 1);
    column->addWidget(mouse);

    auto* cursors = new QGroupBox(this);
    cursors->setObjectName(QStringLiteral("CursorPanel"));
    auto* cg = new QGridLayout(cursors);
    cg->setContentsMargins(1, 1, 1, 1);
    redX_ = readout(cursors, "PosCurseurRouge", "red");
    redValue_ = readout(cursors, "Edit2", "red");
    blueX_ = readout(cursors, "PosCurseurBleu", "blue");
    blueValue_ = readout(cursors, "Edit4", "blue");
    auto spin = [&](const char* name, bool red) {
        auto* w = new QWidget(cursors);
        w->setObjectName(QString::fromLatin1(name));
        auto* l = new QVBoxLayout(w);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(0);
        auto* up = new QToolButton(w);
        up->setObjectName(QString::fromLatin1(name) + QStringLiteral("Up"));
        up->setArrowType(Qt::UpArrow);
        auto* down = new QToolButton(w);
        down->setObjectName(QString::fromLatin1(name) + QStringLiteral("Down"));
        down->setArrowType(Qt::DownArrow);
        connect(up, &QToolButton::clicked, this, [this, red] { stepCursor(red, +1); });
        connect(down, &QToolButton::clicked, this, [this, red] { stepCursor(red, -1); });
        l->addWidget(up);
        l->addWidget(down);
        return w;
    };
    cg->addWidget(redX_, 0, 0);
    cg->addWidget(redValue_, 1, 0);
    cg->addWidget(spin("SpinButton1", true), 0, 1, 2, 1);
    cg->addWidget(blueX_, 2, 0);
    cg->addWidget(blueValue_, 3, 0);
    cg->addWidget(spin("SpinButton2", false), 2, 1, 2, 1);
    column->addWidget(cursors);

    auto* integral = new QGroupBox(this);
    integral->setObjectName(QStringLiteral("IntegralPanel"));
    auto* ig = new QHBoxLayout(integral);
    ig->setContentsMargins(1, 1, 1, 1);
    integratedSlot_ = new QComboBox(integral);
    integratedSlot_->setObjectName(QStringLiteral("CourbeAintegrerBox"));
    integratedSlot_->setEditable(true);
    integratedSlot_->setInsertPolicy(QComboBox::NoInsert);
    for (const char* letter : kSlotLetters) integratedSlot_->addItem(QString::fromLatin1(letter));
    integratedSlot_->setCurrentText(QStringLiteral("A"));
    integralBox_ = realBox(integral, "IntegralBox", 10);
    integralBox_->setReadOnly(true);
    ig->addWidget(integratedSlot_);
    ig->addWidget(integralBox_, 1);
    column->addWidget(integral);
    column->addStretch(1);
    body->addLayout(column);
    top->addLayout(body, 1);
}

void Tgraph1dform::buildMenus(QMenuBar* bar) {
    auto item = [this](QMenu* menu, const QString& caption, const QString& name,
                       std::function<void()> handler) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(name);
        if (handler) connect(a, &QAction::triggered, this, std::move(handler));
        return a;
    };
    QAction* label = bar->addAction(QStringLiteral("Graph1D :"));
    label->setObjectName(QStringLiteral("Graph1D1"));

    QMenu* file = bar->addMenu(QStringLiteral("File"));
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
    perSlot(file, "Delete", "Delete1", {"DeleteA", "DeleteB", "DeleteC", "DeleteD"},
            [this](int k) { deleteSlot(k); });
    perSlot(file, "Save To ASCII", "SaveToASCII1", {"SaveA_ASCII", "B1", "C1", "D1"},
            [this](int k) { saveAsciiSlot(k); });
    QMenu* read00 = file->addMenu(QStringLiteral("Read From .00"));
    read00->setObjectName(QStringLiteral("ReadFrom001"));
    item(read00, QStringLiteral("A"), QStringLiteral("Read00A"), [this] { Read00AClick(); });
    for (const char* n : {"B", "C", "D"})
        item(read00, QString::fromLatin1(n), QStringLiteral("Read00") + QLatin1String(n), {});
    perSlot(file, "Save to NeXus", "SavetoNeXus1", {"A2", "B3", "C3", "D3"},
            [this](int k) { saveNexusSlot(k); });
    perSlot(file, "Read from NeXus", "ReadfromNeXus1", {"A3", "B4", "C4", "D4"},
            [this](int k) { readNexusSlot(k); });
    item(file, QStringLiteral("Read from Nex NOX"), QStringLiteral("ReadformNexNOX1"),
         [this] { ReadformNexNOX1Click(); });
    item(file, QStringLiteral("Read from old version"), QStringLiteral("Save1"),
         [this] { Save1Click(); });
    item(file, QStringLiteral("Copy To Clipboard"), QStringLiteral("CopyToClipboard1"),
         [this] { CopyToClipboard1Click(); });
    // The item toggles its own check mark.
    autoSave_ = item(file, QStringLiteral("AutoSave"), QStringLiteral("AutoSave1"), {});
    autoSave_->setCheckable(true);
    autoSave_->setChecked(true);
    item(file, QStringLiteral("Read UXD"), QStringLiteral("ReadUXD1"), [this] { ReadUXD1Click(); });
    item(file, QStringLiteral("Read R57 dat"), QStringLiteral("ReadR57dat1"),
         [this] { ReadR57dat1Click(); });

    QMenu* operation = bar->addMenu(QStringLiteral("Operation"));
    operation->setObjectName(QStringLiteral("Operation1"));
    QMenu* del = operation->addMenu(QStringLiteral("Delete"));
    del->setObjectName(QStringLiteral("Delete2"));
    item(del, QStringLiteral("All"), QStringLiteral("All1"), [this] { All1Click(); });
    for (int k = 1; k <= kCurveSlots; ++k)
        item(del, QString::fromLatin1(kSlotLetters[k - 1]),
             QStringLiteral("OpDelete") + QLatin1String(kSlotLetters[k - 1]),
             [this, k] { deleteSlot(k); });
    QAction* print = bar->addAction(QStringLiteral("Print"));
    print->setObjectName(QStringLiteral("Print1"));
}

QAction* Tgraph1dform::action(const QString& objectName) const {
    return findChild<QAction*>(objectName);
}

void Tgraph1dform::FormCreate() {
    fillCurveColours();
    for (int k = 1; k <= kCurveSlots; ++k) setScaleExponent(k, 1);
    chart_->setAxis(Axis::X, {QStringLiteral("X axis"), 0, 11, true, false, true});
    chart_->setAxis(Axis::Y,
                    {QString::fromUtf8("Intensité"), 1.5, 15.0000000082115, true, false, true});
    chart_->setErrorCaption(QStringLiteral("MAX/MIN VALUES INCONSISTENT"));
    const double xmin = chart_->axisMin(Axis::X), xmax = chart_->axisMax(Axis::X);
    const double ymin = chart_->axisMin(Axis::Y), ymax = chart_->axisMax(Axis::Y);
    chart_->setMark(1, {XYGraph::colourOf(kRed), QStringLiteral("1"), {xmin, ymin}, {xmin, ymax}});
    chart_->setMark(2, {XYGraph::colourOf(kBlue), QStringLiteral("2"), {xmax, ymin}, {xmax, ymax}});
    for (int k = 1; k <= kCurveSlots; ++k) {
        if (const spectre* s = liste1D.at(k)) {
            boxes_[k - 1]->addItem(QString::fromStdString(s->nom));
            setBoxText(k, QString::fromStdString(s->nom));
            chooseCurve(k);
        }
    }
    for (Tperbox* p : perboxes_) {
        p->setNotifyTarget(this);
        p->setValeur(kUnitScaleExponent);
    }
    resize(520, 400);
}

QString Tgraph1dform::boxText(int slot) const {
    return boxes_[slot - 1]->currentText();
}

void Tgraph1dform::setBoxText(int slot, const QString& text) {
    QComboBox* box = boxes_[slot - 1];
    {
        const QSignalBlocker block(box);
        const int i = box->findText(text, Qt::MatchExactly);
        if (i >= 0)
            box->setCurrentIndex(i);
        else
            box->setEditText(text);
    }
    // Drawn here once, also when the text did not change.
    chooseCurve(slot);
}

void Tgraph1dform::chooseCurve(int slot) {
    const spectre* s = liste1D.find(boxText(slot).toStdString());
    drawSlot(chart_->seriesSet(), slot, s, scaleFactor(scaleExponent(slot)));
    chart_->updateSeries(slot + kCurveSlots);
    chart_->updateSeries(slot);
    if (!s) return;
    if (slot == 1) chart_->setAxisTitle(Axis::X, QString::fromStdString(s->typX));
    boxes_[slot - 1]->setToolTip(QString::fromStdString(curveHint(*s)));
}

void Tgraph1dform::refreshCurveLists() {
    for (QComboBox* box : boxes_) {
        const QSignalBlocker block(box);
        const QString text = box->currentText();
        box->clear();
        for (int slot = 1; slot <= spectlist::kSlots; ++slot)
            if (const spectre* s = liste1D.at(slot)) box->addItem(QString::fromStdString(s->nom));
        const int i = box->findText(text, Qt::MatchExactly);
        if (i >= 0)
            box->setCurrentIndex(i);
        else
            box->setEditText(text);
    }
}

void Tgraph1dform::RedrawAll() {
    for (int k = 1; k <= kCurveSlots; ++k) chooseCurve(k);
    CursorIntegral();
}

void Tgraph1dform::CursorIntegral() {
    // The readouts, as rounded on screen, are the limits. Before a cursor was placed there
    // is no limit: the sum is 0 then, as for a text that names no slot.
    double a = 0, b = 0;
    const int slot = slotOfLetter(integratedSlot_->currentText().toStdString());
    const CurveSeries* curve = slot ? chart_->findSeries(slot) : nullptr;
    double sum = 0;
    if (curve && tryParseNumber(redX_->text().toStdString(), a) &&
        tryParseNumber(blueX_->text().toStdString(), b))
        sum = cursorIntegral(*curve, a, b);
    integralBox_->setValue(sum);
}

void Tgraph1dform::showCursor(bool red) {
    const CurveCursor& c = red ? red_ : blue_;
    (red ? redX_ : blueX_)->setText(QString::fromStdString(c.xText()));
    (red ? redValue_ : blueValue_)->setText(QString::fromStdString(c.valueText()));
    chart_->moveMark(red ? 1 : 2, c.x());
    publishCurveCursor(red, c.x());
}

void Tgraph1dform::placeCursor(Qt::MouseButton button, const QPointF& pixel) {
    if (button == Qt::LeftButton || button == Qt::RightButton) {
        const QPointF at = chart_->pixelToCoords(pixel);
        if (at.x() < chart_->axisMin(Axis::X) || at.y() < chart_->axisMin(Axis::Y)) {
            SpeedButton3Click();
        } else if (const auto p = chart_->nearestPoint(1, pixel)) {
            const bool red = button == Qt::LeftButton;
            (red ? red_ : blue_).place(*p);
            showCursor(red);
        }
    }
    CursorIntegral();
}

void Tgraph1dform::stepCursor(bool red, int delta) {
    const CurveSeries* a = chart_->findSeries(1);
    if (a && (red ? red_ : blue_).step(*a, delta)) showCursor(red);
}

void Tgraph1dform::chartMouseDown(QMouseEvent* e) {
    placeCursor(e->button(), e->position());
}

void Tgraph1dform::chartMouseMove(QMouseEvent* e) {
    const QPointF at = chart_->pixelToCoords(e->position());
    xpos_->setValue(at.x());
    ypos_->setValue(at.y());
}

void Tgraph1dform::SpeedButton3Click() {
    chart_->execAxesDialog();
}

void Tgraph1dform::SpeedButton4Click() {
    chart_->execSeriesDialog();
}

void Tgraph1dform::SpeedButton6Click() {
    const ZoomView current{chart_->axisMin(Axis::X), chart_->axisMax(Axis::X),
                           chart_->mark(1)->p1.x(), chart_->mark(2)->p1.x()};
    if (const auto view = zoom_.zoomIn(current)) {
        chart_->setAxisMin(Axis::X, view->xmin);
        chart_->setAxisMax(Axis::X, view->xmax);
    }
}

void Tgraph1dform::SpeedButton5Click() {
    if (const auto view = zoom_.zoomOut()) {
        chart_->setAxisMin(Axis::X, view->xmin);
        chart_->setAxisMax(Axis::X, view->xmax);
        chart_->moveMark(1, view->red);
        chart_->moveMark(2, view->blue);
    }
}

void Tgraph1dform::SpeedButton8Click() {
    const bool on = !chart_->autoScale(Axis::X);
    chart_->setAutoScale(Axis::X, on);
    xAuto_->setText(on ? QStringLiteral("Xauto") : QStringLiteral("Xman"));
}

void Tgraph1dform::SpeedButton7Click() {
    const bool on = !chart_->autoScale(Axis::Y);
    chart_->setAutoScale(Axis::Y, on);
    yAuto_->setText(on ? QStringLiteral("Yauto") : QStringLiteral("Yman"));
}

void Tgraph1dform::ToggleLinLogClick() {
    const bool toLog = linLog_->text() == QStringLiteral("Lin");
    chart_->setLogScale(Axis::Y, toLog);
    linLog_->setText(toLog ? QStringLiteral("Log") : QStringLiteral("Lin"));
    RedrawAll();
}

void Tgraph1dform::SpeedButton2Click() {
    QPrinter printer;
    if (printer.isValid()) chart_->print(printer);
}

void Tgraph1dform::axisBoxEntered(TEditReal* box) {
    double v = 0;
    if (!box->tryValue(v)) return;
    const int i = int(std::find(axisBoxes_.begin(), axisBoxes_.end(), box) - axisBoxes_.begin());
    const Axis axis = i < 2 ? Axis::X : Axis::Y;
    if (i % 2 == 0)
        chart_->setAxisMin(axis, v);
    else
        chart_->setAxisMax(axis, v);
    RedrawAll();
}

void Tgraph1dform::Edit5KeyDown() {
    const std::string text = edit5_->text().toStdString();
    evaluate(liste1D, text);
    // The newest spectrum is the one just before the first empty slot.
    int last = 0;
    while (last < spectlist::kSlots && liste1D.at(last + 1)) ++last;
    if (const spectre* s = liste1D.at(last))
        for (QComboBox* box : boxes_) {
            const QSignalBlocker block(box);
            const QString text = box->currentText();
            box->addItem(QString::fromStdString(s->nom));
            box->setEditText(text);
        }
    const auto eq = text.find('=');
    if (autoSave() && eq != std::string::npos) {
        const std::string target = text.substr(0, eq);
        if (const spectre* s = liste1D.find(target)) {
            const QString path =
                QDir(currentDirectory())
                    .filePath(QString::fromStdString(target) + QStringLiteral(".txt"));
            saveDialog_.defaultExtension = QStringLiteral("*.txt");
            saveDialog_.filter = QStringLiteral("*.txt|*.txt");
            saveAscii(*s, path.toStdString());
        }
    }
    RedrawAll();
}

bool Tgraph1dform::autoSave() const {
    return autoSave_->isChecked();
}

QString Tgraph1dform::askOpen() {
    const QString path = askOpenFileName(openDialog_);
    if (!path.isEmpty()) currentDirectory() = QFileInfo(path).absolutePath();
    return path;
}

QString Tgraph1dform::askSave(const QString& proposedName) {
    saveDialog_.proposedName = proposedName;
    const QString path = askSaveFileName(saveDialog_);
    if (!path.isEmpty()) currentDirectory() = QFileInfo(path).absolutePath();
    return path;
}

void Tgraph1dform::setOpenKind(const char* extension) {
    openDialog_.defaultExtension = QString::fromLatin1(extension);
    openDialog_.filter =
        openDialog_.defaultExtension + QLatin1Char('|') + openDialog_.defaultExtension;
}

void Tgraph1dform::readInto(int slot,
                            const std::function<bool(spectre&, const std::string&)>& read) {
    const QString path = askOpen();
    if (path.isEmpty()) return;
    const std::string file = path.toStdString();
    const std::string name = spectrumNameOfPath(file);
    const int result = readIntoList(liste1D, name, [&](spectre& s) { return read(s, file); });
    if (result < 0) {
        notify(MessageKind::Error,
               "No free place in the 1D list for the spectrum " + name + " of " + file);
        return;
    }
    if (result > 0) setBoxText(slot, QString::fromStdString(name));
}

void Tgraph1dform::readSlot(int slot) {
    openDialog_.directory = dataDirectory();
    readInto(slot, [](spectre& s, const std::string& path) {
        openSpectre(s, path);
        return true;
    });
}

void Tgraph1dform::readNexusSlot(int slot) {
    setOpenKind("*.nxs");
    readInto(slot, [](spectre& s, const std::string& path) { return readNexus(s, path); });
    openDialog_.directory = currentDirectory();
}

void Tgraph1dform::ReadformNexNOX1Click() {
    setOpenKind("*.nex");
    readInto(1, [](spectre& s, const std::string& path) { return readNexusNox(s, path); });
    openDialog_.directory = currentDirectory();
}

void Tgraph1dform::ReadUXD1Click() {
    setOpenKind("*.uxd");
    readInto(1, [](spectre& s, const std::string& path) {
        readUxd(s, path);
        return true;
    });
    openDialog_.directory = currentDirectory();
}

void Tgraph1dform::ReadR57dat1Click() {
    setOpenKind("*.dat");
    readInto(1, [](spectre& s, const std::string& path) {
        readR57(s, path);
        return true;
    });
    openDialog_.directory = currentDirectory();
}

void Tgraph1dform::Read00AClick() {
    const QString path = askOpen();
    if (path.isEmpty()) return;
    const std::string name = spectrumNameOfPath(path.toStdString());
    readColumnText(path.toStdString(), name);
    if (liste1D.find(name)) setBoxText(1, QString::fromStdString(name));
}

void Tgraph1dform::Save1Click() {
    openDialog_.directory = dataDirectory();
    readInto(1, [](spectre& s, const std::string& path) {
        readOldVersion(s, path);
        // Old files carry no usable axis: the X of a point becomes its number.
        for (int i = 0; i < s.nx; ++i)
            for (int j = 0; j < s.ny; ++j)
                for (int k = 0; k < s.nz; ++k) s.x[s.index(i, j, k)] = i;
        s.typX = "raw";
        return true;
    });
}

void Tgraph1dform::saveSlot(int slot) {
    const spectre* s = liste1D.find(boxText(slot).toStdString());
    if (!s) return;
    saveDialog_.defaultExtension = QStringLiteral("*.1D");
    saveDialog_.filter = QStringLiteral("*.1D|*.1D");
    const QString path = askSave(QString::fromStdString(s->nom));
    if (path.isEmpty()) return;
    saveSpectre(*s, path.toStdString());
    saveDialog_.directory = currentDirectory();
}

void Tgraph1dform::saveAsciiSlot(int slot) {
    const spectre* s = liste1D.find(boxText(slot).toStdString());
    if (!s) return;
    saveDialog_.defaultExtension = QStringLiteral("*.txt");
    saveDialog_.filter = QStringLiteral("*.txt|*.txt");
    saveDialog_.directory = dataDirectory();
    const QString path = askSave(QString::fromStdString(s->nom));
    if (!path.isEmpty()) saveAscii(*s, path.toStdString());
}

void Tgraph1dform::saveNexusSlot(int slot) {
    const spectre* s = liste1D.find(boxText(slot).toStdString());
    if (!s) return;
    saveDialog_.defaultExtension = QStringLiteral("*.nxs");
    saveDialog_.filter = QStringLiteral("*.nxs|*.nxs");
    const QString path = askSave(QString::fromStdString(s->nom));
    if (path.isEmpty()) return;
    if (QFileInfo::exists(path))
        notify(MessageKind::Warning, "The file already exists");
    else
        saveNexus(*s, path.toStdString());
    saveDialog_.directory = currentDirectory();
}

void Tgraph1dform::deleteSlot(int slot) {
    QComboBox* box = boxes_[slot - 1];
    liste1D.removeByName(boxText(slot).toStdString());
    // Only a text picked from the list has an item to remove.
    const int item = box->findText(box->currentText(), Qt::MatchExactly);
    if (item >= 0) {
        const QSignalBlocker block(box);
        box->removeItem(item);
    }
    const spectre* first = liste1D.at(1);
    setBoxText(slot, first ? QString::fromStdString(first->nom) : QString());
}

void Tgraph1dform::All1Click() {
    std::array<std::string, kCurveSlots> texts;
    for (int k = 1; k <= kCurveSlots; ++k) texts[k - 1] = boxText(k).toStdString();
    deleteAllButCuts(liste1D, texts);
    for (int k = 1; k <= kCurveSlots; ++k) {
        QComboBox* box = boxes_[k - 1];
        const QSignalBlocker block(box);
        box->setEditText(QString::fromStdString(texts[k - 1]));
    }
}

void Tgraph1dform::CopyToClipboard1Click() {
    chart_->copyToClipboard();
}

void Tgraph1dform::spinNotify(long long wParam, long long lParam) {
    if (wParam >= 1 && wParam <= kCurveSlots) {
        if (lParam == 3 || lParam == 2) chart_->setSeriesVisible(int(wParam), lParam == 2);
    } else if (wParam >= 11 && wParam <= 10 + kCurveSlots) {
        const int slot = int(wParam - 10);
        setScaleExponent(slot, int(lParam & 0xFFFF));
        chooseCurve(slot);
    }
}

bool Tgraph1dform::event(QEvent* e) {
    switch (WindowMessageEvent::messageOf(e)) {
    case RefreshMessage:
        RedrawAll();
        return true;
    case CloseRequestMessage: {
        // The frame goes with the window, once the message has been handled.
        QWidget* frame = qobject_cast<QMdiSubWindow*>(parentWidget());
        (frame ? frame : this)->deleteLater();
        return true;
    }
    case SpinNotifyMessage: {
        const auto* m = static_cast<const WindowMessageEvent*>(e);
        spinNotify(m->wParam(), m->lParam());
        return true;
    }
    default:
        break;
    }
    if (e->type() == QEvent::ParentChange) {
        if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget()))
            frame->installEventFilter(this);
    }
    return QWidget::event(e);
}

bool Tgraph1dform::eventFilter(QObject* watched, QEvent* e) {
    // Closing the window from its frame only minimises it.
    if (e->type() == QEvent::Close && watched == parentWidget()) {
        e->ignore();
        parentWidget()->showMinimized();
        return true;
    }
    return QWidget::eventFilter(watched, e);
}

} // namespace kestrel
