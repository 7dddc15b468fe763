#include "app/principalform.h"
#include "app/startupwindows.h"
#include "common/settings.h"
#include "dialogs/dialogaddform.h"
#include "dialogs/dialogscaladdform.h"
#include "graph3d/graph3dform.h"
#include "gui/application.h"
#include "store/demo.h"
#include "store/lists.h"
#include "workspace/workspace.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace kestrel;

namespace {

// The minimised state belongs to the MDI frame around a window, not to the window itself. The
// window must exist, since its pointer is used without a check.
QMdiSubWindow* frameOf(StartupWindow w) {
    return qobject_cast<QMdiSubWindow*>(startupWindows().get(w)->parentWidget());
}

double zAt(const spectlist& maps, const char* name, int i, int j) {
    const spectre* s = maps.find(name);
    return s ? s->z[s->index(i, j)] : std::nan("");
}

} // namespace

// The operation dialogs and the start-up entries of the 3D window, the table editor and the
// dialogs, in the main window as the program makes them (offscreen: no OpenGL).
class DialogsTest : public QObject {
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
        add = qobject_cast<Tdialogaddform*>(startupWindows().get(StartupWindow::DialogAdd));
        scal =
            qobject_cast<Tdialogscaladdform*>(startupWindows().get(StartupWindow::DialogScalAdd));
        QVERIFY(add && scal);
    }
    void cleanupTestCase() { delete principal; }
    void init() {
        ws.liste2D.clear();
        fillDemo2D(ws.liste2D);
    }

    void startupCreatesTheWindowsMinimisedInTheirOrder() {
        for (StartupWindow w : {StartupWindow::Graph3D, StartupWindow::DataEdit,
                                StartupWindow::DialogAdd, StartupWindow::DialogScalAdd}) {
            QVERIFY(frameOf(w));
            QVERIFY(frameOf(w)->isMinimized());
        }
        // Creation order does not change when a window is activated, unlike stacking order. Only
        // relative positions are compared, so other windows may stand in between.
        const QList<QMdiSubWindow*> order =
            principal->mdiArea()->subWindowList(QMdiArea::CreationOrder);
        const int g3 = order.indexOf(frameOf(StartupWindow::Graph3D));
        const int edit = order.indexOf(frameOf(StartupWindow::DataEdit));
        const int d1 = order.indexOf(frameOf(StartupWindow::DialogAdd));
        const int d2 = order.indexOf(frameOf(StartupWindow::DialogScalAdd));
        QVERIFY(g3 < edit && edit < d1 && d1 < d2);
        // The 1D graph may be absent; when it exists, it must come between the 3D window and the
        // table editor.
        if (QWidget* g1 = startupWindows().get(StartupWindow::Graph1D))
            QVERIFY(g3 < order.indexOf(qobject_cast<QMdiSubWindow*>(g1->parentWidget())) &&
                    order.indexOf(qobject_cast<QMdiSubWindow*>(g1->parentWidget())) < edit);
        QCOMPARE(add->windowTitle(), QStringLiteral("2D spectra operations"));
        QCOMPARE(scal->windowTitle(), QStringLiteral("2D spectra scalar operations"));
    }

    void withoutOpenGLThe3DWindowShowsAMessageAndStillFollowsItsSpectrum() {
        auto* g3 = qobject_cast<TGraph3Dform*>(startupWindows().get(StartupWindow::Graph3D));
        QVERIFY(g3);
        QCOMPARE(g3->scene(), nullptr);
        auto* message = g3->findChild<QLabel*>("GLSceneViewer1");
        QVERIFY(message);
        QVERIFY(message->text().contains("OpenGL"));
        // There is no scene, yet the count follows the spectrum: 127 × 127 grid cells with two
        // triangles each make 32258, the number in the title below.
        QCOMPARE(g3->triangleCount(), 127 * 127 * 2);
        // Calling the handler directly avoids waiting for the timer.
        g3->Timer1Timer();
        QCOMPARE(g3->windowTitle(), QStringLiteral("32258 Triangles - 0.00 FPS"));
    }

    void editDataRestoresTheTableEditorWithTheCurveNames() {
        auto* menu = principal->menuBar()->findChild<QMenu*>("Windows1");
        QAction* editData = nullptr;
        for (QAction* a : menu->actions())
            if (a->text() == QStringLiteral("EditData")) editData = a;
        QVERIFY(editData);
        // Triggering the action takes the same path as a click in the menu.
        editData->trigger();
        QVERIFY(!frameOf(StartupWindow::DataEdit)->isMinimized());
        auto* selector =
            startupWindows().get(StartupWindow::DataEdit)->findChild<QComboBox*>("ComboBox1");
        QStringList names;
        for (int i = 0; i < selector->count(); ++i) names << selector->itemText(i);
        QCOMPARE(names, (QStringList{"C1H", "C1V", "C2H", "C2V", "PH", "PV"}));
    }

    void presetRestoresTheDialogAndCalculateAppliesTheOperation_data() {
        QTest::addColumn<QString>("op");
        QTest::addColumn<double>("expected"); // at (64, 64), from ACUP 100 and ACDOWN
        const double down = 40 * std::exp(-64.0 * 64 / 10000) * std::exp(-32.0 * 32 / 10000);
        QTest::newRow("+") << "+" << 100 + down;
        QTest::newRow("-") << "-" << 100 - down;
        QTest::newRow("*") << "*" << 100 * down;
        QTest::newRow("/") << "/" << 100 / down;
    }
    void presetRestoresTheDialogAndCalculateAppliesTheOperation() {
        QFETCH(QString, op);
        QFETCH(double, expected);
        add->presetOperation(op);
        QVERIFY(!frameOf(StartupWindow::DialogAdd)->isMinimized());
        QCOMPARE(combo(add, "operation")->currentText(), op);
        combo(add, "spectre1")->setEditText("ACUP");
        combo(add, "spectre2")->setEditText("ACDOWN");
        combo(add, "spectre3")->setEditText("D");
        button(add, "calculer")->click();
        QVERIFY(qAbs(zAt(ws.liste2D, "D", 64, 64) - expected) < 1e-9 * qAbs(expected));
        QCOMPARE(ws.liste2D.indexOf("D"), 4);
    }

    void theOperationBoxIsReachableByNameAndOtherTextsDoNothing() {
        auto* op =
            startupWindows().get(StartupWindow::DialogAdd)->findChild<QComboBox*>("operation");
        QVERIFY(op);
        QStringList items;
        for (int i = 0; i < op->count(); ++i) items << op->itemText(i);
        QCOMPARE(items, (QStringList{"+", "-", "*", "/"}));
        QVERIFY(op->isEditable());
        for (const char* text : {"%", "++", " +", ""}) {
            op->setEditText(QString::fromLatin1(text));
            combo(add, "spectre1")->setEditText("ACUP");
            combo(add, "spectre2")->setEditText("ACDOWN");
            combo(add, "spectre3")->setEditText("E");
            button(add, "calculer")->click();
            QCOMPARE(ws.liste2D.indexOf("E"), -1);
        }
        // A refused operation (different sizes) says nothing and changes nothing.
        op->setEditText("+");
        combo(add, "spectre2")->setEditText("PROJ");
        button(add, "calculer")->click();
        QCOMPARE(ws.liste2D.indexOf("E"), -1);
    }

    void droppingDownFillsEverySelectorWithTheMapsKeepingTheTexts() {
        ws.liste2D.create("EXTRA", 2, 2, 1);
        combo(add, "spectre1")->setEditText("typed");
        combo(add, "spectre2")->showPopup();
        combo(add, "spectre2")->hidePopup();
        for (const char* name : {"spectre1", "spectre2", "spectre3"}) {
            QStringList items;
            for (int i = 0; i < combo(add, name)->count(); ++i)
                items << combo(add, name)->itemText(i);
            QCOMPARE(items, (QStringList{"ACUP", "ACDOWN", "PROJ", "EXTRA"}));
        }
        QCOMPARE(combo(add, "spectre1")->currentText(), QStringLiteral("typed"));
        combo(scal, "spectre3")->showPopup();
        combo(scal, "spectre3")->hidePopup();
        QCOMPARE(combo(scal, "spectre1")->count(), 4);
    }

    // The map window's Operation items preset the dialogs through the main window.
    void theMapWindowsItemsRestoreAndPresetTheDialogs() {
        button(add, "annuler")->click();
        QWidget* map = startupWindows().get(StartupWindow::Graph2D);
        map->findChild<QAction*>(QStringLiteral("Soustraction1"))->trigger();
        QVERIFY(!frameOf(StartupWindow::DialogAdd)->isMinimized());
        QCOMPARE(combo(add, "operation")->currentText(), QStringLiteral("-"));
        map->findChild<QAction*>(QStringLiteral("Multiplication1"))->trigger();
        QVERIFY(!frameOf(StartupWindow::DialogScalAdd)->isMinimized());
        QCOMPARE(combo(scal, "operation")->currentText(), QStringLiteral("*"));
    }

    void cancelMinimisesAndTheMenuRestoresThePreviousSelections() {
        combo(add, "spectre1")->setEditText("ACDOWN");
        button(add, "annuler")->click();
        QVERIFY(frameOf(StartupWindow::DialogAdd)->isMinimized());
        add->presetOperation("*");
        QVERIFY(!frameOf(StartupWindow::DialogAdd)->isMinimized());
        QCOMPARE(combo(add, "spectre1")->currentText(), QStringLiteral("ACDOWN"));
        QCOMPARE(combo(add, "operation")->currentText(), QStringLiteral("*"));
        button(scal, "annuler")->click();
        QVERIFY(frameOf(StartupWindow::DialogScalAdd)->isMinimized());
        // The map windows reach the preset through the main window.
        principal->presetOperation(true, QStringLiteral("/"));
        QVERIFY(!frameOf(StartupWindow::DialogScalAdd)->isMinimized());
        QCOMPARE(combo(scal, "operation")->currentText(), QStringLiteral("/"));
    }

    void scalarOperations_data() {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("scalar");
        QTest::addColumn<double>("expected"); // at (64, 64), from ACUP 100
        QTest::newRow("+") << "+"
                           << "2.5" << 102.5;
        QTest::newRow("-") << "-"
                           << "2.5" << 97.5;
        QTest::newRow("*") << "*"
                           << "2.5" << 250.0;
        QTest::newRow("/") << "/"
                           << "2.5" << 40.0;
        QTest::newRow("comma") << "*"
                               << "0,5" << 50.0;
    }
    void scalarOperations() {
        QFETCH(QString, op);
        QFETCH(QString, scalar);
        QFETCH(double, expected);
        QCOMPARE(scal->findChild<QLineEdit*>("scalarBox")->text(), QStringLiteral("0"));
        scal->presetOperation(op);
        QVERIFY(!frameOf(StartupWindow::DialogScalAdd)->isMinimized());
        combo(scal, "spectre1")->setEditText("ACUP");
        combo(scal, "spectre3")->setEditText("S");
        scal->findChild<QLineEdit*>("scalarBox")->setText(scalar);
        button(scal, "calculer")->click();
        QCOMPARE(zAt(ws.liste2D, "S", 64, 64), expected);
        scal->findChild<QLineEdit*>("scalarBox")->setText("0");
    }

    void aScalarDivisionByZeroOrANonNumberChangesNothing() {
        scal->presetOperation("/");
        combo(scal, "spectre1")->setEditText("ACUP");
        combo(scal, "spectre3")->setEditText("S");
        scal->findChild<QLineEdit*>("scalarBox")->setText("0");
        button(scal, "calculer")->click();
        QCOMPARE(ws.liste2D.indexOf("S"), -1);

        QString message;
        QTimer::singleShot(0, [&message] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                message = box->text();
                box->accept();
            }
        });
        scal->findChild<QLineEdit*>("scalarBox")->setText("2x");
        button(scal, "calculer")->click();
        QVERIFY(message.contains("2x"));
        QCOMPARE(ws.liste2D.indexOf("S"), -1);
        scal->findChild<QLineEdit*>("scalarBox")->setText("0");
    }

private:
    // findChild returns null for an unknown name and callers use the result directly, so the names
    // must match the object names set in the dialogs.
    static QComboBox* combo(QWidget* w, const char* name) { return w->findChild<QComboBox*>(name); }
    static QPushButton* button(QWidget* w, const char* name) {
        return w->findChild<QPushButton*>(name);
    }

    // Both folders are removed when the test object is destroyed, after cleanupTestCase has
    // deleted the main window that uses them.
    QTemporaryDir config;
    QTemporaryDir experiments;
    Tprincipalform* principal = nullptr;
    // Borrowed pointers: the dialogs sit in frames of the main window's MDI area and are not
    // deleted here.
    Tdialogaddform* add = nullptr;
    Tdialogscaladdform* scal = nullptr;
};

// The application object must exist before any widget and outlive the test object, so it is
// declared first.
int main(int argc, char** argv) {
    KestrelApplication app(argc, argv);
    DialogsTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_dialogs.moc"
