#include "app/startupwindows.h"

#include "app/aboutbox.h"
#include "app/application.h"
#include "app/geometrymemory.h"
#include "app/principalform.h"
#include "instrument/boitnoirform.h"
#include "instrument/enterdlg.h"

#include <QMdiSubWindow>

namespace kestrel {

StartupWindows& startupWindows() {
    static StartupWindows windows;
    return windows;
}

void createStartupWindows(Tprincipalform* principal) {
    StartupWindows& w = startupWindows();

    // The experiment log comes first, so that it takes the lines of every later window.
    auto* boitnoir = new Tboitnoir;
    w.set(StartupWindow::Boitnoir, boitnoir);
    QMdiSubWindow* logFrame = principal->addChild(boitnoir);
    logFrame->setGeometry(0, 0, 468, 387);
    rememberGeometry(logFrame, QStringLiteral("boitnoir"));
    logFrame->show();
    try {
        boitnoir->start();
    } catch (const std::exception& e) {
        // An unwritable experiment folder must not stop the program: say so and go on.
        KestrelApplication::showError(QString::fromUtf8(e.what()));
    }

    auto* about = new TAboutBox(principal);
    about->hide();
    w.set(StartupWindow::About, about);

    // The name entry dialog is created last of all.
    auto* enterDlg = new TenterDlg(principal);
    w.set(StartupWindow::EnterDlg, enterDlg);
    boitnoir->setEnterDialog(enterDlg);
}

QWidget* createAdditional1D(Tprincipalform*) {
    return nullptr;
}
QWidget* createAdditional2D(Tprincipalform*) {
    return nullptr;
}

} // namespace kestrel
