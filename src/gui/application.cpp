#include "gui/application.h"

#include "common/settings.h"
#include "gui/messagebox.h"

#include <clocale>
#include <exception>

namespace kestrel {

KestrelApplication::KestrelApplication(int& argc, char** argv) : QApplication(argc, argv) {
    // Qt takes the numeric locale from the environment; numbers in the computing core,
    // the parser and the HDF libraries must keep reading and writing '.'.
    std::setlocale(LC_NUMERIC, "C");
    initSettingsIdentity();
    setApplicationDisplayName(kApplicationTitle);
}

void KestrelApplication::showError(const QString& message) {
    showMessageBox(activeWindow(), QMessageBox::Critical, kApplicationTitle, message);
}

void KestrelApplication::announceMessage(const QString& message) {
    if (auto* app = qobject_cast<KestrelApplication*>(QCoreApplication::instance()))
        Q_EMIT app->messageShown(message);
}

bool KestrelApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        showError(QString::fromUtf8(e.what()));
    } catch (...) {
        showError(QStringLiteral("Unknown error"));
    }
    return false;
}

} // namespace kestrel
