#include "app/startupwindows.h"

#include "app/aboutbox.h"
#include "app/principalform.h"
#include "dialogs/dialogaddform.h"
#include "dialogs/dialogscaladdform.h"
#include "fitwindow/fittingform.h"
#include "graph1d/graph1dform.h"
#include "graph3d/graph3dform.h"
#include "gui/application.h"
#include "gui/geometrymemory.h"
#include "logwindow/boitnoirform.h"
#include "logwindow/enterdlg.h"
#include "map2d/graph2dform.h"
#include "map2d/lecturemzooptionsform.h"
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

enum class Shown { Normal, Minimised };

// Puts a start-up window into the frame at its designed place, remembers it under
// which, and shows it normal or minimised. An empty placement key means the window's
// position is not remembered.
template <typename W>
W* addStartupChild(Tprincipalform* principal, StartupWindow which, W* widget, QRect place,
                   const QString& placementKey, Shown shown) {
    startupWindows().set(which, widget);
    QMdiSubWindow* frame = principal->addChild(widget);
    frame->setGeometry(place);
    if (!placementKey.isEmpty()) rememberGeometry(frame, placementKey);
    // A window whose controls need more room than its designed size grows to fit them.
    Tprincipalform::growToFit(frame);
    if (shown == Shown::Minimised)
        frame->showMinimized();
    else
        frame->show();
    return widget;
}

} // namespace

void createStartupWindows(Tprincipalform* principal) {
    StartupWindows& w = startupWindows();
    Workspace& ws = principal->workspace();

    // The experiment log comes first, so that it takes the lines of every later window.
    auto* boitnoir =
        addStartupChild(principal, StartupWindow::Boitnoir, new Tboitnoir(ws),
                        QRect(0, 0, 468, 387), QStringLiteral("boitnoir"), Shown::Normal);
    try {
        boitnoir->start();
    } catch (const std::exception& e) {
        // An unwritable experiment folder must not stop the program: say so and go on.
        KestrelApplication::showError(QString::fromUtf8(e.what()));
    }

    // The script window, then its three list windows (top-level, hidden until asked for).
    auto* interpreteur =
        addStartupChild(principal, StartupWindow::Interpreteur, new Tinterpreteurform(ws),
                        QRect(0, 401, 520, 270), QStringLiteral("interpreteurform"), Shown::Normal);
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
    addStartupChild(principal, StartupWindow::Fitting, new TFittingForm(ws), QRect(0, 0, 523, 250),
                    QStringLiteral("FittingForm"), Shown::Minimised);

    addStartupChild(principal, StartupWindow::Graph3D, new TGraph3Dform(ws), QRect(0, 0, 523, 250),
                    QStringLiteral("Graph3Dform"), Shown::Minimised);

    addStartupChild(principal, StartupWindow::Graph1D, new Tgraph1dform(ws), QRect(0, 0, 520, 400),
                    QStringLiteral("graph1dform"), Shown::Normal);

    addStartupChild(principal, StartupWindow::DataEdit, new Tdataeditform(ws),
                    QRect(0, 0, 468, 387), QStringLiteral("dataeditform"), Shown::Minimised);

    // The map window, then its image-plate options window (minimised until asked for).
    auto* graph2D =
        addStartupChild(principal, StartupWindow::Graph2D, new Tgraph2DForm(ws),
                        QRect(521, 0, 495, 670), QStringLiteral("graph2DForm"), Shown::Normal);
    ws.showMap = [map = QPointer<Tgraph2DForm>(graph2D)](const std::string& name) {
        if (map) map->showSpectrum(QString::fromStdString(name));
    };
    addStartupChild(principal, StartupWindow::LectureMZOoptions, new TLectureMZOoptionsForm,
                    QRect(213, 245, 147, 182), QString(), Shown::Minimised);

    addStartupChild(principal, StartupWindow::DialogAdd, new Tdialogaddform(ws),
                    QRect(0, 0, 230, 228), QString(), Shown::Minimised);

    addStartupChild(principal, StartupWindow::DialogScalAdd, new Tdialogscaladdform(ws),
                    QRect(0, 0, 230, 228), QString(), Shown::Minimised);

    // The name entry dialog is created last of all.
    auto* enterDlg = new TenterDlg(principal);
    w.set(StartupWindow::EnterDlg, enterDlg);
    boitnoir->setEnterDialog(enterDlg);
}

QWidget* createAdditional1D(Tprincipalform* principal) {
    return new Tgraph1dform(principal->workspace());
}
QWidget* createAdditional2D(Tprincipalform* principal) {
    return new Tgraph2DForm(principal->workspace());
}

} // namespace kestrel
