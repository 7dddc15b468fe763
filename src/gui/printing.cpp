#include "gui/printing.h"

#include "common/notifier.h"
#include "gui/safesave.h"

#include <QPrintDialog>

namespace kestrel {

std::function<bool(QPrinter&, QWidget*)> runPrintDialog = [](QPrinter& printer, QWidget* parent) {
    QPrintDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
};

bool printThroughDialog(QWidget* parent, Notifier& messages,
                        const std::function<bool(QPrinter&)>& paint, QPrinter::PrinterMode mode) {
    QPrinter printer(mode);
    if (!runPrintDialog || !runPrintDialog(printer, parent)) return false;
    // Printing to a file is a save like any other (gui/safesave.h): the file is made before
    // anything is drawn (some painters, such as a text document's, say nothing when they
    // cannot open the printer) and replaces what stood there only once complete.
    const QString file = printer.outputFileName();
    std::string why;
    if (file.isEmpty() ? paint(printer)
                       : saveByName(
                             file,
                             [&](const QString& temp) {
                                 printer.setOutputFileName(temp);
                                 const bool printed = paint(printer);
                                 printer.setOutputFileName(file);
                                 return printed;
                             },
                             &why))
        return true;
    const std::string where = file.isEmpty()
                                  ? QStringLiteral("the printer \"%1\" cannot be opened.")
                                        .arg(printer.printerName())
                                        .toStdString()
                                  : why;
    notify(messages, MessageKind::Error, "Nothing was printed: " + where, "Print");
    return false;
}

} // namespace kestrel
