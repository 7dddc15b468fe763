// The main window's File menu: the whole work saved as a session file and opened again.

#include "app/principalform.h"

#include "common/errors.h"
#include "gui/hdfwaiter.h"
#include "gui/messagebox.h"
#include "workspace/session.h"
#include "workspace/undo.h"
#include "workspace/workspace.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>

namespace kestrel {

namespace {

const QString kSessionFilter = QStringLiteral("Sessions (*.nxs *.h5 *.hdf5);;All files (*)");

bool workspaceEmpty(const Workspace& ws) {
    for (int d = 1; d <= 3; ++d)
        for (int slot = 1; slot <= spectlist::kSlots; ++slot)
            if (ws.listOfDimension(d)->at(slot)) return false;
    return true;
}

} // namespace

void Tprincipalform::buildSessionMenu(QAction* before) {
    QMenu* file = new QMenu(QStringLiteral("&File"), this);
    file->setObjectName(QStringLiteral("SessionFile1"));
    menuBar()->insertMenu(before, file);
    QAction* save = file->addAction(QStringLiteral("Save session…"));
    save->setObjectName(QStringLiteral("SaveSession"));
    connect(save, &QAction::triggered, this, &Tprincipalform::SaveSessionClick);
    QAction* open = file->addAction(QStringLiteral("Open session…"));
    open->setObjectName(QStringLiteral("OpenSession"));
    connect(open, &QAction::triggered, this, &Tprincipalform::OpenSessionClick);
    askSessionPath = [this](bool saving) {
        return saving ? QFileDialog::getSaveFileName(this, QStringLiteral("Save session"), {},
                                                     kSessionFilter)
                      : QFileDialog::getOpenFileName(this, QStringLiteral("Open session"), {},
                                                     kSessionFilter);
    };
}

void Tprincipalform::SaveSessionClick() {
    const QString path = askSessionPath(true);
    if (!path.isEmpty()) saveSessionTo(path);
}

void Tprincipalform::OpenSessionClick() {
    const QString path = askSessionPath(false);
    if (!path.isEmpty()) openSessionFrom(path);
}

bool Tprincipalform::saveSessionTo(const QString& path) {
    HdfProgressWaiter waiter(this);
    try {
        saveSession(ws_, path.toStdString(), {}, &waiter);
    } catch (const std::exception& e) {
        showMessageBox(this, QMessageBox::Critical, QStringLiteral("Save session"),
                       QString::fromStdString(e.what()));
        return false;
    }
    ws_.saved.markAllSaved(ws_);
    statusBar()->showMessage(QStringLiteral("Session saved in ") + path);
    return true;
}

bool Tprincipalform::openSessionFrom(const QString& path) {
    HdfProgressWaiter waiter(this);
    SessionContent content;
    try {
        SessionCall call;
        call.waiter = &waiter;
        call.messages = &ws_.notifier;
        content = readSession(path.toStdString(), call);
    } catch (const std::exception& e) {
        showMessageBox(this, QMessageBox::Critical, QStringLiteral("Open session"),
                       QString::fromStdString(e.what()));
        return false;
    }
    SessionMode mode = SessionMode::Replace;
    if (!workspaceEmpty(ws_)) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Open session"),
                        QStringLiteral("The lists already hold spectra. Replace them by the "
                                       "session's, or add the session's spectra to them (a "
                                       "spectrum of the same name is replaced)?"),
                        QMessageBox::Cancel, this);
        QPushButton* replace = box.addButton(QStringLiteral("Replace"), QMessageBox::AcceptRole);
        replace->setObjectName(QStringLiteral("ReplaceSession"));
        QPushButton* merge = box.addButton(QStringLiteral("Merge"), QMessageBox::AcceptRole);
        merge->setObjectName(QStringLiteral("MergeSession"));
        box.setDefaultButton(QMessageBox::Cancel);
        box.exec();
        if (box.clickedButton() == merge)
            mode = SessionMode::Merge;
        else if (box.clickedButton() != replace)
            return false;
    }
    const SessionApplied applied = applySession(ws_, content, mode);
    if (mode == SessionMode::Replace) ws_.saved.markAllSaved(ws_);
    if (ws_.undoHistory)
        ws_.undoHistory->record((mode == SessionMode::Merge ? "merge session " : "open session ") +
                                QFileInfo(path).fileName().toStdString());
    QString told = QString::number(applied.placed) + QStringLiteral(" spectra read from ") + path;
    if (mode == SessionMode::Replace) {
        try {
            restoreSessionLog(ws_, content);
        } catch (const std::exception& e) {
            showMessageBox(this, QMessageBox::Warning, QStringLiteral("Open session"),
                           QString::fromStdString(e.what()));
        }
    }
    if (!applied.left.empty()) {
        QStringList left;
        for (const std::string& name : applied.left) left << QString::fromStdString(name);
        showMessageBox(this, QMessageBox::Warning, QStringLiteral("Open session"),
                       QStringLiteral("No free slot for ") + left.join(QStringLiteral(", ")) +
                           QStringLiteral(": these spectra of the session were left out."));
    }
    statusBar()->showMessage(told);
    return true;
}

} // namespace kestrel
