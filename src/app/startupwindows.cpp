#include "app/startupwindows.h"

#include "app/aboutbox.h"
#include "app/application.h"
#include "app/geometrymemory.h"
#include "app/principalform.h"
#include "instrument/boitnoirform.h"
#include "instrument/enterdlg.h"
#include "script/commands_spectra.h"
#include "script/functionslisteform.h"
#include "script/interpreteurform.h"
#include "script/suividesvariablesform.h"
#include "script/variableslisteform.h"
#include "views/graph2dform.h"
#include "views/lecturemzooptionsform.h"

#include <QMdiSubWindow>
#include <QPointer>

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

    // The script window, then its three list windows (top-level, hidden until asked for).
    auto* interpreteur = new Tinterpreteurform;
    w.set(StartupWindow::Interpreteur, interpreteur);
    QMdiSubWindow* scriptFrame = principal->addChild(interpreteur);
    scriptFrame->setGeometry(0, 401, 520, 270);
    rememberGeometry(scriptFrame, QStringLiteral("interpreteurform"));
    scriptFrame->show();
    auto* functions = new Tfunctionslisteform(principal);
    w.set(StartupWindow::FunctionsListe, functions);
    auto* variables = new TVariablesListeForm(principal);
    w.set(StartupWindow::VariablesListe, variables);
    auto* watch = new TSuiviDesVariablesForm(principal);
    w.set(StartupWindow::SuiviDesVariables, watch);
    interpreteur->setListWindows(functions, variables, watch);

    auto* about = new TAboutBox(principal);
    about->hide();
    w.set(StartupWindow::About, about);

    // The map window, then its image-plate options window (minimised until asked for).
    auto* graph2D = new Tgraph2DForm;
    w.set(StartupWindow::Graph2D, graph2D);
    QMdiSubWindow* mapFrame = principal->addChild(graph2D);
    mapFrame->setGeometry(521, 0, 495, 670);
    rememberGeometry(mapFrame, QStringLiteral("graph2DForm"));
    mapFrame->show();
    setLampD17Display([map = QPointer<Tgraph2DForm>(graph2D)](const std::string& name) {
        if (map) map->showSpectrum(QString::fromStdString(name));
    });
    auto* mzoOptions = new TLectureMZOoptionsForm;
    w.set(StartupWindow::LectureMZOoptions, mzoOptions);
    QMdiSubWindow* mzoFrame = principal->addChild(mzoOptions);
    mzoFrame->setGeometry(213, 245, 147, 182);
    mzoFrame->showMinimized();

    // The name entry dialog is created last of all.
    auto* enterDlg = new TenterDlg(principal);
    w.set(StartupWindow::EnterDlg, enterDlg);
    boitnoir->setEnterDialog(enterDlg);
}

QWidget* createAdditional1D(Tprincipalform*) {
    return nullptr;
}
QWidget* createAdditional2D(Tprincipalform*) {
    return new Tgraph2DForm;
}

} // namespace kestrel
