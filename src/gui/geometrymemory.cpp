#include "gui/geometrymemory.h"

#include "common/settings.h"
#include "gui/windowarrangement.h"

#include <QEvent>
#include <QWidget>

namespace kestrel {

namespace {

QString settingsKey(const QString& key) {
    return QStringLiteral("Placement/") + key;
}

class GeometryKeeper : public QObject {
public:
    GeometryKeeper(QWidget* w, QString key) : QObject(w), key_(std::move(key)) {
        setObjectName(QStringLiteral("GeometryKeeper"));
        auto s = openSettings();
        const QByteArray saved = s->value(settingsKey(key_)).toByteArray();
        if (!saved.isEmpty()) w->restoreGeometry(saved);
        w->installEventFilter(this);
    }

    bool eventFilter(QObject* o, QEvent* e) override {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w) return false;
        switch (e->type()) {
        case QEvent::Show:
            // A size remembered on a larger screen, or scaled up by the display's factor,
            // must not put the window's edges out of reach.
            keepInView(w);
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Hide:
            if (w->isVisible() && !w->isMinimized() && !w->isMaximized())
                openSettings()->setValue(settingsKey(key_), w->saveGeometry());
            break;
        default:
            break;
        }
        return false;
    }

private:
    QString key_;
};

} // namespace

void rememberGeometry(QWidget* w, const QString& key) {
    new GeometryKeeper(w, key);
}

void forgetGeometry(const QString& key) {
    openSettings()->remove(settingsKey(key));
}

void keepInView(QWidget* w) {
    if (w->isMinimized() || w->isMaximized() || w->isFullScreen()) return;
    const QRect area = availableArea(w);
    // A window of its own is placed by its frame (the title bar above it): keep the frame
    // inside, with the window's own size.
    const QRect frame = w->isWindow() ? w->frameGeometry() : w->geometry();
    const QSize decoration = frame.size() - w->size();
    const QSize least = w->minimumSizeHint().expandedTo(w->minimumSize());
    const QRect inside = clampToArea(frame, area, least + decoration);
    if (inside == frame) return;
    w->resize(inside.size() - decoration);
    w->move(inside.topLeft());
}

} // namespace kestrel
