#pragma once
// Printing from a window: the print dialog chooses the printer (it also offers printing to
// a PDF file), paint draws on it, and a printer that cannot be opened is said so in a box.

#include <functional>

class QPrinter;
class QWidget;

namespace kestrel {

// Shows the print dialog for printer; returns whether the user asked to print. Tests
// replace it.
extern std::function<bool(QPrinter& printer, QWidget* parent)> runPrintDialog;

// paint draws on the chosen printer and returns false when it could not open it. A file
// chosen in the dialog that cannot be written is reported without calling paint. Returns
// whether the page was printed.
bool printThroughDialog(QWidget* parent, const std::function<bool(QPrinter&)>& paint);

} // namespace kestrel
