#include "gui/messageboxnotifier.h"

#include "gui/application.h"

#include <QApplication>
#include <QMessageBox>

namespace kestrel {

void MessageBoxNotifier::show(MessageKind kind, const std::string& title, const std::string& text) {
    const QString t = title.empty() ? kApplicationTitle : QString::fromStdString(title);
    const QString m = QString::fromStdString(text);
    QWidget* parent = QApplication::activeWindow();
    switch (kind) {
    case MessageKind::Information:
        QMessageBox::information(parent, t, m);
        break;
    case MessageKind::Warning:
        QMessageBox::warning(parent, t, m);
        break;
    case MessageKind::Error:
        QMessageBox::critical(parent, t, m);
        break;
    }
}

} // namespace kestrel
