/*
 * Lists the folders that may hold the manuals and opens pages in one shared help window.
 */
#include "app/helppages.h"

#include "helpwindow/helpwindow.h"
#include "store/lists.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>

namespace kestrel {

QStringList manualFolders(const QString& programFolder, const QString& startFolder) {
    return {QDir::cleanPath(QDir(programFolder).filePath(QStringLiteral(KESTREL_INSTALLED_DOCS))),
            QDir::cleanPath(startFolder), QStringLiteral(KESTREL_SOURCE_DOCS)};
}

QStringList manualFolders() {
    return manualFolders(QCoreApplication::applicationDirPath(), QString::fromStdString(repdepart));
}

HelpWindow* showHelpPage(QWidget* owner, const QString& page) {
    // Turns null when the window is deleted, so the next call makes a new one; owner and folders
    // matter only then.
    static QPointer<HelpWindow> window;
    if (!window) window = new HelpWindow(manualFolders(), owner);
    window->showPage(page);
    return window;
}

} // namespace kestrel
