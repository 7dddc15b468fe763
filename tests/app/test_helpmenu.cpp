#include "app/helppages.h"
#include "app/principalform.h"
#include "app/startupwindows.h"
#include "common/settings.h"
#include "common/version.h"
#include "helpwindow/helpwindow.h"
#include "workspace/workspace.h"

#include <QDir>
#include <QFile>
#include <QMenuBar>
#include <QMessageBox>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>
#include <QtTest>

using namespace kestrel;

class HelpMenuTest : public QObject {
    Q_OBJECT
    Workspace ws;
    QTemporaryDir config, experiments, start;
    Tprincipalform* principal = nullptr;

    void trigger(const char* item) {
        auto* a = principal->menuBar()->findChild<QAction*>(QString::fromLatin1(item));
        QVERIFY2(a, item);
        a->trigger();
    }
    QString shownFile() const {
        auto* help = principal->findChild<HelpWindow*>(QStringLiteral("HelpWindow"));
        return help ? help->findChild<QTextBrowser*>(QStringLiteral("helpBrowser"))
                          ->source()
                          .toLocalFile()
                    : QString();
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(config.isValid() && experiments.isValid() && start.isValid());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config.path());
        setDefaultFolder(DefaultFolder::Boite, experiments.path().toStdString());
        principal = new Tprincipalform(ws);
        principal->show();
        createStartupWindows(principal);
    }
    void cleanupTestCase() { delete principal; }

    // The installed manuals beside the program, then the start folder, then the sources.
    void foldersInTheirOrder() {
        const QString prefix = QStringLiteral("/opt/kestrel");
        const QStringList folders = manualFolders(prefix + QStringLiteral("/" KESTREL_BINDIR),
                                                  QStringLiteral("/data/run/"));
        QCOMPARE(folders, (QStringList{prefix + QStringLiteral("/" KESTREL_MANUALS),
                                       QStringLiteral("/data/run"), QStringLiteral(KESTREL_DOCS)}));
    }

    // Every item with a page opens it in the one help window; a page the start folder
    // holds is taken from there, the others from the source tree's manuals.
    void everyItemOpensItsPageInOneWindow() {
        QDir().mkpath(start.path() + "/help");
        QFile index(start.path() + "/help/interprethelp.htm");
        QVERIFY(index.open(QIODevice::WriteOnly));
        index.write("<html><head><title>Local index</title></head><body>here</body></html>");
        index.close();
        ws.repdepart = (start.path() + QLatin1Char('/')).toStdString();

        const struct {
            const char* item;
            QString file;
        } items[] = {
            {"Index1", start.path() + "/help/interprethelp.htm"},
            {"Help2", QStringLiteral(KESTREL_DOCS "/BrindleHelp/BR_Manual.htm")},
            {"Parser2", QStringLiteral(KESTREL_DOCS "/ParserHelp/parserManual.htm")},
            {"Index1", start.path() + "/help/interprethelp.htm"},
        };
        HelpWindow* first = nullptr;
        for (const auto& it : items) {
            trigger(it.item);
            const QList<HelpWindow*> windows = principal->findChildren<HelpWindow*>();
            QCOMPARE(windows.size(), 1);
            if (!first) first = windows[0];
            QCOMPARE(windows[0], first);
            QVERIFY(first->isVisible());
            QCOMPARE(shownFile(), it.file);
        }
        first->close();
        trigger("Help2");
        QVERIFY(first->isVisible());
        QCOMPARE(principal->findChildren<HelpWindow*>().size(), 1);
    }

    // F1 is the user manual's key.
    void f1OpensTheUserManual() {
        auto* manual = principal->menuBar()->findChild<QAction*>(QStringLiteral("Help2"));
        QCOMPARE(manual->shortcut(), QKeySequence(Qt::Key_F1));
    }

    // The log's folder and the log itself open in the desktop's own programs; a log that is
    // gone is said so, naming it, instead of starting a program on nothing.
    void logFolderAndLogOpenThroughTheDesktop() {
        QList<QUrl> opened;
        principal->openExternally = [&](const QUrl& url) {
            opened << url;
            return true;
        };
        trigger("ShowLogFolder1");
        trigger("OpenLogInEditor1");
        QCOMPARE(opened, (QList<QUrl>{QUrl::fromLocalFile(experiments.path()),
                                      QUrl::fromLocalFile(experiments.path() + "/toto.txt")}));

        QString said;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            said = box->text();
            box->accept();
        });
        QVERIFY(QFile::rename(experiments.path() + "/toto.txt", experiments.path() + "/gone"));
        trigger("OpenLogInEditor1");
        QVERIFY(QFile::rename(experiments.path() + "/gone", experiments.path() + "/toto.txt"));
        QCOMPARE(opened.size(), 2);
        QVERIFY2(said.contains(experiments.path() + "/toto.txt"), qPrintable(said));
    }

    void bugReportAndAboutKeepTheirItems() {
        QStringList items;
        auto* help = principal->menuBar()->findChild<QMenu*>(QStringLiteral("Help1"));
        QVERIFY(help);
        for (QAction* a : help->actions()) items << a->objectName() + QLatin1Char(' ') + a->text();
        QCOMPARE(items, (QStringList{"Index1 Index", "Help2 Help", "Parser2 Parser", " ",
                                     "ShowLogFolder1 Show log folder",
                                     "OpenLogInEditor1 Open log in editor", " ",
                                     "Bugreport1 Bug report", "About1 About..."}));
        // "Bug report" says what to send and gives the facts of this build to copy.
        const QString before = shownFile();
        QString text, facts;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            text = box->text();
            facts = box->informativeText();
            box->accept();
        });
        trigger("Bugreport1");
        QVERIFY(text.contains(QStringLiteral("Show log folder")));
        QVERIFY2(facts.contains(QString::fromLatin1(programVersion())), qPrintable(facts));
        QVERIFY(facts.contains(QStringLiteral("toto.txt")));
        QCOMPARE(shownFile(), before);
        trigger("About1");
        QVERIFY(startupWindows().get(StartupWindow::About)->isVisible());
    }
};

QTEST_MAIN(HelpMenuTest)
#include "test_helpmenu.moc"
