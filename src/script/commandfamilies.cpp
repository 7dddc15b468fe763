#include "script/commandfamilies.h"

#include "script/commandtable.h"

namespace kestrel {

// Binding a new command family:
//  1. write its handlers in a source file of its own; a handler is a function
//     void handler(Interpreteur& it) that reads it.argnum[1..10] / it.argtxt[1..10]
//     (see interpreteur.h for the host, the parser and the registry it may use);
//  2. give the file one function that binds each handler under all its names, one line
//     per handler, synonyms on the same line:
//         void bindSpectrumCommands(CommandTable& t) {
//             t.bind({"del1D", "delSpectre1D"}, del1D);
//         }
//     Names must be names of CommandTable::names() (bind throws otherwise);
//  3. declare that function in commandfamilies.h and call it below.
// A name that no family binds fails at run time with "fonction non valide".
void bindAllCommands(CommandTable& table) {
    bindVariableCommands(table);
    bindSpectrumCommands(table);
    bindReshapeCommands(table);
    bindAcquisitionCommands(table);
    bindFitCommands(table);
}

} // namespace kestrel
