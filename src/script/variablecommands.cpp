// "addcomment" and "Setstring": the log and text-variable commands.

#include "script/commandfamilies.h"
#include "script/commandtable.h"
#include "script/interpreteur.h"

namespace kestrel {

namespace {

std::string joinTexts(const Interpreteur& it, int first) {
    std::string text;
    for (int slot = first; slot <= Interpreteur::kArgs; ++slot) text += it.argtxt[slot];
    return text;
}

// Logs the ten texts joined without separator.
void addcomment(Interpreteur& it) {
    it.workspace().log.logLine(joinTexts(it, 1));
}

// The registered entry named by argument 1 gets texts 2 to 10 joined; an unregistered
// name does nothing.
void setstring(Interpreteur& it) {
    if (tvaripar* e = it.findRegistered(it.argtxt[1])) e->texte = joinTexts(it, 2);
}

} // namespace

void bindVariableCommands(CommandTable& t) {
    t.bind({"addcomment"}, addcomment);
    t.bind({"Setstring"}, setstring);
}

} // namespace kestrel
