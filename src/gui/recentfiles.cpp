#include "gui/recentfiles.h"

#include "common/settings.h"

#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QSettings>

namespace kestrel {

QList<RecentFile> RecentFiles::entries() const {
    auto s = openSettings();
    QList<RecentFile> list;
    const int n = s->beginReadArray(QStringLiteral("RecentFiles/") + kind_);
    for (int i = 0; i < n && list.size() < kMax; ++i) {
        s->setArrayIndex(i);
        RecentFile f{s->value(QStringLiteral("command")).toString(),
                     s->value(QStringLiteral("path")).toString()};
        if (!f.path.isEmpty()) list << f;
    }
    s->endArray();
    return list;
}

void RecentFiles::store(const QList<RecentFile>& list) const {
    auto s = openSettings();
    s->remove(QStringLiteral("RecentFiles/") + kind_);
    s->beginWriteArray(QStringLiteral("RecentFiles/") + kind_, int(list.size()));
    for (int i = 0; i < list.size(); ++i) {
        s->setArrayIndex(i);
        s->setValue(QStringLiteral("command"), list[i].command);
        s->setValue(QStringLiteral("path"), list[i].path);
    }
    s->endArray();
}

void RecentFiles::add(const RecentFile& f) {
    QList<RecentFile> list = entries();
    const QString path = QFileInfo(f.path).absoluteFilePath();
    list.removeIf([&](const RecentFile& e) { return e.path == path; });
    list.prepend({f.command, path});
    while (list.size() > kMax) list.removeLast();
    store(list);
}

void RecentFiles::remove(const QString& path) {
    QList<RecentFile> list = entries();
    list.removeIf([&](const RecentFile& e) { return e.path == path; });
    store(list);
}

QMenu* recentFilesMenu(const QString& kind, QWidget* parent,
                       std::function<void(const RecentFile&)> open) {
    auto* menu = new QMenu(QStringLiteral("Recent files"), parent);
    menu->setObjectName(QStringLiteral("RecentFiles1"));
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, kind, open] {
        menu->clear();
        const QList<RecentFile> list = RecentFiles(kind).entries();
        for (qsizetype i = 0; i < list.size(); ++i) {
            const RecentFile f = list[i];
            const QString name = QFileInfo(f.path).fileName();
            QAction* a = menu->addAction(i < 9 ? QStringLiteral("&%1 %2").arg(i + 1).arg(name)
                                               : QStringLiteral("1&0 %1").arg(name));
            a->setObjectName(QStringLiteral("RecentFile%1").arg(i + 1));
            a->setToolTip(QDir::toNativeSeparators(f.path));
            a->setStatusTip(a->toolTip());
            QObject::connect(a, &QAction::triggered, menu, [open, f] { open(f); });
        }
        if (list.isEmpty()) menu->addAction(QStringLiteral("(none)"))->setEnabled(false);
    });
    return menu;
}

void runRememberingCommand(QString& slot, const QString& name,
                           const std::function<void()>& command) {
    struct Running {
        QString& slot;
        ~Running() { slot.clear(); }
    } running{slot};
    slot = name;
    command();
}

} // namespace kestrel
