#pragma once
// The 1D graph window "Graph1D": up to four spectra of liste1D as curves in the slots A to
// D, each with its scale control; two cursors on curve A with their readouts and the sum of
// a curve between them; zoom between the cursors and back; lin/log scale; a one-line
// spectrum expression; and the file commands of the four slots. The logic lives in
// curveslots.h and curvecursors.h; this class wires it to the controls. The File menu's
// commands and dialogs are in graph1dfile.cpp.

#include "files/nexuswire.h"
#include "gui/childwindow.h"
#include "gui/xygraph.h"
#include "views/curvecursors.h"
#include "views/curveslots.h"
#include "workspace/changes.h"

#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <string_view>

class QAction;
class QComboBox;
class QHBoxLayout;
class QLineEdit;
class QMenu;
class QMenuBar;
class QMouseEvent;
class QToolButton;
class QVBoxLayout;

namespace kestrel {

class RedrawScheduler;

class Workspace;
class RefillingComboBox;
struct RecentFile;
class TEditReal;
class Tperbox;

// What a file dialog is asked to show; the window keeps one for opening and one for
// saving, so each command finds what the previous one left.
struct FileDialogRequest {
    QString title;
    QString directory;
    QString defaultExtension; // as "*.1D"
    QString filter;           // as "*.1D|*.1D*|autre|*.*"
    QString proposedName;
};

class Tgraph1dform : public QWidget, public ChildWindow {
    Q_OBJECT
public:
    explicit Tgraph1dform(Workspace& ws, QWidget* parent = nullptr);

    XYGraph* chart() const { return chart_; }
    RefillingComboBox* curveBox(int slot) const { return boxes_[slot - 1]; }
    // The name in a slot's box (1..kCurveSlots), and a name put there: the slot is drawn.
    QString boxText(int slot) const;
    void setBoxText(int slot, const QString& text);
    Tperbox* scaleBox(int slot) const { return perboxes_[slot - 1]; }
    const CurveCursor& redCursor() const { return red_; }
    const CurveCursor& blueCursor() const { return blue_; }
    const ZoomHistory& zoomHistory() const { return zoom_; }
    const FileDialogRequest& openDialog() const { return openDialog_; }
    const FileDialogRequest& saveDialog() const { return saveDialog_; }
    const FileDialogRequest& exportDialog() const { return exportDialog_; }
    QAction* action(const QString& objectName) const;

    // The file dialogs; they return the chosen path, or an empty text when cancelled.
    // Tests replace them.
    std::function<QString(const FileDialogRequest&)> askOpenFileName;
    std::function<QString(const FileDialogRequest&)> askSaveFileName;
    // The size and resolution of a PNG export, proposed as the chart stands on screen;
    // nothing when cancelled. Tests replace it.
    std::function<std::optional<XYGraph::PngSize>(const XYGraph::PngSize& proposed)> askPngSize;

    // ChildWindow: the main window's refresh redraws every slot; an additional window goes.
    void refreshView() override;
    void releaseWindow() override;

    // Handlers, public so that tests can run them as the controls do.
    void RedrawAll();
    void chooseCurve(int slot);
    void refreshCurveLists();
    void CursorIntegral();
    void placeCursor(Qt::MouseButton button, const QPointF& pixel);
    void stepCursor(bool red, int delta);
    void axesClicked();
    void curvesClicked();
    void zoomInClicked();
    void zoomOutClicked();
    void xAutoClicked();
    void yAutoClicked();
    void ToggleLinLogClick();
    void printClicked();
    void expressionEntered();
    void axisBoxEntered(TEditReal* box);
    void readSlot(int slot);
    void readNexusSlot(int slot);
    void ReadformNexNOX1Click();
    void ReadUXD1Click();
    void ReadR57dat1Click();
    // "Read From .00": a column text file into the slot.
    void readColumnTextSlot(int slot);
    void readOldVersionClicked();
    void saveSlot(int slot);
    void saveAsciiSlot(int slot);
    void saveNexusSlot(int slot);
    void deleteSlot(int slot);
    void deleteAllClicked();
    void CopyToClipboard1Click();
    bool autoSave() const;

    // Exports and the recent files (graph1dfile.cpp).
    enum class PlotFormat { Png, Pdf, Svg };
    void exportPlot(PlotFormat format);
    void exportCsvSlot(int slot);
    void openRecent(const RecentFile& file);
    // Shows the spectrum of that name of liste1D in slot A (a file read elsewhere).
    void showSpectrum(const QString& name);

Q_SIGNALS:
    // The mouse is over the chart, nearest to the point (x, value) of curve A, which shows
    // the spectrum of that name; it has left the chart or curve A has no point there.
    void pointerOver(const QString& spectrum, double x, double value);
    void pointerLeft();

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    Workspace& ws_;
    void buildMenus(QMenuBar* bar);
    void buildControls();
    QHBoxLayout* buildToolbar();
    void buildSlotPanels(QVBoxLayout* panels);
    void buildLimitPanels(QVBoxLayout* panels);
    void buildCursorPanels(QVBoxLayout* panels);
    void FormCreate();
    // A change of a spectrum of the workspace: the slots showing it are drawn again (once a
    // frame), with the integral, unless they show it as it stands.
    void spectrumChanged(int dimension, const QString& name);
    void followCurves();
    // A scale control's new exponent: the slot is drawn with it.
    void exponentChanged(int slot, int exponent);
    void chartMouseDown(QMouseEvent* e);
    void chartMouseMove(QMouseEvent* e);
    void showCursor(bool red);
    void spanCursorMarks();
    void showAxisRange();
    void showReadoutHints(const std::string& typX);
    // graph1dfile.cpp: the file dialogs' start values and defaults; the AutoSave of the
    // expression box's result.
    void setUpFileDialogs();
    void autoSaveResult(const std::string& expression);
    // Asks for a file and remembers its folder as the current directory; empty if cancelled.
    QString askOpen();
    QString askSave(const QString& proposedName);
    // Reads the file the user picks with the format of that name into the spectrum named
    // after it, adjust then applied to what was read, and shows it in slot.
    void readInto(int slot, std::string_view format,
                  const std::function<void(spectre&)>& adjust = {});
    void readNexusInto(int slot, NexusLayout layout);
    // Reads file into the 1D spectrum named after it (made when missing) and shows it in slot.
    void placeInto(int slot, const std::string& file, const std::function<bool(spectre&)>& read);
    void setOpenKind(const char* extension);
    // Runs a menu command; the files it reads are remembered under its name.
    void runCommand(const QString& name, const std::function<void()>& command);
    void setUpFileDrops();

    XYGraph* chart_;
    // What each slot's curve was last drawn from.
    std::array<SpectrumStamp, kCurveSlots> drawn_{};
    RedrawScheduler* follow_ = nullptr;
    std::array<RefillingComboBox*, kCurveSlots> boxes_{};
    std::array<Tperbox*, kCurveSlots> perboxes_{};
    QToolButton* xAuto_ = nullptr;
    QToolButton* yAuto_ = nullptr;
    QToolButton* linLog_ = nullptr;
    QLineEdit* expressionBox_ = nullptr;
    std::array<TEditReal*, 4> axisBoxes_{};
    TEditReal* xpos_ = nullptr;
    TEditReal* ypos_ = nullptr;
    QLineEdit* redX_ = nullptr;
    QLineEdit* redValue_ = nullptr;
    QLineEdit* blueX_ = nullptr;
    QLineEdit* blueValue_ = nullptr;
    QComboBox* integratedSlot_ = nullptr;
    TEditReal* integralBox_ = nullptr;
    QAction* autoSave_ = nullptr;
    CurveCursor red_;
    CurveCursor blue_;
    ZoomHistory zoom_;
    FileDialogRequest openDialog_;
    FileDialogRequest saveDialog_;
    FileDialogRequest exportDialog_;
    std::optional<XYGraph::PngSize> pngSize_;
    QString command_;    // the menu command running, while it runs
    QString reopenPath_; // the recent file a command reads instead of asking for one
};

} // namespace kestrel
