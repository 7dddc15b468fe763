#pragma once
// The main window: the MDI frame that restores the working windows, opens and closes the
// additional 1D and 2D windows, lists and arranges every child window, shows the active
// child's menus in its own menu bar, starts the help, reads the data files dropped on it,
// refreshes every window, shows what other windows read but cannot show, presets the
// operation dialogs for the map windows and asks before the program quits.
//
// A child window keeps its menus in a menu bar of its own (a direct child QMenuBar), so
// that its QMenu and QAction objects stay its children and a window shown on its own still
// has them; inside the frame that bar is hidden and its items are shown between the frame's
// "Windows" and "Help" menus while the window is the current child.

#include "gui/childwindow.h"

#include <QMainWindow>
#include <QPointer>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QLabel;
class QMenuBar;
class QUrl;

namespace kestrel {

class HelpWindow;
struct SessionContent;
class UndoHistory;
class Workspace;
struct ReadSpectrum;

class Tprincipalform : public QMainWindow, public ReadSpectrumDisplay, public OperationDialogs {
    Q_OBJECT
public:
    static constexpr int kAdditionalSlots = 4;

    // The windows it opens work on ws, which the main window fills with the demonstration
    // spectra.
    explicit Tprincipalform(Workspace& ws, QWidget* parent = nullptr);
    ~Tprincipalform() override;

    Workspace& workspace() { return ws_; }

    QMdiArea* mdiArea() const { return mdi_; }
    // Puts w in the MDI frame as a child window and returns its frame.
    QMdiSubWindow* addChild(QWidget* w);

    // How a start-up window begins: on view, minimised, or hidden until asked for.
    enum class StartState { Shown, Minimised, Hidden };
    // Puts a start-up window in the frame at its designed size (grown to fit its controls),
    // its placement remembered under key (not when key is empty). Windows with a lower order
    // take the first places of the default arrangement.
    QMdiSubWindow* addStartupChild(QWidget* w, QSize designed, const QString& key, StartState state,
                                   int order);
    // Places the start-up windows without a remembered placement in the default
    // arrangement (see packInColumns), then shows each as it begins. Called once all exist.
    void arrangeStartupWindows();
    // Makes a child's frame at least as large as its controls need.
    static void growToFit(QMdiSubWindow* frame);
    // Brings the child window holding w back to its normal state.
    void showNormalChild(QWidget* w);
    // The menu bar of a child window (shown in this window's menu bar), or nullptr.
    static QMenuBar* childMenuBar(const QWidget* w);
    QMenu* windowsMenu() const { return windows_; }

    // The additional windows opened with "New"; a slot stays taken after its window closed.
    bool additional1DTaken(int slot) const { return taken1D_[slot]; }
    bool additional2DTaken(int slot) const { return taken2D_[slot]; }
    QWidget* additional1D(int slot) const { return slots1D_[slot]; }
    QWidget* additional2D(int slot) const { return slots2D_[slot]; }

    // Menu actions, public so that tests and the start-up code can run them.
    void New1DClick();
    void New2DClick();
    void DeleteClick();
    // Windows > Tile: small windows keep their size, nothing goes out of the frame.
    void TileClick();
    // Windows > Reset layout: forgets every remembered placement and puts the start-up windows
    // back in the default arrangement, each in the state it begins in.
    void ResetLayoutClick();
    void HelpIndexClick();
    void HelpHelpClick();
    void HelpParserClick();
    void AboutClick();
    void BugReportClick();
    // Help > Show log folder, Help > Open log in editor: through the desktop's programs.
    void showLogFolder();
    void openLogInEditor();

    // File > Save session…, Open session…: the whole work in one file (workspace/session.h).
    void SaveSessionClick();
    void OpenSessionClick();
    // The same on a path; a failure is shown in a message box and changes nothing. Opening
    // into lists that hold spectra asks whether to replace them or merge the session in.
    bool saveSessionTo(const QString& path);
    bool openSessionFrom(const QString& path);
    // The script window's pages, kept at a clean end for the next start (in the recovery
    // folder) and restored then.
    void keepScriptPages();
    void restoreKeptScriptPages();
    // Asks for the session file to save (true) or open; empty when cancelled. Tests replace it.
    std::function<QString(bool saving)> askSessionPath;

    // Asks before the program quits: what would be lost (spectra not saved, sequence pages
    // not saved to their files, a running sequence) and Save session…, Quit or Cancel; the
    // documented Yes/No question when nothing would be lost. A running sequence is stopped
    // before the program quits, with a log line saying so.
    bool mayQuit();

    // Edit > Undo, Redo: the last change of spectra made from the windows, a sequence run as
    // one step; the items name what they undo ("Undo delete sample").
    void EditUndoClick();
    void EditRedoClick();
    void updateUndoItems();
    UndoHistory* undoHistory() { return undo_.get(); }

    // Opens a folder or file with the desktop's program for it; tests replace it.
    std::function<bool(const QUrl&)> openExternally;

    // Opens files as the command line and a drop on this window do: a sequence (.seq) in a
    // free page of the script window, any other file with the reader of its extension, shown
    // in the start-up window of its dimension. Each file that cannot be opened is reported.
    void openFiles(const QStringList& paths);

    // Every child window re-reads and redraws what it shows, last created first (the
    // documented refresh of every window).
    void refreshAllWindows();
    // ReadSpectrumDisplay: a spectrum read from a file, in the start-up window of its
    // dimension.
    void showRead(const ReadSpectrum& read) override;
    // OperationDialogs: the start-up operation dialogs.
    void presetOperation(bool scalar, const QString& operation) override;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void buildMenus();
    void buildSessionMenu(QAction* before);
    // What a session keeps of the windows: the map shown and its colour scale, the 1D
    // window's slot names, the script window's pages.
    std::vector<std::pair<std::string, std::string>> windowSessionState() const;
    void restoreWindowSessionState(const SessionContent& content);
    void buildEditMenu(QAction* before);
    int pagesWithUnsavedEdits() const;
    void stopRunningSequence();
    void startUndoHistory();
    void buildStatusBar();
    void followChild(QWidget* w);
    void buildWindowItems();
    void updateWindowList();
    void updateDeleteItem();
    void mergeChildMenus();
    void keepChildrenInView();
    void placeStartupWindows(bool all);
    void showHelp(const QString& page);
    void openSequence(const QString& path);

    Workspace& ws_;
    QPointer<HelpWindow> helpWindow_;
    QMdiArea* mdi_ = nullptr;
    QMenu* windows_ = nullptr;
    QMenu* help_ = nullptr;
    QAction* delete_ = nullptr;
    QAction* undoItem_ = nullptr;
    QAction* redoItem_ = nullptr;
    std::unique_ptr<UndoHistory> undo_;
    QLabel* pointerStatus_ = nullptr;
    QLabel* sequenceStatus_ = nullptr;
    QLabel* messageStatus_ = nullptr;
    QString runningSequence_;
    int runningLine_ = 0;
    QString runningText_;
    bool sequenceRunning_ = false;
    QAction* windowListSeparator_ = nullptr;
    QList<QAction*> windowList_;
    // The child whose menus are shown, and the items shown for it. The bar is held as a
    // QObject: the event filter compares it while it is being destroyed, when it is no
    // longer a QMenuBar.
    QPointer<QObject> mergedBar_;
    QList<QPointer<QAction>> merged_;
    std::array<QPointer<QWidget>, kAdditionalSlots> slots1D_;
    std::array<QPointer<QWidget>, kAdditionalSlots> slots2D_;
    std::array<bool, kAdditionalSlots> taken1D_{};
    std::array<bool, kAdditionalSlots> taken2D_{};
    struct StartupChild {
        QPointer<QMdiSubWindow> frame;
        QSize designed;
        QString key;
        StartState state;
        int order;
        bool remembered; // a placement of an earlier run was restored
    };
    std::vector<StartupChild> startup_;
};

} // namespace kestrel
