#include "app/principalform.h"

#include "app/helppages.h"
#include "app/startupwindows.h"
#include "common/notifier.h"
#include "common/numbers.h"
#include "common/version.h"
#include "dialogs/dialogaddform.h"
#include "dialogs/dialogscaladdform.h"
#include "graph1d/graph1dform.h"
#include "gui/application.h"
#include "gui/childwindows.h"
#include "gui/controls.h"
#include "gui/editreal.h"
#include "gui/filedrop.h"
#include "gui/geometrymemory.h"
#include "gui/messagebox.h"
#include "gui/windowarrangement.h"
#include "gui/workspaceevents.h"
#include "helpwindow/helpwindow.h"
#include "map2d/graph2dform.h"
#include "map2d/lecturemzooptionsform.h"
#include "scriptwindow/interpreteurform.h"
#include "scriptwindow/multimemo.h"
#include "store/demo.h"
#include "workspace/undo.h"
#include "workspace/workspace.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QSysInfo>
#include <QUrl>

namespace kestrel {

Tprincipalform::Tprincipalform(Workspace& ws, QWidget* parent) : QMainWindow(parent), ws_(ws) {
    setObjectName(QStringLiteral("principalform"));
    setWindowTitle(QStringLiteral("Kestrel driver"));
    mdi_ = new QMdiArea(this);
    mdi_->setObjectName(QStringLiteral("mdiArea"));
    mdi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdi_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(mdi_);
    buildMenus();
    buildStatusBar();
    updateDeleteItem();
    mdi_->viewport()->installEventFilter(this);
    connect(mdi_, &QMdiArea::subWindowActivated, this, &Tprincipalform::mergeChildMenus);
    connect(mdi_, &QMdiArea::subWindowActivated, this, &Tprincipalform::updateDeleteItem);
    openExternally = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    acceptDroppedFiles(this, [this](const QStringList& files) { openFiles(files); });

    // The views follow the workspace: its changes are told once the event loop has handled
    // the events that made them.
    new ChangePublisher(ws_, this);

    // The creation handler fills the lists before any other window reads them.
    ws_.repdepart = (QDir::currentPath() + QLatin1Char('/')).toStdString();
    fillDemo2D(ws_.liste2D);
    fillDemo1D(ws_.liste1D);
    setWindowState(Qt::WindowMaximized);
    fillDemo3D(ws_.liste3D);
    // What the windows change from now on can be undone; the demonstration spectra are nothing
    // to lose.
    startUndoHistory();
    ws_.saved.markAllSaved(ws_);
}

Tprincipalform::~Tprincipalform() {
    ws_.undoHistory = nullptr;
    // The children go after this object's members: they must not reach them any more.
    disconnect(mdi_, nullptr, this, nullptr);
    for (QMdiSubWindow* sub : mdi_->subWindowList())
        if (QMenuBar* bar = childMenuBar(sub->widget())) bar->removeEventFilter(this);
}

void Tprincipalform::buildMenus() {
    QMenuBar* bar = menuBar();
    // A caption without items: shown as a label, not as a menu that opens nothing.
    QAction* mainItem = bar->addAction(QStringLiteral("Main :"));
    mainItem->setObjectName(QStringLiteral("Main1"));
    mainItem->setEnabled(false);

    QMenu* windows = bar->addMenu(QStringLiteral("&Windows"));
    windows->setObjectName(QStringLiteral("Windows1"));
    buildSessionMenu(windows->menuAction());
    buildEditMenu(windows->menuAction());
    windows->setToolTipsVisible(true);
    windows_ = windows;
    auto restore = [this, windows](const char* caption, const char* name, StartupWindow which) {
        QAction* a = windows->addAction(QString::fromUtf8(caption));
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this,
                [this, which] { showNormalChild(startupWindows().get(which)); });
    };
    restore("Graph1D", "Graph1D1", StartupWindow::Graph1D);
    restore("Graph2D", "Graph2D1", StartupWindow::Graph2D);
    restore("Parser", "Parser1", StartupWindow::Interpreteur);
    restore("EditData", "EditData1", StartupWindow::DataEdit);
    restore("Fitting", "Fitting1", StartupWindow::Fitting);

    QMenu* newMenu = windows->addMenu(QStringLiteral("New"));
    newMenu->setObjectName(QStringLiteral("New1"));
    QAction* new1D = newMenu->addAction(QStringLiteral("1D"));
    new1D->setObjectName(QStringLiteral("N1D1"));
    connect(new1D, &QAction::triggered, this, &Tprincipalform::New1DClick);
    QAction* new2D = newMenu->addAction(QStringLiteral("2D"));
    new2D->setObjectName(QStringLiteral("N2D1"));
    connect(new2D, &QAction::triggered, this, &Tprincipalform::New2DClick);

    delete_ = windows->addAction(QStringLiteral("Delete"));
    delete_->setObjectName(QStringLiteral("Delete1"));
    connect(delete_, &QAction::triggered, this, &Tprincipalform::DeleteClick);
    buildWindowItems();

    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("Help1"));
    help_ = help;
    auto helpItem = [this, help](const char* caption, const char* name,
                                 void (Tprincipalform::*f)()) {
        QAction* a = help->addAction(QString::fromUtf8(caption));
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, f);
        return a;
    };
    helpItem("Index", "Index1", &Tprincipalform::HelpIndexClick);
    helpItem("Help", "Help2", &Tprincipalform::HelpHelpClick)
        ->setShortcut(QKeySequence(Qt::Key_F1));
    helpItem("Parser", "Parser2", &Tprincipalform::HelpParserClick);
    help->addSeparator();
    helpItem("Show log folder", "ShowLogFolder1", &Tprincipalform::showLogFolder);
    helpItem("Open log in editor", "OpenLogInEditor1", &Tprincipalform::openLogInEditor);
    help->addSeparator();
    helpItem("Bug report", "Bugreport1", &Tprincipalform::BugReportClick);
    helpItem("About...", "About1", &Tprincipalform::AboutClick);
}

// Arranging and stepping through the child windows, then the list of every child window
// (rebuilt each time the menu opens), as in Qt's MDI example.
void Tprincipalform::buildWindowItems() {
    windows_->addSeparator();
    auto item = [this](const char* caption, const char* name, const QKeySequence& keys,
                       void (QMdiArea::*f)()) {
        QAction* a = windows_->addAction(QString::fromLatin1(caption));
        a->setObjectName(QString::fromLatin1(name));
        if (!keys.isEmpty()) a->setShortcut(keys);
        connect(a, &QAction::triggered, mdi_, f);
    };
    item("Cascade", "Cascade1", {}, &QMdiArea::cascadeSubWindows);
    QAction* tile = windows_->addAction(QStringLiteral("Tile"));
    tile->setObjectName(QStringLiteral("Tile1"));
    connect(tile, &QAction::triggered, this, &Tprincipalform::TileClick);
    QAction* reset = windows_->addAction(QStringLiteral("Reset layout"));
    reset->setObjectName(QStringLiteral("ResetLayout"));
    connect(reset, &QAction::triggered, this, &Tprincipalform::ResetLayoutClick);
    windows_->addSeparator();
    item("Next", "Next1", QKeySequence(Qt::CTRL | Qt::Key_F6), &QMdiArea::activateNextSubWindow);
    item("Previous", "Previous1", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F6),
         &QMdiArea::activatePreviousSubWindow);
    windows_->addSeparator();
    // Quitting asks first, as closing the window does.
    QAction* quit = windows_->addAction(QStringLiteral("Quit"));
    quit->setObjectName(QStringLiteral("Quit1"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setShortcutContext(Qt::ApplicationShortcut);
    connect(quit, &QAction::triggered, this, &QWidget::close);
    windowListSeparator_ = windows_->addSeparator();
    connect(windows_, &QMenu::aboutToShow, this, &Tprincipalform::updateWindowList);
}

void Tprincipalform::updateWindowList() {
    updateDeleteItem();
    for (QAction* a : windowList_) delete a;
    windowList_.clear();
    const QList<QMdiSubWindow*> children = mdi_->subWindowList(QMdiArea::CreationOrder);
    auto* group = new QActionGroup(windows_);
    for (qsizetype i = 0; i < children.size(); ++i) {
        QMdiSubWindow* sub = children[i];
        const QString title = sub->widget() ? windowMenuName(sub->widget()) : sub->windowTitle();
        // The first nine get a number key, as in every MDI program.
        const QString text = i < 9 ? QStringLiteral("&%1 %2").arg(i + 1).arg(title)
                                   : QStringLiteral("%1 %2").arg(i + 1).arg(title);
        QAction* a = windows_->addAction(text);
        a->setObjectName(QStringLiteral("WindowItem%1").arg(i + 1));
        a->setCheckable(true);
        a->setChecked(sub == mdi_->currentSubWindow());
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, sub = QPointer<QMdiSubWindow>(sub)] {
            if (sub) showNormalChild(sub->widget());
        });
        windowList_ << a;
    }
    windowListSeparator_->setVisible(!children.isEmpty());
}

// Looks at direct children only, so a menu bar deeper inside the window is not mistaken for its
// own. Gives null for a null widget.
QMenuBar* Tprincipalform::childMenuBar(const QWidget* w) {
    return w ? w->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

// Shows the current child's menus between "Windows" and "Help"; the frame's own menus stay.
void Tprincipalform::mergeChildMenus() {
    // The current child, unlike the active one, remains known while the program itself is not the
    // active application, so the menus stay put when the user switches away.
    QMdiSubWindow* current = mdi_->currentSubWindow();
    QMenuBar* bar = current ? childMenuBar(current->widget()) : nullptr;
    // The same bar is already merged. A null bar must go on: eventFilter sets mergedBar_ to null
    // to force a new merge, and if no child menu remains by then, the old items still have to be
    // removed.
    if (bar == mergedBar_ && bar) return;
    // The actions belong to the child windows and may have been deleted with them, hence the
    // QPointers.
    for (const QPointer<QAction>& a : merged_)
        if (a) menuBar()->removeAction(a);
    merged_.clear();
    mergedBar_ = bar;
    if (!bar) return;
    for (QAction* a : bar->actions()) {
        // The action is shared, not moved: it stays in the child's bar and keeps its owner.
        // Inserting each one before Help keeps their order, so File and Edit give Windows, File,
        // Edit, Help.
        menuBar()->insertAction(help_->menuAction(), a);
        merged_ << a;
    }
}

namespace {

// Child windows live until the program ends (or until an additional window releases
// itself, which marks its frame WA_DeleteOnClose first): closing a frame only minimises it
// (hides a tool window), so every menu item that shows the window finds it again.
class MinimiseOnClose : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* e) override {
        auto* frame = qobject_cast<QMdiSubWindow*>(watched);
        if (e->type() != QEvent::Close || !frame || frame->testAttribute(Qt::WA_DeleteOnClose))
            return false;
        e->ignore();
        if (hiddenOnClose(frame->widget()))
            frame->hide();
        else
            frame->showMinimized();
        return true;
    }
};

} // namespace

namespace {

QString numberText(double v) {
    return QString::fromStdString(formatGeneral(v, uiDecimalSeparator()));
}

// A part of the status bar: a text that may be cut at the right, whole in its tooltip.
QLabel* statusPart(const char* name, const QString& hint, QStatusBar* bar, int stretch) {
    auto* l = new QLabel(bar);
    l->setObjectName(QString::fromLatin1(name));
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    l->setProperty("hint", hint);
    l->setToolTip(hint);
    bar->addPermanentWidget(l, stretch);
    return l;
}

void setStatusText(QLabel* part, const QString& text) {
    part->setText(text);
    const QString hint = part->property("hint").toString();
    part->setToolTip(text.isEmpty() ? hint : hint + QStringLiteral(":\n") + text);
}

} // namespace

void Tprincipalform::buildStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar"));
    pointerStatus_ = statusPart("StatusPointer",
                                QStringLiteral("The spectrum and the value "
                                               "under the mouse"),
                                bar, 3);
    sequenceStatus_ = statusPart("StatusSequence",
                                 QStringLiteral("The sequence running and "
                                                "its line"),
                                 bar, 3);
    messageStatus_ = statusPart("StatusMessage", QStringLiteral("The last message"), bar, 4);
    if (auto* app = qobject_cast<KestrelApplication*>(QCoreApplication::instance()))
        connect(app, &KestrelApplication::messageShown, this,
                [this](const QString& m) { setStatusText(messageStatus_, m.simplified()); });
}

// The status bar follows what the windows say is under the mouse and what the script
// window runs.
void Tprincipalform::followChild(QWidget* w) {
    auto pointerLeft = [this] { setStatusText(pointerStatus_, QString()); };
    if (auto* map = qobject_cast<Tgraph2DForm*>(w)) {
        connect(map, &Tgraph2DForm::pointerOver, this,
                [this](const QString& name, double x, double y, double z) {
                    setStatusText(pointerStatus_,
                                  QStringLiteral("%1: x %2, y %3, z %4")
                                      .arg(name, numberText(x), numberText(y), numberText(z)));
                });
        connect(map, &Tgraph2DForm::pointerLeft, this, pointerLeft);
    } else if (auto* graph = qobject_cast<Tgraph1dform*>(w)) {
        connect(graph, &Tgraph1dform::pointerOver, this,
                [this](const QString& name, double x, double value) {
                    setStatusText(pointerStatus_, QStringLiteral("%1: x %2, value %3")
                                                      .arg(name, numberText(x), numberText(value)));
                });
        connect(graph, &Tgraph1dform::pointerLeft, this, pointerLeft);
    } else if (auto* script = qobject_cast<Tinterpreteurform*>(w)) {
        connect(script, &Tinterpreteurform::lineRunning, this,
                [this](const QString& sequence, int line, const QString& text) {
                    runningSequence_ = sequence;
                    runningLine_ = line;
                    runningText_ = text;
                    setStatusText(
                        sequenceStatus_,
                        QStringLiteral("%1, line %2: %3").arg(sequence).arg(line).arg(text));
                });
        connect(script, &Tinterpreteurform::statusChanged, this, [this](const QString& status) {
            // A run is one undo step, named after its sequence.
            if (status == QLatin1String("Running...")) sequenceRunning_ = true;
            if (status == QLatin1String("Paused")) sequenceRunning_ = false;
            if (undo_ && status == QLatin1String("Running...")) undo_->beginRun();
            if (undo_ && status == QLatin1String("Paused"))
                undo_->endRun(runningSequence_.toStdString());
            if (status == QLatin1String("Paused") && runningLine_ > 0)
                setStatusText(sequenceStatus_, QStringLiteral("%1: paused after line %2")
                                                   .arg(runningSequence_)
                                                   .arg(runningLine_));
        });
    }
}

QMdiSubWindow* Tprincipalform::addChild(QWidget* w) {
    followChild(w);
    QMdiSubWindow* sub = mdi_->addSubWindow(w);
    sub->setObjectName(w->objectName() + QStringLiteral("Frame"));
    sub->setAttribute(Qt::WA_DeleteOnClose, false);
    sub->installEventFilter(new MinimiseOnClose(sub));
    // Its menus are shown in this window's menu bar; items added later follow them there.
    if (QMenuBar* bar = childMenuBar(w)) {
        bar->hide();
        bar->installEventFilter(this);
    }
    return sub;
}

QMdiSubWindow* Tprincipalform::addStartupChild(QWidget* w, QSize designed, const QString& key,
                                               StartState state, int order) {
    QMdiSubWindow* frame = addChild(w);
    frame->resize(designed);
    bool remembered = false;
    if (!key.isEmpty()) {
        const QByteArray before = frame->saveGeometry();
        rememberGeometry(frame, key);
        remembered = frame->saveGeometry() != before;
    }
    growToFit(frame);
    startup_.push_back({frame, designed, key, state, order, remembered});
    return frame;
}

void Tprincipalform::arrangeStartupWindows() {
    placeStartupWindows(false);
    for (const StartupChild& c : startup_) {
        if (!c.frame) continue;
        switch (c.state) {
        case StartState::Shown:
            c.frame->show();
            break;
        case StartState::Minimised:
            c.frame->showMinimized();
            break;
        case StartState::Hidden:
            c.frame->hide();
            break;
        }
    }
}

// The default arrangement of the start-up windows (all of them, or those without a
// remembered placement) in the order they were given.
void Tprincipalform::placeStartupWindows(bool all) {
    std::vector<const StartupChild*> placed;
    for (const StartupChild& c : startup_)
        if (c.frame && (all || !c.remembered)) placed.push_back(&c);
    std::stable_sort(
        placed.begin(), placed.end(),
        [](const StartupChild* a, const StartupChild* b) { return a->order < b->order; });
    std::vector<QSize> sizes;
    for (const StartupChild* c : placed) sizes.push_back(c->frame->size());
    // Set while the windows are normal: a window minimised later comes back at this place.
    if (placed.empty()) return;
    const QRect area = availableArea(placed.front()->frame);
    const std::vector<QPoint> at = packInColumns(sizes, area.size());
    for (std::size_t i = 0; i < placed.size(); ++i)
        placed[i]->frame->setGeometry(QRect(at[i] + area.topLeft(), sizes[i]));
}

void Tprincipalform::ResetLayoutClick() {
    for (StartupChild& c : startup_) {
        if (!c.key.isEmpty()) forgetGeometry(c.key);
        c.remembered = false;
        if (!c.frame) continue;
        c.frame->showNormal();
        c.frame->resize(c.designed);
        growToFit(c.frame);
    }
    if (helpWindow_) {
        forgetGeometry(helpWindow_->objectName());
        keepInView(helpWindow_);
    }
    placeStartupWindows(true);
    arrangeStartupWindows();
    keepChildrenInView();
}

void Tprincipalform::TileClick() {
    std::vector<QMdiSubWindow*> frames;
    std::vector<TiledWindow> windows;
    // The row of minimised windows at the bottom stays in view.
    QSize area = mdi_->viewport()->size();
    for (QMdiSubWindow* f : mdi_->subWindowList())
        if (f->isVisible() && f->isMinimized()) area.setHeight(std::min(area.height(), f->y()));
    for (QMdiSubWindow* f : mdi_->subWindowList(QMdiArea::StackingOrder)) {
        if (!f->isVisible() || f->isMinimized()) continue;
        if (f->isMaximized()) f->showNormal();
        frames.push_back(f);
        windows.push_back(
            {f->size(), f->minimumSizeHint().expandedTo(f->minimumSize()), keepsSize(f->widget())});
    }
    const std::vector<QRect> rects = tileWindows(windows, area);
    for (std::size_t i = 0; i < frames.size(); ++i) frames[i]->setGeometry(rects[i]);
}

// Windows stay within reach when the frame's area gets smaller (or larger than what an
// earlier run left them in).
void Tprincipalform::keepChildrenInView() {
    for (QMdiSubWindow* f : mdi_->subWindowList())
        if (f->isVisible()) keepInView(f);
}

// Only enlarges: a frame of 300 x 200 with a hint of 250 x 260 becomes 300 x 260. Polishing first
// makes sure the hint is based on the final style and fonts.
void Tprincipalform::growToFit(QMdiSubWindow* frame) {
    frame->ensurePolished();
    frame->resize(frame->size().expandedTo(frame->minimumSizeHint()));
}

bool Tprincipalform::eventFilter(QObject* watched, QEvent* e) {
    if (watched == mdi_->viewport() && e->type() == QEvent::Resize) keepChildrenInView();
    if (watched == mergedBar_ &&
        (e->type() == QEvent::ActionAdded || e->type() == QEvent::ActionRemoved)) {
        // Merged again once the bar's list holds the change, after this event.
        mergedBar_ = nullptr;
        QMetaObject::invokeMethod(this, &Tprincipalform::mergeChildMenus, Qt::QueuedConnection);
    }
    return QMainWindow::eventFilter(watched, e);
}

// Works for windows placed by addChild; one without an MDI frame as parent is left alone. A
// minimised frame is restored before it is activated.
void Tprincipalform::showNormalChild(QWidget* w) {
    if (!w) return;
    QWidget* frame = w->parentWidget();
    auto* sub = qobject_cast<QMdiSubWindow*>(frame);
    if (!sub) return;
    sub->showNormal();
    mdi_->setActiveSubWindow(sub);
}

// Uses the first free slot, and does nothing when all are taken. The slot is marked only once the
// window exists, so a failed creation leaves it free.
void Tprincipalform::New1DClick() {
    for (int s = 0; s < kAdditionalSlots; ++s) {
        if (taken1D_[s]) continue;
        QWidget* w = createAdditional1D(this);
        if (!w) return;
        taken1D_[s] = true;
        slots1D_[s] = w;
        QMdiSubWindow* frame = addChild(w);
        growToFit(frame);
        frame->show();
        return;
    }
}

// As New1DClick, with slots of its own, so 1D and 2D windows do not use up each other's places.
void Tprincipalform::New2DClick() {
    for (int s = 0; s < kAdditionalSlots; ++s) {
        if (taken2D_[s]) continue;
        QWidget* w = createAdditional2D(this);
        if (!w) return;
        taken2D_[s] = true;
        slots2D_[s] = w;
        QMdiSubWindow* frame = addChild(w);
        growToFit(frame);
        frame->show();
        return;
    }
}

// "Delete" releases the additional windows only; on any other window it is shown disabled,
// saying why.
void Tprincipalform::updateDeleteItem() {
    QMdiSubWindow* active = mdi_->activeSubWindow();
    QWidget* w = active ? active->widget() : nullptr;
    bool additional = false;
    for (int s = 0; s < kAdditionalSlots; ++s)
        additional = additional || (w && (slots1D_[s] == w || slots2D_[s] == w));
    delete_->setEnabled(additional);
    delete_->setToolTip(additional ? QStringLiteral("Closes this window for good")
                                   : QStringLiteral("Only the 1D and 2D windows opened with New "
                                                    "can be deleted; this one stays for the "
                                                    "whole session"));
}

void Tprincipalform::DeleteClick() {
    QMdiSubWindow* active = mdi_->activeSubWindow();
    if (!active) return;
    QWidget* w = active->widget();
    for (int s = 0; s < kAdditionalSlots; ++s) {
        if ((slots1D_[s] && slots1D_[s] == w) || (slots2D_[s] && slots2D_[s] == w))
            if (auto* child = dynamic_cast<ChildWindow*>(w)) child->releaseWindow();
    }
}

void Tprincipalform::HelpIndexClick() {
    showHelp(kHelpIndexPage);
}
void Tprincipalform::HelpHelpClick() {
    showHelp(kUserManualPage);
}
void Tprincipalform::HelpParserClick() {
    showHelp(kParserManualPage);
}

void Tprincipalform::showHelp(const QString& page) {
    showHelpPage(helpWindow_, this, manualFolders(QString::fromStdString(ws_.repdepart)), page);
}

void Tprincipalform::showLogFolder() {
    const QString folder = QString::fromStdString(ws_.log.folder());
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        showMessageBox(this, QMessageBox::Warning, kApplicationTitle,
                       QStringLiteral("The log folder %1 does not exist.").arg(folder));
        return;
    }
    if (!openExternally(QUrl::fromLocalFile(folder)))
        showMessageBox(this, QMessageBox::Warning, kApplicationTitle,
                       QStringLiteral("No file manager could be started to show %1.").arg(folder));
}

void Tprincipalform::openLogInEditor() {
    const QString path = QString::fromStdString(ws_.log.currentPath());
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        showMessageBox(this, QMessageBox::Warning, kApplicationTitle,
                       path.isEmpty() ? QStringLiteral("No experiment log is open.")
                                      : QStringLiteral("The log %1 does not exist.").arg(path));
        return;
    }
    if (!openExternally(QUrl::fromLocalFile(path)))
        showMessageBox(this, QMessageBox::Warning, kApplicationTitle,
                       QStringLiteral("No text editor could be started for %1.").arg(path));
}

void Tprincipalform::BugReportClick() {
    const QString facts =
        QStringLiteral("%1 %2, built %3\nQt %4 on %5\nExperiment log: %6")
            .arg(QStringLiteral("kestreldriver"), QString::fromLatin1(programVersion()),
                 QString::fromLatin1(buildDate()), QString::fromLatin1(qVersion()),
                 QSysInfo::prettyProductName(), QString::fromStdString(ws_.log.currentPath()));
    showMessageBox(this, QMessageBox::Information, QStringLiteral("Bug report"),
                   QStringLiteral("To report a problem, write down what you did, what you "
                                  "expected and what happened, and send it with the lines below "
                                  "and the experiment log (Help > Show log folder)."),
                   facts);
}

void Tprincipalform::AboutClick() {
    // The about box is shown directly, not through showNormalChild; raise brings it forward when
    // it is already open behind another window.
    if (QWidget* about = startupWindows().get(StartupWindow::About)) {
        about->show();
        about->raise();
    }
}

void Tprincipalform::openFiles(const QStringList& paths) {
    auto* mzoForm = qobject_cast<TLectureMZOoptionsForm*>(
        startupWindows().get(StartupWindow::LectureMZOoptions));
    for (const QString& path : paths) {
        if (QFileInfo(path).suffix().compare(QLatin1String("seq"), Qt::CaseInsensitive) == 0)
            openSequence(path);
        else if (const auto read =
                     readDataFile(ws_, path, mzoForm ? mzoForm->options() : MzoOptions{}, this))
            showRead(*read);
    }
}

void Tprincipalform::openSequence(const QString& path) {
    auto* script =
        qobject_cast<Tinterpreteurform*>(startupWindows().get(StartupWindow::Interpreteur));
    if (!script) return;
    try {
        if (!script->editor()->loadIntoFreePage(path)) {
            notify(ws_.notifier, MessageKind::Error,
                   "No free page in the script window for the sequence " + path.toStdString() +
                       ": every page holds text");
            return;
        }
    } catch (const std::exception& e) {
        notify(ws_.notifier, MessageKind::Error, e.what());
        return;
    }
    showNormalChild(script);
}

void Tprincipalform::showRead(const ReadSpectrum& read) {
    const QString& name = read.name;
    if (read.dimension == 1) {
        auto* graph = qobject_cast<Tgraph1dform*>(startupWindows().get(StartupWindow::Graph1D));
        if (graph) {
            graph->showSpectrum(name);
            showNormalChild(graph);
        }
        return;
    }
    auto* map = qobject_cast<Tgraph2DForm*>(startupWindows().get(StartupWindow::Graph2D));
    if (!map) return;
    map->showRead(read);
    showNormalChild(map);
}

void Tprincipalform::refreshAllWindows() {
    const QList<QMdiSubWindow*> children = mdi_->subWindowList(QMdiArea::CreationOrder);
    for (qsizetype n = children.size() - 1; n >= 0; --n)
        if (auto* w = dynamic_cast<ChildWindow*>(children[n]->widget())) w->refreshView();
}

void Tprincipalform::presetOperation(bool scalar, const QString& operation) {
    QWidget* dialog =
        startupWindows().get(scalar ? StartupWindow::DialogScalAdd : StartupWindow::DialogAdd);
    if (scalar) {
        if (auto* d = qobject_cast<Tdialogscaladdform*>(dialog)) d->presetOperation(operation);
    } else if (auto* d = qobject_cast<Tdialogaddform*>(dialog)) {
        d->presetOperation(operation);
    }
}

void Tprincipalform::closeEvent(QCloseEvent* e) {
    if (mayQuit())
        e->accept();
    else
        e->ignore();
}

} // namespace kestrel
