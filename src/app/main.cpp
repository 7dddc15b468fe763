// The program: the main window first, then every working window in its fixed order.

#include "app/helppages.h"
#include "app/principalform.h"
#include "app/startupwindows.h"
#include "gui/application.h"
#include "gui/messageboxnotifier.h"
#include "helpwindow/manualcatalogue.h"
#include <QIcon>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace kestrel;

int main(int argc, char** argv) {
    KestrelApplication app(argc, argv);
    // Desktops match the window to kestreldriver.desktop and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("kestreldriver"));
    app.setWindowIcon(QIcon(QStringLiteral(":/kestreldriver-256.png")));
    MessageBoxNotifier boxes;
    setNotifier(&boxes);

    Tprincipalform principal;
    principal.show();
    createStartupWindows(&principal);

    // For the start-up benchmark and the install test: print when the main window is on
    // screen and where the Help menu finds the manuals, then leave.
    if (std::getenv("KESTREL_EXIT_WHEN_SHOWN")) {
        QTimer::singleShot(0, &app, [&app] {
            const auto now = std::chrono::system_clock::now().time_since_epoch();
            std::printf("SHOWN %lld\n",
                        static_cast<long long>(
                            std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
            const QString manuals = findManualsFolder(manualFolders(), kHelpIndexPage);
            std::printf("MANUALS %s\n",
                        manuals.isEmpty() ? "none" : manuals.toLocal8Bit().constData());
            std::fflush(stdout);
            app.exit(0);
        });
    }
    const int rc = app.exec();
    setNotifier(nullptr);
    return rc;
}
