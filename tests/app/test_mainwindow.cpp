#include "app/principalform.h"
#include "app/startupwindows.h"
#include "common/notifier.h"
#include "common/settings.h"
#include "common/version.h"
#include "files/nexus.h"
#include "files/spectrumfile.h"
#include "graph1d/graph1dform.h"
#include "gui/application.h"
#include "gui/controls.h"
#include "gui/events.h"
#include "gui/refillingcombobox.h"
#include "map2d/graph2dform.h"
#include "scriptwindow/interpreteurform.h"
#include "scriptwindow/multimemo.h"
#include "store/lists.h"
#include "workspace/workspace.h"

#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QtTest>

#include <sys/stat.h>

using namespace kestrel;

namespace {

// A child window that records the order in which it was refreshed.
class RefreshRecorder : public QWidget {
public:
    RefreshRecorder(int id, QList<int>* order) : id_(id), order_(order) {}
    bool event(QEvent* e) override {
        if (WindowMessageEvent::messageOf(e) == RefreshMessage) {
            order_->append(id_);
            return true;
        }
        return QWidget::event(e);
    }

private:
    int id_;
    QList<int>* order_;
};

QStringList texts(const QList<QAction*>& actions) {
    QStringList out;
    for (QAction* a : actions) out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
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
        box->button(button)->click();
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
        principal = new Tprincipalform(ws);
        principal->show();
        createStartupWindows(principal);
    }
    void cleanupTestCase() { delete principal; }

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
        QCOMPARE(top[0]->text(), QStringLiteral("Main :"));
        QCOMPARE(top[1]->text(), QStringLiteral("Windows"));
        QCOMPARE(top.last()->text(), QStringLiteral("Help"));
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
                QVERIFY(frame->isMinimized());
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
        QCOMPARE(items.mid(fixed, 7),
                 (QStringList{"-", "Cascade", "Tile", "-", "Next", "Previous", "-"}));
        auto* next = windows->findChild<QAction*>(QStringLiteral("Next1"));
        auto* previous = windows->findChild<QAction*>(QStringLiteral("Previous1"));
        QCOMPARE(next->shortcut(), QKeySequence(QStringLiteral("Ctrl+F6")));
        QCOMPARE(previous->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+F6")));

        QMdiArea* mdi = principal->mdiArea();
        const QList<QMdiSubWindow*> children = mdi->subWindowList(QMdiArea::CreationOrder);
        const QStringList listed = items.mid(fixed + 7);
        QCOMPARE(listed.size(), children.size());
        for (qsizetype i = 0; i < children.size(); ++i)
            QVERIFY2(listed[i].endsWith(windowMenuName(children[i]->widget())),
                     qPrintable(listed[i]));
        QVERIFY(listed[0].contains(QStringLiteral("toto.txt"))); // the experiment log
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

        // Tile: the shown windows side by side without overlapping; Cascade: stepped.
        windows->findChild<QAction*>(QStringLiteral("Tile1"))->trigger();
        QList<QRect> shown;
        for (QMdiSubWindow* w : mdi->subWindowList())
            if (w->isVisible() && !w->isMinimized()) shown << w->geometry();
        QVERIFY(shown.size() >= 2);
        for (qsizetype a = 0; a < shown.size(); ++a)
            for (qsizetype b = a + 1; b < shown.size(); ++b)
                QVERIFY(!shown[a].intersects(shown[b]));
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
                 (QStringList{"Main :", "Windows", "Graph2D :", "&File", "&Operation", "Print",
                              "Help"}));
        QMenuBar* own = Tprincipalform::childMenuBar(map);
        QVERIFY(own && !own->isVisible());
        QCOMPARE(principal->menuBar()->actions().mid(2, 4), own->actions());
        auto* scalar = map->findChild<QAction*>(QStringLiteral("Addition1"));
        QVERIFY(scalar);
        scalar->trigger();
        QVERIFY(!frameOf(StartupWindow::DialogScalAdd)->isMinimized());

        mdi->setActiveSubWindow(frameOf(StartupWindow::Graph1D));
        QCOMPARE(
            texts(principal->menuBar()->actions()),
            (QStringList{"Main :", "Windows", "Graph1D :", "File", "Operation", "Print", "Help"}));
        QVERIFY(graph->findChild<QAction*>(QStringLiteral("ExportPlotSVG1")));

        // A menu the child adds later follows it into the frame.
        QMenu* later = Tprincipalform::childMenuBar(graph)->addMenu(QStringLiteral("Later"));
        QCoreApplication::processEvents();
        QVERIFY(principal->menuBar()->actions().contains(later->menuAction()));
        delete later;
        QCoreApplication::processEvents();
        QCOMPARE(principal->menuBar()->actions().size(), 7);

        // A child without menus leaves the frame's own.
        mdi->setActiveSubWindow(frameOf(StartupWindow::Boitnoir));
        QCOMPARE(texts(principal->menuBar()->actions()),
                 (QStringList{"Main :", "Windows", "Help"}));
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

    void dataChangedIsRelayedToEveryChildLastToFirst() {
        QList<int> order;
        QList<QMdiSubWindow*> added;
        for (int id = 1; id <= 3; ++id)
            added << principal->addChild(new RefreshRecorder(id, &order));
        QVERIFY(sendWindowMessage(principal, DataChangedMessage));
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
    }

    void answeringNoKeepsTheProgramAndItsSpectra() {
        QString text;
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
    KestrelApplication app(argc, argv);
    MainWindowTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_mainwindow.moc"
