#pragma once
// The HTML manuals shipped with the program, opened with the desktop's URL opener.

#include <QString>

namespace kestrel {

// The help index, the user manual and the expression-syntax manual, relative to the
// start folder and to the installed manuals folder.
inline const QString kHelpIndexPage = QStringLiteral("help/interprethelp.htm");
inline const QString kUserManualPage = QStringLiteral("BrindleHelp/BR_Manual.htm");
inline const QString kParserManualPage = QStringLiteral("ParserHelp/parserManual.htm");

// The page under repdepart when it exists there, else under the installed manuals.
QString helpPagePath(const QString& relative);
// Opens the page in the desktop's browser; returns false when none could be started.
bool openHelpPage(const QString& relative);

} // namespace kestrel
