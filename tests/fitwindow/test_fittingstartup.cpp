#include "app/principalform.h"
#include "app/startupwindows.h"
#include "common/settings.h"
#include "fitwindow/fittingform.h"
#include "gui/application.h"
#include "store/lists.h"
#include "workspace/workspace.h"

#include <QAction>
#include <QComboBox>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace kestrel;

// The fitting window among the start-up windows. Run under Xvfb: the start-up creates every
// window, the 3D view among them.
class FittingStartupTest : public QObject {
    Q_OBJECT
    Workspace ws;
private Q_SLOTS:
    void startUpCreatesItMinimisedAndTheMainWindowRestoresIt() {
        QTemporaryDir config, experiments;
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config.path());
        setDefaultFolder(DefaultFolder::Boite, experiments.path().toStdString());
        auto principal = std::make_unique<Tprincipalform>(ws);
        principal->show();
        createStartupWindows(principal.get());
        auto* fitting = qobject_cast<TFittingForm*>(startupWindows().get(StartupWindow::Fitting));
        QVERIFY(fitting);
        auto* sub = qobject_cast<QMdiSubWindow*>(fitting->parentWidget());
        QVERIFY(sub);
        QVERIFY(sub->isMinimized());
        auto* restore = principal->findChild<QAction*>(QStringLiteral("Fitting1"));
        QVERIFY(restore);
        // A map made while the window waited appears when the window becomes active.
        auto* maps = fitting->findChild<QComboBox*>(QStringLiteral("ChoixSpectre2D"));
        ws.liste2D.create("LATE", 2, 2, 1);
        QCOMPARE(maps->findText(QStringLiteral("LATE")), -1);
        restore->trigger();
        QVERIFY(!sub->isMinimized());
        QCOMPARE(principal->mdiArea()->activeSubWindow(), sub);
        QCOMPARE(maps->itemText(0), QStringLiteral("ACUP"));
        QVERIFY(maps->findText(QStringLiteral("LATE")) > 0);
        // "Difference" works in the restored window.
        fitting->differenceClicked();
        QVERIFY(ws.liste2D.find("OutputSpectrum"));
    }
};

int main(int argc, char** argv) {
    KestrelApplication app(argc, argv);
    FittingStartupTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_fittingstartup.moc"
