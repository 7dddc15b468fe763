#pragma once
// The surface window: one spectrum of liste2D as a shaded height field that the mouse turns
// and the wheel zooms, with gauges that shift the surface along X, Y and Z. Its File menu
// (export and print) is in graph3dmenus.cpp.

#include "views/surface.h"
#include "workspace/changes.h"

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QSlider;

namespace kestrel {

class Workspace;
class RefillingComboBox;
class Graph3DScene;
class ColourBar;
class RedrawScheduler;

class TGraph3Dform : public QWidget {
    Q_OBJECT
public:
    explicit TGraph3Dform(Workspace& ws, QWidget* parent = nullptr);

    // The scene, or nullptr when this display has no OpenGL (a message stands in its place).
    // It is made at the window's first show, or here when asked for before.
    Graph3DScene* scene();
    const SurfaceOffsets& offsets() const { return offsets_; }
    // The liste2D slot shown, or -1 before any spectrum was found.
    int slot() const { return slot_; }
    const SurfaceLayout& layout() const { return layout_; }
    // The vertices drawn (pooled for a large map) and their colour ramp, in heights.
    const SurfaceGrid& grid() const { return grid_; }
    const ColourRamp& ramp() const { return ramp_; }
    // The height field's triangles (counted with or without OpenGL).
    int triangleCount() const { return triangles_; }

    void MiseAjourChoixSpectre();
    void ConfigureSurface();
    void CBCenteredClick();
    void ComboBox1Change();
    void CheckBox1Click();
    void CheckBox4Click();
    void ShowAxisBoxClick();
    void Timer1Timer();

    // File menu (graph3dmenus.cpp): the scene as drawn, to a PNG file or the printer.
    void exportPng();
    void printScene();
    // The export's file dialog, given the proposed name; empty on Cancel. Tests replace it.
    std::function<QString(const QString& proposed)> askSaveFileName;

protected:
    void wheelEvent(QWheelEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    Workspace& ws_;
    void ensureScene();
    void describeDrawnSurface();
    void offsetGaugeChanged();
    void applyGrids();
    void buildMenus();
    void spectrumChanged(int dimension, const QString& name);
    void followSurface();
    QImage sceneImage();

    RefillingComboBox* choixspectre_ = nullptr;
    QSlider* xGauge_ = nullptr;
    QSlider* yGauge_ = nullptr;
    QSlider* zGauge_ = nullptr;
    QComboBox* colourBox_ = nullptr;
    QCheckBox* lightingBox_ = nullptr;
    QCheckBox* showAxisBox_ = nullptr;
    QCheckBox* centeredBox_ = nullptr;
    QCheckBox* twoSidedBox_ = nullptr;
    ColourBar* colourBar_ = nullptr;
    QLabel* reductionNote_ = nullptr;
    Graph3DScene* scene_ = nullptr;
    QWidget* viewHolder_ = nullptr; // stands where the scene goes until it is made
    HeightFieldMesh pendingMesh_;   // the mesh made before the scene
    std::vector<ZScaleMark> zMarks_;
    QTimer timer1_;

    SurfaceOffsets offsets_;
    SurfaceLayout layout_;
    SurfaceGrid grid_;
    ColourRamp ramp_;
    int triangles_ = 0;
    int slot_ = -1;
    SpectrumStamp drawn_;               // the spectrum the surface was made from
    RedrawScheduler* follow_ = nullptr; // remakes the surface when that spectrum changed
};

} // namespace kestrel
