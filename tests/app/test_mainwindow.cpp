#include "app/principalform.h"
#include "app/startupwindows.h"
#include "common/settings.h"
#include "gui/application.h"
#include "gui/events.h"
#include "store/lists.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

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
private Q_SLOTS:
    void initTestCase() {
        QVERIFY(config.isValid() && experiments.isValid());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config.path());
        setDefaultFolder(DefaultFolder::Boite, experiments.path().toStdString());
        principal = new Tprincipalform;
        principal->show();
        createStartupWindows(principal);
    }
    void cleanupTestCase() { delete principal; }

    void listsHoldTheDemonstrationSpectra() {
        const char* names2D[] = {"ACUP", "ACDOWN", "PROJ"};
        for (int s = 0; s < 3; ++s)
            QCOMPARE(QString::fromStdString(liste2D.at(s + 1)->nom), names2D[s]);
        QCOMPARE(liste2D.at(4), nullptr);
        const char* names1D[] = {"C1H", "C1V", "C2H", "C2V", "PH", "PV"};
        for (int s = 0; s < 6; ++s)
            QCOMPARE(QString::fromStdString(liste1D.at(s + 1)->nom), names1D[s]);
        QCOMPARE(liste1D.at(7), nullptr);
        QCOMPARE(QString::fromStdString(liste3D.at(1)->nom), QStringLiteral("data3D"));
        const spectre* acup = liste2D.at(1);
        QCOMPARE(acup->minMax().second, 100.0);
        QCOMPARE(acup->z[acup->index(64, 64)], 100.0);
    }

    void frameCaptionMenusAndState() {
        QCOMPARE(principal->windowTitle(), QStringLiteral("Kestrel driver"));
        QVERIFY(principal->windowState() & Qt::WindowMaximized);
        QStringList top;
        for (QAction* a : principal->menuBar()->actions()) top << a->text();
        QCOMPARE(top, (QStringList{"Main :", "Windows", "Help"}));
        auto* windows = principal->menuBar()->findChild<QMenu*>(QStringLiteral("Windows1"));
        QVERIFY(windows);
        QStringList items;
        for (QAction* a : windows->actions()) items << a->text();
        QCOMPARE(items, (QStringList{"Graph1D", "Graph2D", "Parser", "EditData", "Fitting", "New",
                                     "Delete"}));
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

    void aboutBoxShowsAndHides() {
        principal->AboutClick();
        QWidget* about = startupWindows().get(StartupWindow::About);
        QVERIFY(about->isVisible());
        QCOMPARE(about->windowTitle(), QStringLiteral("About Pelion2D"));
        QCOMPARE(about->size(), QSize(293, 192));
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
        QCOMPARE(QString::fromStdString(liste2D.at(1)->nom), QStringLiteral("ACUP"));
        QCOMPARE(liste2D.at(1)->minMax().second, 100.0);
        QCOMPARE(QString::fromStdString(liste3D.at(1)->nom), QStringLiteral("data3D"));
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
