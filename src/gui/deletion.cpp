#include "gui/deletion.h"

#include "gui/application.h"
#include "gui/messagebox.h"
#include "store/spectre.h"
#include "workspace/undo.h"
#include "workspace/workspace.h"

namespace kestrel {

namespace {

QString mebibytes(std::size_t bytes) {
    return QString::number(static_cast<double>(bytes) / (1024.0 * 1024.0), 'f', 1) +
           QStringLiteral(" MiB");
}

} // namespace

bool mayDelete(QWidget* parent, const Workspace& ws, const spectre& s) {
    const UndoHistory* undo = ws.undoHistory;
    const std::size_t bytes = UndoHistory::bytesOf(s);
    // Windows on their own (tests, tools) have no history and delete as they always did.
    if (!undo || undo->canHold(bytes)) return true;
    const QString why = QStringLiteral("Undo cannot bring it back: it holds %1, more than the "
                                       "undo memory of %2.")
                            .arg(mebibytes(bytes), mebibytes(undo->limit()));
    return showMessageBox(parent, QMessageBox::Warning, QStringLiteral("Delete"),
                          QStringLiteral("Delete %1?").arg(QString::fromStdString(s.nom)), why,
                          QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

void announceDeleted(const Workspace& ws, const std::string& name) {
    const QString n = QString::fromStdString(name);
    KestrelApplication::announceMessage(
        ws.undoHistory ? QStringLiteral("%1 deleted (Edit > Undo brings it back)").arg(n)
                       : QStringLiteral("%1 deleted").arg(n));
}

} // namespace kestrel
