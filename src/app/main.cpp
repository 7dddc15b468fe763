// The program: the main window first, then every working window in its fixed order.

#include "app/principalform.h"
#include "app/startupwindows.h"
#include "gui/application.h"
#include "gui/messageboxnotifier.h"
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace kestrel;

int main(int argc, char** argv) {
    KestrelApplication app(argc, argv);
    MessageBoxNotifier boxes;
    setNotifier(&boxes);

    Tprincipalform principal;
    principal.show();
    createStartupWindows(&principal);

    // For the start-up benchmark: print when the main window is on screen, then leave.
    if (std::getenv("KESTREL_EXIT_WHEN_SHOWN")) {
        QTimer::singleShot(0, &app, [&app] {
            const auto now = std::chrono::system_clock::now().time_since_epoch();
            std::printf("SHOWN %lld\n",
                        static_cast<long long>(
                            std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
            std::fflush(stdout);
            app.exit(0);
        });
    }
    const int rc = app.exec();
    setNotifier(nullptr);
    return rc;
}
