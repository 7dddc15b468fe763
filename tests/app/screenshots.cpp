// Takes a screenshot of every window at its default size, with the default font of a
// Debian desktop, for the manual: window_screenshots FOLDER writes FOLDER/<window>.png and
// prints any layout problem it sees. Run it under an X server (scripts/screenshots.sh
// starts one), since the 3D window needs OpenGL.

#include "app/principalform.h"
#include "app/startupwindows.h"
#include "common/settings.h"
#include "gui/application.h"
#include "layoutcheck.h"
#include "map2d/graph2dform.h"
#include "map2d/mapview.h"
#include "workspace/workspace.h"

#include <QDir>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QOpenGLWidget>
#include <QPainter>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

using namespace kestrel;

namespace {

// The window as drawn. QWidget::grab takes an OpenGL widget's picture without what its
// paintGL paints over the scene with QPainter (the 3D window's labels): those widgets are
// drawn again from their framebuffer, which holds it all.
QPixmap grabWithScenes(QWidget* w) {
    QPixmap picture = w->grab();
    QPainter p(&picture);
    for (QOpenGLWidget* scene : w->findChildren<QOpenGLWidget*>())
        if (scene->isVisible())
            p.drawImage(QRect(scene->mapTo(w, QPoint(0, 0)), scene->size()),
                        scene->grabFramebuffer());
    return picture;
}

} // namespace

int main(int argc, char** argv) {
    KestrelApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: window_screenshots FOLDER\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.exists() && !QDir().mkpath(out.path())) {
        std::fprintf(stderr, "window_screenshots: cannot make %s\n", argv[1]);
        return 1;
    }
    // A fresh settings folder: no remembered window places, an experiment folder of its own.
    QTemporaryDir config;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config.path());
    setDefaultFolder(DefaultFolder::Boite, (config.path() + "/boite").toStdString());
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));

    Workspace ws;
    Tprincipalform principal(ws);
    principal.show();
    createStartupWindows(&principal);
    layoutcheck::settle();

    // Cursors on the spot of ACUP, so that the map, its cut chart and the curves show data.
    auto* map = qobject_cast<Tgraph2DForm*>(startupWindows().get(StartupWindow::Graph2D));
    qobject_cast<QMdiSubWindow*>(map->parentWidget())->showNormal();
    layoutcheck::settle();
    const QPointF origin = map->findChild<MapView*>(QStringLiteral("ImgView"))->imageOffset();
    map->ImgViewMouseDown(Qt::LeftButton, origin + QPointF(60, 64) * map->zoom());
    map->ImgViewMouseDown(Qt::RightButton, origin + QPointF(90, 90) * map->zoom());
    principal.refreshAllWindows();

    const struct {
        StartupWindow which;
        const char* file;
    } windows[] = {
        {StartupWindow::Boitnoir, "boitnoir"},
        {StartupWindow::Interpreteur, "interpreteur"},
        {StartupWindow::FunctionsListe, "functionsliste"},
        {StartupWindow::VariablesListe, "variablesliste"},
        {StartupWindow::SuiviDesVariables, "suivi"},
        {StartupWindow::About, "about"},
        {StartupWindow::Fitting, "fitting"},
        {StartupWindow::Graph3D, "graph3d"},
        {StartupWindow::Graph1D, "graph1d"},
        {StartupWindow::DataEdit, "dataedit"},
        {StartupWindow::Graph2D, "graph2d"},
        {StartupWindow::LectureMZOoptions, "lecturemzooptions"},
        {StartupWindow::DialogAdd, "dialogadd"},
        {StartupWindow::DialogScalAdd, "dialogscaladd"},
        {StartupWindow::EnterDlg, "enterdlg"},
    };
    int problems = 0;
    for (const auto& w : windows) {
        QWidget* widget = startupWindows().get(w.which);
        auto* frame = qobject_cast<QMdiSubWindow*>(widget->parentWidget());
        QWidget* shot = frame ? static_cast<QWidget*>(frame) : widget;
        if (frame) {
            frame->showNormal();
            frame->raise();
            principal.mdiArea()->setActiveSubWindow(frame);
        } else {
            widget->show();
        }
        layoutcheck::settle();
        // Let the 3D scene draw the frames of its first showing.
        for (int n = 0; n < 20; ++n) {
            QApplication::processEvents();
            QThread::msleep(10);
        }
        for (const QString& p : layoutcheck::problemsOf(widget)) {
            std::printf("%s: %s\n", w.file, qPrintable(p));
            ++problems;
        }
        const QString path = out.filePath(QString::fromLatin1(w.file) + QStringLiteral(".png"));
        if (!grabWithScenes(shot).save(path)) {
            std::fprintf(stderr, "window_screenshots: cannot write %s\n", qPrintable(path));
            return 1;
        }
        std::printf("%s %dx%d\n", qPrintable(path), shot->width(), shot->height());
        if (!frame) widget->hide();
    }

    // The main window as the program starts, filling the screen, with the map active: its
    // menus in the frame's menu bar.
    for (StartupWindow w :
         {StartupWindow::Fitting, StartupWindow::Graph3D, StartupWindow::DataEdit,
          StartupWindow::LectureMZOoptions, StartupWindow::DialogAdd, StartupWindow::DialogScalAdd})
        startupWindows().get(w)->parentWidget()->showMinimized();
    // The lists of the script window and the input dialog start hidden.
    for (StartupWindow w :
         {StartupWindow::FunctionsListe, StartupWindow::VariablesListe,
          StartupWindow::SuiviDesVariables, StartupWindow::CommandsListe, StartupWindow::EnterDlg})
        if (QWidget* widget = startupWindows().get(w))
            (qobject_cast<QMdiSubWindow*>(widget->parentWidget()) ? widget->parentWidget() : widget)
                ->hide();
    principal.setGeometry(principal.screen()->availableGeometry());
    for (StartupWindow w : {StartupWindow::Boitnoir, StartupWindow::Interpreteur,
                            StartupWindow::Graph1D, StartupWindow::Graph2D})
        startupWindows().get(w)->parentWidget()->raise();
    principal.mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(map->parentWidget()));
    layoutcheck::settle();
    const QString path = out.filePath(QStringLiteral("principal.png"));
    if (!principal.grab().save(path)) return 1;
    std::printf("%s %dx%d\n", qPrintable(path), principal.width(), principal.height());
    return problems == 0 ? 0 : 1;
}
