// The main window's question before the program quits.

#include "app/principalform.h"

#include "app/startupwindows.h"
#include "common/encoding.h"
#include "gui/messagebox.h"
#include "scriptwindow/interpreteurform.h"
#include "scriptwindow/multimemo.h"
#include "workspace/workspace.h"

#include <QFile>
#include <QPushButton>
#include <QTextEdit>

namespace kestrel {

namespace {

// Line ends as the editor holds them, without the last one.
QString normalised(QString text) {
    text.remove(QLatin1Char('\r'));
    while (text.endsWith(QLatin1Char('\n'))) text.chop(1);
    return text;
}

// The text of the file a page was read from or saved to.
QString fileText(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = f.readAll();
    return QString::fromStdString(cp1252ToUtf8(std::string_view(bytes.data(), bytes.size())));
}

} // namespace

int Tprincipalform::pagesWithUnsavedEdits() const {
    auto* script =
        qobject_cast<Tinterpreteurform*>(startupWindows().get(StartupWindow::Interpreteur));
    if (!script) return 0;
    const tmultimemo* memo = script->editor();
    int count = 0;
    for (int page = 1; page <= memo->maxvalue(); ++page) {
        const QString text =
            page == memo->activepage() ? memo->editor()->toPlainText() : memo->pageText(page);
        const QString path = memo->pagePath(page);
        if (path.isEmpty() ? !text.trimmed().isEmpty()
                           : normalised(text) != normalised(fileText(path)))
            ++count;
    }
    return count;
}

void Tprincipalform::stopRunningSequence() {
    auto* script =
        qobject_cast<Tinterpreteurform*>(startupWindows().get(StartupWindow::Interpreteur));
    if (!sequenceRunning_ || !script) return;
    script->ScriptStopButtonClick();
    sequenceRunning_ = false;
    // The line kestrel-seq writes for a stopped run.
    std::string line = "séquence arrêtée : fin du programme";
    if (runningLine_ > 0)
        line +=
            ", à la ligne " + std::to_string(runningLine_ - 1) + ":" + runningText_.toStdString();
    try {
        if (ws_.log.isOpen()) ws_.log.logLine(line);
    } catch (const std::exception& e) {
        showMessageBox(this, QMessageBox::Critical, QStringLiteral("Warning"),
                       QString::fromStdString(e.what()));
    }
}

bool Tprincipalform::mayQuit() {
    const QString question = QStringLiteral("DO YOU WANT TO QUIT THE PROGRAM ?");
    const int spectra = ws_.saved.unsavedCount(ws_);
    const int pages = pagesWithUnsavedEdits();
    QStringList lost;
    if (spectra == 1) lost << QStringLiteral("1 spectrum created or changed since start-up");
    if (spectra > 1)
        lost << QStringLiteral("%1 spectra created or changed since start-up").arg(spectra);
    if (pages == 1)
        lost << QStringLiteral("1 sequence page with edits not saved to its file (the page is "
                               "kept for the next start)");
    if (pages > 1)
        lost << QStringLiteral("%1 sequence pages with edits not saved to their files (the "
                               "pages are kept for the next start)")
                    .arg(pages);
    if (sequenceRunning_)
        lost << QStringLiteral("the running sequence %1 (it is stopped first)")
                    .arg(runningSequence_);
    if (lost.isEmpty())
        return showMessageBox(this, QMessageBox::Warning, QStringLiteral("Warning"), question, {},
                              QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::No) == QMessageBox::Yes;

    QMessageBox box(QMessageBox::Warning, QStringLiteral("Warning"), question,
                    QMessageBox::NoButton, this);
    box.setInformativeText(QStringLiteral("Not saved, lost when the program quits: ") +
                           lost.join(QStringLiteral("; ")) + QLatin1Char('.'));
    QPushButton* save = box.addButton(QStringLiteral("Save session…"), QMessageBox::AcceptRole);
    save->setObjectName(QStringLiteral("QuitSaveSession"));
    QPushButton* quit = box.addButton(QStringLiteral("Quit"), QMessageBox::DestructiveRole);
    quit->setObjectName(QStringLiteral("QuitAnyway"));
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Cancel);
    box.exec();
    if (box.clickedButton() == save) {
        const QString path = askSessionPath(true);
        if (path.isEmpty() || !saveSessionTo(path)) return false;
    } else if (box.clickedButton() != quit) {
        return false;
    }
    stopRunningSequence();
    return true;
}

} // namespace kestrel
