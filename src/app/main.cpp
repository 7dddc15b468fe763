// The program: the main window first, then every working window in its fixed order, then
// the files named on the command line.

#include "app/commandline.h"
#include "app/crashrecovery.h"
#include "app/helppages.h"
#include "app/principalform.h"
#include "app/startupwindows.h"
#include "common/numbers.h"
#include "common/version.h"
#include "gui/application.h"
#include "gui/messageboxnotifier.h"
#include "helpwindow/manualcatalogue.h"
#include "scriptwindow/interpreteurform.h"
#include "workspace/workspace.h"
#include <QEvent>
#include <QIcon>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace kestrel;

namespace {

// For the start-up benchmark and the install test: once the main window has painted itself
// on screen for the first time, prints the time and where the Help menu finds the manuals,
// then ends the program.
class ShownProbe : public QObject {
public:
    explicit ShownProbe(QString startFolder) : startFolder_(std::move(startFolder)) {}
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            QTimer::singleShot(0, qApp, [this] {
                const auto now = std::chrono::system_clock::now().time_since_epoch();
                std::printf("SHOWN %lld\n",
                            static_cast<long long>(
                                std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
                const QString manuals =
                    findManualsFolder(manualFolders(startFolder_), kHelpIndexPage);
                std::printf("MANUALS %s\n",
                            manuals.isEmpty() ? "none" : manuals.toLocal8Bit().constData());
                std::fflush(stdout);
                qApp->exit(0);
            });
        }
        return QObject::eventFilter(watched, e);
    }

private:
    QString startFolder_;
    bool seen_ = false;
};

} // namespace

int main(int argc, char** argv) {
    // --help and --version are answered before the application object exists, which would
    // need a display.
    QStringList raw;
    for (int i = 0; i < argc; ++i) raw << QString::fromLocal8Bit(argv[i]);
    const CommandLine early = parseCommandLine(raw);
    if (early.action == CommandLine::Action::Help) {
        std::fputs(commandLineHelp().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (early.action == CommandLine::Action::Version) {
        std::printf("%s\n", versionLine("kestreldriver").c_str());
        return 0;
    }

    KestrelApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QString::fromLatin1(programVersion()));
    // What is left once Qt has taken out its own options.
    const CommandLine command = parseCommandLine(QCoreApplication::arguments());
    if (command.action == CommandLine::Action::BadUsage) {
        std::fprintf(stderr, "kestreldriver: %s\n%s", command.error.toLocal8Bit().constData(),
                     commandLineUsage().toLocal8Bit().constData());
        return 2;
    }
    // Desktops match the window to kestreldriver.desktop and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("kestreldriver"));
    app.setWindowIcon(QIcon(QStringLiteral(":/kestreldriver-256.png")));
    Workspace ws;
    ws.decimalSeparator = localeDecimalSeparator();
    MessageBoxNotifier boxes;
    ws.notifier.install(&boxes);

    Tprincipalform principal(ws);
    principal.show();
    createStartupWindows(&principal);
    CrashRecovery recovery(ws, &principal);
    if (auto* script =
            qobject_cast<Tinterpreteurform*>(startupWindows().get(StartupWindow::Interpreteur)))
        recovery.followRunsOf(script);
    // Once the windows are on screen, so that the questions and messages show over them: what
    // a program that ended uncleanly left first, then the files of the command line.
    QTimer::singleShot(0, &principal, [&] {
        // What the start-up windows wrote (the demonstration spectra, their cuts) is nothing
        // to lose.
        ws.saved.markAllSaved(ws);
        principal.restoreKeptScriptPages();
        recovery.offerLeftRecoveries();
        if (!command.files.isEmpty()) principal.openFiles(command.files);
    });

    ShownProbe probe(QString::fromStdString(ws.repdepart));
    if (std::getenv("KESTREL_EXIT_WHEN_SHOWN")) principal.installEventFilter(&probe);
    const int status = app.exec();
    principal.keepScriptPages();
    recovery.endCleanly();
    return status;
}
