// The main window's Edit menu: undo and redo of what changed or deleted spectra
// (workspace/undo.h). Text boxes and the script editor keep Ctrl+Z and Ctrl+Shift+Z for their
// text: they take those keys before the menu's shortcuts.

#include "app/principalform.h"

#include "common/settings.h"
#include "workspace/undo.h"
#include "workspace/workspace.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QStatusBar>

namespace kestrel {

namespace {

// The setting Undo/memoryLimitMiB (1024 by default).
std::size_t undoLimit() {
    const auto settings = openSettings();
    bool ok = false;
    const qlonglong mib =
        settings->value(QStringLiteral("Undo/memoryLimitMiB"), 1024).toLongLong(&ok);
    return ok && mib >= 0 ? static_cast<std::size_t>(mib) << 20 : UndoHistory::kDefaultLimit;
}

} // namespace

void Tprincipalform::buildEditMenu(QAction* before) {
    QMenu* edit = new QMenu(QStringLiteral("&Edit"), this);
    edit->setObjectName(QStringLiteral("MainEdit1"));
    menuBar()->insertMenu(before, edit);
    undoItem_ = edit->addAction(QStringLiteral("Undo"));
    undoItem_->setObjectName(QStringLiteral("EditUndo"));
    undoItem_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    connect(undoItem_, &QAction::triggered, this, &Tprincipalform::EditUndoClick);
    redoItem_ = edit->addAction(QStringLiteral("Redo"));
    redoItem_->setObjectName(QStringLiteral("EditRedo"));
    redoItem_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    connect(redoItem_, &QAction::triggered, this, &Tprincipalform::EditRedoClick);
    connect(edit, &QMenu::aboutToShow, this, &Tprincipalform::updateUndoItems);
}

void Tprincipalform::startUndoHistory() {
    undo_ = std::make_unique<UndoHistory>(ws_, undoLimit());
    ws_.undoHistory = undo_.get();
}

void Tprincipalform::updateUndoItems() {
    const std::string undo = undo_ ? undo_->undoName() : std::string();
    const std::string redo = undo_ ? undo_->redoName() : std::string();
    const bool running = undo_ && undo_->running();
    undoItem_->setText(undo.empty() ? QStringLiteral("Undo")
                                    : QStringLiteral("Undo ") + QString::fromStdString(undo));
    undoItem_->setEnabled(!undo.empty() && !running);
    redoItem_->setText(redo.empty() ? QStringLiteral("Redo")
                                    : QStringLiteral("Redo ") + QString::fromStdString(redo));
    redoItem_->setEnabled(!redo.empty() && !running);
}

void Tprincipalform::EditUndoClick() {
    if (!undo_) return;
    const std::string name = undo_->undoName();
    if (undo_->undo())
        statusBar()->showMessage(QStringLiteral("Undone: ") + QString::fromStdString(name));
    updateUndoItems();
}

void Tprincipalform::EditRedoClick() {
    if (!undo_) return;
    const std::string name = undo_->redoName();
    if (undo_->redo())
        statusBar()->showMessage(QStringLiteral("Redone: ") + QString::fromStdString(name));
    updateUndoItems();
}

} // namespace kestrel
