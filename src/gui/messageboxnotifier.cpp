#include "gui/messageboxnotifier.h"

#include "gui/application.h"
#include "gui/messagebox.h"

#include <QApplication>

namespace kestrel {

void MessageBoxNotifier::show(MessageKind kind, const std::string& title, const std::string& text) {
    const QString t = title.empty() ? kApplicationTitle : QString::fromStdString(title);
    const QString m = QString::fromStdString(text);
    QWidget* parent = QApplication::activeWindow();
    const QMessageBox::Icon icon = kind == MessageKind::Information ? QMessageBox::Information
                                   : kind == MessageKind::Warning   ? QMessageBox::Warning
                                                                    : QMessageBox::Critical;
    showMessageBox(parent, icon, t, m);
}

} // namespace kestrel
