#include "app/helppages.h"

#include "helpwindow/helpwindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>

namespace kestrel {

QStringList manualFolders(const QString& programFolder, const QString& startFolder) {
    return {QDir::cleanPath(QDir(programFolder).filePath(QStringLiteral(KESTREL_INSTALLED_DOCS))),
            QDir::cleanPath(startFolder), QStringLiteral(KESTREL_SOURCE_DOCS)};
}

QStringList manualFolders(const QString& startFolder) {
    return manualFolders(QCoreApplication::applicationDirPath(), startFolder);
}

HelpWindow* showHelpPage(QPointer<HelpWindow>& window, QWidget* owner, const QStringList& folders,
                         const QString& page) {
    if (!window) window = new HelpWindow(folders, owner);
    window->showPage(page);
    return window;
}

} // namespace kestrel
