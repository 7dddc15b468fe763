#include "gui/sidepanel.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QChildEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTabBar>

namespace kestrel {

SidePanel::SidePanel(QWidget* content, QWidget* parent) : QScrollArea(parent) {
    setWidget(content);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    content->installEventFilter(this);
    for (QWidget* w : content->findChildren<QWidget*>()) watch(w);
}

namespace {

// The controls a wheel turn would change.
bool turnsWithTheWheel(const QWidget* w) {
    return qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QAbstractSlider*>(w) || qobject_cast<const QTabBar*>(w);
}

} // namespace

void SidePanel::watch(QWidget* w) {
    w->installEventFilter(this);
    // Focused by a click or the Tab key, not by a wheel turn that passes over.
    if (turnsWithTheWheel(w) && w->focusPolicy() == Qt::WheelFocus)
        w->setFocusPolicy(Qt::StrongFocus);
}

QSize SidePanel::minimumSizeHint() const {
    const QWidget* content = widget();
    const int bar = verticalScrollBar()->sizeHint().width();
    const int frame = 2 * frameWidth();
    const int width = (content ? content->minimumSizeHint().width() : 0) + bar + frame;
    return {width, QScrollArea::minimumSizeHint().height()};
}

QSize SidePanel::sizeHint() const {
    // No wider than it must be: the view beside it takes the rest.
    const QWidget* content = widget();
    return {minimumSizeHint().width(),
            (content ? content->sizeHint().height() : 0) + 2 * frameWidth()};
}

bool SidePanel::eventFilter(QObject* watched, QEvent* e) {
    // A control added or grown inside changes the width the panel needs.
    if (watched == widget() && e->type() == QEvent::LayoutRequest) updateGeometry();
    const bool inside =
        watched == widget() || widget()->isAncestorOf(qobject_cast<QWidget*>(watched));
    if (e->type() == QEvent::ChildAdded && inside)
        if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(e)->child())) {
            watch(child);
            for (QWidget* w : child->findChildren<QWidget*>()) watch(w);
        }
    // The wheel scrolls the panel; a control changes with it only while it has the focus.
    // (The scroll area watches its own scroll bars too: they are not the panel's controls.)
    if (e->type() == QEvent::Wheel && inside) {
        for (auto* c = qobject_cast<QWidget*>(watched); c != widget(); c = c->parentWidget())
            if (turnsWithTheWheel(c)) {
                if (c->hasFocus()) return false;
                QCoreApplication::sendEvent(verticalScrollBar(), e);
                return true;
            }
    }
    return QScrollArea::eventFilter(watched, e);
}

} // namespace kestrel
