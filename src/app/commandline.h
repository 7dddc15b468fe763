#pragma once
// The program's command line: kestreldriver [FILE]..., --help and --version.

#include <QString>
#include <QStringList>

namespace kestrel {

struct CommandLine {
    enum class Action { Start, Help, Version, BadUsage };
    Action action = Action::Start;
    QStringList files; // in the order given
    QString error;     // what is wrong, for BadUsage
};

// Reads the arguments after args[0], the program. --help (or -h) and --version win over
// anything else, wherever they stand, so that they can be looked for in the raw arguments,
// before the application object exists: neither needs a display. The files are read from
// the arguments that the application object leaves, once it has taken out Qt's own options
// (-platform NAME, -style NAME, ...). "--" ends the options: every later argument is a file.
CommandLine parseCommandLine(const QStringList& args);

// The text that --help prints.
QString commandLineHelp();
// Its first lines, printed after the message of a bad usage.
QString commandLineUsage();

} // namespace kestrel
