// The main window's File menu: the whole work saved as a session file and opened again.

#include "app/principalform.h"

#include "app/startupwindows.h"
#include "common/errors.h"
#include "graph1d/graph1dform.h"
#include "gui/hdfwaiter.h"
#include "gui/messagebox.h"
#include "map2d/graph2dform.h"
#include "map2d/mapcolourscale.h"
#include "scriptwindow/interpreteurform.h"
#include "scriptwindow/multimemo.h"
#include "workspace/recovery.h"
#include "workspace/session.h"
#include "workspace/undo.h"
#include "workspace/workspace.h"

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTextEdit>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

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
        saveSession(ws_, path.toStdString(), windowSessionState(), &waiter);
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
        restoreWindowSessionState(content);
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

namespace {

constexpr const char* kMapShown = "map.shown";
// The prefix of the map window's colour scale settings and of the 1D window's slot names.
constexpr std::string_view kMapScale = "map.scale.";
constexpr const char* kCurveSlot = "graph1d.slot.";
constexpr const char* kPages = "script.pages";
constexpr const char* kActivePage = "script.active_page";

std::string pageKey(int page, const char* what) {
    return "script.page." + std::to_string(page) + "." + what;
}

const std::string* stateEntry(const SessionContent& content, const std::string& name) {
    for (const auto& [key, text] : content.state)
        if (key == name) return &text;
    return nullptr;
}

Tgraph2DForm* mapWindow() {
    return qobject_cast<Tgraph2DForm*>(startupWindows().get(StartupWindow::Graph2D));
}

Tgraph1dform* curveWindow() {
    return qobject_cast<Tgraph1dform*>(startupWindows().get(StartupWindow::Graph1D));
}

tmultimemo* scriptPages() {
    auto* script =
        qobject_cast<Tinterpreteurform*>(startupWindows().get(StartupWindow::Interpreteur));
    return script ? script->editor() : nullptr;
}

// The pages kept between runs of the program, beside the recovery files.
std::string keptPagesPath() {
    return recoveryFolder() + "/script-pages.nxs";
}

} // namespace

namespace {

void putScriptPages(std::vector<std::pair<std::string, std::string>>& state) {
    const tmultimemo* memo = scriptPages();
    if (!memo) return;
    state.emplace_back(kPages, std::to_string(memo->maxvalue()));
    state.emplace_back(kActivePage, std::to_string(memo->activepage()));
    for (int page = 1; page <= memo->maxvalue(); ++page) {
        const QString text =
            page == memo->activepage() ? memo->editor()->toPlainText() : memo->pageText(page);
        state.emplace_back(pageKey(page, "text"), text.toStdString());
        state.emplace_back(pageKey(page, "name"), memo->pageName(page).toStdString());
        state.emplace_back(pageKey(page, "path"), memo->pagePath(page).toStdString());
    }
}

void restoreScriptPages(const SessionContent& content) {
    tmultimemo* memo = scriptPages();
    const int pages = std::atoi(content.stateText(kPages, "0").c_str());
    if (!memo || pages < 1) return;
    for (int page = 1; page <= std::min(pages, tmultimemo::kPages); ++page)
        memo->restorePage(page, QString::fromStdString(content.stateText(pageKey(page, "text"))),
                          QString::fromStdString(content.stateText(pageKey(page, "name"))),
                          QString::fromStdString(content.stateText(pageKey(page, "path"))));
    memo->setActivepage(std::atoi(content.stateText(kActivePage, "1").c_str()));
}

} // namespace

std::vector<std::pair<std::string, std::string>> Tprincipalform::windowSessionState() const {
    std::vector<std::pair<std::string, std::string>> state;
    if (Tgraph2DForm* map = mapWindow()) {
        state.emplace_back(kMapShown, map->selectedName().toStdString());
        for (auto& [name, text] : map->colourScale().settings())
            state.emplace_back(std::string(kMapScale) + name, std::move(text));
    }
    if (Tgraph1dform* curves = curveWindow())
        for (int slot = 1; slot <= kCurveSlots; ++slot)
            state.emplace_back(kCurveSlot + std::to_string(slot),
                               curves->boxText(slot).toStdString());
    putScriptPages(state);
    return state;
}

void Tprincipalform::restoreWindowSessionState(const SessionContent& content) {
    if (Tgraph2DForm* map = mapWindow()) {
        const std::string shown = content.stateText(kMapShown);
        if (!shown.empty() && ws_.liste2D.find(shown))
            if (auto* selector = map->findChild<QComboBox*>(QStringLiteral("choixspectre")))
                selector->setEditText(QString::fromStdString(shown));
        std::vector<std::pair<std::string, std::string>> scale;
        for (const auto& [name, text] : content.state)
            if (name.starts_with(kMapScale))
                scale.emplace_back(name.substr(kMapScale.size()), text);
        // A session written before the scale was kept leaves it as it is.
        if (!scale.empty()) map->restoreColourScale(scale);
    }
    if (Tgraph1dform* curves = curveWindow())
        for (int slot = 1; slot <= kCurveSlots; ++slot)
            if (const std::string* name = stateEntry(content, kCurveSlot + std::to_string(slot)))
                curves->setBoxText(slot, QString::fromStdString(*name));
    restoreScriptPages(content);
}

void Tprincipalform::keepScriptPages() {
    SessionContent pages;
    putScriptPages(pages.state);
    try {
        std::filesystem::create_directories(recoveryFolder());
        writeSession(pages, keptPagesPath());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kestreldriver: the script pages are not kept: %s\n", e.what());
    }
}

void Tprincipalform::restoreKeptScriptPages() {
    if (!std::filesystem::exists(keptPagesPath())) return;
    try {
        HdfProgressWaiter waiter(this);
        SessionCall call;
        call.waiter = &waiter;
        restoreScriptPages(readSession(keptPagesPath(), call));
    } catch (const std::exception& e) {
        showMessageBox(this, QMessageBox::Warning, QStringLiteral("Script pages"),
                       QString::fromStdString(e.what()),
                       QStringLiteral("The script pages of the last run are not restored."));
    }
}

} // namespace kestrel
