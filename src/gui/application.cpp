#include "gui/application.h"

#include "common/settings.h"

#include <QMessageBox>

#include <clocale>
#include <exception>

namespace kestrel {

KestrelApplication::KestrelApplication(int& argc, char** argv) : QApplication(argc, argv) {
    // Qt takes the numeric locale from the environment; numbers in the computing core,
    // the parser and the HDF libraries must keep reading and writing '.'.
    std::setlocale(LC_NUMERIC, "C");
    initSettingsIdentity();
}

void KestrelApplication::showError(const QString& message) {
    QMessageBox::critical(activeWindow(), kApplicationTitle, message);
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
