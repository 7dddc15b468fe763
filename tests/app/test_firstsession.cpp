// The README's "First session", step by step, as a new user follows it: a fresh home folder,
// the program started from a copy of the examples folder, each step done through the
// controls the README names and checked for what it says appears.

#include "app/principalform.h"
#include "app/startupwindows.h"
#include "common/settings.h"
#include "graph1d/graph1dform.h"
#include "gui/application.h"
#include "gui/refillingcombobox.h"
#include "gui/xygraph.h"
#include "map2d/graph2dform.h"
#include "map2d/mapfileactions.h"
#include "map2d/mapview.h"
#include "screenplatform.h"
#include "scriptwindow/interpreteurform.h"
#include "scriptwindow/multimemo.h"
#include "store/lists.h"
#include "workspace/workspace.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include <cstdlib>
#include <memory>

using namespace kestrel;

namespace {

QMdiSubWindow* frameOf(StartupWindow w) {
    return qobject_cast<QMdiSubWindow*>(startupWindows().get(w)->parentWidget());
}

template <typename T> T* child(QObject* in, const char* name) {
    T* c = in->findChild<T*>(QString::fromLatin1(name));
    if (!c) qFatal("%s not found", name);
    return c;
}

QString textOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
}

} // namespace

class FirstSessionTest : public QObject {
    Q_OBJECT
    // The new user's home folder, and the copy of the examples folder the program starts in.
    QTemporaryDir home;
    QString examples;
    std::unique_ptr<Workspace> ws;
    Tprincipalform* principal = nullptr;

    Tgraph2DForm* map() {
        return qobject_cast<Tgraph2DForm*>(startupWindows().get(StartupWindow::Graph2D));
    }
    Tgraph1dform* graph() {
        return qobject_cast<Tgraph1dform*>(startupWindows().get(StartupWindow::Graph1D));
    }
    Tinterpreteurform* script() {
        return qobject_cast<Tinterpreteurform*>(startupWindows().get(StartupWindow::Interpreteur));
    }
    // An item of the main window's own menus (a child window may use the same name).
    QAction* mainItem(const char* menu, const char* name) {
        for (QAction* a : child<QMenu>(principal, menu)->actions())
            if (a->objectName() == QLatin1String(name)) return a;
        qFatal("%s not in %s", name, menu);
    }

private Q_SLOTS:
    // 1. Start: from the examples folder, in a home folder the program has never seen.
    void initTestCase() {
        QVERIFY(home.isValid());
        qputenv("HOME", home.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                           home.path() + QStringLiteral("/.config"));
        examples = home.filePath(QStringLiteral("examples"));
        QVERIFY(QDir().mkpath(examples));
        for (const char* f : {"sample.2D", "reduction.seq"})
            QVERIFY(QFile::copy(QStringLiteral(KESTREL_EXAMPLES "/") + QLatin1String(f),
                                examples + QLatin1Char('/') + QLatin1String(f)));
        QVERIFY(QDir::setCurrent(examples));

        ws = std::make_unique<Workspace>();
        principal = new Tprincipalform(*ws);
        principal->show();
        createStartupWindows(principal);
        QVERIFY(QTest::qWaitForWindowActive(principal));
        QCOMPARE(principal->windowTitle(), QStringLiteral("Kestrel driver"));
        // The demonstration data.
        QVERIFY(ws->liste2D.find("ACUP"));
        for (const char* c : {"C1H", "C1V", "C2H", "C2V", "PH", "PV"})
            QVERIFY2(ws->liste1D.find(c), c);
    }
    void cleanupTestCase() { delete principal; }

    // 2. Read a sample file: File > Open (Ctrl+O) in the map window; the dialog opens in the
    // experiment folder (~/boite), from where the user goes to the examples folder.
    void readTheSampleFile() {
        QCOMPARE(principal->mdiArea()->activeSubWindow(), frameOf(StartupWindow::Graph2D));
        QString startedIn;
        map()->fileActions().runFileDialog = [&](QFileDialog* d) {
            startedIn = d->directory().absolutePath();
            return examples + QStringLiteral("/sample.2D");
        };
        QTest::keyClick(principal, Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(startedIn, QDir(home.filePath(QStringLiteral("boite"))).absolutePath());
        const spectre* sample = ws->liste2D.find("sample");
        QVERIFY(sample);
        QCOMPARE(sample->nx, 64);
        QCOMPARE(sample->ny, 64);
        QCOMPARE(map()->selectedName(), QStringLiteral("sample"));
    }

    // 3. Look at it: Z Log, the wheel, the two cursors; Windows > Graph1D shows the cuts.
    void lookAtIt() {
        child<QCheckBox>(map(), "ZlogCheckBox")->click();
        QVERIFY(child<QCheckBox>(map(), "ZlogCheckBox")->isChecked());
        MapView* view = child<MapView>(map(), "ImgView");
        const double before = map()->zoom();
        const QPointF at = view->bitmapRect().center();
        QWheelEvent wheel(at, view->viewport()->mapToGlobal(at), {}, {0, 120}, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &wheel);
        QVERIFY(std::abs(map()->zoom() - 1.1 * before) < 1e-9);

        const QRect image = view->bitmapRect().intersected(view->viewport()->rect());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          image.topLeft() + QPoint(image.width() / 3, image.height() / 3));
        QTest::mouseClick(view->viewport(), Qt::RightButton, {},
                          image.topLeft() + QPoint(2 * image.width() / 3, 2 * image.height() / 3));
        for (const char* c : {"C1H", "C1V", "C2H", "C2V", "PH", "PV"}) {
            const spectre* cut = ws->liste1D.find(c);
            QVERIFY2(cut && cut->nx > 1 && cut->nx <= 64, c);
        }

        mainItem("Windows1", "Graph1D1")->trigger();
        QMdiSubWindow* frame = frameOf(StartupWindow::Graph1D);
        QVERIFY(frame->isVisible() && !frame->isMinimized());
        QCOMPARE(principal->mdiArea()->activeSubWindow(), frame);
        // Its slots show the cuts of the sample as curves.
        QTRY_VERIFY(graph()->chart()->findSeries(1) &&
                    graph()->chart()->findSeries(1)->size() == ws->liste1D.find("C1H")->nx);
    }

    // 4. Run a first sequence: Windows > Parser, the text's right-button menu, Fichier >
    // ouvrir..., reduction.seq, Execute; the log lines, the curve IQ, iq.txt.
    void runAFirstSequence() {
        mainItem("Windows1", "Parser1")->trigger();
        QMdiSubWindow* frame = frameOf(StartupWindow::Interpreteur);
        QVERIFY(frame->isVisible() && !frame->isMinimized());
        tmultimemo* memo = script()->editor();
        QMenu* menu = child<QMenu>(memo, "toto");
        QAction* open = nullptr;
        for (QAction* a : menu->actions())
            if (a->menu() && a->text() == QStringLiteral("&Fichier"))
                for (QAction* b : a->menu()->actions())
                    if (b->text() == QStringLiteral("&ouvrir...")) open = b;
        QVERIFY(open);
        // Its dialog opens in ~/sequences, from where the user goes to the examples folder.
        QCOMPARE(QDir(memo->directory()).absolutePath(),
                 QDir(home.filePath(QStringLiteral("sequences"))).absolutePath());
        memo->askOpenFile = [&] { return examples + QStringLiteral("/reduction.seq"); };
        open->trigger();
        QVERIFY(memo->editor()->toPlainText().contains(QStringLiteral("SommeDNPA")));

        child<QPushButton>(script(), "ScriptExecuteButton")->click();
        QTRY_VERIFY_WITH_TIMEOUT(ws->liste1D.find("IQ") && QFile::exists(QStringLiteral("iq.txt")),
                                 20000);
        QTRY_VERIFY(!script()->stepTimer()->isActive());
        QVERIFY(QFile::exists(examples + QStringLiteral("/iq.txt")));
        // The log lines: in the experiment log window and in ~/boite/toto.txt.
        const QString log = textOf(home.filePath(QStringLiteral("boite/toto.txt")));
        QVERIFY2(log.contains(QStringLiteral("I(q) saved in iq.txt")), qPrintable(log));
        QWidget* logWindow = startupWindows().get(StartupWindow::Boitnoir);
        QVERIFY(logWindow->isVisible() && !frameOf(StartupWindow::Boitnoir)->isMinimized());
        QVERIFY(child<QPlainTextEdit>(logWindow, "RichEdit1")
                    ->toPlainText()
                    .contains(QStringLiteral("I(q) saved in iq.txt")));

        // "type IQ in slot A of the 1D window and empty slots B, C and D": the curve is in
        // view (the four slots share the chart's axes, and the cuts run over channels 0-63).
        mainItem("Windows1", "Graph1D1")->trigger();
        for (int slot = 2; slot <= 4; ++slot) {
            RefillingComboBox* box = graph()->curveBox(slot);
            box->setFocus();
            box->lineEdit()->selectAll();
            QTest::keyClick(box, Qt::Key_Delete);
            QTest::keyClick(box, Qt::Key_Return);
            QVERIFY(!graph()->chart()->findSeries(slot) ||
                    graph()->chart()->findSeries(slot)->size() == 0);
        }
        RefillingComboBox* slotA = graph()->curveBox(1);
        slotA->setFocus();
        slotA->setEditText(QString());
        QTest::keyClicks(slotA, QStringLiteral("IQ"));
        QTest::keyClick(slotA, Qt::Key_Return);
        const spectre& iq = *ws->liste1D.find("IQ");
        QTRY_VERIFY(graph()->chart()->findSeries(1) &&
                    graph()->chart()->findSeries(1)->size() == iq.nx);
        XYGraph* chart = graph()->chart();
        double lo = iq.x[0], hi = iq.x[0];
        for (int i = 0; i < iq.nx; ++i) {
            lo = std::min(lo, double(iq.x[i]));
            hi = std::max(hi, double(iq.x[i]));
        }
        const double shownMin = chart->axisMin(XYGraph::Axis::X);
        const double shownMax = chart->axisMax(XYGraph::Axis::X);
        QVERIFY2(shownMin <= lo && shownMax >= hi && shownMax - shownMin < 3 * (hi - lo),
                 qPrintable(QStringLiteral("x shown %1..%2, IQ %3..%4")
                                .arg(shownMin)
                                .arg(shownMax)
                                .arg(lo)
                                .arg(hi)));
    }

    // 5. Read the manual: Help > Help opens the manual in the help window.
    void readTheManual() {
        mainItem("Help1", "Help2")->trigger();
        QWidget* help = nullptr;
        QTRY_VERIFY((help = principal->findChild<QWidget*>(QStringLiteral("HelpWindow"))) ||
                    (help = [] {
                        for (QWidget* w : QApplication::topLevelWidgets())
                            if (w->objectName() == QStringLiteral("HelpWindow")) return w;
                        return static_cast<QWidget*>(nullptr);
                    }()));
        QTRY_VERIFY(help->isVisible());
    }
};

int main(int argc, char** argv) {
    // A desktop screen of the README's session: 1920 x 1080.
    testscreen::ScreenArguments args(argc, argv, 1920, 1080);
    KestrelApplication app(args.argc(), args.argv());
    FirstSessionTest t;
    return QTest::qExec(&t, args.argc(), args.argv());
}

#include "test_firstsession.moc"
