#include "app/startupwindows.h"

#include "app/aboutbox.h"
#include "app/application.h"
#include "app/dialogaddform.h"
#include "app/dialogscaladdform.h"
#include "app/geometrymemory.h"
#include "app/principalform.h"
#include "fitting/fittingform.h"
#include "instrument/boitnoirform.h"
#include "instrument/enterdlg.h"
#include "script/commands_spectra.h"
#include "script/functionslisteform.h"
#include "script/interpreteurform.h"
#include "script/suividesvariablesform.h"
#include "script/variableslisteform.h"
#include "store/dataeditform.h"
#include "views/graph1dform.h"
#include "views/graph2dform.h"
#include "views/graph3dform.h"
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

    // The fitting window waits minimised until "Windows" > "Fitting" restores it.
    auto* fitting = new TFittingForm;
    w.set(StartupWindow::Fitting, fitting);
    QMdiSubWindow* fittingFrame = principal->addChild(fitting);
    fittingFrame->setGeometry(0, 0, 523, 250);
    rememberGeometry(fittingFrame, QStringLiteral("FittingForm"));
    fittingFrame->showMinimized();

    auto* graph3D = new TGraph3Dform;
    w.set(StartupWindow::Graph3D, graph3D);
    QMdiSubWindow* graph3DFrame = principal->addChild(graph3D);
    graph3DFrame->setGeometry(0, 0, 523, 250);
    rememberGeometry(graph3DFrame, QStringLiteral("Graph3Dform"));
    graph3DFrame->showMinimized();

    auto* graph1d = new Tgraph1dform;
    w.set(StartupWindow::Graph1D, graph1d);
    QMdiSubWindow* graph1dFrame = principal->addChild(graph1d);
    graph1dFrame->setGeometry(0, 0, 520, 400);
    rememberGeometry(graph1dFrame, QStringLiteral("graph1dform"));
    graph1dFrame->show();

    auto* dataEdit = new Tdataeditform;
    w.set(StartupWindow::DataEdit, dataEdit);
    QMdiSubWindow* dataEditFrame = principal->addChild(dataEdit);
    dataEditFrame->setGeometry(0, 0, 468, 387);
    rememberGeometry(dataEditFrame, QStringLiteral("dataeditform"));
    dataEditFrame->showMinimized();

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

    auto* dialogAdd = new Tdialogaddform;
    w.set(StartupWindow::DialogAdd, dialogAdd);
    QMdiSubWindow* dialogAddFrame = principal->addChild(dialogAdd);
    dialogAddFrame->setGeometry(0, 0, 230, 228);
    dialogAddFrame->showMinimized();

    auto* dialogScalAdd = new Tdialogscaladdform;
    w.set(StartupWindow::DialogScalAdd, dialogScalAdd);
    QMdiSubWindow* dialogScalAddFrame = principal->addChild(dialogScalAdd);
    dialogScalAddFrame->setGeometry(0, 0, 230, 228);
    dialogScalAddFrame->showMinimized();

    // The name entry dialog is created last of all.
    auto* enterDlg = new TenterDlg(principal);
    w.set(StartupWindow::EnterDlg, enterDlg);
    boitnoir->setEnterDialog(enterDlg);
}

QWidget* createAdditional1D(Tprincipalform*) {
    return new Tgraph1dform;
}
QWidget* createAdditional2D(Tprincipalform*) {
    return new Tgraph2DForm;
}

} // namespace kestrel
