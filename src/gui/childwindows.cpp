#include "gui/childwindows.h"

#include <QKeySequence>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QShortcut>
#include <QVariant>
#include <QWidget>

namespace kestrel {

namespace {

constexpr char kHiddenOnClose[] = "kestrelHiddenOnClose";
constexpr char kKeepsSize[] = "kestrelKeepsSize";

QMdiSubWindow* frameOf(const QWidget* w) {
    return w ? qobject_cast<QMdiSubWindow*>(w->parentWidget()) : nullptr;
}

} // namespace

void showChildWindow(QWidget* w) {
    if (!w) return;
    if (QMdiSubWindow* frame = frameOf(w)) {
        w->show();
        frame->showNormal();
        frame->raise();
        if (QMdiArea* area = frame->mdiArea()) area->setActiveSubWindow(frame);
        return;
    }
    w->showNormal();
    w->raise();
    w->activateWindow();
}

void hideChildWindow(QWidget* w) {
    if (!w) return;
    if (QMdiSubWindow* frame = frameOf(w))
        frame->hide();
    else
        w->hide();
}

bool childWindowShown(const QWidget* w) {
    if (!w) return false;
    const QWidget* window = frameOf(w) ? static_cast<const QWidget*>(frameOf(w)) : w;
    return w->isVisible() && window->isVisible() && !window->isMinimized();
}

void setHiddenOnClose(QWidget* w) {
    w->setProperty(kHiddenOnClose, true);
}

bool hiddenOnClose(const QWidget* w) {
    return w && w->property(kHiddenOnClose).toBool();
}

void closeOnEscape(QWidget* w) {
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), w);
    escape->setObjectName(QStringLiteral("EscapeShortcut"));
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(escape, &QShortcut::activated, w, [w] {
        if (QMdiSubWindow* frame = frameOf(w))
            frame->close();
        else
            w->close();
    });
}

void setKeepsSize(QWidget* w) {
    w->setProperty(kKeepsSize, true);
}

bool keepsSize(const QWidget* w) {
    return w && w->property(kKeepsSize).toBool();
}

} // namespace kestrel
