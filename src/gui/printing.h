#pragma once
// Printing from a window: the print dialog chooses the printer (it also offers printing to
// a PDF file), paint draws on it, and a printer that cannot be opened is said so in a box.

#include <QPrinter>

#include <functional>

class QWidget;

namespace kestrel {

class Notifier;

// Shows the print dialog for printer; returns whether the user asked to print. Tests
// replace it.
extern std::function<bool(QPrinter& printer, QWidget* parent)> runPrintDialog;

// paint draws on the chosen printer and returns false when it could not open it. A file
// chosen in the dialog that cannot be written is reported (to messages) without calling
// paint. Returns
// whether the page was printed. A window printed as it looks on screen asks for the screen's
// resolution, so that its fonts keep their screen metrics.
bool printThroughDialog(QWidget* parent, Notifier& messages,
                        const std::function<bool(QPrinter&)>& paint,
                        QPrinter::PrinterMode mode = QPrinter::HighResolution);

} // namespace kestrel
