// "addcomment" and "Setstring": the log and text-variable commands.

#include "script/commandfamilies.h"
#include "script/commandsupport.h"
#include "script/commandtable.h"
#include "script/interpreteur.h"

namespace kestrel {

namespace {

using commands::joinedTexts;
using commands::warnOfIgnoredArguments;

// Logs the ten texts joined without separator.
void addcomment(Interpreteur& it) {
    commands::logLine(it, joinedTexts(it, 1));
    warnOfIgnoredArguments(it, "addcomment");
}

// The registered entry named by argument 1 gets texts 2 to 10 joined; an unregistered
// name does nothing.
void setstring(Interpreteur& it) {
    tvaripar* e = it.findRegistered(it.argtxt[1]);
    if (!e) return;
    e->texte = joinedTexts(it, 2);
    warnOfIgnoredArguments(it, "Setstring");
}

} // namespace

void bindVariableCommands(CommandTable& t) {
    t.bind({"addcomment"}, addcomment);
    t.bind({"Setstring"}, setstring);
}

} // namespace kestrel
