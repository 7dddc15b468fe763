// The main window's sessions (File > Save session…, Open session…: replace or merge), undo and
// redo (Edit > Undo, Redo and their keys), deleting from the map window, and the question
// before quitting, which says what would be lost.

#include "app/principalform.h"
#include "app/startupwindows.h"
#include "common/encoding.h"
#include "common/settings.h"
#include "graph1d/graph1dform.h"
#include "gui/colourbar.h"
#include "gui/numberbox.h"
#include "map2d/graph2dform.h"
#include "map2d/mapcolourscale.h"
#include "scriptwindow/interpreteurform.h"
#include "scriptwindow/multimemo.h"
#include "workspace/session.h"
#include "workspace/undo.h"
#include "workspace/workspace.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <array>
#include <fstream>
#include <functional>

using namespace kestrel;

namespace {

// Runs `answer` on the next message box once it shows (the HDF helper's wait may run the
// event loop before), and keeps its text.
void onNextBox(std::function<void(QMessageBox*)> answer, QString* text) {
    QTimer::singleShot(10, [answer, text] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return onNextBox(answer, text);
        if (text) *text = box->text();
        answer(box);
    });
}

void clickNamed(QMessageBox* box, const char* name) {
    auto* button = box->findChild<QPushButton*>(QString::fromLatin1(name));
    if (!button)
        box->reject(); // not the question: the test fails on what follows
    else
        button->click();
}

// Names and the first value of every spectrum, list by list, slot by slot.
QString listsText(const Workspace& ws) {
    QString out;
    for (int d = 1; d <= 3; ++d)
        for (int slot = 1; slot <= spectlist::kSlots; ++slot)
            if (const spectre* s = ws.listOfDimension(d)->at(slot))
                out += QStringLiteral("%1D%2 %3 %4; ")
                           .arg(d)
                           .arg(slot)
                           .arg(QString::fromStdString(s->nom))
                           .arg(s->size() ? s->z[0] : -1.0);
    return out;
}

// Shows that map in the map window, as typing its name in the selector does.
void selectMap(Tgraph2DForm* map, const char* name) {
    auto* selector = map->findChild<QComboBox*>(QStringLiteral("choixspectre"));
    QVERIFY(selector);
    selector->setEditText(QString::fromLatin1(name));
}

} // namespace

class SessionWindowTest : public QObject {
    Q_OBJECT
    Workspace ws;
    QTemporaryDir config, experiments, files;
    Tprincipalform* principal = nullptr;
    QString asked;

    QAction* item(const char* name) {
        return principal->findChild<QAction*>(QString::fromLatin1(name));
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(config.isValid() && experiments.isValid() && files.isValid());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config.path());
        setDefaultFolder(DefaultFolder::Boite, experiments.path().toStdString());
        principal = new Tprincipalform(ws);
        principal->show();
        createStartupWindows(principal);
        QVERIFY(QTest::qWaitForWindowExposed(principal));
        principal->askSessionPath = [this](bool) { return asked; };
    }
    void cleanupTestCase() { delete principal; }

    void saveThenReplaceBringsEverythingBack() {
        QVERIFY(item("SaveSession") && item("OpenSession"));
        ws.liste1D.at(ws.liste1D.create("mine", 3, 1, 1))->z[0] = 7;
        const QString before = listsText(ws);
        asked = files.filePath(QStringLiteral("work.nxs"));
        item("SaveSession")->trigger();
        QVERIFY(QFileInfo::exists(asked));

        ws.liste1D.removeByName("mine");
        ws.liste2D.at(1)->z[0] = -5;
        QString question;
        onNextBox([](QMessageBox* b) { clickNamed(b, "ReplaceSession"); }, &question);
        item("OpenSession")->trigger();
        QVERIFY(question.contains(QStringLiteral("Replace")));
        QCOMPARE(listsText(ws), before);
        QCOMPARE(principal->undoHistory()->undoName(), std::string("open session work.nxs"));
    }

    void mergeKeepsWhatTheSessionLacks() {
        ws.liste1D.removeByName("mine");
        ws.liste1D.at(ws.liste1D.create("extra", 2, 1, 1))->z[0] = 3;
        onNextBox([](QMessageBox* b) { clickNamed(b, "MergeSession"); }, nullptr);
        QVERIFY(principal->openSessionFrom(asked));
        QVERIFY(ws.liste1D.find("mine"));
        QCOMPARE(ws.liste1D.find("extra")->z[0], 3.0);
    }

    void cancelChangesNothing() {
        ws.liste1D.removeByName("mine");
        const QString before = listsText(ws);
        onNextBox([](QMessageBox* b) { b->button(QMessageBox::Cancel)->click(); }, nullptr);
        QVERIFY(!principal->openSessionFrom(asked));
        QCOMPARE(listsText(ws), before);
    }

    void editMenuUndoesAndRedoesADeleteByName() {
        auto* map = qobject_cast<Tgraph2DForm*>(startupWindows().get(StartupWindow::Graph2D));
        QVERIFY(map);
        selectMap(map, "ACUP");
        const spectre before = *ws.liste2D.find("ACUP");
        const int slot = ws.liste2D.indexOf("ACUP");
        map->findChild<QAction*>(QStringLiteral("Supprimer2D"))->trigger();
        QCoreApplication::processEvents(); // the event loop publishes the change
        QVERIFY(!ws.liste2D.find("ACUP"));

        auto* menu = principal->findChild<QMenu*>(QStringLiteral("MainEdit1"));
        Q_EMIT menu->aboutToShow();
        QCOMPARE(item("EditUndo")->text(), QStringLiteral("Undo delete ACUP"));
        QCOMPARE(item("EditUndo")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Z")));
        QCOMPARE(item("EditRedo")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+Z")));
        item("EditUndo")->trigger();
        QCoreApplication::processEvents();
        QCOMPARE(ws.liste2D.indexOf("ACUP"), slot);
        QCOMPARE(ws.liste2D.find("ACUP")->z.values(), before.z.values());
        Q_EMIT menu->aboutToShow();
        QCOMPARE(item("EditRedo")->text(), QStringLiteral("Redo delete ACUP"));
        item("EditRedo")->trigger();
        QVERIFY(!ws.liste2D.find("ACUP"));
        item("EditUndo")->trigger();
        QVERIFY(ws.liste2D.find("ACUP"));
    }

    // Ctrl+Del deletes the map only while the map has the focus; Ctrl+Z in a text box undoes
    // its text, not the spectra.
    void keysActWhereTheFocusIs() {
        auto* map = qobject_cast<Tgraph2DForm*>(startupWindows().get(StartupWindow::Graph2D));
        principal->mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(map->parentWidget()));
        selectMap(map, "ACUP");
        QCoreApplication::processEvents();
        auto* box = map->findChild<QLineEdit*>(QStringLiteral("MiniParserBox"));
        QVERIFY(box);
        principal->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(principal));
        box->setFocus();
        box->setText(QStringLiteral("MyData=2*ACUP+50"));
        box->setCursorPosition(box->text().size());
        QTest::keyClick(box, Qt::Key_Delete, Qt::ControlModifier);
        QTest::keyClick(box, Qt::Key_Backspace, Qt::ControlModifier);
        QCoreApplication::processEvents();
        QVERIFY(ws.liste2D.find("ACUP"));
        const std::size_t steps = principal->undoHistory()->steps();
        QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
        QCoreApplication::processEvents();
        QCOMPARE(box->text(), QStringLiteral("MyData=2*ACUP+50"));
        QCOMPARE(principal->undoHistory()->steps(), steps);
        QVERIFY(ws.liste2D.find("ACUP"));

        QWidget* view = map->findChild<QWidget*>(QStringLiteral("ImgView"));
        QVERIFY(view);
        view->setFocus();
        QTest::keyClick(view, Qt::Key_Delete, Qt::ControlModifier);
        QCoreApplication::processEvents();
        QVERIFY(!ws.liste2D.find("ACUP"));
        QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
        QCoreApplication::processEvents();
        QVERIFY(ws.liste2D.find("ACUP"));
    }

    // A map beyond what undo may hold is deleted only once the user says so.
    void deleteBeyondTheUndoMemoryAsks() {
        auto* map = qobject_cast<Tgraph2DForm*>(startupWindows().get(StartupWindow::Graph2D));
        selectMap(map, "ACUP");
        UndoHistory* undo = principal->undoHistory();
        const std::size_t limit = undo->limit();
        undo->setLimit(1024);
        QString question;
        onNextBox([](QMessageBox* b) { b->button(QMessageBox::No)->click(); }, &question);
        map->Supprimer2DClick();
        QVERIFY2(question.contains(QStringLiteral("ACUP")), qPrintable(question));
        QVERIFY(ws.liste2D.find("ACUP"));
        onNextBox([](QMessageBox* b) { b->button(QMessageBox::Yes)->click(); }, nullptr);
        map->Supprimer2DClick();
        QVERIFY(!ws.liste2D.find("ACUP"));
        undo->setLimit(limit);
    }

    // The script pages go into a session and are kept from one run to the next.
    void scriptPagesAreKept() {
        auto* script =
            qobject_cast<Tinterpreteurform*>(startupWindows().get(StartupWindow::Interpreteur));
        QTextEdit* editor = script->editor()->editor();
        editor->setPlainText(QStringLiteral("addcomment[\"page é\"];\n;second line"));
        asked = files.filePath(QStringLiteral("pages.nxs"));
        auto* shownMap = qobject_cast<Tgraph2DForm*>(startupWindows().get(StartupWindow::Graph2D));
        selectMap(shownMap, "PROJ");
        const QString shownWhenSaved = shownMap->selectedName();
        QCOMPARE(shownWhenSaved, QStringLiteral("PROJ"));
        QVERIFY(principal->saveSessionTo(asked));
        selectMap(shownMap, "ACDOWN");
        QCOMPARE(shownMap->selectedName(), QStringLiteral("ACDOWN"));
        editor->setPlainText(QStringLiteral("changed"));
        onNextBox([](QMessageBox* b) { clickNamed(b, "ReplaceSession"); }, nullptr);
        QVERIFY(principal->openSessionFrom(asked));
        QCOMPARE(editor->toPlainText(), QStringLiteral("addcomment[\"page é\"];\n;second line"));

        // The map shown came back with it.
        auto* map = qobject_cast<Tgraph2DForm*>(startupWindows().get(StartupWindow::Graph2D));
        QCOMPARE(map->selectedName(), shownWhenSaved);

        principal->keepScriptPages();
        editor->setPlainText(QStringLiteral("changed again"));
        principal->restoreKeptScriptPages();
        QCOMPARE(editor->toPlainText(), QStringLiteral("addcomment[\"page é\"];\n;second line"));
        editor->clear();
    }

    // The map window's colour scale and the 1D window's slots go into a session and come
    // back with Open session (Replace), the map drawn with the scale.
    void colourScaleAndCurveSlotsAreKept() {
        auto* map = qobject_cast<Tgraph2DForm*>(startupWindows().get(StartupWindow::Graph2D));
        auto* curves = qobject_cast<Tgraph1dform*>(startupWindows().get(StartupWindow::Graph1D));
        QVERIFY(map && curves);
        selectMap(map, "PROJ");
        auto* zmin = map->findChild<NumberBox*>(QStringLiteral("ZminBox"));
        auto* zmax = map->findChild<NumberBox*>(QStringLiteral("ZmaxBox"));
        auto* autoScale = map->findChild<QCheckBox*>(QStringLiteral("AutoScaleCheckBox"));
        auto* zlog = map->findChild<QCheckBox*>(QStringLiteral("ZlogCheckBox"));
        auto* invert = map->findChild<QCheckBox*>(QStringLiteral("InvertCheckBox"));
        auto* palette = map->findChild<QComboBox*>(QStringLiteral("palettecombo"));
        auto* hue = map->findChild<QSlider*>(QStringLiteral("HGaugeBar"));
        QVERIFY(zmin && zmax && autoScale && zlog && invert && palette && hue);
        QVERIFY(ws.liste1D.at(1) && ws.liste1D.at(2));
        const QString first = QString::fromStdString(ws.liste1D.at(1)->nom);
        const QString second = QString::fromStdString(ws.liste1D.at(2)->nom);

        // What a user sets: a range by hand on a log scale, a custom-coloured palette.
        autoScale->setChecked(false);
        zlog->setChecked(true);
        zmin->setValue(0.125);
        zmax->setValue(1536.5);
        palette->setCurrentIndex(palette->findText(QStringLiteral("Custom")));
        hue->setValue(20);
        invert->click();
        curves->setBoxText(2, second);
        curves->setBoxText(3, first);
        curves->setBoxText(4, {});
        std::array<std::uint32_t, 256> colours{};
        std::copy_n(map->colourScale().palette(), colours.size(), colours.begin());
        asked = files.filePath(QStringLiteral("views.nxs"));
        QVERIFY(principal->saveSessionTo(asked));

        autoScale->setChecked(true);
        zlog->setChecked(false);
        zmin->setValue(-1);
        zmax->setValue(1);
        palette->setCurrentIndex(palette->findText(QStringLiteral("Gray")));
        hue->setValue(70);
        invert->click();
        curves->setBoxText(2, first);
        curves->setBoxText(3, {});
        curves->setBoxText(4, second);
        onNextBox([](QMessageBox* b) { clickNamed(b, "ReplaceSession"); }, nullptr);
        QVERIFY(principal->openSessionFrom(asked));

        QVERIFY(!autoScale->isChecked());
        QVERIFY(zlog->isChecked() && invert->isChecked());
        QCOMPARE(zmin->value(), 0.125);
        QCOMPARE(zmax->value(), 1536.5);
        QCOMPARE(palette->currentText(), QStringLiteral("Custom"));
        QCOMPARE(hue->value(), 20);
        QVERIFY(std::equal(colours.begin(), colours.end(), map->colourScale().palette()));
        // The map is drawn with the scale restored, not only the boxes set.
        const auto* bar = static_cast<const ColourBar*>(map->colourScale().bar());
        QVERIFY(bar->logScale());
        QCOMPARE(bar->low(), 0.125);
        QCOMPARE(bar->high(), 1536.5);
        QCOMPARE(curves->boxText(2), second);
        QCOMPARE(curves->boxText(3), first);
        QCOMPARE(curves->boxText(4), QString());

        // The window goes back to the automatic scale for the tests that follow.
        zlog->setChecked(false);
        invert->click();
        autoScale->click();
    }

    // Nothing to lose (just saved; a file read as it stands): the documented question.
    void quitWithNothingToLoseAsksAsDocumented() {
        asked = files.filePath(QStringLiteral("saved.nxs"));
        item("SaveSession")->trigger();
        principal->openFiles({asked}); // a read of an existing name, unchanged
        QString text;
        onNextBox([](QMessageBox* b) { b->button(QMessageBox::No)->click(); }, &text);
        QVERIFY(!principal->close());
        QCOMPARE(text, QStringLiteral("DO YOU WANT TO QUIT THE PROGRAM ?"));
    }

    void quitSaysWhatWouldBeLost() {
        ws.liste1D.create("fresh", 3, 1, 1);
        ws.liste2D.create("ACUP", 8, 8, 1); // deleted above
        ws.liste2D.find("ACUP")->z[0] = 12;
        auto* script =
            qobject_cast<Tinterpreteurform*>(startupWindows().get(StartupWindow::Interpreteur));
        script->editor()->editor()->setPlainText(QStringLiteral("addcomment[\"typed\"];"));
        QString text, informative;
        QStringList buttons;
        onNextBox(
            [&](QMessageBox* b) {
                informative = b->informativeText();
                for (QAbstractButton* button : b->buttons())
                    buttons << button->text().remove(QLatin1Char('&'));
                b->button(QMessageBox::Cancel)->click();
            },
            &text);
        QVERIFY(!principal->close());
        QCOMPARE(text, QStringLiteral("DO YOU WANT TO QUIT THE PROGRAM ?"));
        // The two, and the cuts the map window wrote again for the changed map.
        const QRegularExpressionMatch count =
            QRegularExpression(QStringLiteral("(\\d+) spectra created or changed since start-up"))
                .match(informative);
        QVERIFY2(count.hasMatch() && count.captured(1).toInt() >= 2, qPrintable(informative));
        QVERIFY2(informative.contains(QStringLiteral("1 sequence page")), qPrintable(informative));
        buttons.sort();
        QCOMPARE(buttons, (QStringList{"Cancel", "Quit", "Save session…"}));
        QVERIFY(principal->isVisible());
    }

    void saveSessionFromTheQuestionKeepsEverything() {
        asked = files.filePath(QStringLiteral("at-quit.nxs"));
        onNextBox([](QMessageBox* b) { clickNamed(b, "QuitSaveSession"); }, nullptr);
        // Saved: the program may quit (the window closes; the test goes on with it hidden).
        QVERIFY(principal->close());
        Workspace back;
        applySession(back, readSession(asked.toStdString()), SessionMode::Replace);
        QVERIFY(back.liste1D.find("fresh"));
        QCOMPARE(back.liste2D.find("ACUP")->z[0], 12.0);
        principal->show();
    }

    // A running sequence is stopped first, and the log says so as kestrel-seq does.
    void quittingStopsARunningSequence() {
        ws.log.start(experiments.path().toStdString(), "journal");
        auto* script =
            qobject_cast<Tinterpreteurform*>(startupWindows().get(StartupWindow::Interpreteur));
        script->editor()->editor()->setPlainText(
            QStringLiteral("addcomment[\"avant\"];\ndelay[20];\naddcomment[\"jamais\"];"));
        bool closed = false;
        QString informative;
        // Once the run waits in its delay.
        QTimer::singleShot(800, this, [&] {
            onNextBox(
                [&](QMessageBox* b) {
                    informative = b->informativeText();
                    clickNamed(b, "QuitAnyway");
                },
                nullptr);
            closed = principal->close();
        });
        script->findChild<QPushButton*>(QStringLiteral("ScriptExecuteButton"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(closed, 15000);
        QVERIFY2(informative.contains(QStringLiteral("running sequence")), qPrintable(informative));
        QFile log(experiments.filePath(QStringLiteral("journal.txt")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray bytes = log.readAll();
        const QString text =
            QString::fromStdString(cp1252ToUtf8({bytes.data(), std::size_t(bytes.size())}));
        QVERIFY2(text.contains(
                     QStringLiteral("séquence arrêtée : fin du programme, à la ligne 1:delay[20]")),
                 qPrintable(text));
        QVERIFY(!text.contains(QStringLiteral("jamais")));
    }

    void damagedFileIsRefusedAndChangesNothing() {
        const QString damaged = files.filePath(QStringLiteral("damaged.nxs"));
        std::ofstream(damaged.toStdString()) << "not a session";
        const QString before = listsText(ws);
        QString message;
        onNextBox([](QMessageBox* b) { b->button(QMessageBox::Ok)->click(); }, &message);
        QVERIFY(!principal->openSessionFrom(damaged));
        QVERIFY2(message.contains(damaged) && message.contains(QStringLiteral("not a session")),
                 qPrintable(message));
        QCOMPARE(listsText(ws), before);
    }
};

QTEST_MAIN(SessionWindowTest)
#include "test_sessions.moc"
