#include "app/startupwindows.h"

#include "app/aboutbox.h"
#include "app/principalform.h"
#include "dialogs/dialogaddform.h"
#include "dialogs/dialogscaladdform.h"
#include "fitwindow/fittingform.h"
#include "graph1d/graph1dform.h"
#include "graph3d/graph3dform.h"
#include "gui/application.h"
#include "gui/childwindows.h"
#include "logwindow/boitnoirform.h"
#include "logwindow/enterdlg.h"
#include "map2d/graph2dform.h"
#include "map2d/lecturemzooptionsform.h"
#include "scriptwindow/commandslisteform.h"
#include "scriptwindow/functionslisteform.h"
#include "scriptwindow/interpreteurform.h"
#include "scriptwindow/suividesvariablesform.h"
#include "scriptwindow/variableslisteform.h"
#include "tableeditor/dataeditform.h"
#include "workspace/workspace.h"

#include <QMdiSubWindow>
#include <QPointer>

namespace kestrel {

namespace {

using StartState = Tprincipalform::StartState;

// Puts a start-up window into the frame at its designed size and registers it under which.
// An empty placement key means the window's position is not remembered; order is its rank
// in the default arrangement.
template <typename W>
W* addStartupChild(Tprincipalform* principal, StartupWindow which, W* widget, QSize designed,
                   const QString& placementKey, StartState state, int order) {
    startupWindows().set(which, widget);
    principal->addStartupChild(widget, designed, placementKey, state, order);
    return widget;
}

// A small window of fixed contents that Escape closes, like its Cancel or close button.
template <typename W> W* dialogLike(W* w) {
    setKeepsSize(w);
    closeOnEscape(w);
    return w;
}

// A tool window of the script window: hidden when closed, listed with the other windows.
template <typename W> W* toolWindow(W* w) {
    setHiddenOnClose(w);
    return dialogLike(w);
}

} // namespace

void createStartupWindows(Tprincipalform* principal) {
    StartupWindows& w = startupWindows();
    Workspace& ws = principal->workspace();
    // The default arrangement: the 1D window with the script window below it, the map window,
    // the experiment log; then the windows that start minimised or hidden.
    enum Order {
        Graph1D,
        Parser,
        Graph2D,
        Log,
        Fitting,
        Graph3D,
        DataEdit,
        MzoOptions,
        DialogAdd,
        DialogScalAdd,
        Lists
    };

    // The experiment log comes first, so that it takes the lines of every later window.
    auto* boitnoir =
        addStartupChild(principal, StartupWindow::Boitnoir, new Tboitnoir(ws), QSize(468, 387),
                        QStringLiteral("boitnoir"), StartState::Shown, Log);
    try {
        boitnoir->start();
    } catch (const std::exception& e) {
        // An unwritable experiment folder must not stop the program: say so and go on.
        KestrelApplication::showError(QString::fromUtf8(e.what()));
    }

    // The script window, then its list windows (hidden until asked for).
    auto* interpreteur = addStartupChild(
        principal, StartupWindow::Interpreteur, new Tinterpreteurform(ws), QSize(520, 270),
        QStringLiteral("interpreteurform"), StartState::Shown, Parser);
    auto* functions = addStartupChild(
        principal, StartupWindow::FunctionsListe, toolWindow(new Tfunctionslisteform),
        QSize(270, 480), QStringLiteral("functionslisteform"), StartState::Hidden, Lists);
    auto* variables = addStartupChild(
        principal, StartupWindow::VariablesListe, toolWindow(new TVariablesListeForm),
        QSize(192, 480), QStringLiteral("VariablesListeForm"), StartState::Hidden, Lists);
    auto* watch = addStartupChild(
        principal, StartupWindow::SuiviDesVariables, toolWindow(new TSuiviDesVariablesForm),
        QSize(158, 132), QStringLiteral("SuiviDesVariablesForm"), StartState::Hidden, Lists);
    auto* commands = addStartupChild(
        principal, StartupWindow::CommandsListe, toolWindow(new TcommandsListeForm),
        QSize(220, 480), QStringLiteral("commandslisteform"), StartState::Hidden, Lists);
    interpreteur->setListWindows(functions, variables, watch, commands);

    auto* about = new TAboutBox(principal);
    about->hide();
    w.set(StartupWindow::About, about);

    // The fitting window waits minimised until "Windows" > "Fitting" restores it.
    addStartupChild(principal, StartupWindow::Fitting, new TFittingForm(ws), QSize(523, 250),
                    QStringLiteral("FittingForm"), StartState::Minimised, Fitting);

    addStartupChild(principal, StartupWindow::Graph3D, new TGraph3Dform(ws), QSize(523, 250),
                    QStringLiteral("Graph3Dform"), StartState::Minimised, Graph3D);

    addStartupChild(principal, StartupWindow::Graph1D, new Tgraph1dform(ws), QSize(520, 400),
                    QStringLiteral("graph1dform"), StartState::Shown, Graph1D);

    addStartupChild(principal, StartupWindow::DataEdit, new Tdataeditform(ws), QSize(468, 387),
                    QStringLiteral("dataeditform"), StartState::Minimised, DataEdit);

    // The map window, then its image-plate options window (minimised until asked for).
    auto* graph2D =
        addStartupChild(principal, StartupWindow::Graph2D, new Tgraph2DForm(ws), QSize(495, 670),
                        QStringLiteral("graph2DForm"), StartState::Shown, Graph2D);
    ws.showMap = [map = QPointer<Tgraph2DForm>(graph2D)](const std::string& name) {
        if (map) map->showSpectrum(QString::fromStdString(name));
    };
    addStartupChild(principal, StartupWindow::LectureMZOoptions,
                    dialogLike(new TLectureMZOoptionsForm), QSize(147, 182),
                    QStringLiteral("LectureMZOoptionsForm"), StartState::Minimised, MzoOptions);

    addStartupChild(principal, StartupWindow::DialogAdd, dialogLike(new Tdialogaddform(ws)),
                    QSize(230, 228), QStringLiteral("dialogaddform"), StartState::Minimised,
                    DialogAdd);

    addStartupChild(principal, StartupWindow::DialogScalAdd, dialogLike(new Tdialogscaladdform(ws)),
                    QSize(230, 228), QStringLiteral("dialogscaladdform"), StartState::Minimised,
                    DialogScalAdd);

    // The name entry dialog is created last of all.
    auto* enterDlg = new TenterDlg(principal);
    w.set(StartupWindow::EnterDlg, enterDlg);
    boitnoir->setEnterDialog(enterDlg);

    principal->arrangeStartupWindows();
    // The map window is the one a first session starts with: its menus and keys are at hand.
    principal->showNormalChild(graph2D);
    // The cuts the map window made while the other windows were being created are shown.
    principal->refreshAllWindows();
}

QWidget* createAdditional1D(Tprincipalform* principal) {
    return new Tgraph1dform(principal->workspace());
}
QWidget* createAdditional2D(Tprincipalform* principal) {
    return new Tgraph2DForm(principal->workspace());
}

} // namespace kestrel
