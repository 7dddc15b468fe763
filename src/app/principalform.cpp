#include "app/principalform.h"

#include "app/helppages.h"
#include "app/startupwindows.h"
#include "common/notifier.h"
#include "graph1d/graph1dform.h"
#include "gui/controls.h"
#include "gui/events.h"
#include "gui/filedrop.h"
#include "helpwindow/helpwindow.h"
#include "map2d/graph2dform.h"
#include "map2d/lecturemzooptionsform.h"
#include "scriptwindow/interpreteurform.h"
#include "scriptwindow/multimemo.h"
#include "store/demo.h"
#include "workspace/workspace.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>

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
    connect(mdi_, &QMdiArea::subWindowActivated, this, &Tprincipalform::mergeChildMenus);
    acceptDroppedFiles(this, [this](const QStringList& files) { openFiles(files); });

    // The creation handler fills the lists before any other window reads them.
    ws_.repdepart = (QDir::currentPath() + QLatin1Char('/')).toStdString();
    fillDemo2D(ws_.liste2D);
    fillDemo1D(ws_.liste1D);
    setWindowState(Qt::WindowMaximized);
    fillDemo3D(ws_.liste3D);
}

Tprincipalform::~Tprincipalform() {
    // The children go after this object's members: they must not reach them any more.
    disconnect(mdi_, nullptr, this, nullptr);
    for (QMdiSubWindow* sub : mdi_->subWindowList())
        if (QMenuBar* bar = childMenuBar(sub->widget())) bar->removeEventFilter(this);
}

void Tprincipalform::buildMenus() {
    QMenuBar* bar = menuBar();
    QAction* mainItem = bar->addAction(QStringLiteral("Main :"));
    mainItem->setObjectName(QStringLiteral("Main1"));

    QMenu* windows = bar->addMenu(QStringLiteral("Windows"));
    windows->setObjectName(QStringLiteral("Windows1"));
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

    QAction* del = windows->addAction(QStringLiteral("Delete"));
    del->setObjectName(QStringLiteral("Delete1"));
    connect(del, &QAction::triggered, this, &Tprincipalform::DeleteClick);
    buildWindowItems();

    QMenu* help = bar->addMenu(QStringLiteral("Help"));
    help->setObjectName(QStringLiteral("Help1"));
    help_ = help;
    auto helpItem = [this, help](const char* caption, const char* name,
                                 void (Tprincipalform::*f)()) {
        QAction* a = help->addAction(QString::fromUtf8(caption));
        a->setObjectName(QString::fromLatin1(name));
        if (f) connect(a, &QAction::triggered, this, f);
    };
    helpItem("Index", "Index1", &Tprincipalform::HelpIndexClick);
    helpItem("Help", "Help2", &Tprincipalform::HelpHelpClick);
    helpItem("Parser", "Parser2", &Tprincipalform::HelpParserClick);
    helpItem("Bug report", "Bugreport1", nullptr);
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
    item("Tile", "Tile1", {}, &QMdiArea::tileSubWindows);
    windows_->addSeparator();
    item("Next", "Next1", QKeySequence(Qt::CTRL | Qt::Key_F6), &QMdiArea::activateNextSubWindow);
    item("Previous", "Previous1", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F6),
         &QMdiArea::activatePreviousSubWindow);
    windowListSeparator_ = windows_->addSeparator();
    connect(windows_, &QMenu::aboutToShow, this, &Tprincipalform::updateWindowList);
}

void Tprincipalform::updateWindowList() {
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

QMenuBar* Tprincipalform::childMenuBar(const QWidget* w) {
    return w ? w->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

// Shows the current child's menus between "Windows" and "Help"; the frame's own menus stay.
void Tprincipalform::mergeChildMenus() {
    QMdiSubWindow* current = mdi_->currentSubWindow();
    QMenuBar* bar = current ? childMenuBar(current->widget()) : nullptr;
    if (bar == mergedBar_ && bar) return;
    for (const QPointer<QAction>& a : merged_)
        if (a) menuBar()->removeAction(a);
    merged_.clear();
    mergedBar_ = bar;
    if (!bar) return;
    for (QAction* a : bar->actions()) {
        menuBar()->insertAction(help_->menuAction(), a);
        merged_ << a;
    }
}

namespace {

// Child windows live until the program ends (or until an additional window releases
// itself, which marks its frame WA_DeleteOnClose first): closing a frame only minimises it,
// so every menu item that shows the window finds it again.
class MinimiseOnClose : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* e) override {
        auto* frame = qobject_cast<QMdiSubWindow*>(watched);
        if (e->type() != QEvent::Close || !frame || frame->testAttribute(Qt::WA_DeleteOnClose))
            return false;
        e->ignore();
        frame->showMinimized();
        return true;
    }
};

} // namespace

QMdiSubWindow* Tprincipalform::addChild(QWidget* w) {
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

void Tprincipalform::growToFit(QMdiSubWindow* frame) {
    frame->ensurePolished();
    frame->resize(frame->size().expandedTo(frame->minimumSizeHint()));
}

bool Tprincipalform::eventFilter(QObject* watched, QEvent* e) {
    if (watched == mergedBar_ &&
        (e->type() == QEvent::ActionAdded || e->type() == QEvent::ActionRemoved)) {
        // Merged again once the bar's list holds the change, after this event.
        mergedBar_ = nullptr;
        QMetaObject::invokeMethod(this, &Tprincipalform::mergeChildMenus, Qt::QueuedConnection);
    }
    return QMainWindow::eventFilter(watched, e);
}

void Tprincipalform::showNormalChild(QWidget* w) {
    if (!w) return;
    QWidget* frame = w->parentWidget();
    auto* sub = qobject_cast<QMdiSubWindow*>(frame);
    if (!sub) return;
    sub->showNormal();
    mdi_->setActiveSubWindow(sub);
}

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

void Tprincipalform::DeleteClick() {
    QMdiSubWindow* active = mdi_->activeSubWindow();
    if (!active) return;
    QWidget* w = active->widget();
    for (int s = 0; s < kAdditionalSlots; ++s) {
        if (slots1D_[s] && slots1D_[s] == w) sendWindowMessage(w, CloseRequestMessage);
        if (slots2D_[s] && slots2D_[s] == w) sendWindowMessage(w, CloseRequestMessage);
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

void Tprincipalform::AboutClick() {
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

void Tprincipalform::relayRefresh() {
    const QList<QMdiSubWindow*> children = mdi_->subWindowList(QMdiArea::CreationOrder);
    for (qsizetype n = children.size() - 1; n >= 0; --n)
        if (QWidget* w = children[n]->widget()) sendWindowMessage(w, RefreshMessage);
}

bool Tprincipalform::event(QEvent* e) {
    if (WindowMessageEvent::messageOf(e) == DataChangedMessage) {
        relayRefresh();
        return true;
    }
    if (e->type() == SpectrumReadEvent::eventType()) {
        showRead(static_cast<SpectrumReadEvent*>(e)->read());
        return true;
    }
    return QMainWindow::event(e);
}

void Tprincipalform::closeEvent(QCloseEvent* e) {
    const auto answer = QMessageBox::warning(this, QStringLiteral("Warning"),
                                             QStringLiteral("DO YOU WANT TO QUIT THE PROGRAM ?"),
                                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer == QMessageBox::Yes)
        e->accept();
    else
        e->ignore();
}

} // namespace kestrel
