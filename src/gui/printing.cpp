#include "gui/printing.h"

#include "common/notifier.h"

#include <QFile>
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
    // A file that cannot be written is found before anything is drawn (some painters, such
    // as a text document's, say nothing when they cannot open the printer).
    const QString file = printer.outputFileName();
    const bool writable =
        file.isEmpty() || QFile(file).open(QIODevice::WriteOnly | QIODevice::Append);
    if (writable && paint(printer)) return true;
    const QString where = printer.outputFileName().isEmpty()
                              ? QStringLiteral("the printer \"%1\"").arg(printer.printerName())
                              : QStringLiteral("the file %1").arg(printer.outputFileName());
    notify(messages, MessageKind::Error,
           QStringLiteral("Nothing was printed: %1 cannot be opened.").arg(where).toStdString(),
           "Print");
    return false;
}

} // namespace kestrel
