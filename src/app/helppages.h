#pragma once
// The HTML manuals shipped with the program, where they are looked for, and the one help
// window that shows them.

#include <QPointer>
#include <QString>
#include <QStringList>

class QWidget;

namespace kestrel {

class HelpWindow;

// The help index, the user manual and the expression-syntax manual, relative to the
// manuals folder.
inline const QString kHelpIndexPage = QStringLiteral("help/interprethelp.htm");
inline const QString kUserManualPage = QStringLiteral("BrindleHelp/BR_Manual.htm");
inline const QString kParserManualPage = QStringLiteral("ParserHelp/parserManual.htm");

// The folders searched for the manuals, in order: the installed manuals beside the
// program (programFolder/../share/kestrel/docs for the default layout), then the start
// folder (repdepart), then the docs/ folder of the source tree the program was built from.
// The installed manuals come first so that the program shows the manuals of its own
// version, whatever folder it is started from.
QStringList manualFolders(const QString& programFolder, const QString& startFolder);
// The same for this run: the running program's folder and the start folder.
QStringList manualFolders(const QString& startFolder);

// Shows page in the help window, made on first use (as a window of its own over owner,
// looking in folders) and reused after; returns that window.
HelpWindow* showHelpPage(QPointer<HelpWindow>& window, QWidget* owner, const QStringList& folders,
                         const QString& page);

} // namespace kestrel
