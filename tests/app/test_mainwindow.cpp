#include "app/principalform.h"
#include "app/startupwindows.h"
#include "common/notifier.h"
#include "common/settings.h"
#include "common/version.h"
#include "files/nexus.h"
#include "files/spectrumfile.h"
#include "graph1d/graph1dform.h"
#include "gui/application.h"
#include "gui/childwindows.h"
#include "gui/controls.h"
#include "gui/refillingcombobox.h"
#include "gui/xygraph.h"
#include "gui/xygraphqcp.h"
#include "map2d/graph2dform.h"
#include "map2d/mapcolourscale.h"
#include "map2d/mapfileactions.h"
#include "map2d/maptoolspanel.h"
#include "screenplatform.h"
#include "scriptwindow/interpreteurform.h"
#include "scriptwindow/multimemo.h"
#include "store/lists.h"
#include "workspace/workspace.h"

#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>
#include <QtTest>

#include <sys/stat.h>

using namespace kestrel;

namespace {

// A child window that records the order in which it was refreshed.
class RefreshRecorder : public QWidget, public ChildWindow {
public:
    RefreshRecorder(int id, QList<int>* order) : id_(id), order_(order) {}
    void refreshView() override { order_->append(id_); }

private:
    int id_;
    QList<int>* order_;
};

QStringList texts(const QList<QAction*>& actions) {
    QStringList out;
    for (QAction* a : actions) out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

QString layoutText(const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QMdiSubWindow* frameOf(StartupWindow w) {
    return qobject_cast<QMdiSubWindow*>(startupWindows().get(w)->parentWidget());
}

// Sends a drag that carries the files and drops it on target; returns whether it was taken.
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

// Clicks the given button of the next message box that appears, and remembers its text.
void answerNextMessageBox(QMessageBox::StandardButton button, QString* text) {
    QTimer::singleShot(0, [button, text] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        *text = box->text();
        // The question that says what would be lost has Cancel for No, Quit for Yes.
        if (QAbstractButton* b = box->button(button))
            b->click();
        else if (button == QMessageBox::No)
            box->button(QMessageBox::Cancel)->click();
        else
            box->findChild<QPushButton*>(QStringLiteral("QuitAnyway"))->click();
    });
}

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT
    Workspace ws;
private Q_SLOTS:
    void initTestCase() {
        QVERIFY(config.isValid() && experiments.isValid());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config.path());
        setDefaultFolder(DefaultFolder::Boite, experiments.path().toStdString());
        // An earlier run left the map window taller than the screen (a tile of old).
        {
            QWidget tall;
            tall.setGeometry(40, 30, 495, 1504);
            QSettings(QSettings::IniFormat, QSettings::UserScope, "Kestrel", "KestrelDriver")
                .setValue("Placement/graph2DForm", tall.saveGeometry());
        }
        principal = new Tprincipalform(ws);
        principal->show();
        createStartupWindows(principal);
        QVERIFY(QTest::qWaitForWindowExposed(principal));
    }
    void cleanupTestCase() { delete principal; }

    // Right after start the map window is the active one (its Ctrl+O opens a file), the
    // windows on view do not cover each other, and the one remembered taller than the screen
    // is brought back within the frame's area.
    void startupArrangement() {
        QMdiArea* mdi = principal->mdiArea();
        QCOMPARE(mdi->activeSubWindow(), frameOf(StartupWindow::Graph2D));
        auto* map2D = qobject_cast<Tgraph2DForm*>(startupWindows().get(StartupWindow::Graph2D));
        const auto dialog = map2D->fileActions().runFileDialog;
        int asked = 0;
        map2D->fileActions().runFileDialog = [&asked](QFileDialog*) {
            ++asked;
            return QString();
        };
        QVERIFY(QTest::qWaitForWindowActive(principal));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_O, Qt::ControlModifier);
        map2D->fileActions().runFileDialog = dialog;
        QCOMPARE(asked, 1);

        const QRect area = mdi->viewport()->rect();
        QMdiSubWindow* map = frameOf(StartupWindow::Graph2D);
        QVERIFY(map->isVisible() && !map->isMinimized());
        QVERIFY2(area.contains(map->geometry()), qPrintable(layoutText(map->geometry())));
        QList<QMdiSubWindow*> shown;
        for (StartupWindow w :
             {StartupWindow::Boitnoir, StartupWindow::Interpreteur, StartupWindow::Graph1D}) {
            QMdiSubWindow* f = frameOf(w);
            QVERIFY(f->isVisible() && !f->isMinimized());
            QVERIFY2(
                area.contains(f->geometry()),
                qPrintable(windowMenuName(f->widget()) + QStringLiteral(" is out of the area")));
            shown << f;
        }
        for (qsizetype a = 0; a < shown.size(); ++a)
            for (qsizetype b = a + 1; b < shown.size(); ++b)
                QVERIFY2(!shown[a]->geometry().intersects(shown[b]->geometry()),
                         qPrintable(windowMenuName(shown[a]->widget()) + " and " +
                                    windowMenuName(shown[b]->widget())));
        // The windows that start minimised come back where they cover none of those.
        QMdiSubWindow* fitting = frameOf(StartupWindow::Fitting);
        QVERIFY(fitting->isMinimized());
        fitting->showNormal();
        for (QMdiSubWindow* f : shown) QVERIFY(!fitting->geometry().intersects(f->geometry()));
        fitting->showMinimized();
    }

    void listsHoldTheDemonstrationSpectra() {
        const char* names2D[] = {"ACUP", "ACDOWN", "PROJ"};
        for (int s = 0; s < 3; ++s)
            QCOMPARE(QString::fromStdString(ws.liste2D.at(s + 1)->nom), names2D[s]);
        QCOMPARE(ws.liste2D.at(4), nullptr);
        const char* names1D[] = {"C1H", "C1V", "C2H", "C2V", "PH", "PV"};
        for (int s = 0; s < 6; ++s)
            QCOMPARE(QString::fromStdString(ws.liste1D.at(s + 1)->nom), names1D[s]);
        QCOMPARE(ws.liste1D.at(7), nullptr);
        QCOMPARE(QString::fromStdString(ws.liste3D.at(1)->nom), QStringLiteral("data3D"));
        const spectre* acup = ws.liste2D.at(1);
        QCOMPARE(acup->minMax().second, 100.0);
        QCOMPARE(acup->z[acup->index(64, 64)], 100.0);
    }

    void frameCaptionMenusAndState() {
        QCOMPARE(principal->windowTitle(), QStringLiteral("Kestrel driver"));
        QVERIFY(principal->windowState() & Qt::WindowMaximized);
        // The frame's own menus first and last; the current child's menus in between.
        const QList<QAction*> top = principal->menuBar()->actions();
        QVERIFY(top.size() >= 3);
        // "Main :" has no items: a disabled label. The menus have their Alt keys.
        QCOMPARE(top[0]->text(), QStringLiteral("Main :"));
        QVERIFY(!top[0]->isEnabled() && !top[0]->menu());
        QCOMPARE(top[1]->text(), QStringLiteral("&File"));
        QCOMPARE(top[2]->text(), QStringLiteral("&Edit"));
        QCOMPARE(top[3]->text(), QStringLiteral("&Windows"));
        QCOMPARE(top.last()->text(), QStringLiteral("&Help"));
        auto* windows = principal->menuBar()->findChild<QMenu*>(QStringLiteral("Windows1"));
        QVERIFY(windows);
        QStringList items;
        for (QAction* a : windows->actions()) items << a->text();
        QCOMPARE(items.mid(0, 7), (QStringList{"Graph1D", "Graph2D", "Parser", "EditData",
                                               "Fitting", "New", "Delete"}));
        QVERIFY(startupWindows().get(StartupWindow::Boitnoir));
        QVERIFY(startupWindows().get(StartupWindow::EnterDlg));
    }

    // Closing the frame of a start-up window only minimises it; every menu item that shows
    // a window finds it again, whatever was closed before.
    void closedStartupWindowsReopenFromTheirMenus() {
        QList<QPointer<QWidget>> alive;
        for (int w = 0; w < int(StartupWindow::Count); ++w) {
            QWidget* widget = startupWindows().get(StartupWindow(w));
            alive << QPointer<QWidget>(widget);
            if (auto* frame =
                    widget ? qobject_cast<QMdiSubWindow*>(widget->parentWidget()) : nullptr) {
                frame->close();
                // A tool window is hidden, any other minimised.
                QVERIFY(hiddenOnClose(widget) ? !frame->isVisible() : frame->isMinimized());
            }
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        for (int w = 0; w < int(StartupWindow::Count); ++w)
            QVERIFY2(alive[w], qPrintable(QStringLiteral("start-up window %1 was freed").arg(w)));

        auto frameShown = [](StartupWindow which) {
            auto* frame = qobject_cast<QMdiSubWindow*>(startupWindows().get(which)->parentWidget());
            return frame && frame->isVisible() && !frame->isMinimized();
        };
        const struct {
            const char* action;
            StartupWindow shown;
        } mainMenu[] = {{"Graph1D1", StartupWindow::Graph1D},
                        {"Graph2D1", StartupWindow::Graph2D},
                        {"Parser1", StartupWindow::Interpreteur},
                        {"EditData1", StartupWindow::DataEdit},
                        {"Fitting1", StartupWindow::Fitting}};
        for (const auto& m : mainMenu) {
            auto* a = principal->menuBar()->findChild<QAction*>(QString::fromLatin1(m.action));
            QVERIFY(a);
            a->trigger();
            QVERIFY2(frameShown(m.shown), m.action);
        }

        // The map window's items that show the options window and the operation dialogs,
        // each tried twice with a close in between.
        QWidget* map = startupWindows().get(StartupWindow::Graph2D);
        const struct {
            const char* action;
            StartupWindow shown;
        } mapMenu[] = {{"LectureMZOOptions1", StartupWindow::LectureMZOoptions},
                       {"Addition", StartupWindow::DialogAdd},
                       {"Addition1", StartupWindow::DialogScalAdd}};
        for (const auto& m : mapMenu) {
            auto* a = map->findChild<QAction*>(QString::fromLatin1(m.action));
            QVERIFY2(a, m.action);
            for (int round = 0; round < 2; ++round) {
                a->trigger();
                QVERIFY2(frameShown(m.shown), m.action);
                startupWindows().get(m.shown)->parentWidget()->close();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            }
        }
        for (int w = 0; w < int(StartupWindow::Count); ++w) QVERIFY(alive[w]);
    }

    // Below its documented items the Windows menu arranges the children and lists every one,
    // the minimised experiment log and 3D window included; an entry brings its window back.
    void windowsMenuListsAndArrangesEveryWindow() {
        QMenu* windows = principal->windowsMenu();
        Q_EMIT windows->aboutToShow();
        const QStringList items = texts(windows->actions());
        const qsizetype fixed = items.indexOf(QStringLiteral("Delete")) + 1;
        QCOMPARE(items.mid(fixed, 10), (QStringList{"-", "Cascade", "Tile", "Reset layout", "-",
                                                    "Next", "Previous", "-", "Quit", "-"}));
        auto* next = windows->findChild<QAction*>(QStringLiteral("Next1"));
        auto* previous = windows->findChild<QAction*>(QStringLiteral("Previous1"));
        QCOMPARE(next->shortcut(), QKeySequence(QStringLiteral("Ctrl+F6")));
        QCOMPARE(previous->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+F6")));

        QMdiArea* mdi = principal->mdiArea();
        const QList<QMdiSubWindow*> children = mdi->subWindowList(QMdiArea::CreationOrder);
        const QStringList listed = items.mid(fixed + 10);
        QCOMPARE(listed.size(), children.size());
        for (qsizetype i = 0; i < children.size(); ++i)
            QVERIFY2(listed[i].endsWith(windowMenuName(children[i]->widget())),
                     qPrintable(listed[i]));
        // The experiment log by its name and its file.
        QVERIFY(listed[0].contains(QStringLiteral("Boite noire - ")));
        QVERIFY(listed[0].endsWith(QStringLiteral("toto.txt")));
        // The 3D window by its name, not by its caption of triangles and frames.
        QCOMPARE(listed.filter(QRegularExpression(QStringLiteral(" Graph3D$"))).size(), 1);
        QVERIFY(listed.filter(QStringLiteral("Triangles")).isEmpty());

        QMdiSubWindow* graph3D = frameOf(StartupWindow::Graph3D);
        graph3D->showMinimized();
        const qsizetype at3D = children.indexOf(graph3D);
        windows->findChild<QAction*>(QStringLiteral("WindowItem%1").arg(at3D + 1))->trigger();
        QVERIFY(!graph3D->isMinimized());
        QCOMPARE(mdi->activeSubWindow(), graph3D);
        Q_EMIT windows->aboutToShow();
        QVERIFY(windows->findChild<QAction*>(QStringLiteral("WindowItem%1").arg(at3D + 1))
                    ->isChecked());

        next->trigger();
        QVERIFY(mdi->activeSubWindow() != graph3D);
        previous->trigger();
        QCOMPARE(mdi->activeSubWindow(), graph3D);

        // Tile: the shown windows side by side without overlapping, each at least its
        // minimum size and within the area; the small dialogs keep their size. Cascade:
        // stepped.
        QMdiSubWindow* dialog = frameOf(StartupWindow::DialogAdd);
        dialog->showNormal();
        const QSize dialogSize = dialog->size();
        windows->findChild<QAction*>(QStringLiteral("Tile1"))->trigger();
        QList<QRect> shown;
        for (QMdiSubWindow* w : mdi->subWindowList()) {
            if (!w->isVisible() || w->isMinimized()) continue;
            shown << w->geometry();
            QVERIFY2(mdi->viewport()->rect().contains(w->geometry()),
                     qPrintable(windowMenuName(w->widget())));
            QVERIFY2(w->width() >= w->minimumSizeHint().width() &&
                         w->height() >= w->minimumSizeHint().height(),
                     qPrintable(windowMenuName(w->widget())));
        }
        QVERIFY(shown.size() >= 4);
        QCOMPARE(dialog->size(), dialogSize);
        for (qsizetype a = 0; a < shown.size(); ++a)
            for (qsizetype b = a + 1; b < shown.size(); ++b)
                QVERIFY2(!shown[a].intersects(shown[b]),
                         qPrintable(layoutText(shown[a]) + " " + layoutText(shown[b])));
        windows->findChild<QAction*>(QStringLiteral("Cascade1"))->trigger();
        QList<int> tops;
        for (QMdiSubWindow* w : mdi->subWindowList())
            if (w->isVisible() && !w->isMinimized()) tops << w->y();
        std::sort(tops.begin(), tops.end());
        QVERIFY(std::adjacent_find(tops.begin(), tops.end()) == tops.end());
    }

    // The current child's menus stand between "Windows" and "Help": the child's own
    // QMenu and QAction objects, so the child still finds them; its own bar stays hidden.
    void activeChildsMenusAreShownInTheFrame() {
        QMdiArea* mdi = principal->mdiArea();
        QWidget* map = startupWindows().get(StartupWindow::Graph2D);
        QWidget* graph = startupWindows().get(StartupWindow::Graph1D);
        frameOf(StartupWindow::Graph2D)->showNormal();
        frameOf(StartupWindow::Graph1D)->showNormal();

        mdi->setActiveSubWindow(frameOf(StartupWindow::Graph2D));
        QCOMPARE(texts(principal->menuBar()->actions()),
                 (QStringList{"Main :", "&File", "&Edit", "&Windows", "Graph2D :", "&File",
                              "&Operation", "&Print", "Print &map", "&Help"}));
        QMenuBar* own = Tprincipalform::childMenuBar(map);
        QVERIFY(own && !own->isVisible());
        QCOMPARE(principal->menuBar()->actions().mid(4, 5), own->actions());
        auto* scalar = map->findChild<QAction*>(QStringLiteral("Addition1"));
        QVERIFY(scalar);
        scalar->trigger();
        QVERIFY(!frameOf(StartupWindow::DialogScalAdd)->isMinimized());

        mdi->setActiveSubWindow(frameOf(StartupWindow::Graph1D));
        QCOMPARE(texts(principal->menuBar()->actions()),
                 (QStringList{"Main :", "&File", "&Edit", "&Windows", "Graph1D :", "&File",
                              "&Operation", "&Print", "&Help"}));
        QVERIFY(graph->findChild<QAction*>(QStringLiteral("ExportPlotSVG1")));

        // A menu the child adds later follows it into the frame.
        QMenu* later = Tprincipalform::childMenuBar(graph)->addMenu(QStringLiteral("Later"));
        QCoreApplication::processEvents();
        QVERIFY(principal->menuBar()->actions().contains(later->menuAction()));
        delete later;
        QCoreApplication::processEvents();
        QCOMPARE(principal->menuBar()->actions().size(), 9);

        // A child without menus leaves the frame's own.
        mdi->setActiveSubWindow(frameOf(StartupWindow::Boitnoir));
        QCOMPARE(texts(principal->menuBar()->actions()),
                 (QStringList{"Main :", "&File", "&Edit", "&Windows", "&Help"}));
    }

    // Files dropped on the frame are read by the reader of their extension and shown in the
    // window of their dimension; a 1D file dropped on a map goes to the 1D window.
    void droppedFilesAreReadAndShown() {
        const QString folder = experiments.path();
        spectre curve;
        curve.resize(4, 1, 1);
        curve.reset();
        curve.x = {0, 1, 2, 3};
        curve.z = {4, 3, 2, 1};
        curve.typX = "raw";
        saveSpectre(curve, (folder + "/dropcurve.1D").toStdString());
        spectre map;
        map.resize(6, 5, 1);
        map.reset();
        map.z.assign(map.z.size(), 7);
        saveSpectre(map, (folder + "/dropmap.2D").toStdString());

        QVERIFY(dropFiles(principal, {folder + "/dropcurve.1D", folder + "/dropmap.2D"}));
        auto* graph = qobject_cast<Tgraph1dform*>(startupWindows().get(StartupWindow::Graph1D));
        auto* map2D = qobject_cast<Tgraph2DForm*>(startupWindows().get(StartupWindow::Graph2D));
        QVERIFY(ws.liste1D.find("dropcurve"));
        QCOMPARE(ws.liste2D.find("dropmap")->nx, 6);
        QCOMPARE(graph->curveBox(1)->currentText(), QStringLiteral("dropcurve"));
        QCOMPARE(map2D->selectedName(), QStringLiteral("dropmap"));

        ws.liste1D.removeByName("dropcurve");
        graph->curveBox(1)->setEditText(QStringLiteral("C1H"));
        QVERIFY(dropFiles(map2D, {folder + "/dropcurve.1D"}));
        QVERIFY(ws.liste1D.find("dropcurve"));
        QCOMPARE(graph->curveBox(1)->currentText(), QStringLiteral("dropcurve"));
        QCOMPARE(map2D->selectedName(), QStringLiteral("dropmap"));

        RecordingNotifier rec;
        ScopedNotifier scoped(ws.notifier, rec);
        QVERIFY(dropFiles(principal, {folder + "/missing.2D"}));
        QCOMPARE(rec.messages.size(), size_t(1));
        QVERIFY(QString::fromStdString(rec.messages[0].text).contains("missing.2D"));
        QVERIFY(!ws.liste2D.find("missing"));
        QMimeData text;
        text.setText(QStringLiteral("not a file"));
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(principal, &enter);
        QVERIFY(!enter.isAccepted());
    }

    // The files of the command line: each opened by its extension and shown in its window,
    // each one that cannot be opened reported by name, the others opened all the same.
    void commandLineFilesOpenInTheirWindows() {
        const QString folder = experiments.path() + "/args";
        QVERIFY(QDir().mkpath(folder));
        auto made = [](int nx, int ny, int nz, double z) {
            spectre s;
            s.resize(nx, ny, nz);
            s.reset();
            s.z.assign(s.z.size(), z);
            s.typX = "raw";
            return s;
        };
        saveSpectre(made(5, 1, 1, 2), (folder + "/argcurve.1D").toStdString());
        saveSpectre(made(7, 4, 1, 3), (folder + "/argmap.2D").toStdString());
        saveSpectre(made(4, 3, 2, 4), (folder + "/argcube.3D").toStdString());
        QVERIFY(
            saveNexus(made(9, 8, 1, 5), (folder + "/argrun.nxs").toStdString(), ws.nexusSave()));
        QFile seq(folder + "/argscan.seq");
        QVERIFY(seq.open(QIODevice::WriteOnly));
        seq.write("addcomment[\"d\xe9part\"];\r\n");
        seq.close();
        const QString pipe = folder + "/argpipe.seq";
        QCOMPARE(::mkfifo(pipe.toLocal8Bit().constData(), 0600), 0);

        RecordingNotifier rec;
        ScopedNotifier scoped(ws.notifier, rec);
        principal->openFiles({folder + "/argcurve.1D", folder + "/argmissing.2D",
                              folder + "/argmap.2D", folder + "/argcube.3D",
                              folder + "/argnotes.xyz", pipe, folder + "/argrun.nxs",
                              folder + "/argscan.seq"});

        QStringList messages;
        for (const auto& m : rec.messages) messages << QString::fromStdString(m.text);
        QCOMPARE(messages.size(), 3);
        QVERIFY2(messages[0].contains("argmissing.2D"), qPrintable(messages[0]));
        QVERIFY2(messages[1].contains("argnotes.xyz"), qPrintable(messages[1]));
        QVERIFY2(messages[2].contains("argpipe.seq"), qPrintable(messages[2]));

        auto* graph = qobject_cast<Tgraph1dform*>(startupWindows().get(StartupWindow::Graph1D));
        auto* map = qobject_cast<Tgraph2DForm*>(startupWindows().get(StartupWindow::Graph2D));
        QCOMPARE(graph->curveBox(1)->currentText(), QStringLiteral("argcurve"));
        QCOMPARE(ws.liste2D.find("argmap")->nx, 7);
        QCOMPARE(ws.liste3D.find("argcube")->nz, 2);
        QCOMPARE(map->findChild<QComboBox*>(QStringLiteral("ChoixSpectre3D"))->currentText(),
                 QStringLiteral("argcube"));
        QCOMPARE(ws.liste2D.find("argrun")->nx, 9);
        QCOMPARE(map->selectedName(), QStringLiteral("argrun"));

        auto* script =
            qobject_cast<Tinterpreteurform*>(startupWindows().get(StartupWindow::Interpreteur));
        const int page = script->editor()->activepage();
        QCOMPARE(script->editor()->pageName(page), QStringLiteral("argscan"));
        QCOMPARE(script->editor()->lines(), QStringList{QStringLiteral("addcomment[\"départ\"];")});
        QCOMPARE(principal->mdiArea()->activeSubWindow()->widget(), script);

        // Dropped on the frame, a sequence opens the same way, in a page of its own.
        QVERIFY(dropFiles(principal, {folder + "/argscan.seq"}));
        QVERIFY(script->editor()->activepage() != page);
        QCOMPARE(script->editor()->pageName(script->editor()->activepage()),
                 QStringLiteral("argscan"));
        QCOMPARE(script->editor()->pageText(page), QStringLiteral("addcomment[\"départ\"];"));
        for (const char* name : {"argmap", "argrun"}) ws.liste2D.removeByName(name);
        ws.liste1D.removeByName("argcurve");
        ws.liste3D.removeByName("argcube");
    }

    void aboutBoxShowsAndHides() {
        principal->AboutClick();
        QWidget* about = startupWindows().get(StartupWindow::About);
        QVERIFY(about->isVisible());
        QCOMPARE(about->windowTitle(), QStringLiteral("About Pelion2D"));
        QCOMPARE(about->size(), QSize(293, 192));
        // The documented texts stay; the version and day of this build are added.
        auto label = [about](const char* name) {
            return about->findChild<QLabel*>(QString::fromLatin1(name))->text();
        };
        QCOMPARE(label("ProductName"), QStringLiteral("Brindle"));
        QCOMPARE(label("Version"), QStringLiteral("Version 1.4"));
        QCOMPARE(label("Date"), QStringLiteral("(July 2002)"));
        QCOMPARE(label("BuildVersion"),
                 QStringLiteral("Program version %1, built %2")
                     .arg(QString::fromLatin1(programVersion()), QString::fromLatin1(buildDate())));
        QVERIFY(QDate::fromString(QString::fromLatin1(buildDate()), Qt::ISODate).isValid());
        about->findChild<QPushButton*>(QStringLiteral("OKButton"))->click();
        QVERIFY(!about->isVisible());
    }

    // Reset layout puts every start-up window back as the program starts: the same places
    // and states, whatever was remembered.
    void resetLayoutRestoresTheDefaultArrangement() {
        QMdiArea* mdi = principal->mdiArea();
        frameOf(StartupWindow::Graph1D)->setGeometry(300, 200, 900, 700);
        frameOf(StartupWindow::Fitting)->showNormal();
        auto* reset = principal->windowsMenu()->findChild<QAction*>(QStringLiteral("ResetLayout"));
        QVERIFY(reset);
        reset->trigger();
        // The 1D window with the script window below it, the map beside them, the log next.
        const QRect graph1D = frameOf(StartupWindow::Graph1D)->geometry();
        const QRect parser = frameOf(StartupWindow::Interpreteur)->geometry();
        const QRect map = frameOf(StartupWindow::Graph2D)->geometry();
        const QRect log = frameOf(StartupWindow::Boitnoir)->geometry();
        QCOMPARE(graph1D.topLeft(), QPoint(0, 0));
        QCOMPARE(parser.topLeft(), graph1D.bottomLeft() + QPoint(0, 1));
        QCOMPARE(map.top(), 0);
        QCOMPARE(map.left(), std::max(graph1D.right(), parser.right()) + 1);
        // Below the map when the area is tall enough for both, else beside it.
        QVERIFY2(log.topLeft() == QPoint(map.right() + 1, 0) ||
                     log.topLeft() == map.bottomLeft() + QPoint(0, 1),
                 qPrintable(layoutText(log)));
        for (StartupWindow w : {StartupWindow::Boitnoir, StartupWindow::Interpreteur,
                                StartupWindow::Graph1D, StartupWindow::Graph2D}) {
            QMdiSubWindow* f = frameOf(w);
            QVERIFY(f->isVisible() && !f->isMinimized());
            QVERIFY(mdi->viewport()->rect().contains(f->geometry()));
        }
        QVERIFY(frameOf(StartupWindow::Fitting)->isMinimized());
        QVERIFY(!startupWindows().get(StartupWindow::VariablesListe)->isVisible());
        // Nothing of the earlier placements is kept.
        reset->trigger();
        QCOMPARE(frameOf(StartupWindow::Graph2D)->geometry(), map);
    }

    // Escape closes the dialog-like windows as their Cancel does: minimised, kept for later.
    void escapeClosesTheOperationDialogs() {
        for (StartupWindow w : {StartupWindow::DialogAdd, StartupWindow::DialogScalAdd,
                                StartupWindow::LectureMZOoptions}) {
            QMdiSubWindow* f = frameOf(w);
            principal->showNormalChild(f->widget());
            QVERIFY(!f->isMinimized());
            QWidget* inside = f->widget()->findChild<QWidget*>();
            inside->setFocus();
            QTest::keyClick(inside, Qt::Key_Escape);
            QVERIFY2(f->isMinimized(), qPrintable(windowMenuName(f->widget())));
        }
    }

    // "Delete" acts on the additional windows only; elsewhere it is disabled and says why.
    void deleteIsDisabledOnAStartupWindow() {
        QMdiArea* mdi = principal->mdiArea();
        auto* del = principal->windowsMenu()->findChild<QAction*>(QStringLiteral("Delete1"));
        mdi->setActiveSubWindow(frameOf(StartupWindow::Graph1D));
        Q_EMIT principal->windowsMenu()->aboutToShow();
        QVERIFY(!del->isEnabled());
        QVERIFY(del->toolTip().contains(QStringLiteral("New")));
    }

    // The status bar says what is under the mouse in a map or a curve window, which
    // sequence runs and at which line, and the last message shown.
    void statusBarFollowsTheWindows() {
        auto* bar = principal->statusBar();
        QVERIFY(bar->isVisible());
        auto part = [bar](const char* name) {
            return bar->findChild<QLabel*>(QString::fromLatin1(name));
        };
        QVERIFY(part("StatusPointer") && part("StatusSequence") && part("StatusMessage"));

        auto* map = qobject_cast<Tgraph2DForm*>(startupWindows().get(StartupWindow::Graph2D));
        principal->showNormalChild(map);
        map->showSpectrum(QStringLiteral("ACUP"));
        map->ImgViewMouseMove(map->findChild<QWidget*>(QStringLiteral("ImgView"))->rect().center());
        const QString over = part("StatusPointer")->text();
        QVERIFY2(over.startsWith(QStringLiteral("ACUP: x ")) &&
                     over.contains(QStringLiteral(", z ")),
                 qPrintable(over));
        QCOMPARE(over.section(QStringLiteral(", z "), 1),
                 map->findChild<QLineEdit*>(QStringLiteral("ZCrtBox"))->text());
        map->ImgViewMouseMove(QPointF(-50, -50));
        QCOMPARE(part("StatusPointer")->text(), QString());

        auto* graph = qobject_cast<Tgraph1dform*>(startupWindows().get(StartupWindow::Graph1D));
        principal->showNormalChild(graph);
        graph->curveBox(1)->setEditText(QStringLiteral("C1H"));
        QWidget* plot = graph->chart()->plot();
        // The chart draws the new curve at its next frame; the mouse moves until it is there.
        auto moveOverPlot = [&] {
            const QPointF at(plot->width() / 2, plot->height() / 2);
            QMouseEvent move(QEvent::MouseMove, at, plot->mapToGlobal(at), Qt::NoButton,
                             Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(plot, &move);
            return part("StatusPointer")->text();
        };
        QTRY_VERIFY2(moveOverPlot().startsWith(QStringLiteral("C1H: x ")),
                     qPrintable(part("StatusPointer")->text()));

        auto* script =
            qobject_cast<Tinterpreteurform*>(startupWindows().get(StartupWindow::Interpreteur));
        script->editor()->editor()->setPlainText(QStringLiteral("a=1;\nb=2;"));
        script->ScriptExecuteButtonClick();
        script->stepTimerTick();
        const QString page = script->editor()->pageName(script->editor()->activepage());
        QCOMPARE(part("StatusSequence")->text(), page + QStringLiteral(", line 1: a=1;"));
        script->stepTimerTick();
        QCOMPARE(part("StatusSequence")->text(), page + QStringLiteral(", line 2: b=2;"));
        script->stepTimerTick();
        QCOMPARE(part("StatusSequence")->text(), page + QStringLiteral(": paused after line 2"));

        QTimer::singleShot(0, [] {
            if (QWidget* box = QApplication::activeModalWidget()) box->close();
        });
        KestrelApplication::showError(QStringLiteral("The file /data/run12.2D cannot be read"));
        QCOMPARE(part("StatusMessage")->text(),
                 QStringLiteral("The file /data/run12.2D cannot be read"));
    }

    void theRefreshReachesEveryChildLastToFirst() {
        QList<int> order;
        QList<QMdiSubWindow*> added;
        for (int id = 1; id <= 3; ++id)
            added << principal->addChild(new RefreshRecorder(id, &order));
        principal->addChild(new QWidget); // a window without the refresh is left alone
        principal->refreshAllWindows();
        QCOMPARE(order, (QList<int>{3, 2, 1}));
        for (QMdiSubWindow* s : added) delete s;
    }

    void deleteDoesNothingOnAStartupWindow() {
        const int before = principal->mdiArea()->subWindowList().size();
        QCOMPARE(principal->mdiArea()->subWindowList().size(), before);
        principal->mdiArea()->setActiveSubWindow(principal->mdiArea()->subWindowList().first());
        principal->DeleteClick();
        QCOMPARE(principal->mdiArea()->subWindowList().size(), before);
    }

    void atMostFourAdditional1DWindowsEver() {
        QMdiArea* mdi = principal->mdiArea();
        const int before = mdi->subWindowList().size();
        for (int n = 0; n < 5; ++n) principal->New1DClick();
        QCOMPARE(mdi->subWindowList().size(), before + 4);

        // The start-up 1D window is never closed by "Delete".
        QWidget* startup = startupWindows().get(StartupWindow::Graph1D);
        QVERIFY(startup);
        mdi->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(startup->parentWidget()));
        principal->DeleteClick();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(mdi->subWindowList().size(), before + 4);

        QPointer<QWidget> extra = principal->additional1D(1);
        mdi->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(extra->parentWidget()));
        principal->DeleteClick();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(extra.isNull());
        QCOMPARE(mdi->subWindowList().size(), before + 3);
        principal->New1DClick();
        QCOMPARE(mdi->subWindowList().size(), before + 3);

        // On an additional window "Delete" is there to use.
        QPointer<QWidget> another = principal->additional1D(2);
        mdi->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(another->parentWidget()));
        auto* del = principal->windowsMenu()->findChild<QAction*>(QStringLiteral("Delete1"));
        QVERIFY(del->isEnabled());
    }

    void answeringNoKeepsTheProgramAndItsSpectra() {
        QString text;
        answerNextMessageBox(QMessageBox::No, &text);
        // Ctrl+Q, from any window, asks as closing the main window does.
        auto* quit = principal->windowsMenu()->findChild<QAction*>(QStringLiteral("Quit1"));
        QCOMPARE(quit->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
        quit->trigger();
        QCOMPARE(text, QStringLiteral("DO YOU WANT TO QUIT THE PROGRAM ?"));
        text.clear();
        answerNextMessageBox(QMessageBox::No, &text);
        QVERIFY(!principal->close());
        QCOMPARE(text, QStringLiteral("DO YOU WANT TO QUIT THE PROGRAM ?"));
        QVERIFY(principal->isVisible());
        QCOMPARE(QString::fromStdString(ws.liste2D.at(1)->nom), QStringLiteral("ACUP"));
        QCOMPARE(ws.liste2D.at(1)->minMax().second, 100.0);
        QCOMPARE(QString::fromStdString(ws.liste3D.at(1)->nom), QStringLiteral("data3D"));
    }

    void answeringYesCloses() {
        QString text;
        answerNextMessageBox(QMessageBox::Yes, &text);
        QVERIFY(principal->close());
    }

private:
    QTemporaryDir config;
    QTemporaryDir experiments;
    Tprincipalform* principal = nullptr;
};

int main(int argc, char** argv) {
    // The screen of the session: 1920 x 1080.
    testscreen::ScreenArguments args(argc, argv, 1920, 1080);
    KestrelApplication app(args.argc(), args.argv());
    MainWindowTest t;
    return QTest::qExec(&t, args.argc(), args.argv());
}

#include "test_mainwindow.moc"
