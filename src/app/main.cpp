// The program: the main window first, then every working window in its fixed order.

#include "app/principalform.h"
#include "app/startupwindows.h"
#include "gui/application.h"
#include "gui/messageboxnotifier.h"
#include <QEvent>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace kestrel;

namespace {

// For the start-up benchmark: prints the time once the main window has painted itself on
// screen for the first time, then ends the program.
class ShownProbe : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            QTimer::singleShot(0, qApp, [] {
                const auto now = std::chrono::system_clock::now().time_since_epoch();
                std::printf("SHOWN %lld\n",
                            static_cast<long long>(
                                std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
                std::fflush(stdout);
                qApp->exit(0);
            });
        }
        return QObject::eventFilter(watched, e);
    }

private:
    bool seen_ = false;
};

} // namespace

int main(int argc, char** argv) {
    KestrelApplication app(argc, argv);
    MessageBoxNotifier boxes;
    setNotifier(&boxes);

    Tprincipalform principal;
    principal.show();
    createStartupWindows(&principal);

    ShownProbe probe;
    if (std::getenv("KESTREL_EXIT_WHEN_SHOWN")) principal.installEventFilter(&probe);
    const int rc = app.exec();
    setNotifier(nullptr);
    return rc;
}
