#include "app/principalform.h"
#include "app/startupwindows.h"
#include "common/errors.h"
#include "common/notifier.h"
#include "common/settings.h"
#include "files/hdfhelper.h"
#include "files/nexus.h"
#include "files/spectrumfile.h"
#include "gui/application.h"
#include "gui/printing.h"
#include "log/experimentlog.h"
#include "scriptwindow/functionslisteform.h"
#include "scriptwindow/interpreteurform.h"
#include "scriptwindow/multimemo.h"
#include "scriptwindow/suividesvariablesform.h"
#include "scriptwindow/variableslisteform.h"
#include "workspace/workspace.h"

#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPrinter>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include <sys/stat.h>

using namespace kestrel;

namespace {

// A cell without an item reads as a null string, which compares equal to an empty one. Tests can
// therefore expect QString() whether the item is absent or merely blank.
QString cell(QTableWidget* grid, int row, int column) {
    const QTableWidgetItem* item = grid->item(row, column);
    return item ? item->text() : QString();
}

// Opened without the Text flag, so line ends and accented bytes reach the disk exactly as given.
// The file is closed when f goes out of scope, so the caller can open it at once.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A file that cannot be opened gives an empty array, the same as an empty file. The callers
// compare with non-empty contents, so a missing file still fails their check.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class ScriptWindowTest : public QObject {
    Q_OBJECT
    Workspace ws;

private:
    // Not reset in cleanup: it stays until the next init puts a new folder in its place, or until
    // the test object is destroyed.
    std::unique_ptr<QTemporaryDir> dir;
    // Receives plain pointers to the three list windows below through setListWindows, while
    // ownership stays with this fixture.
    std::unique_ptr<Tinterpreteurform> window;
    std::unique_ptr<TVariablesListeForm> variables;
    std::unique_ptr<Tfunctionslisteform> functions;
    std::unique_ptr<TSuiviDesVariablesForm> watch;
    // Filled by the function that init installs in the window; a test reads its size to learn how
    // many parse errors were reported.
    QStringList parseErrors;

    // Looks a button up by its object name, not by its caption, and gives null when the window has
    // no such child.
    QPushButton* button(const char* name) {
        return window->findChild<QPushButton*>(QString::fromLatin1(name));
    }
    // Replaces the whole text of the page now shown. The interpreter takes it over when a run is
    // started, so call this before Execute.
    void setScript(const QString& text) { window->editor()->editor()->setPlainText(text); }
    // Name lookup does not depend on case here: scripts assign "a" and "n", and the tests read "A"
    // and "N".
    double var(const char* name) { return window->parser().variable(name); }

private Q_SLOTS:
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir->path());
        setDefaultFolder(DefaultFolder::Sequences, (dir->path() + "/sequences/").toStdString());
        ws.log.start((dir->path() + "/boite").toStdString(), "test");
        window = std::make_unique<Tinterpreteurform>(ws);
        variables = std::make_unique<TVariablesListeForm>();
        functions = std::make_unique<Tfunctionslisteform>();
        watch = std::make_unique<TSuiviDesVariablesForm>();
        window->setListWindows(functions.get(), variables.get(), watch.get());
        parseErrors.clear();
        window->showParseError = [this](const QString& m) { parseErrors << m; };
    }
    void cleanup() {
        window.reset();
        variables.reset();
        functions.reset();
        watch.reset();
    }

    void createdPausedWithItsControls() {
        QCOMPARE(window->windowTitle(), QStringLiteral("Parser"));
        QCOMPARE(window->ScriptStatus()->text(), QStringLiteral("Paused"));
        QCOMPARE(window->stepTimer()->interval(), 50);
        QVERIFY(!window->stepTimer()->isActive());
        QCOMPARE(button("ScriptExecuteButton")->text(), QStringLiteral("Execute"));
        QCOMPARE(button("ScriptExecuteSelectionButton")->text(),
                 QStringLiteral("ExecuteSelection"));
        QCOMPARE(button("ScriptStopButton")->text(), QStringLiteral("STOP"));
        QCOMPARE(button("ContinueButton")->text(), QStringLiteral("Continue"));
        QCOMPARE(window->editor()->maxvalue(), 10);
        QCOMPARE(window->editor()->activepage(), 1);
        QCOMPARE(window->editor()->defaultext(), QStringLiteral("seq"));
        QCOMPARE(window->editor()->directory(), dir->path() + "/sequences/");
        QCOMPARE(var("X"), 10.0);
        QStringList menu;
        for (QAction* a : window->menu()->actions()) {
            menu << a->text();
            if (a->menu())
                for (QAction* sub : a->menu()->actions()) menu << "  " + sub->text();
        }
        // Each menu with its Alt key; the caption without items is a disabled label.
        QCOMPARE(menu, (QStringList{"Parser :", "&suivi ", "&variables", "&fonctions",
                                    "  fonctions mathématiques", "  fonctions du programme"}));
        QVERIFY(!window->menu()->actions().first()->isEnabled());
    }

    // The parser's box keeps its caption (the message) and text ("erreur"), and shows the
    // whole message inside, which a window manager cannot cut.
    void parseErrorBoxShowsTheWholeMessage() {
        Tinterpreteurform shown(ws);
        const QString message =
            QStringLiteral("Unexpected end of expression at position 4 in sin(");
        QString caption, text, informative;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            caption = box->windowTitle();
            text = box->text();
            informative = box->informativeText();
            box->accept();
        });
        shown.showParseError(message);
        QCOMPARE(caption, message);
        QCOMPARE(text, QStringLiteral("erreur"));
        QCOMPARE(informative, message);
    }

    // Ticks are called by hand to make the steps exact. The first runs a=1, the second passes over
    // the empty line and runs b=2, and the third finds no line left and pauses. Two commands thus
    // take three ticks.
    void executeRunsOneLinePerTickThenPauses() {
        setScript(QStringLiteral("a=1;\n\nb=2;\n"));
        QTest::mouseClick(button("ScriptExecuteButton"), Qt::LeftButton);
        QCOMPARE(window->ScriptStatus()->text(), QStringLiteral("Running..."));
        QVERIFY(window->stepTimer()->isActive());
        window->stepTimerTick();
        QCOMPARE(var("A"), 1.0);
        QCOMPARE(var("B"), 0.0);
        QCOMPARE(window->windowTitle(), QStringLiteral("séq : a=1;"));
        window->stepTimerTick(); // the empty line is skipped within this tick
        QCOMPARE(var("B"), 2.0);
        // Running the last line does not end the run; the end is noticed by the tick that follows.
        QCOMPARE(window->ScriptStatus()->text(), QStringLiteral("Running..."));
        window->stepTimerTick();
        QCOMPARE(window->ScriptStatus()->text(), QStringLiteral("Paused"));
        QCOMPARE(window->windowTitle(), QStringLiteral("pas de séquence en cours"));
        QVERIFY(!window->stepTimer()->isActive());
    }

    void theTimerRunsASequenceToItsEnd() {
        setScript(QStringLiteral("i=0;\nLA:i=i+1;\nif i<5 then LA;\n"));
        QTest::mouseClick(button("ScriptExecuteButton"), Qt::LeftButton);
        // The macro keeps the event loop turning while it waits, without which the timer would not
        // fire. The 5000 ms are an upper limit, not a fixed delay.
        QTRY_COMPARE_WITH_TIMEOUT(window->ScriptStatus()->text(), QStringLiteral("Paused"), 5000);
        QCOMPARE(var("I"), 5.0);
    }

    // Stop must keep the place in the script. One line runs, Stop halts the timer, and after
    // Continue the next tick runs b=2: neither a=1 again nor c=3 as well.
    void stopAndContinue() {
        setScript(QStringLiteral("a=1;\nb=2;\nc=3;\n"));
        window->ScriptExecuteButtonClick();
        window->stepTimerTick();
        QTest::mouseClick(button("ScriptStopButton"), Qt::LeftButton);
        QCOMPARE(window->ScriptStatus()->text(), QStringLiteral("Paused"));
        QCOMPARE(window->windowTitle(), QStringLiteral("pas de séquence en cours"));
        QVERIFY(!window->stepTimer()->isActive());
        window->stepTimerTick(); // a stray tick does nothing while stopped
        // Still zero, which shows that the stray tick ran nothing and that the next line is still
        // waiting.
        QCOMPARE(var("B"), 0.0);
        QTest::mouseClick(button("ContinueButton"), Qt::LeftButton);
        QVERIFY(window->stepTimer()->isActive());
        QCOMPARE(window->ScriptStatus()->text(), QStringLiteral("Paused")); // left as it was
        window->stepTimerTick();
        QCOMPARE(var("B"), 2.0);
        QCOMPARE(var("C"), 0.0);
    }

    void continueDuringALongCommandStartsNoLineBeforeItReturns() {
        // A long command like "delay": timer off, events handled while it works.
        double seenInside = -1;
        // Counts the entries into the command: a tick that ran the same line again while the first
        // call was still at work would raise it to 2.
        int entered = 0;
        window->interpreteur().commandes.bind({"delay"}, [&](Interpreteur& it) {
            ++entered;
            it.host().stopTimer();
            QElapsedTimer clock;
            clock.start();
            while (clock.elapsed() < 400) it.host().processEvents();
            // Read at the very end of the wait: had n=n+1 been run meanwhile, this would be 1. The
            // starting value -1 tells "never entered" apart from a genuine 0.
            seenInside = it.parser().variable("n");
            it.host().startTimer();
        });
        // Scheduled before the run starts, as the test then sits in its waiting macro; the click
        // is delivered by whichever event loop is turning when it falls due.
        QTimer::singleShot(100, this,
                           [this] { QTest::mouseClick(button("ContinueButton"), Qt::LeftButton); });
        setScript(QStringLiteral("n=0;\ndelay[1];\nn=n+1;\n"));
        window->ScriptExecuteButtonClick();
        QTRY_COMPARE_WITH_TIMEOUT(window->ScriptStatus()->text(), QStringLiteral("Paused"), 5000);
        QCOMPARE(entered, 1); // no tick ran a line, not even the delay again, while it worked
        QCOMPARE(seenInside, 0.0);
        QCOMPARE(var("N"), 1.0);
    }

    // The read of "openNeXuS" waits for the HDF helper while the window's events (its step
    // timer among them) go on; the next line still runs only once the read has ended.
    void aNexusReadEndsBeforeTheNextLineRuns() {
        const QString map = dir->path() + "/m.nxs", copy = dir->path() + "/copy.2D";
        spectre m;
        m.resize(3, 2, 1);
        for (std::size_t n = 0; n < m.size(); ++n) m.z[n] = 1.5 * static_cast<double>(n);
        QVERIFY(saveNexus(m, map.toStdString(), ws.nexusSave()));
        qputenv("KESTREL_REAL_HDF_HELPER", QByteArray::fromStdString(hdfHelperPath()));
        qputenv("KESTREL_HDF_HELPER", FAKE_HDF_HELPER);
        qputenv("KESTREL_FAKE_HDF", "delay:600");
        setScript("openNeXuS[2,\"" + map + "\",\"NXW\"];\nSaveSpectre[2,NXW,\"" + copy + "\"];\n");
        window->ScriptExecuteButtonClick();
        QTRY_COMPARE_WITH_TIMEOUT(window->ScriptStatus()->text(), QStringLiteral("Paused"), 10000);
        qunsetenv("KESTREL_HDF_HELPER");
        qunsetenv("KESTREL_FAKE_HDF");
        qunsetenv("KESTREL_REAL_HDF_HELPER");
        ws.liste2D.removeByName("NXW");
        QVERIFY2(QFile::exists(copy), "the save ran before the read had ended");
        spectre back;
        openSpectre(back, copy.toStdString());
        QCOMPARE(back.z, m.z);
    }

    // A line that throws is not passed over: the position stays on it, the timer stops and the
    // status text still says "Running...". Continue followed by a tick therefore meets the same
    // error again.
    void aFailedLineSuspendsAndContinueRunsItAgain() {
        // The blanks around the equals sign make the second line fail; "x=3", typed without blanks
        // in the command box test, is accepted.
        setScript(QStringLiteral("a=1;\nx = 5;\n"));
        window->ScriptExecuteButtonClick();
        window->stepTimerTick();
        QVERIFY_THROWS_EXCEPTION(EvarError, window->stepTimerTick());
        QVERIFY(!window->stepTimer()->isActive());
        QCOMPARE(window->ScriptStatus()->text(), QStringLiteral("Running..."));
        window->ContinueButtonClick();
        QVERIFY_THROWS_EXCEPTION(EvarError, window->stepTimerTick());
        // Lines are counted from 0, so 1 is the second line, the one that failed twice.
        QCOMPARE(window->interpreteur().ligneCourante, 1);
    }

    // Unlike the exception of the previous test, a parse error is reported through showParseError
    // and does not leave the tick. The timer stops, but the run has moved on, so after Continue
    // the next tick runs v=2.
    void aParseErrorShowsTheBoxAndWaitsBeforeTheNextLine() {
        setScript(QStringLiteral("w=nosuchname;\nv=2;\n"));
        window->ScriptExecuteButtonClick();
        window->stepTimerTick();
        QCOMPARE(parseErrors.size(), 1);
        QVERIFY(!window->stepTimer()->isActive());
        window->ContinueButtonClick();
        window->stepTimerTick();
        QCOMPARE(var("V"), 2.0);
    }

    void anIncludeThatIsAFolderIsRefusedAndNoRunStarts() {
        // Makes a folder whose name is exactly what inc=data resolves to: the sequences folder,
        // the name and the ".seq" ending.
        QVERIFY(QDir().mkpath(dir->path() + "/sequences/data.seq"));
        setScript(QStringLiteral("a=1;\ninc=data;\n"));
        // Caught by hand rather than with the macro because the message, which must hold the full
        // path, is compared too. The error comes from Execute itself, before any tick.
        try {
            window->ScriptExecuteButtonClick();
            QFAIL("no error");
        } catch (const IoError& e) {
            QCOMPARE(QString::fromStdString(e.what()),
                     dir->path() + "/sequences/data.seq: is a folder, not a sequence file");
        }
        QCOMPARE(window->ScriptStatus()->text(), QStringLiteral("Paused"));
        QVERIFY(!window->stepTimer()->isActive());
    }

    void executeSelectionRunsTheSelectedLines() {
        setScript(QStringLiteral("a=1;\nb=2;\nc=3;\n"));
        QTextCursor c = window->editor()->editor()->textCursor();
        // Position 5 is the "b", since "a=1;" and its line break take places 0 to 4. Position 14
        // lies just behind "c=3;", so the selection holds two whole lines.
        c.setPosition(5);
        c.setPosition(14, QTextCursor::KeepAnchor);
        window->editor()->editor()->setTextCursor(c);
        window->ScriptExecuteSelectionButtonClick();
        // QTextCursor joins selected lines with a paragraph separator instead of a newline, so two
        // entries here also show that the selection was split properly.
        QCOMPARE(window->interpreteur().programme, (std::vector<std::string>{"b=2;", "c=3;"}));
    }

    // A typed command runs at once, outside the script: the missing semicolon is added to the box,
    // the watch window is refreshed without a tick, and the script position stays at 0.
    void theCommandBoxAppendsTheSemicolonAndRunsTheLine() {
        watch->grid()->item(0, 0)->setText(QStringLiteral("x"));
        QTest::keyClicks(window->commandBox(), QStringLiteral("x=3"));
        QTest::keyClick(window->commandBox(), Qt::Key_Return);
        QCOMPARE(window->commandBox()->text(), QStringLiteral("x=3;"));
        QCOMPARE(var("X"), 3.0);
        QCOMPARE(cell(watch->grid(), 0, 1), QStringLiteral("3"));
        QCOMPARE(window->interpreteur().ligneCourante, 0);
    }

    // The list is filled when it is opened and does not follow later changes. After zz=7 it still
    // shows 2.5; the second click hides it and the third opens it again with 7.
    void variableListIsASnapshotInNameOrder() {
        window->interpreteur().executeLine("zz=2.5;", 1);
        window->interpreteur().executeLine("aa=1;", 1);
        window->variables1Click();
        QVERIFY(variables->isVisible());
        QTableWidget* grid = variables->grid();
        // One row more than there are variables, because row 0 is the heading and its name cell is
        // blank.
        QCOMPARE(grid->rowCount(), static_cast<int>(window->parser().variables().size()) + 1);
        QCOMPARE(cell(grid, 0, 0), QString());
        // A is a predefined variable, so AA follows it.
        QCOMPARE(cell(grid, 1, 0), QStringLiteral("A"));
        QCOMPARE(cell(grid, 2, 0), QStringLiteral("AA"));
        QCOMPARE(cell(grid, 2, 1), QStringLiteral("1"));
        QCOMPARE(cell(grid, grid->rowCount() - 1, 0), QStringLiteral("ZZ"));
        QCOMPARE(cell(grid, grid->rowCount() - 1, 1), QStringLiteral("2.5"));
        window->interpreteur().executeLine("zz=7;", 1);
        QCOMPARE(cell(grid, grid->rowCount() - 1, 1), QStringLiteral("2.5"));
        window->variables1Click();
        QVERIFY(!variables->isVisible());
        window->variables1Click();
        QCOMPARE(cell(grid, grid->rowCount() - 1, 1), QStringLiteral("7"));
    }

    void functionListShowsBothColumnsUnderTheirHeaders() {
        window->fonctions1Click();
        QVERIFY(functions->isVisible());
        QTableWidget* grid = functions->grid();
        QCOMPARE(cell(grid, 0, 0), QStringLiteral("1 param"));
        QCOMPARE(cell(grid, 0, 1), QStringLiteral("2 params"));
        const auto& one = Parser::oneArgumentFunctions();
        const auto& two = Parser::twoArgumentFunctions();
        // The longer of the two function lists decides the height, plus one row for the headings.
        QCOMPARE(grid->rowCount(), static_cast<int>(std::max(one.size(), two.size())) + 1);
        QCOMPARE(cell(grid, 1, 0), QString::fromStdString(one.front()));
        // With the heading in row 0, entry n of a list stands in row n, so the last of one.size()
        // entries is in row one.size().
        QCOMPARE(cell(grid, static_cast<int>(one.size()), 0), QString::fromStdString(one.back()));
        QCOMPARE(cell(grid, 1, 1), QString::fromStdString(two.front()));
        window->fonctions1Click();
        QVERIFY(!functions->isVisible());
    }

    // Names are typed in column 0 and values appear in column 1 as ticks run. A name that is no
    // variable keeps an empty value and raises no error.
    void watchWindowShowsTheValuesOfTypedNames() {
        window->suividevariable1Click();
        QVERIFY(watch->isVisible());
        QTableWidget* grid = watch->grid();
        grid->item(0, 0)->setText(QStringLiteral("count"));
        grid->item(1, 0)->setText(QStringLiteral("notavariable"));
        QCOMPARE(cell(grid, 0, 1), QString());
        setScript(QStringLiteral("count=1;\ncount=count+1;\n"));
        window->ScriptExecuteButtonClick();
        window->stepTimerTick();
        QCOMPARE(cell(grid, 0, 1), QStringLiteral("1"));
        window->stepTimerTick();
        QCOMPARE(cell(grid, 0, 1), QStringLiteral("2"));
        QCOMPARE(cell(grid, 1, 1), QString());
        // The name column can be edited and the value column cannot; the arguments read as column,
        // then row.
        QVERIFY(watch->canEditCell(0, 3));
        QVERIFY(!watch->canEditCell(1, 3));
    }
};

// The script window comes right after the experiment log and stands below the 1D window;
// its list windows are child windows of the frame, hidden until asked for, listed with the
// other windows, hidden again by their close button or Escape.
class StartupTest : public QObject {
    Q_OBJECT
    Workspace ws;
private Q_SLOTS:
    void scriptWindowsAreCreatedAfterTheLog() {
        QTemporaryDir dir;
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
        setDefaultFolder(DefaultFolder::Boite, (dir.path() + "/boite").toStdString());
        Tprincipalform principal(ws);
        principal.show();
        createStartupWindows(&principal);
        StartupWindows& w = startupWindows();
        auto* script = qobject_cast<Tinterpreteurform*>(w.get(StartupWindow::Interpreteur));
        QVERIFY(script);
        const QList<QMdiSubWindow*> children = principal.mdiArea()->subWindowList();
        QVERIFY(children.size() >= 2);
        QCOMPARE(children[0]->widget(), w.get(StartupWindow::Boitnoir));
        QCOMPARE(children[1]->widget(), script);
        const QRect graph1D = w.get(StartupWindow::Graph1D)->parentWidget()->geometry();
        QCOMPARE(children[1]->geometry().topLeft(), graph1D.bottomLeft() + QPoint(0, 1));
        for (StartupWindow list :
             {StartupWindow::FunctionsListe, StartupWindow::VariablesListe,
              StartupWindow::SuiviDesVariables, StartupWindow::CommandsListe}) {
            QWidget* window = w.get(list);
            QVERIFY(window);
            auto* frame = qobject_cast<QMdiSubWindow*>(window->parentWidget());
            QVERIFY(frame && children.contains(frame));
            QVERIFY(!window->isVisible());
        }
        QWidget* variables = w.get(StartupWindow::VariablesListe);
        QMdiSubWindow* frame = qobject_cast<QMdiSubWindow*>(variables->parentWidget());
        script->variables1Click();
        QVERIFY(variables->isVisible());
        QCOMPARE(principal.mdiArea()->activeSubWindow(), frame);
        frame->close();
        QVERIFY(!variables->isVisible());
        QVERIFY(!frame->isMinimized());
        script->variables1Click();
        QVERIFY(variables->isVisible());
        QVERIFY(QTest::qWaitForWindowActive(&principal));
        auto* cells = variables->findChild<QTableWidget*>();
        cells->setFocus();
        QTest::keyClick(cells, Qt::Key_Escape);
        QVERIFY(!variables->isVisible());

        // "fonctions du programme" lists the sequence commands.
        auto* program = script->findChild<QAction*>(QStringLiteral("fonctionsduprogramme1"));
        QVERIFY(program && program->isEnabled());
        program->trigger();
        QWidget* commands = w.get(StartupWindow::CommandsListe);
        QVERIFY(commands->isVisible());
        auto* grid = commands->findChild<QTableWidget*>(QStringLiteral("StringGrid1"));
        QStringList names;
        for (int row = 0; row < grid->rowCount(); ++row) names << grid->item(row, 0)->text();
        QVERIFY(names.contains(QStringLiteral("openspectre")));
        QVERIFY(names.contains(QStringLiteral("SommeDNPA")));
        program->trigger();
        QVERIFY(!commands->isVisible());
    }
};

class MultimemoTest : public QObject {
    Q_OBJECT
    Workspace ws;

private:
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<tmultimemo> memo;

private Q_SLOTS:
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        memo = std::make_unique<tmultimemo>(ws.notifier);
        memo->setMaxvalue(10);
        memo->setActivepage(1);
        memo->setPlaintext(true);
        memo->resize(300, 200);
    }
    void cleanup() { memo.reset(); }

    // The name and the page selector share the top row, the selector at the right and as
    // large as its text needs; the editor fills the rest, inside the bevel's frame.
    void layoutFollowsTheControlSize() {
        memo->show();
        for (const QSize size : {QSize(400, 300), QSize(520, 180)}) {
            memo->resize(size);
            // A resize only posts the layout request. Delivering it here, before the geometry is
            // read, keeps the test from measuring the previous arrangement.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
            // Child geometry is relative to the direct parent, so the rectangles are mapped to the
            // memo's own coordinates before they are compared.
            auto inMemo = [this](QWidget* w) {
                return QRect(w->mapTo(memo.get(), QPoint(0, 0)), w->size());
            };
            const QRect editor = inMemo(memo->editor());
            const QRect selector = inMemo(memo->selector());
            const QRect label = inMemo(memo->nameLabel());
            // QRect::right() is left plus width minus 1. At a width of 400 a flush edge would be
            // 399, so the limit of 398 leaves one pixel for the frame; the left edge has the same
            // allowance.
            QVERIFY(editor.left() <= 1 && editor.right() >= size.width() - 2);
            QVERIFY(editor.bottom() >= size.height() - 2);
            QVERIFY(editor.top() >= selector.bottom() && editor.top() >= label.bottom());
            QVERIFY(selector.right() >= size.width() - 2 && selector.top() <= 1);
            QVERIFY(selector.width() >= memo->selector()->minimumSizeHint().width());
            QVERIFY(selector.height() >= memo->selector()->minimumSizeHint().height());
            QVERIFY(label.left() <= 1 && label.right() < selector.left());
        }
        QCOMPARE(memo->nameLabel()->text(), QStringLiteral("inconnu"));
        QCOMPARE(memo->contextMenu()->objectName(), QStringLiteral("toto"));
    }

    // "&Imprimer" goes through the print dialog (here a PDF file); a file that cannot be
    // written is said so.
    void printGoesThroughTheDialog() {
        RecordingNotifier rec;
        ScopedNotifier scoped(ws.notifier, rec);
        memo->appendLines({QStringLiteral("IEInit"), QStringLiteral("delay(10)")});
        QString target = dir->filePath(QStringLiteral("page.pdf"));
        const auto saved = runPrintDialog;
        runPrintDialog = [&](QPrinter& printer, QWidget*) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(target);
            return true;
        };
        memo->printPage();
        QFile pdf(target);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        QCOMPARE(pdf.read(5), QByteArray("%PDF-"));
        QCOMPARE(rec.messages.size(), size_t(0));
        target = QStringLiteral("/nonexistent/page.pdf");
        memo->printPage();
        runPrintDialog = saved;
        QCOMPARE(rec.messages.size(), size_t(1));
        QVERIFY(QString::fromStdString(rec.messages[0].text).contains(target));
    }

    void contextMenuHoldsTheFrenchCommands() {
        QStringList items;
        for (QAction* top : memo->contextMenu()->actions()) {
            items << top->text();
            // Top-level entries are expected to have a submenu, which is read without a null
            // check. Separators are written as a dash so that their places are compared too.
            for (QAction* a : top->menu()->actions())
                items << (a->isSeparator() ? QStringLiteral("  -") : "  " + a->text());
        }
        QCOMPARE(
            items,
            (QStringList{"&Fichier",      "  &Nouveau",      "  &ouvrir...",
                         "  &Insérer...", "  &Enregistrer",  "  &Enregistrer sous...",
                         "  -",           "  &Imprimer",     "  &Configuration de l'impression...",
                         "&Edition",      "  &Défaire",      "  -",
                         "  Co&pier",     "  C&oller",       "  &Couper",
                         "  -",           "  C&hercher...",  "  Re&mplacer...",
                         "&Global",       "  &Effacer tout", "  &Chercher..",
                         "  &Sauver tout"}));
    }

    // There is one editor for the pages, so a change of page must store the old text and load the
    // new one. This has to hold both for setActivepage and for a change made in the selector.
    void switchingPagesKeepsEachPagesText() {
        memo->editor()->setPlainText(QStringLiteral("page one\nline 2"));
        memo->setActivepage(2);
        QCOMPARE(memo->editor()->toPlainText(), QString());
        memo->editor()->setPlainText(QStringLiteral("page two"));
        memo->selector()->setValue(1);
        QCOMPARE(memo->activepage(), 1);
        QCOMPARE(memo->editor()->toPlainText(), QStringLiteral("page one\nline 2"));
        memo->setActivepage(2);
        QCOMPARE(memo->editor()->toPlainText(), QStringLiteral("page two"));
        memo->setActivepage(11); // beyond maxvalue: nothing happens
        QCOMPARE(memo->activepage(), 2);
    }

    // The page count is held between 1 and 19: -3 becomes 1 and 99 becomes 19, and the selector's
    // maximum follows. From 18, newPage adds page 19 and goes there; a further call changes
    // nothing.
    void maxvalueIsClampedAndNewStopsAtTheLastPage() {
        const std::pair<int, int> cases[] = {{0, 1}, {-3, 1}, {5, 5}, {19, 19}, {20, 19}, {99, 19}};
        for (const auto& [set, got] : cases) {
            memo->setMaxvalue(set);
            QCOMPARE(memo->maxvalue(), got);
            QCOMPARE(memo->selector()->maximum(), got);
        }
        memo->setMaxvalue(18);
        memo->newPage();
        QCOMPARE(memo->maxvalue(), 19);
        QCOMPARE(memo->activepage(), 19);
        memo->newPage();
        QCOMPARE(memo->maxvalue(), 19);
        QCOMPARE(memo->activepage(), 19);
    }

    // The leading dot goes first and the cut comes after it: ".text" becomes "text" and then
    // "tex", not "te".
    void defaultextDropsTheDotAndKeepsThreeCharacters() {
        const std::pair<const char*, const char*> cases[] = {
            {".seq", "seq"}, {"txt", "txt"}, {".text", "tex"}, {"", ""}};
        for (const auto& [set, got] : cases) {
            memo->setDefaultext(QString::fromLatin1(set));
            QCOMPARE(memo->defaultext(), QString::fromLatin1(got));
        }
    }

    // Lines are added behind the existing text and taken literally, so markup such as <b> survives
    // as characters.
    void assigningLinesAppends() {
        memo->editor()->setPlainText(QStringLiteral("a\nb"));
        memo->appendLines({QStringLiteral("c"), QStringLiteral("<b>d</b>"), QStringLiteral("e")});
        QCOMPARE(memo->lines(), (QStringList{"a", "b", "c", "<b>d</b>", "e"}));
    }

    void findIgnoresCaseAndWrapsAround() {
        RecordingNotifier notes;
        ScopedNotifier scoped(ws.notifier, notes);
        memo->editor()->setPlainText(QStringLiteral("ABC abc"));
        const int expected[] = {0, 4, 0};
        for (int q : expected) {
            memo->findNext(QStringLiteral("abc"));
            QCOMPARE(memo->editor()->textCursor().selectionStart(), q);
            QCOMPARE(memo->editor()->textCursor().selectionEnd(), q + 3);
        }
        QVERIFY(notes.messages.empty());
        memo->findNext(QStringLiteral("xyz"));
        QCOMPARE(notes.messages.size(), std::size_t(1));
        QCOMPARE(notes.messages[0].text, std::string("Chaîne non trouvée"));
        QCOMPARE(notes.messages[0].kind, MessageKind::Warning);
    }

    // "Remplacer..." replaces every match on the page on view, case ignored, as one step to
    // undo; nothing found is said as a find says it.
    void replaceAllIsOneStepOnThePageOnView() {
        RecordingNotifier notes;
        ScopedNotifier scoped(ws.notifier, notes);
        memo->editor()->setPlainText(QStringLiteral("pas=1;\nPAS=pas+1;"));
        memo->setActivepage(2);
        memo->editor()->setPlainText(QStringLiteral("pas=9;"));
        memo->setActivepage(1);
        QCOMPARE(memo->replaceAll(QStringLiteral("pas"), QStringLiteral("step")), 3);
        QCOMPARE(memo->editor()->toPlainText(), QStringLiteral("step=1;\nstep=step+1;"));
        QCOMPARE(memo->pageText(2), QStringLiteral("pas=9;"));
        memo->undo();
        QCOMPARE(memo->editor()->toPlainText(), QStringLiteral("pas=1;\nPAS=pas+1;"));
        // A replacement that holds the text searched for ends.
        QCOMPARE(memo->replaceAll(QStringLiteral("1"), QStringLiteral("11")), 2);
        QVERIFY(notes.messages.empty());
        QCOMPARE(memo->replaceAll(QStringLiteral("xyz"), QStringLiteral("q")), 0);
        QCOMPARE(notes.messages.size(), std::size_t(1));
        QCOMPARE(notes.messages[0].text, std::string("Chaîne non trouvée"));
    }

    // "Global > Chercher.." goes on from the caret through the other pages, in turn, and
    // shows the page of each match.
    void findInPagesGoesThroughEveryPage() {
        RecordingNotifier notes;
        ScopedNotifier scoped(ws.notifier, notes);
        memo->setMaxvalue(3);
        memo->editor()->setPlainText(QStringLiteral("openspectre[1];"));
        memo->setActivepage(2);
        memo->editor()->setPlainText(QStringLiteral("a=1;"));
        memo->setActivepage(3);
        memo->editor()->setPlainText(QStringLiteral("x; OpenSpectre[3];"));
        memo->setActivepage(2);
        const std::pair<int, int> expected[] = {{3, 3}, {1, 0}, {3, 3}};
        for (const auto& [page, at] : expected) {
            QVERIFY(memo->findInPages(QStringLiteral("openspectre")));
            QCOMPARE(memo->activepage(), page);
            QCOMPARE(memo->editor()->textCursor().selectionStart(), at);
        }
        QCOMPARE(memo->pageText(2), QStringLiteral("a=1;"));
        QVERIFY(!memo->findInPages(QStringLiteral("nowhere")));
        QCOMPARE(notes.messages.size(), std::size_t(1));
    }

    // The page name ends at the first dot, so "scan.old.seq" gives "scan". Byte 0xE9 is read as é
    // and CR LF as one line break, the final one not making an extra line. Saving reverses this
    // and ends the last line too.
    void openNamesThePageAndSaveWritesBack() {
        const QString path = dir->path() + "/scan.old.seq";
        writeFile(path, QByteArray("x=1;\r\ny=\xe9;\r\n"));
        memo->askOpenFile = [&] { return path; };
        memo->openPage();
        QCOMPARE(memo->pageName(1), QStringLiteral("scan"));
        QCOMPARE(memo->nameLabel()->text(), QStringLiteral("scan"));
        QCOMPARE(memo->editor()->toPlainText(), QStringLiteral("x=1;\ny=é;"));
        // Answers with Cancel if asked, so the new contents can only reach the disk if save uses
        // the path remembered from opening.
        memo->askSaveFile = [] { return QString(); };
        memo->editor()->setPlainText(QStringLiteral("z=2;\nw=è;"));
        memo->save();
        QCOMPARE(readFile(path), QByteArray("z=2;\r\nw=\xe8;\r\n"));
    }

    // A file opened from outside (the command line, a drop) never replaces text: it takes
    // the page on view only when that is empty and unnamed, else the first free page, past
    // the pages offered when needed; with every page full nothing changes.
    void aFileTakesAFreePageAndNeverReplacesText() {
        const QString path = dir->path() + "/scan.seq";
        writeFile(path, QByteArray("x=\xe9;\r\n"));
        QVERIFY(memo->loadIntoFreePage(path));
        QCOMPARE(memo->activepage(), 1);
        QCOMPARE(memo->pageName(1), QStringLiteral("scan"));
        QCOMPARE(memo->editor()->toPlainText(), QStringLiteral("x=é;"));

        memo->setActivepage(3);
        memo->editor()->setPlainText(QStringLiteral("typed"));
        QVERIFY(memo->loadIntoFreePage(path));
        QCOMPARE(memo->activepage(), 2);
        memo->setActivepage(3);
        QCOMPARE(memo->editor()->toPlainText(), QStringLiteral("typed"));

        for (int p = 4; p <= 10; ++p) {
            memo->setActivepage(p);
            memo->editor()->setPlainText(QStringLiteral("page %1").arg(p));
        }
        QVERIFY(memo->loadIntoFreePage(path));
        QCOMPARE(memo->activepage(), 11);
        QCOMPARE(memo->maxvalue(), 11);

        for (int p = 12; p <= tmultimemo::kPages; ++p) QVERIFY(memo->loadIntoFreePage(path));
        QCOMPARE(memo->activepage(), tmultimemo::kPages);
        QVERIFY(!memo->loadIntoFreePage(path));
        QCOMPARE(memo->activepage(), tmultimemo::kPages);
        memo->setActivepage(10);
        QCOMPARE(memo->editor()->toPlainText(), QStringLiteral("page 10"));
    }

    // A named pipe is refused at once instead of holding the window until it is written.
    void onlyRegularFilesAreRead() {
        const QString pipe = dir->path() + "/pipe.seq";
        QCOMPARE(::mkfifo(pipe.toLocal8Bit().constData(), 0600), 0);
        for (const QString& path : {pipe, dir->path() + "/missing.seq", dir->path()}) {
            try {
                memo->loadIntoFreePage(path);
                QFAIL(qPrintable(path + " was read"));
            } catch (const IoError& e) {
                QVERIFY2(QString::fromStdString(e.what()).contains(path), e.what());
            }
            QCOMPARE(memo->pageName(1), QStringLiteral("inconnu"));
        }
    }

    void longNamesAreCutTo25Characters() {
        // The name has 30 characters before the dot, 26 letters and 4 digits; keeping 25 drops the
        // "z" and the digits.
        const QString path = dir->path() + "/abcdefghijklmnopqrstuvwxyz0123.seq";
        writeFile(path, "a;\n");
        memo->askOpenFile = [&] { return path; };
        memo->openPage();
        QCOMPARE(memo->pageName(1), QStringLiteral("abcdefghijklmnopqrstuvwxy"));
    }

    // The first save asks for a path and then gives the page its name and path; the second finds
    // them and does not ask, so the counter stays at 1.
    void saveOnAnUnnamedPageActsAsSaveAs() {
        int asked = 0;
        const QString path = dir->path() + "/new.seq";
        memo->askSaveFile = [&] {
            ++asked;
            return path;
        };
        memo->editor()->setPlainText(QStringLiteral("q=1;"));
        memo->save();
        QCOMPARE(asked, 1);
        QCOMPARE(readFile(path), QByteArray("q=1;\r\n"));
        QCOMPARE(memo->pageName(1), QStringLiteral("new"));
        QCOMPARE(memo->pagePath(1), path);
        memo->save(); // now named: writes without asking
        QCOMPARE(asked, 1);
        memo->askSaveFile = [] { return QString(); }; // Cancel changes nothing
        memo->saveAs();
        QCOMPARE(memo->pageName(1), QStringLiteral("new"));
    }

    void insertPutsTheFileAtTheCaret() {
        const QString path = dir->path() + "/part.seq";
        writeFile(path, "b=2;\n");
        memo->editor()->setPlainText(QStringLiteral("a=1;\nc=3;"));
        QTextCursor c = memo->editor()->textCursor();
        // Position 5 is the start of the second line. The line break at the end of the inserted
        // file is kept, which is why c=3; still begins a line of its own.
        c.setPosition(5);
        memo->editor()->setTextCursor(c);
        memo->askOpenFile = [&] { return path; };
        memo->insertFile();
        QCOMPARE(memo->editor()->toPlainText(), QStringLiteral("a=1;\nb=2;\nc=3;"));
    }

    void clearAllAndCopyAll() {
        // Two pages keep the expected clipboard text short, since copyAll writes a heading for
        // page 2 as well. Returning to page 1 before copying also checks that a page not on
        // display is included.
        memo->setMaxvalue(2);
        memo->editor()->setPlainText(QStringLiteral("one"));
        memo->setActivepage(2);
        memo->editor()->setPlainText(QStringLiteral("two"));
        memo->setActivepage(1);
        memo->copyAll();
        QCOMPARE(QApplication::clipboard()->text(),
                 QStringLiteral(" \nFichier 1 : \n \none\n \nFichier 2 : \n \ntwo\n"));
        memo->clearAll();
        QCOMPARE(memo->editor()->toPlainText(), QString());
        QCOMPARE(memo->pageText(2), QString());
        QCOMPARE(memo->pageName(2), QStringLiteral("inconnu"));
    }
};

int main(int argc, char** argv) {
    KestrelApplication app(argc, argv);
    // qExec returns the number of failures. Combining the results with OR keeps the exit code
    // non-zero once a class has failed, even if the later ones pass.
    int status = 0;
    {
        // Lives in its own block, so its windows are destroyed before the next test class starts
        // and while the application object still exists.
        ScriptWindowTest t;
        status |= QTest::qExec(&t, argc, argv);
    }
    {
        StartupTest t;
        status |= QTest::qExec(&t, argc, argv);
    }
    {
        MultimemoTest t;
        status |= QTest::qExec(&t, argc, argv);
    }
    return status;
}

#include "test_scriptwindows.moc"
