#pragma once
// The 3D scene of the surface window: the height-field mesh, three grid planes, axis arrows,
// the Z scale, one light, an orbit camera and a frame counter, drawn with OpenGL. It draws
// only when something it shows changes or the window system asks (exposure, size).

#include "views/surface.h"

#include <QElapsedTimer>
#include <QMatrix4x4>
#include <QOpenGLBuffer>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLWidget>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace kestrel {

// True when an OpenGL context can be created and made current on this display. The
// offscreen platform and X servers without GLX have none; a QOpenGLWidget would then take
// the whole process down.
bool openGLAvailable();

class Graph3DScene : public QOpenGLWidget, protected QOpenGLFunctions {
    Q_OBJECT
public:
    // The colour modes of the height field.
    enum ColourMode { ColourNone = 0, ColourEmission = 1, ColourDiffuse = 3 };

    explicit Graph3DScene(QWidget* parent = nullptr);
    ~Graph3DScene() override;

    void setMesh(HeightFieldMesh mesh);
    const HeightFieldMesh& mesh() const { return mesh_; }
    // Grid lines from the layout; the XZ plane stands at y = xzPlaneY, the YZ plane at
    // x = yzPlaneX (sample units).
    void setGrids(const SurfaceLayout& layout, double xzPlaneY, double yzPlaneX);
    // The labels of the Z scale, drawn up the back left edge of the field.
    void setZScale(std::vector<ZScaleMark> marks);
    double xzPlaneY() const { return xzPlaneY_; }
    double yzPlaneX() const { return yzPlaneX_; }

    void setColourMode(int mode);
    int colourMode() const { return colourMode_; }
    void setTwoSided(bool on);
    bool twoSided() const { return twoSided_; }
    void setLighting(bool on);
    bool lighting() const { return lighting_; }
    void setShowAxes(bool on);
    bool showAxes() const { return showAxes_; }

    OrbitCamera& camera() { return camera_; }

    // Frames drawn per second since the last reset, and frames drawn since the scene was made.
    double framesPerSecond() const;
    void resetFrameCounter();
    long framesDrawn() const { return totalFrames_; }

    // The Z scale's labels as the last frame drew them, in widget pixels.
    struct DrawnLabel {
        QString text;
        QRect rect;
    };
    const std::vector<DrawnLabel>& drawnZLabels() const { return drawnZLabels_; }
    // Where a point of the field (sample x, y and height) is drawn, in widget pixels; none
    // when it lies behind the camera or a million pixels off the view.
    std::optional<QPointF> viewPointOfSample(double x, double y, double height) const;

protected:
    void initializeGL() override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    // Scene units to clip space, as the last frame drew them (or the next one will).
    QMatrix4x4 transform() const;
    std::optional<QPointF> viewPointOf(const QVector3D& p) const;
    void uploadMesh();
    void rebuildLines();
    void drawLines(const std::vector<float>& vertices, const QMatrix4x4& mvp, float r, float g,
                   float b, GLenum mode = GL_LINES);
    void drawLabels();

    HeightFieldMesh mesh_;
    SurfaceLayout layout_;
    double xzPlaneY_ = 0;
    double yzPlaneX_ = 0;
    int colourMode_ = ColourNone;
    bool twoSided_ = true;
    bool lighting_ = true;
    bool showAxes_ = false;
    OrbitCamera camera_;
    QPoint lastMouse_;

    // Line vertices (x, y, z) in scene units, one list per colour.
    std::vector<float> gridXZ_, gridYZ_, gridXY_;
    std::vector<float> arrowX_, arrowY_, arrowZ_;
    std::vector<float> headX_, headY_, headZ_;
    std::vector<float> fieldAxes_;
    std::vector<float> zScale_;
    std::vector<ZScaleMark> zMarks_;
    std::vector<DrawnLabel> drawnZLabels_;

    bool glReady_ = false;
    bool meshDirty_ = true;
    std::unique_ptr<QOpenGLShaderProgram> surfaceProgram_;
    std::unique_ptr<QOpenGLShaderProgram> lineProgram_;
    QOpenGLBuffer positionBuffer_{QOpenGLBuffer::VertexBuffer};
    QOpenGLBuffer normalBuffer_{QOpenGLBuffer::VertexBuffer};
    QOpenGLBuffer colourBuffer_{QOpenGLBuffer::VertexBuffer};
    QOpenGLBuffer indexBuffer_{QOpenGLBuffer::IndexBuffer};
    int uploadedIndices_ = 0;

    long frames_ = 0;
    long totalFrames_ = 0;
    QElapsedTimer sinceReset_;
};

} // namespace kestrel
