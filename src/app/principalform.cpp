#include "app/principalform.h"

#include "app/helppages.h"
#include "app/startupwindows.h"
#include "gui/events.h"
#include "store/demo.h"
#include "store/lists.h"

#include <QCloseEvent>
#include <QDir>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>

namespace kestrel {

Tprincipalform::Tprincipalform(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("principalform"));
    setWindowTitle(QStringLiteral("Kestrel driver"));
    mdi_ = new QMdiArea(this);
    mdi_->setObjectName(QStringLiteral("mdiArea"));
    mdi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdi_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(mdi_);
    buildMenus();

    // The creation handler fills the lists before any other window reads them.
    repdepart = (QDir::currentPath() + QLatin1Char('/')).toStdString();
    fillDemo2D(liste2D);
    fillDemo1D(liste1D);
    setWindowState(Qt::WindowMaximized);
    fillDemo3D(liste3D);
}

void Tprincipalform::buildMenus() {
    QMenuBar* bar = menuBar();
    QAction* mainItem = bar->addAction(QStringLiteral("Main :"));
    mainItem->setObjectName(QStringLiteral("Main1"));

    QMenu* windows = bar->addMenu(QStringLiteral("Windows"));
    windows->setObjectName(QStringLiteral("Windows1"));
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

    QMenu* help = bar->addMenu(QStringLiteral("Help"));
    help->setObjectName(QStringLiteral("Help1"));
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
    return sub;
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
        addChild(w)->show();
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
        addChild(w)->show();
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
    showHelpPage(this, kHelpIndexPage);
}
void Tprincipalform::HelpHelpClick() {
    showHelpPage(this, kUserManualPage);
}
void Tprincipalform::HelpParserClick() {
    showHelpPage(this, kParserManualPage);
}

void Tprincipalform::AboutClick() {
    if (QWidget* about = startupWindows().get(StartupWindow::About)) {
        about->show();
        about->raise();
    }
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
