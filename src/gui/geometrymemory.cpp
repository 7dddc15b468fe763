#include "gui/geometrymemory.h"

#include "common/settings.h"

#include <QEvent>
#include <QWidget>

namespace kestrel {

namespace {

class GeometryKeeper : public QObject {
public:
    GeometryKeeper(QWidget* w, QString key) : QObject(w), key_(std::move(key)) {
        auto s = openSettings();
        const QByteArray saved = s->value(QStringLiteral("Placement/") + key_).toByteArray();
        if (!saved.isEmpty()) w->restoreGeometry(saved);
        w->installEventFilter(this);
    }

    bool eventFilter(QObject* o, QEvent* e) override {
        switch (e->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Hide:
            if (auto* w = qobject_cast<QWidget*>(o); w && w->isVisible() && !w->isMinimized())
                openSettings()->setValue(QStringLiteral("Placement/") + key_, w->saveGeometry());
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

} // namespace kestrel
