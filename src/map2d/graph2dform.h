#pragma once
// The 2D map window: one 2D spectrum of liste2D as a false-colour image with a colour bar,
// zoom and stretching, two cursors that publish cuts and projections in liste1D, a cut
// chart, 3D projections, masks, extraction, rotation, ticks, the expression box, the File and
// Operation menus and printing. The window only wires controls to the operations of
// views/map*.h and the file formats; it never keeps a spectrum, only the selected name.
//
// The window follows the spectrum it shows: every change of it in the workspace (a sequence
// line, a dialog, a file read, another window) redraws it as the refresh does, at most once a
// frame, keeping the zoom, the cursors and the colour scale.
//
// One class, several files: graph2dform.cpp (creation, messages, selectors, deleting),
// graph2dlayout.cpp (the controls and their places), graph2dmenus.cpp (the menu bar),
// graph2dimage.cpp (image, colour bar, zoom, Z range, cursor lines, ticks),
// graph2dcursors.cpp (mouse, cut chart, sums; the rules are views/mapcursorcontroller.h),
// graph2dtools.cpp (3D projections, masks, extraction, rotation), graph2dfile.cpp (the
// File menu) and graph2dviewcontrols.cpp (the colour bar, percentile scaling, the extra
// palettes, line cuts, dragging the cursors and linked views).

#include "files/mzo.h"
#include "gui/childwindow.h"
#include "views/colourscale.h"
#include "views/mapcursorcontroller.h"
#include "views/mapimage.h"
#include "views/mappalette.h"
#include "workspace/changes.h"

#include <QImage>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QCheckBox;
class QComboBox;
class QFileDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenuBar;
class QPushButton;
class QSlider;
class QSpinBox;
class QTabWidget;

namespace kestrel {

class Workspace;
class ColourBar;
class NumberBox;
class MapView;
class RedrawScheduler;
class RefillingComboBox;
class WorkspaceEvents;
class XYGraph;
struct ReadSpectrum;
struct RecentFile;

class Tgraph2DForm : public QWidget, public ChildWindow, private MapCursorView {
    Q_OBJECT
public:
    explicit Tgraph2DForm(Workspace& ws, QWidget* parent = nullptr);
    ~Tgraph2DForm() override;

    // ChildWindow: the main window's refresh redraws the map as the refresh messages did; an
    // additional window closes and goes.
    void refreshView() override;
    void releaseWindow() override;

    // The selected spectrum's name and the spectrum itself (nullptr when absent).
    QString selectedName() const;
    spectre* selected() const;

    // Operations of the window, public so that the file readers and tests can run them.
    void BuildPalettes();
    void AutoScaleZ(const spectre& s);
    void BuildImage(const QString& name);
    void ShowImage();
    void StretchImage(double sx, double sy);
    void FillSelector2D();
    void FillSelector3D();
    void CursorsReplot();
    void DrawCursorLines();
    void ShowCutSeries();
    // The arrow keys: the cursor last placed moves by (dx, dy) points, as a click moves it.
    void moveActiveCursor(int dx, int dy);
    void ImgViewMouseDown(Qt::MouseButton button, QPointF viewPos);
    void ImgViewMouseMove(QPointF viewPos);
    // A press that may start a drag: of a cursor (its line alone when it is pressed near
    // that line, else the whole cursor after the click above) or, with the left button in
    // the line-cut mode or with Shift, of a line cut; moves with buttons held drag it, the
    // release ends it (and publishes the line cut).
    void ImgViewMousePress(Qt::MouseButton button, QPointF viewPos,
                           Qt::KeyboardModifiers modifiers);
    void ImgViewMouseDrag(QPointF viewPos, Qt::MouseButtons buttons);
    void ImgViewMouseRelease(Qt::MouseButton button, QPointF viewPos);
    void ImgViewMouseWheel(int delta);
    void ReplotButtonClick();
    void UpdateTicks();
    // Refills the selector, selects name and draws it (after a file was read), with the
    // automatic range when "AutoScale" is ticked.
    void showSpectrum(const QString& name);
    // Shows a spectrum read from a file: a map in the view, a 3D spectrum in the 3D
    // selector; a curve goes to the top window.
    void showRead(const ReadSpectrum& read);
    // The line cut from point position from to to (the mouse mapping's Xc, Yc) with the
    // width of "LineCutWidthBox": "CUT" into liste1D, and the line kept on the view and
    // taken again on each replot. Nothing when the line does not cross the map.
    void publishLineCut(QPointF from, QPointF to);
    // "Link" on an additional map window: follow the first map window's zoom and scroll.
    void LinkCheckBoxClick();

    const CursorPoints& cursors() const { return cursors_.points(); }
    const ByteImage& byteImage() const { return *byteImage_; }
    const PaletteTable& palettes() const { return palettes_; }
    double zoom() const { return zoom_; }
    // Where the cursor lines go (columns and rows of the two cursors, and the diagonal).
    const CursorMarks& cursorMarks() const { return cursors_.marks(); }
    // What the last image build found in the map (finite range, NaN and infinities).
    const ZCensus& census() const { return census_; }
    // The 256 colours of the chosen palette.
    const std::uint32_t* currentPalette() const;

    // The file dialogs run through this; it returns the chosen file or an empty text on
    // Cancel. Tests replace it.
    std::function<QString(QFileDialog*)> runFileDialog;
    QFileDialog* openDialog() const { return openDialog_; }
    // Which NXdata group of a NeXus file holding several to read: the paths of those with a
    // signal and the one read by default; returns the chosen path or an empty text on Cancel.
    // By default a small dialog (NexusGroupDialog) asks; tests replace it.
    std::function<QString(const QStringList& groups, const QString& proposed)> chooseNexusGroup;
    QFileDialog* saveDialog() const { return saveDialog_; }

    // File menu.
    void ReadfromNeXus1Click();
    void ReadfromNeXusNOX1Click();
    void SavetoNeXuS1Click();
    void SavetoHDF1Click();
    void openClick();
    void save2DClick();
    void save3DClick();
    void LectureFichier4Colonnes1Click();
    void LectureFichierHADAS1Click();
    void LectureLAMPD171Click();
    void LectureMZO1Click();
    void LectureMZOOptions1Click();
    void ReadfromKORA1Click();
    void SavetoASCII1Click();
    void SaveToBinarysigned32bits1Click();
    void SavetoBitmap1Click();
    void SavetoKORA1Click();
    void Lireunspectreoldversion1Click();
    void Sauverlespectreoldversion1Click();
    void CopyBitmapToClipboard1Click();
    // The main view's bitmap as shown, in a format Qt writes ("png", "tiff").
    void exportImage(const char* format);
    void openRecent(const RecentFile& file);

    // Operation menu and the tools.
    void Extractselection1Click();
    void Rotation1Click();
    void Supprimer2DClick();
    void Supprimer3DClick();
    void surmoniteurClick();
    void MaskButtonClick();
    void MiniParserBoxEnter();
    void circularSum();
    void PrintFormClick();
    // Restores the spectrum-with-scalar (scalar true) or spectrum-with-spectrum dialog and
    // presets its operation, through the OperationDialogs of the window that holds this one.
    void showOperationDialog(bool scalar, const QString& operation);

Q_SIGNALS:
    // The main view's zoom or scroll changed: centre is the point shown in its middle, in
    // image pixels (what a linked window follows).
    void viewMoved(double zoom, QPointF centre);
    // The mouse is over the point (x, y) of the map of that name, of value z; it has left
    // the map.
    void pointerOver(const QString& spectrum, double x, double y, double z);
    void pointerLeft();

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    Workspace& ws_;
    void buildLayout();
    void buildMenus();
    QWidget* buildRightPanel();
    void connectControls();
    // graph2dviewcontrols.cpp: the controls added to the layout and their wiring.
    QWidget* buildColourBar();
    QWidget* buildLinkControl(QWidget* parent);
    QWidget* buildPercentileControls(QWidget* parent);
    QWidget* buildLineCutControls(QWidget* parent);
    QWidget* buildPoolingControl(QWidget* parent);
    void addUniformPalettes();
    void connectViewControls();
    void showColourBar();
    // Whether the chosen palette draws 0 in its middle colour, and a change of palette.
    bool centredPalette() const;
    void paletteChanged();
    // The view's zoom and centre to viewMoved; a linked window's view put there.
    void tellView();
    void followView(double zoom, QPointF centre);
    void percentileChanged();
    spectre* selected3D() const;
    // The cut chart's axes titled with the type words of s, the map the cuts come from.
    void titleCutAxes(const spectre& s);
    void titleCutAxes();
    void showReadoutHints();
    // Whether the cut chart shows a diagonal cut kind.
    bool diagonalKind() const;
    double stretchX() const;
    double stretchY() const;
    // The fractional point under a pixel of the main view.
    PointPosition pointAt(QPointF viewPos) const;
    // Both views at zoom, the zoom box saying it.
    void setZoomBoth(double zoom);
    void showZoomText(const QString& text);
    void centreOnLastClick();
    // A scan of the selected map for its image: census, total, the box sum when both
    // cursors are inside, and the bytes made with range into byteImage_.
    struct ImageScan {
        MapScan scan;
        ByteRange range;
    };
    // The Z range and scale the boxes hold.
    ByteRange boxRange() const;
    ImageScan scanForImage(const spectre& s);
    // AutoScaleZ and BuildImage of the named map with one look at its values.
    void scaleAndBuild(const QString& name);
    void autoScaleWith(const spectre& s, const ZCensus* census);
    // BuildImage from a scan of s: its bytes when they were made with the range the boxes
    // now hold, else the bytes again.
    void buildImageFrom(const spectre& s, ImageScan& scanned);
    void refresh();
    void redrawAll();
    // A change of a spectrum of the workspace: the shown map's redraws the window (once a
    // frame), unless the window drew it as it stands.
    void spectrumChanged(int dimension, const QString& name, SpectrumChange change);
    void followShownMap();

    // MapCursorView: the cursor controller's requests.
    void clearSeries(int series) override;
    void showSeries(int series, const CurvePoints& points) override;
    void showCursorPoint(int cursor, double x, double y, double z) override;
    void clearCursorPoint(int cursor) override;
    CursorCoordinates cursorCoordinates() const override;
    void showBoxSum(double sum) override;
    void dataChanged() override;

    void ScaleComboChange(const QString& text);
    void ScaleBarChange(int position);
    void StretchButtonClick();
    void ZLogClick();
    void AutoScaleClick();
    void ZBoxCommitted();
    void choixspectreChange();
    void ChoixSpectre3DChange();
    void SliceNumberChange(int v);
    // The lt boxes at the range of slice v of t.
    void showSliceRange(const spectre& t, int v);
    // Selects the 3D spectrum name (after a read) and shows its projection.
    void select3D(const QString& name);
    QString askNexusGroup(const QStringList& groups, const QString& proposed);
    void TypeMaskComboChange(int index);
    void CutsLogScaleClick();
    void EraseCursorsButtonClick();
    QString workingFolder() const;
    QString chooseFile(QFileDialog* dialog);
    void prepareDialog(QFileDialog* d, bool setFolder, const QString& suffix,
                       const QStringList& filters, const QString& proposed = {});
    void readInto2D(const QString& path, bool nox);
    // Runs a menu command; the files it reads are remembered under its name.
    void runCommand(const QString& name, const std::function<void()>& command);
    void setUpFileDrops();
    static MzoOptions mzoOptions();
    // Sets the selector's text without running its change handler.
    void setSelectorText(const QString& name);

    // State.
    MapCursorController cursors_;
    // Shared with the views, which pool it when zoomed out.
    std::shared_ptr<ByteImage> byteImage_ = std::make_shared<ByteImage>();
    // The map the image was last built from, and the one the cursors' cuts and values were
    // last taken from, as they stood then.
    SpectrumStamp drawn_;
    SpectrumStamp cutsDrawn_;
    WorkspaceEvents* events_ = nullptr;
    RedrawScheduler* follow_ = nullptr;
    // What the views' image was last mapped from: it is mapped again only when the bytes,
    // the palette or NaN points change.
    std::uint64_t bytesVersion_ = 0;
    struct MappedImage {
        std::uint64_t bytesVersion = 0;
        std::array<std::uint32_t, kPaletteSize> palette{};
        bool nanPainted = false;
    };
    std::optional<MappedImage> mapped_;
    // The NaN points of the mapped image (none without NaN), for the pooled views.
    std::shared_ptr<const ByteImage> nanMask_;
    // x and y of points (0, 0) and (nx-1, ny-1) of the map the image was built from: the
    // ticks label them.
    std::optional<std::array<double, 4>> imageCorners_;
    PaletteTable palettes_{};
    // The range the bytes were last made with.
    ByteRange builtRange_;
    ZCensus census_;
    double zoom_ = 1.0;
    bool releasing_ = false;
    // A press being dragged: the cursor's button and the part held, or a line cut.
    struct MouseDrag {
        MapButton button = MapButton::Other;
        CursorHandle handle = CursorHandle::Point;
        bool lineCut = false;
        QPointF from; // the line cut's first end (point position)
    };
    std::optional<MouseDrag> drag_;
    // The last line cut's ends (point positions), taken again on each replot.
    std::optional<std::pair<QPointF, QPointF>> lineCut_;
    // The type words (typX, typY) of the map the cuts were last taken from.
    std::pair<std::string, std::string> cutTypes_;
    QMetaObject::Connection link_;

    // Controls.
    QMenuBar* menuBar_ = nullptr;
    ColourBar* colorScale_ = nullptr;
    std::array<QLabel*, 5> scaleLabels_{};
    QTabWidget* pages_ = nullptr;
    MapView* imgView_ = nullptr;
    MapView* imgViewDst_ = nullptr;
    XYGraph* xyCoupe_ = nullptr;
    RefillingComboBox* choixspectre_ = nullptr;
    NumberBox* xpos1_ = nullptr;
    NumberBox* xpos2_ = nullptr;
    NumberBox* ypos1_ = nullptr;
    NumberBox* ypos2_ = nullptr;
    NumberBox* zval1_ = nullptr;
    NumberBox* zval2_ = nullptr;
    QLineEdit* xcrt_ = nullptr;
    QLineEdit* ycrt_ = nullptr;
    QLineEdit* zcrt_ = nullptr;
    QLineEdit* miniParser_ = nullptr;
    QPushButton* stretchButton_ = nullptr;
    QSlider* scaleSx_ = nullptr;
    QSlider* scaleSy_ = nullptr;
    QComboBox* scaleCombo_ = nullptr;
    QSlider* scaleBar_ = nullptr;
    NumberBox* zmin_ = nullptr;
    NumberBox* zmax_ = nullptr;
    QCheckBox* autoScale_ = nullptr;
    QCheckBox* zlog_ = nullptr;
    QComboBox* paletteCombo_ = nullptr;
    QCheckBox* interpolate_ = nullptr;
    QCheckBox* invert_ = nullptr;
    std::array<QSlider*, 6> gauges_{}; // H, S, L, H2, S2, L2
    NumberBox* moniteur_ = nullptr;
    NumberBox* sommeTotal_ = nullptr;
    NumberBox* somme_ = nullptr;
    QComboBox* typeGraph_ = nullptr;
    QCheckBox* cutsLog_ = nullptr;
    NumberBox* z1dMin_ = nullptr;
    NumberBox* z1dMax_ = nullptr;
    QPushButton* eraseCursors_ = nullptr;
    NumberBox* xcen_ = nullptr;
    NumberBox* ycen_ = nullptr;
    QSpinBox* binningStep_ = nullptr;
    QGroupBox* xprojection_ = nullptr;
    QGroupBox* yprojection_ = nullptr;
    std::array<NumberBox*, 6> projRange_{}; // XminProj, XmaxProj, YminProj, YmaxProj, lt..
    QPushButton* replot_ = nullptr;
    QSpinBox* sliceNumber_ = nullptr;
    RefillingComboBox* choix3D_ = nullptr;
    QLineEdit* nomMask_ = nullptr;
    QComboBox* typeMask_ = nullptr;
    QPushButton* maskButton_ = nullptr;
    QLabel* expliLabel_ = nullptr;
    QCheckBox* ticks_ = nullptr;
    NumberBox* xTickStep_ = nullptr;
    NumberBox* yTickStep_ = nullptr;
    QPushButton* plotTicks_ = nullptr;
    NumberBox* rotationAngle_ = nullptr;
    QCheckBox* linkBox_ = nullptr;
    QCheckBox* percentile_ = nullptr;
    NumberBox* percentileLow_ = nullptr;
    NumberBox* percentileHigh_ = nullptr;
    QCheckBox* lineCutMode_ = nullptr;
    QSpinBox* lineCutWidth_ = nullptr;
    QComboBox* pooling_ = nullptr;
    QFileDialog* openDialog_ = nullptr;
    QFileDialog* saveDialog_ = nullptr;
    QString command_;    // the menu command running, while it runs
    QString reopenPath_; // the recent file a command reads instead of asking for one
};

} // namespace kestrel
