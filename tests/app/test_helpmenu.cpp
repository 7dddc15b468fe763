#include "app/helppages.h"
#include "app/principalform.h"
#include "app/startupwindows.h"
#include "common/settings.h"
#include "helpwindow/helpwindow.h"
#include "workspace/workspace.h"

#include <QDir>
#include <QFile>
#include <QMenuBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextBrowser>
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

    void bugReportAndAboutKeepTheirItems() {
        QStringList items;
        auto* help = principal->menuBar()->findChild<QMenu*>(QStringLiteral("Help1"));
        QVERIFY(help);
        for (QAction* a : help->actions()) items << a->objectName() + QLatin1Char(' ') + a->text();
        QCOMPARE(items, (QStringList{"Index1 Index", "Help2 Help", "Parser2 Parser",
                                     "Bugreport1 Bug report", "About1 About..."}));
        const QString before = shownFile();
        trigger("Bugreport1");
        QCOMPARE(shownFile(), before);
        trigger("About1");
        QVERIFY(startupWindows().get(StartupWindow::About)->isVisible());
    }
};

QTEST_MAIN(HelpMenuTest)
#include "test_helpmenu.moc"
