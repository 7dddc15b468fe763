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
// The window owns its parts, each one class: the colour scale (MapColourScale), the cursors
// and the cut chart (MapCursorPanel), the File menu (MapFileActions) and the tools
// (MapToolsPanel). It keeps the image and its views, the spectrum selector, the zoom, the
// ticks, the line cut and the link to the first map window: graph2dform.cpp (creation,
// selector, refresh, deleting), graph2dlayout.cpp (the controls and their places),
// graph2dmenus.cpp (the menu bar), graph2dimage.cpp (image, zoom),
// graph2dviewcontrols.cpp (the mouse, line cuts, dragging the cursors and linked views) and
// graph2daxes.cpp (ticks and axes, orientation, the wheel at the pointer, Print map).

#include "gui/childwindow.h"
#include "views/colourscale.h"
#include "views/mapcursorcontroller.h"
#include "views/mapimage.h"
#include "views/mappalette.h"
#include "workspace/changes.h"

#include <QImage>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QMenuBar;
class QPainter;
class QPushButton;
class QSlider;
class QSpinBox;
class QTabWidget;

namespace kestrel {

class Workspace;
class MapColourScale;
class MapCursorPanel;
class MapFileActions;
class MapToolsPanel;
class MapView;
class NumberBox;
class RedrawScheduler;
class RefillingComboBox;
class WorkspaceEvents;
struct ReadSpectrum;

class Tgraph2DForm : public QWidget, public ChildWindow {
    Q_OBJECT
public:
    explicit Tgraph2DForm(Workspace& ws, QWidget* parent = nullptr);
    ~Tgraph2DForm() override;

    // ChildWindow: the main window's refresh redraws the map as the refresh messages did; an
    // additional window closes and goes.
    void refreshView() override;
    void releaseWindow() override;

    // The window's parts.
    MapColourScale& colourScale() const { return *colourScale_; }
    MapCursorPanel& cursorPanel() const { return *cursorPanel_; }
    MapFileActions& fileActions() const { return *fileActions_; }
    MapToolsPanel& tools() const { return *tools_; }
    // The main image view (the "Main" tab).
    MapView& mainView() const { return *imgView_; }

    // The selected spectrum's name and the spectrum itself (nullptr when absent).
    QString selectedName() const;
    spectre* selected() const;

    // Operations of the window, public so that its parts and tests can run them.
    void BuildImage(const QString& name);
    void ShowImage();
    void FillSelector2D();
    void CursorsReplot();
    void DrawCursorLines();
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
    // The ticks ("Plot"); with "Axes", the axes are titled with the quantity and unit of the
    // map's type words.
    void UpdateTicks();
    // The common wheel: a turn of delta (eighths of a degree) at viewPos zooms by 1.1 a notch
    // from the zoom drawn, keeping the point under the pointer in place.
    void zoomAtPointer(int delta, QPointF viewPos);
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
    // The colour scale set as a session held it, and the map drawn with it (with the
    // automatic range when "AutoScale" is ticked).
    void restoreColourScale(const std::vector<std::pair<std::string, std::string>>& settings);
    // "Link" on an additional map window: follow the first map window's zoom and scroll.
    void LinkCheckBoxClick();
    void Supprimer2DClick();
    void PrintFormClick();
    // "Print map": the whole map as the main view shows it (stretch, orientation, cursor
    // lines), its colour bar and its axes, fitted to the page.
    void printMap();
    // The same page painted into a rectangle of a painter (pixels of its device); returns
    // where the map went (empty when there is none to draw or no room).
    QRect paintMapPage(QPainter& p, const QRect& page) const;
    // Restores the spectrum-with-scalar (scalar true) or spectrum-with-spectrum dialog and
    // presets its operation, through the OperationDialogs of the window that holds this one.
    void showOperationDialog(bool scalar, const QString& operation);

    const CursorPoints& cursors() const;
    // Where the cursor lines go (columns and rows of the two cursors, and the diagonal).
    const CursorMarks& cursorMarks() const;
    const ByteImage& byteImage() const { return *byteImage_; }
    double zoom() const { return zoom_; }
    // What the last image build found in the map (finite range, NaN and infinities).
    const ZCensus& census() const { return census_; }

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
    void buildLayout();
    void buildMenus();
    QWidget* buildRightPanel();
    QWidget* buildScalePage(QWidget* parent);
    QWidget* buildLegendsPage(QWidget* parent);
    // graph2daxes.cpp: "Axes", "Row 0 at the bottom" and the wheel's choice.
    QWidget* buildAxesControls(QWidget* parent);
    QWidget* buildWheelControl(QWidget* parent);
    void connectAxesControls();
    bool ticksShown() const;
    // The ticks when "Ticks" or "Axes" is checked, else none.
    void showChosenTicks();
    void connectControls();
    // graph2dviewcontrols.cpp: the controls added to the layout and their wiring.
    QWidget* buildLinkControl(QWidget* parent);
    QWidget* buildLineCutControls(QWidget* parent);
    QWidget* buildPoolingControl(QWidget* parent);
    void connectViewControls();
    // The view's zoom and centre to viewMoved; a linked window's view put there.
    void tellView();
    void followView(double zoom, QPointF centre);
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
    ImageScan scanForImage(const spectre& s);
    // The colour scale's automatic range and BuildImage of the named map with one look at
    // its values.
    void scaleAndBuild(const QString& name);
    // BuildImage from a scan of s: its bytes when they were made with the range the colour
    // scale now holds, else the bytes again.
    void buildImageFrom(const spectre& s, ImageScan& scanned);
    // The image was built from s as it stands now (same spectrum, same version and texts).
    bool imageStandsFor(const spectre& s) const;
    // The image through the palette into both views, with the cursor lines or without.
    void showImage(bool cursorLines);
    void refresh();
    void redrawAll();
    // A change of a spectrum of the workspace: the shown map's redraws the window (once a
    // frame), unless the window drew it as it stands.
    void spectrumChanged(int dimension, const QString& name, SpectrumChange change);
    void followShownMap();
    // The cursors moved: their lines on the view, the box sum as the image's scan shows it.
    void cursorsMoved();
    // The image without the view of an empty map (the map shown is gone).
    void clearImage();

    void ScaleComboChange(const QString& text);
    void ScaleBarChange(int position);
    void StretchButtonClick();
    void ZLogClick();
    void automaticRange();
    void paletteChanged();
    void choixspectreChange();
    void EraseCursorsButtonClick();
    // Sets the selector's text without running its change handler.
    void setSelectorText(const QString& name);

    Workspace& ws_;
    MapColourScale* colourScale_ = nullptr;
    MapCursorPanel* cursorPanel_ = nullptr;
    MapFileActions* fileActions_ = nullptr;
    MapToolsPanel* tools_ = nullptr;

    // Shared with the views, which pool it when zoomed out.
    std::shared_ptr<ByteImage> byteImage_ = std::make_shared<ByteImage>();
    // The map the image was last built from, and the one the cursors' cuts and values were
    // last taken from, as they stood then.
    SpectrumStamp drawn_;
    SpectrumStamp cutsDrawn_;
    WorkspaceEvents* events_ = nullptr;
    RedrawScheduler* follow_ = nullptr;
    // What the views' image was last mapped from: it is mapped again (and the views told)
    // only when the bytes, the palette or NaN points change.
    std::uint64_t bytesVersion_ = 0;
    struct MappedImage {
        std::uint64_t bytesVersion = 0;
        std::array<std::uint32_t, kPaletteSize> palette{};
        bool nanPainted = false;
        SpectrumStamp nanFrom; // the map the NaN points were painted from
    };
    std::optional<MappedImage> mapped_;
    // The NaN points of the mapped image (none without NaN), for the pooled views.
    std::shared_ptr<const ByteImage> nanMask_;
    // x and y of points (0, 0) and (nx-1, ny-1) of the map the image was built from: the
    // ticks label them.
    std::optional<std::array<double, 4>> imageCorners_;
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
    QMetaObject::Connection link_;

    // Controls.
    QMenuBar* menuBar_ = nullptr;
    QTabWidget* pages_ = nullptr;
    MapView* imgView_ = nullptr;
    MapView* imgViewDst_ = nullptr;
    RefillingComboBox* choixspectre_ = nullptr;
    QPushButton* stretchButton_ = nullptr;
    QSlider* scaleSx_ = nullptr;
    QSlider* scaleSy_ = nullptr;
    QComboBox* scaleCombo_ = nullptr;
    QSlider* scaleBar_ = nullptr;
    QComboBox* pooling_ = nullptr;
    QCheckBox* ticks_ = nullptr;
    NumberBox* xTickStep_ = nullptr;
    NumberBox* yTickStep_ = nullptr;
    QPushButton* plotTicks_ = nullptr;
    QCheckBox* axes_ = nullptr;
    QCheckBox* rowZeroBottom_ = nullptr;
    QCheckBox* wheelAtPointer_ = nullptr;
    QCheckBox* linkBox_ = nullptr;
    QCheckBox* lineCutMode_ = nullptr;
    QSpinBox* lineCutWidth_ = nullptr;
};

} // namespace kestrel
