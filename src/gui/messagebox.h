#pragma once
// The program's message boxes. A window manager cuts a long caption, so a box whose caption
// is its message also shows the whole message inside; the texts can be selected and copied;
// and every box is announced to the application (the status bar keeps the last message).

#include <QMessageBox>

namespace kestrel {

// Shows a modal box and returns the button pressed. informative, when given, is shown below
// text.
QMessageBox::StandardButton
showMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
               const QString& informative = {},
               QMessageBox::StandardButtons buttons = QMessageBox::Ok,
               QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

} // namespace kestrel
