#include "app/commandline.h"

namespace kestrel {

CommandLine parseCommandLine(const QStringList& args) {
    CommandLine out;
    bool help = false, version = false, optionsEnded = false;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (optionsEnded || a == QLatin1String("-") || !a.startsWith(QLatin1Char('-'))) {
            out.files << a;
        } else if (a == QLatin1String("--")) {
            optionsEnded = true;
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            help = true;
        } else if (a == QLatin1String("--version")) {
            version = true;
        } else if (out.error.isEmpty()) {
            out.error = QStringLiteral("unknown option %1").arg(a);
        }
    }
    if (help)
        out.action = CommandLine::Action::Help;
    else if (version)
        out.action = CommandLine::Action::Version;
    else if (!out.error.isEmpty())
        out.action = CommandLine::Action::BadUsage;
    if (out.action != CommandLine::Action::Start) out.files.clear();
    if (out.action != CommandLine::Action::BadUsage) out.error.clear();
    return out;
}

QString commandLineUsage() {
    return QStringLiteral("usage: kestreldriver [QT-OPTION]... [FILE]...\n"
                          "       kestreldriver --help | --version\n");
}

QString commandLineHelp() {
    return commandLineUsage() +
           QStringLiteral(
               "\n"
               "Starts Kestrel driver, the desktop program of the Kestrel neutron detector: the\n"
               "main window with its working windows, the spectrum lists holding the\n"
               "demonstration spectra.\n"
               "\n"
               "Each FILE is opened as a file dropped on the main window is: a sequence (.seq)\n"
               "in a free page of the script window; any other file with the reader that its\n"
               "extension selects, a curve shown in slot A of the window Graph1D, a map, a 3D\n"
               "spectrum or a NeXus file in the window Graph2D. A file that cannot be read is\n"
               "reported in a message box naming it.\n"
               "\n"
               "  --help      print this help and exit\n"
               "  --version   print the version and exit\n"
               "  --          every later argument is a FILE, even one beginning with -\n"
               "\n"
               "Qt's options are taken too, for instance -platform offscreen or -style Fusion.\n"
               "\n"
               "Exit status: 0 once the main window is closed, 2 for bad usage.\n");
}

} // namespace kestrel
