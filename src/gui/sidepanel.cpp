#include "gui/sidepanel.h"

#include <QEvent>
#include <QScrollBar>
#include <QStyle>

namespace kestrel {

SidePanel::SidePanel(QWidget* content, QWidget* parent) : QScrollArea(parent) {
    setWidget(content);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    content->installEventFilter(this);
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
    return QScrollArea::eventFilter(watched, e);
}

} // namespace kestrel
