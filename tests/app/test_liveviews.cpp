// The views follow what they show, in the main window as the program makes it: whatever
// changed a spectrum (a sequence line, an operation dialog, a file read, a drop, the table
// editor, a fit, an acquisition loop), every window that shows it draws it anew once the
// event loop has handled the pending events.

#include "app/principalform.h"
#include "app/startupwindows.h"
#include "common/settings.h"
#include "dialogs/dialogscaladdform.h"
#include "files/spectrumfile.h"
#include "fitwindow/fittingform.h"
#include "graph1d/graph1dform.h"
#include "graph3d/graph3dform.h"
#include "gui/application.h"
#include "gui/numberbox.h"
#include "gui/refillingcombobox.h"
#include "gui/xygraph.h"
#include "instrument/simboard.h"
#include "map2d/graph2dform.h"
#include "map2d/mapcolourscale.h"
#include "map2d/mapfileactions.h"
#include "map2d/maptoolspanel.h"
#include "map2d/mapview.h"
#include "scriptwindow/interpreteurform.h"
#include "scriptwindow/multimemo.h"
#include "store/demo.h"
#include "tableeditor/dataeditform.h"
#include "workspace/workspace.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QtTest>

#include <algorithm>

using namespace kestrel;

namespace {

template <class W> W* window(StartupWindow w) {
    auto* widget = qobject_cast<W*>(startupWindows().get(w));
    if (!widget) qFatal("start-up window missing");
    return widget;
}

std::vector<double> valuesOf(const CurveSeries* c) {
    std::vector<double> out;
    if (c)
        for (const CurvePoint& p : c->points()) out.push_back(p.y);
    return out;
}

std::vector<double> scaled(std::vector<double> v, double factor, double offset = 0) {
    for (double& x : v) x = x * factor + offset;
    return v;
}

bool dropFiles(QWidget* target, const QStringList& files) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& f : files) urls << QUrl::fromLocalFile(f);
    data.setUrls(urls);
    const QPoint at(target->width() / 2, target->height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

// A map of 20 x 10 points whose z is value everywhere but at (3, 4), where it is peak.
void saveFlatMap(const QString& path, double value, double peak) {
    spectre map;
    map.resize(20, 10, 1);
    map.reset();
    for (int i = 0; i < 20; ++i)
        for (int j = 0; j < 10; ++j) {
            map.x[map.index(i, j)] = i;
            map.y[map.index(i, j)] = j;
        }
    map.z.assign(map.z.size(), value);
    map.z[map.index(3, 4)] = peak;
    saveSpectre(map, path.toStdString());
}

// Counts the paint events of the widgets it watches.
class PaintCounter : public QObject {
public:
    void watch(QWidget* w) {
        w->installEventFilter(this);
        for (QWidget* child : w->findChildren<QWidget*>()) child->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++count;
        return false;
    }
    int count = 0;
};

} // namespace

class LiveViewsTest : public QObject {
    Q_OBJECT
    Workspace ws;

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(config.isValid() && experiments.isValid());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config.path());
        setDefaultFolder(DefaultFolder::Boite, experiments.path().toStdString());
        principal = new Tprincipalform(ws);
        principal->show();
        createStartupWindows(principal);
        graph = window<Tgraph1dform>(StartupWindow::Graph1D);
        map = window<Tgraph2DForm>(StartupWindow::Graph2D);
        script = window<Tinterpreteurform>(StartupWindow::Interpreteur);
        editor = window<Tdataeditform>(StartupWindow::DataEdit);
        surface = window<TGraph3Dform>(StartupWindow::Graph3D);
    }
    void cleanupTestCase() { delete principal; }

    void init() {
        fillDemonstrationSpectra(ws);
        spectre* q = ws.liste1D.at(ws.liste1D.create("Q1", 10, 1, 1));
        for (int i = 0; i < 10; ++i) {
            q->x[i] = i;
            q->z[i] = 5 + i;
        }
        for (int k = 1; k <= 4; ++k) graph->curveBox(k)->setEditText(QString());
        graph->curveBox(1)->setEditText(QStringLiteral("Q1"));
        graph->RedrawAll();
        selectMap(QStringLiteral("ACUP"));
        settle();
    }

    // ---- A sequence line ------------------------------------------------------------------

    void aLineTypedInTheScriptWindowRedrawsTheCurveShown() {
        const std::vector<double> before = valuesOf(graph->chart()->findSeries(1));
        QVERIFY(!before.empty());
        QTest::keyClicks(script->commandBox(), QStringLiteral("scalMult1D[1000,Q1,Q1];"));
        QTest::keyClick(script->commandBox(), Qt::Key_Return);
        QTRY_COMPARE(valuesOf(graph->chart()->findSeries(1)), scaled(before, 1000));
    }

    void aLineRedrawsTheMapKeepingZoomCursorsAndScale() {
        clickMap(40, 30);
        map->findChild<QCheckBox*>(QStringLiteral("ZlogCheckBox"))->setChecked(true);
        map->findChild<QComboBox*>(QStringLiteral("ScaleCombo"))->setCurrentIndex(5);
        settle();
        const double zoom = map->zoom();
        const CursorPoints cursors = map->cursors();
        const double top = numberBox("ZmaxBox")->value();
        const spectre& acup = *ws.liste2D.find("ACUP");
        const double z1 = acup.z[acup.index(40, 30)];
        QCOMPARE(cursors.ix1, 40);
        QVERIFY(qAbs(numberBox("Zval1")->value() - z1) < 1e-4);
        script->commandBox()->setText(QStringLiteral("scalMult2D[3,ACUP,ACUP]"));
        script->commandEntered();
        QTRY_COMPARE(numberBox("ZmaxBox")->value(), 3 * top); // AutoScale is ticked
        QTRY_VERIFY(qAbs(numberBox("Zval1")->value() - 3 * z1) < 1e-4);
        QCOMPARE(map->zoom(), zoom);
        QCOMPARE(map->cursors().ix1, cursors.ix1);
        QCOMPARE(map->cursors().iy1, cursors.iy1);
        QVERIFY(map->findChild<QCheckBox*>(QStringLiteral("ZlogCheckBox"))->isChecked());
        // The cut through the red cursor follows too.
        QCOMPARE(ws.liste1D.find("C1H")->z[5], acup.z[acup.index(5, cursors.iy1)]);
        map->findChild<QCheckBox*>(QStringLiteral("ZlogCheckBox"))->setChecked(false);
    }

    // A line that changes what no window shows redraws nothing.
    void aLineOnAnotherSpectrumLeavesTheViewsAlone() {
        QVERIFY(map->isVisible() && graph->isVisible());
        settle();
        PaintCounter paints;
        paints.watch(map);
        paints.watch(graph);
        script->commandBox()->setText(QStringLiteral("scalMult2D[3,ACDOWN,ACDOWN]"));
        script->commandEntered();
        script->commandBox()->setText(QStringLiteral("scalMult1D[3,PV,PV]"));
        script->commandEntered();
        settle();
        QCOMPARE(paints.count, 0);
    }

    // ---- A dialog, the table editor, a fit ------------------------------------------------

    void anOperationDialogRedrawsTheMapAndTheSurface() {
        auto* scal = window<Tdialogscaladdform>(StartupWindow::DialogScalAdd);
        surface->findChild<QComboBox*>(QStringLiteral("choixspectre"))
            ->setEditText(QStringLiteral("ACUP"));
        const double top = numberBox("ZmaxBox")->value();
        const double high = surface->layout().vmax;
        scal->presetOperation(QStringLiteral("+"));
        scal->findChild<QComboBox*>(QStringLiteral("spectre1"))
            ->setEditText(QStringLiteral("ACUP"));
        scal->findChild<QComboBox*>(QStringLiteral("spectre3"))
            ->setEditText(QStringLiteral("ACUP"));
        scal->findChild<QLineEdit*>(QStringLiteral("scalarBox"))->setText(QStringLiteral("50"));
        scal->findChild<QPushButton*>(QStringLiteral("calculer"))->click();
        QTRY_COMPARE(numberBox("ZmaxBox")->value(), top + 50);
        QTRY_COMPARE(surface->layout().vmax, high + 50);
        scal->findChild<QLineEdit*>(QStringLiteral("scalarBox"))->setText(QStringLiteral("0"));
    }

    void theTableEditorsFormulaRedrawsTheCurveShown() {
        showInEditor(QStringLiteral("Q1"));
        const std::vector<double> before = valuesOf(graph->chart()->findSeries(1));
        QVERIFY(!before.empty());
        auto* formula = editor->findChild<QLineEdit*>(QStringLiteral("CommandeBox"));
        formula->setText(QStringLiteral("Q1=Q1*2+1"));
        editor->CommandeBoxEnter();
        QTRY_COMPARE(valuesOf(graph->chart()->findSeries(1)), scaled(before, 2, 1));
    }

    void theTableEditorFollowsASequenceThatReplacesItsSpectrum() {
        spectre* e = ws.liste1D.at(ws.liste1D.create("E", 10, 1, 1));
        for (int i = 0; i < 10; ++i) e->x[i] = e->z[i] = i;
        showInEditor(QStringLiteral("E"));
        QCOMPARE(editor->tableModel()->rowCount(), 10);
        script->commandBox()->setText(QStringLiteral("resize1D[E,0,4,\"E\"]"));
        script->commandEntered();
        QCOMPARE(ws.liste1D.find("E")->nx, 5);
        QTRY_COMPARE(editor->tableModel()->rowCount(), 5);
        QCOMPARE(editor->findChild<QLineEdit*>(QStringLiteral("NxBox"))->text(),
                 QStringLiteral("5"));
        // What the editor changed itself it shows already: its own edit draws no grid again.
        settle();
        PaintCounter paints;
        paints.watch(editor->findChild<QWidget*>(QStringLiteral("grid")));
        QTest::keyClicks(editor->findChild<QLineEdit*>(QStringLiteral("ComBox")),
                         QStringLiteral("note"));
        settle();
        QCOMPARE(ws.liste1D.find("E")->com, std::string("note"));
        QCOMPARE(paints.count, 0);
        editor->parentWidget()->showMinimized();
    }

    void aFitsDifferenceRedrawsTheMapShowingIt() {
        auto* fit = window<TFittingForm>(StartupWindow::Fitting);
        fit->findChild<QAction*>(QStringLiteral("CalculateDifference1"))->trigger();
        selectMap(QStringLiteral("OutputSpectrum"));
        settle();
        QVERIFY(std::fabs(numberBox("ZmaxBox")->value()) < 1e-9); // the model is the data
        fit->findChild<QLineEdit*>(QStringLiteral("MyFunction"))->setText(QStringLiteral("0"));
        fit->findChild<QAction*>(QStringLiteral("CalculateDifference1"))->trigger();
        QTRY_COMPARE(numberBox("ZmaxBox")->value(), 100.0); // ACUP less nothing
        fit->findChild<QLineEdit*>(QStringLiteral("MyFunction"))->setText(QStringLiteral("1"));
        // A fit runs on its own thread; its result reaches the map all the same.
        fit->findChild<QAction*>(QStringLiteral("Marquardt1"))->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!fit->fitRunning(), 30000);
        QTRY_COMPARE(numberBox("ZmaxBox")->value(), 99.0);
    }

    // ---- File reads and drops -------------------------------------------------------------

    void openingAMapInTheMapWindowRedrawsItsCutsAndCursorValues() {
        clickMap(3, 4);
        settle();
        const QString path = experiments.filePath(QStringLiteral("sample.2D"));
        saveFlatMap(path, 2, 9);
        map->fileActions().runFileDialog = [path](QFileDialog*) { return path; };
        map->fileActions().openClick();
        QCOMPARE(map->selectedName(), QStringLiteral("sample"));
        QTRY_COMPARE(ws.liste1D.find("C1H")->nx, 20);
        QTRY_COMPARE(numberBox("Zval1")->value(), 9.0);
        const std::vector<double> cut = valuesOf(xyCut()->findSeries(1));
        QCOMPARE(cut.size(), size_t(20));
        QCOMPARE(cut[3], 9.0);
        QCOMPARE(cut[0], 2.0);
    }

    void aDroppedFileRedrawsEveryViewOfItsSpectrum() {
        // The 3D window shows ACUP; the drop reads ACUP anew.
        surface->findChild<QComboBox*>(QStringLiteral("choixspectre"))
            ->setEditText(QStringLiteral("ACUP"));
        const QString path = experiments.filePath(QStringLiteral("ACUP.2D"));
        saveFlatMap(path, 1, 5);
        QVERIFY(dropFiles(principal, {path}));
        QTRY_COMPARE(surface->layout().vmax, 5.0);
        QCOMPARE(surface->grid().columns(), 20);
        QCOMPARE(map->selectedName(), QStringLiteral("ACUP"));
        QTRY_COMPARE(numberBox("ZmaxBox")->value(), 5.0);
    }

    // ---- An acquisition loop --------------------------------------------------------------

    void anAcquisitionLoopRedrawsTheMapAtEachRead_data() {
        QTest::addColumn<bool>("throughSimulator");
        QTest::newRow("simulated board") << false;
        QTest::newRow("kestrel-sim") << true;
    }
    void anAcquisitionLoopRedrawsTheMapAtEachRead() {
        QFETCH(bool, throughSimulator);
        QProcess simulator;
        if (throughSimulator) {
            simulator.start(QStringLiteral(KESTREL_SIM), {QStringLiteral("--port"), "0"});
            QVERIFY(simulator.waitForStarted());
            QVERIFY(simulator.waitForReadyRead(10000));
            const QString line = QString::fromLocal8Bit(simulator.readLine());
            const QRegularExpressionMatch port =
                QRegularExpression(QStringLiteral("127\\.0\\.0\\.1:(\\d+)")).match(line);
            QVERIFY2(port.hasMatch(), qPrintable(line));
            ws.gpib.setDriver(
                makeGpibDriver("prologix:127.0.0.1:" + port.captured(1).toStdString()));
        } else {
            ws.gpib.setDriver(std::make_unique<SimulatedBoard>());
        }
        selectMap(QStringLiteral("M"));
        map->findChild<QComboBox*>(QStringLiteral("ScaleCombo"))->setCurrentIndex(4);
        const double zoom = map->zoom();
        // Each read shows: the total the map window writes grows with the counts.
        const double before = numberBox("sommetotal")->value();
        std::vector<double> totals;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            const double total = numberBox("sommetotal")->value();
            if (total != before && (totals.empty() || totals.back() != total))
                totals.push_back(total);
        });
        watch.start(5);
        script->editor()->editor()->setPlainText(
            QStringLiteral("IEInit;\n"
                           "IELaunch[5,\"CLEAR\"];\n"
                           "IELaunch[5,\"START\"];\n"
                           "n=0;\n"
                           "LA:delay[0.3];\n"
                           "IEGetArray2D[5,0,65535,256,256,\"M\"];\n"
                           "n=n+1;\n"
                           "if n<3 then LA;\n"
                           "addcomment[\"done\"];\n"));
        script->ScriptExecuteButtonClick();
        QTRY_VERIFY_WITH_TIMEOUT(script->interpreteur().enCours <= 0, 20000);
        settle();
        watch.stop();
        const spectre* m = ws.liste2D.find("M");
        QVERIFY(m);
        QVERIFY2(totals.size() >= 3, qPrintable(QString::number(totals.size())));
        QVERIFY(std::is_sorted(totals.begin(), totals.end()));
        QCOMPARE(totals.back(), m->total());
        QCOMPARE(map->zoom(), zoom);
        QCOMPARE(map->selectedName(), QStringLiteral("M"));
        ws.gpib.setDriver(nullptr);
        if (throughSimulator) {
            simulator.terminate();
            simulator.waitForFinished();
        }
    }

private:
    NumberBox* numberBox(const char* name) {
        auto* b = map->findChild<NumberBox*>(QString::fromLatin1(name));
        if (!b) qFatal("no number box %s", name);
        return b;
    }
    // A left click in the middle of point (i, j) of the map shown.
    void clickMap(int i, int j) {
        auto* view = map->findChild<MapView*>(QStringLiteral("ImgView"));
        const QPointF o = view->imageOffset();
        const double sx = map->findChild<QSlider*>(QStringLiteral("ScaleSx"))->value() / 100.0;
        const double sy = map->findChild<QSlider*>(QStringLiteral("ScaleSy"))->value() / 100.0;
        map->ImgViewMouseDown(Qt::LeftButton, {o.x() + (i + 0.5) * map->zoom() * sx,
                                               o.y() + (j + 0.5) * map->zoom() * sy});
    }
    XYGraph* xyCut() { return map->findChild<XYGraph*>(QStringLiteral("XYcoupe")); }
    void selectMap(const QString& name) {
        map->findChild<QComboBox*>(QStringLiteral("choixspectre"))->setEditText(name);
    }
    void showInEditor(const QString& name) {
        editor->parentWidget()->showNormal();
        editor->findChild<QRadioButton*>(QStringLiteral("Radio1D"))->click();
        editor->refillSelector();
        auto* selector = editor->findChild<QComboBox*>(QStringLiteral("ComboBox1"));
        selector->setCurrentIndex(selector->findText(name));
        editor->showSelected();
        settle();
    }
    // Lets the event loop publish the changes and the views redraw.
    void settle() {
        for (int n = 0; n < 5; ++n) QTest::qWait(20);
    }

    QTemporaryDir config;
    QTemporaryDir experiments;
    Tprincipalform* principal = nullptr;
    Tgraph1dform* graph = nullptr;
    Tgraph2DForm* map = nullptr;
    Tinterpreteurform* script = nullptr;
    Tdataeditform* editor = nullptr;
    TGraph3Dform* surface = nullptr;
};

int main(int argc, char** argv) {
    KestrelApplication app(argc, argv);
    LiveViewsTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_liveviews.moc"
