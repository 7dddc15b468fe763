#include "app/helppages.h"

#include "store/lists.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace kestrel {

QString helpPagePath(const QString& relative) {
    const QString underStart = QString::fromStdString(repdepart) + relative;
    if (QFileInfo::exists(underStart)) return underStart;
    return QStringLiteral(KESTREL_DOCS_DIR "/") + relative;
}

bool openHelpPage(const QString& relative) {
    // A file URL, never a command line: the page name cannot turn into a command.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(helpPagePath(relative)));
}

} // namespace kestrel
