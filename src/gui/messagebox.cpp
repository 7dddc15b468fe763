#include "gui/messagebox.h"

#include "gui/application.h"

namespace kestrel {

QMessageBox::StandardButton showMessageBox(QWidget* parent, QMessageBox::Icon icon,
                                           const QString& title, const QString& text,
                                           const QString& informative,
                                           QMessageBox::StandardButtons buttons,
                                           QMessageBox::StandardButton defaultButton) {
    QMessageBox box(icon, title, text, buttons, parent);
    box.setObjectName(QStringLiteral("MessageBox"));
    if (!informative.isEmpty()) box.setInformativeText(informative);
    if (defaultButton != QMessageBox::NoButton) box.setDefaultButton(defaultButton);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    KestrelApplication::announceMessage(informative.isEmpty() ? text : informative);
    return QMessageBox::StandardButton(box.exec());
}

} // namespace kestrel
