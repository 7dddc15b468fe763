#include "graph3d/graph3dscene.h"

#include <QMatrix4x4>
#include <QMouseEvent>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QPainter>
#include <QWheelEvent>

#include <cmath>
#include <optional>

namespace kestrel {

namespace {

// The scene draws everything at half size, the camera keeps its place.
constexpr float kSceneScale = 0.5f;
// A 50 mm lens on a 24 mm high frame.
const float kVerticalFov = float(2 * std::atan(12.0 / 50.0) * 180 / 3.14159265358979323846);
constexpr float kDepthOfView = 100.0f;
const QVector3D kLightPosition(30, 50, 100);
// Each arrow runs through the origin from -1 to +1 along its axis; "X" stands at its tip.
constexpr float kArrowHalf = 1.0f;

const char* kSurfaceVertex = R"(
attribute vec3 position;
attribute vec3 normal;
attribute vec4 colour;
uniform mat4 mvp;
uniform mat4 model;
varying vec3 vNormal;
varying vec3 vWorld;
varying vec4 vColour;
void main() {
    vec4 w = model * vec4(position, 1.0);
    vWorld = w.xyz;
    vNormal = normal;
    vColour = colour;
    gl_Position = mvp * vec4(position, 1.0);
}
)";

// The fixed-function rules: emission + global ambient 0.2 x material ambient 0.2, plus the
// diffuse term of the one light while it shines. The colour mode puts the vertex colour in
// the emission or the diffuse term, or ignores it.
const char* kSurfaceFragment = R"(
uniform float colourMode;
uniform float lighting;
uniform vec3 lightPosition;
varying vec3 vNormal;
varying vec3 vWorld;
varying vec4 vColour;
void main() {
    vec3 n = normalize(vNormal);
    if (!gl_FrontFacing) n = -n;
    vec3 diffuse = vec3(0.8);
    vec3 emission = vec3(0.0);
    if (colourMode > 0.5 && colourMode < 1.5) emission = vColour.rgb;
    if (colourMode > 2.5) diffuse = vColour.rgb;
    vec3 c = emission + vec3(0.04);
    if (lighting > 0.5) {
        vec3 l = normalize(lightPosition - vWorld);
        c += diffuse * max(dot(n, l), 0.0);
    }
    gl_FragColor = vec4(min(c, vec3(1.0)), 1.0);
}
)";

const char* kLineVertex = R"(
attribute vec3 position;
uniform mat4 mvp;
void main() { gl_Position = mvp * vec4(position, 1.0); }
)";

const char* kLineFragment = R"(
uniform vec4 colour;
void main() { gl_FragColor = colour; }
)";

void pushPoint(std::vector<float>& v, double x, double y, double z) {
    v.push_back(sceneCoordinate(x));
    v.push_back(sceneCoordinate(y));
    v.push_back(sceneCoordinate(z));
}

// The length of the Z scale's ticks, in scene units.
constexpr double kZTick = 0.03;

// A cone of triangles around the given axis (0 = X, 1 = Y, 2 = Z) ending at +kArrowHalf.
std::vector<float> arrowHead(int axis) {
    constexpr int kSides = 12;
    constexpr double kLength = 0.12, kRadius = 0.04;
    auto point = [axis](double along, double a, double b) {
        double p[3];
        p[axis] = along;
        p[(axis + 1) % 3] = a;
        p[(axis + 2) % 3] = b;
        return std::array<double, 3>{p[0], p[1], p[2]};
    };
    std::vector<float> v;
    for (int s = 0; s < kSides; ++s) {
        const double a0 = 2 * 3.14159265358979323846 * s / kSides;
        const double a1 = 2 * 3.14159265358979323846 * (s + 1) / kSides;
        for (const auto& p :
             {point(kArrowHalf, 0, 0),
              point(kArrowHalf - kLength, kRadius * std::cos(a0), kRadius * std::sin(a0)),
              point(kArrowHalf - kLength, kRadius * std::cos(a1), kRadius * std::sin(a1))})
            pushPoint(v, p[0], p[1], p[2]);
    }
    return v;
}

} // namespace

bool openGLAvailable() {
    QOpenGLContext context;
    if (!context.create()) return false;
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface)) return false;
    context.doneCurrent();
    return true;
}

Graph3DScene::Graph3DScene(QWidget* parent) : QOpenGLWidget(parent) {
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    pushPoint(arrowX_, -kArrowHalf, 0, 0);
    pushPoint(arrowX_, kArrowHalf, 0, 0);
    pushPoint(arrowY_, 0, -kArrowHalf, 0);
    pushPoint(arrowY_, 0, kArrowHalf, 0);
    pushPoint(arrowZ_, 0, 0, -kArrowHalf);
    pushPoint(arrowZ_, 0, 0, kArrowHalf);
    headX_ = arrowHead(0);
    headY_ = arrowHead(1);
    headZ_ = arrowHead(2);
    sinceReset_.start();
}

Graph3DScene::~Graph3DScene() {
    if (!glReady_) return;
    makeCurrent();
    positionBuffer_.destroy();
    normalBuffer_.destroy();
    colourBuffer_.destroy();
    indexBuffer_.destroy();
    surfaceProgram_.reset();
    lineProgram_.reset();
    doneCurrent();
}

void Graph3DScene::setMesh(HeightFieldMesh mesh) {
    mesh_ = std::move(mesh);
    meshDirty_ = true;
    update();
}

void Graph3DScene::setGrids(const SurfaceLayout& layout, double xzPlaneY, double yzPlaneX) {
    layout_ = layout;
    xzPlaneY_ = xzPlaneY;
    yzPlaneX_ = yzPlaneX;
    rebuildLines();
    update();
}

void Graph3DScene::setZScale(std::vector<ZScaleMark> marks) {
    zMarks_ = std::move(marks);
    rebuildLines();
    update();
}

void Graph3DScene::setColourMode(int mode) {
    colourMode_ = mode;
    update();
}
void Graph3DScene::setTwoSided(bool on) {
    twoSided_ = on;
    update();
}
void Graph3DScene::setLighting(bool on) {
    lighting_ = on;
    update();
}
void Graph3DScene::setShowAxes(bool on) {
    showAxes_ = on;
    update();
}

double Graph3DScene::framesPerSecond() const {
    const double seconds = sinceReset_.elapsed() / 1000.0;
    return seconds > 0 ? frames_ / seconds : 0;
}

void Graph3DScene::resetFrameCounter() {
    frames_ = 0;
    sinceReset_.restart();
}

// Grid lines in the height field's sample units, scaled to scene units like the field.
void Graph3DScene::rebuildLines() {
    const Vec3 s = layout_.scale;
    gridXY_.clear();
    gridYZ_.clear();
    gridXZ_.clear();
    fieldAxes_.clear();
    zScale_.clear();
    auto line = [&s](std::vector<float>& v, double x0, double y0, double z0, double x1, double y1,
                     double z1) {
        pushPoint(v, x0 * s.x, y0 * s.y, z0 * s.z);
        pushPoint(v, x1 * s.x, y1 * s.y, z1 * s.z);
    };
    const SurfaceLayout& l = layout_;
    for (double x : gridLinePositions(l.gridXYx))
        line(gridXY_, x, l.gridXYy.min, 0, x, l.gridXYy.max, 0);
    for (double y : gridLinePositions(l.gridXYy))
        line(gridXY_, l.gridXYx.min, y, 0, l.gridXYx.max, y, 0);
    for (double y : gridLinePositions(l.gridYZy))
        line(gridYZ_, yzPlaneX_, y, l.gridYZz.min, yzPlaneX_, y, l.gridYZz.max);
    for (double z : gridLinePositions(l.gridYZz))
        line(gridYZ_, yzPlaneX_, l.gridYZy.min, z, yzPlaneX_, l.gridYZy.max, z);
    for (double x : gridLinePositions(l.gridXZx))
        line(gridXZ_, x, xzPlaneY_, l.gridXZz.min, x, xzPlaneY_, l.gridXZz.max);
    for (double z : gridLinePositions(l.gridXZz))
        line(gridXZ_, l.gridXZx.min, xzPlaneY_, z, l.gridXZx.max, xzPlaneY_, z);
    // The field's own axes span its sampling ranges, and one unit of the Z scale (the whole
    // range of values) each way.
    line(fieldAxes_, l.heightX.min, 0, 0, l.heightX.max, 0, 0);
    line(fieldAxes_, 0, l.heightY.min, 0, 0, l.heightY.max, 0);
    pushPoint(fieldAxes_, 0, 0, -1);
    pushPoint(fieldAxes_, 0, 0, 1);

    // The Z scale: a post at the back left corner of the field from the lowest to the
    // highest value (the Z grids' range), with a tick at each label.
    if (zMarks_.empty()) return;
    const double x = l.heightX.min, y = l.heightY.max;
    line(zScale_, x, y, l.gridYZz.min, x, y, l.gridYZz.max);
    for (const ZScaleMark& m : zMarks_) {
        pushPoint(zScale_, x * s.x, y * s.y, m.height * s.z);
        pushPoint(zScale_, x * s.x - kZTick, y * s.y, m.height * s.z);
    }
}

void Graph3DScene::initializeGL() {
    initializeOpenGLFunctions();
    glClearColor(0, 0, 0, 1);
    surfaceProgram_ = std::make_unique<QOpenGLShaderProgram>();
    surfaceProgram_->addShaderFromSourceCode(QOpenGLShader::Vertex, kSurfaceVertex);
    surfaceProgram_->addShaderFromSourceCode(QOpenGLShader::Fragment, kSurfaceFragment);
    surfaceProgram_->link();
    lineProgram_ = std::make_unique<QOpenGLShaderProgram>();
    lineProgram_->addShaderFromSourceCode(QOpenGLShader::Vertex, kLineVertex);
    lineProgram_->addShaderFromSourceCode(QOpenGLShader::Fragment, kLineFragment);
    lineProgram_->link();
    positionBuffer_.create();
    normalBuffer_.create();
    colourBuffer_.create();
    indexBuffer_.create();
    glReady_ = true;
    meshDirty_ = true;
}

void Graph3DScene::uploadMesh() {
    auto fill = [](QOpenGLBuffer& b, const void* data, std::size_t bytes) {
        b.bind();
        b.allocate(data, int(bytes));
        b.release();
    };
    fill(positionBuffer_, mesh_.positions.data(), mesh_.positions.size() * sizeof(float));
    fill(normalBuffer_, mesh_.normals.data(), mesh_.normals.size() * sizeof(float));
    fill(colourBuffer_, mesh_.colours.data(), mesh_.colours.size() * sizeof(float));
    fill(indexBuffer_, mesh_.indices.data(), mesh_.indices.size() * sizeof(std::uint32_t));
    uploadedIndices_ = int(mesh_.indices.size());
    meshDirty_ = false;
}

void Graph3DScene::drawLines(const std::vector<float>& vertices, const QMatrix4x4& mvp, float r,
                             float g, float b, GLenum mode) {
    if (vertices.empty()) return;
    lineProgram_->bind();
    lineProgram_->setUniformValue("mvp", mvp);
    lineProgram_->setUniformValue("colour", QVector4D(r, g, b, 1));
    const int loc = lineProgram_->attributeLocation("position");
    lineProgram_->enableAttributeArray(loc);
    lineProgram_->setAttributeArray(loc, vertices.data(), 3);
    glDrawArrays(mode, 0, GLsizei(vertices.size() / 3));
    lineProgram_->disableAttributeArray(loc);
    lineProgram_->release();
}

QMatrix4x4 Graph3DScene::transform() const {
    const Vec3 eye = camera_.position();
    QMatrix4x4 projection, view, model;
    projection.perspective(kVerticalFov, height() > 0 ? float(width()) / height() : 1.0f, 0.01f,
                           kDepthOfView);
    view.lookAt(QVector3D(float(eye.x), float(eye.y), float(eye.z)), QVector3D(0, 0, 0),
                QVector3D(0, 0, 1));
    model.scale(kSceneScale);
    return projection * view * model;
}

std::optional<QPointF> Graph3DScene::viewPointOf(const QVector3D& p) const {
    const QVector4D clip = transform() * QVector4D(p, 1);
    if (!(clip.w() > 0)) return std::nullopt;
    const QVector3D ndc = clip.toVector3DAffine();
    const QPointF at((ndc.x() + 1) / 2 * width(), (1 - ndc.y()) / 2 * height());
    // A point just in front of the camera lands far off the view: it is left out too, so
    // that pixel coordinates stay within int range.
    constexpr double kFar = 1e6;
    if (!(std::fabs(at.x()) < kFar && std::fabs(at.y()) < kFar)) return std::nullopt;
    return at;
}

std::optional<QPointF> Graph3DScene::viewPointOfSample(double x, double y, double height) const {
    const Vec3 s = layout_.scale;
    return viewPointOf(QVector3D(sceneCoordinate(x * s.x), sceneCoordinate(y * s.y),
                                 sceneCoordinate(height * s.z)));
}

void Graph3DScene::paintGL() {
    ++frames_;
    ++totalFrames_;
    if (meshDirty_) uploadMesh();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);

    QMatrix4x4 model;
    model.scale(kSceneScale);
    const QMatrix4x4 mvp = transform();

    if (uploadedIndices_ > 0) {
        if (twoSided_) {
            glDisable(GL_CULL_FACE);
        } else {
            glEnable(GL_CULL_FACE);
            glCullFace(GL_BACK);
        }
        surfaceProgram_->bind();
        surfaceProgram_->setUniformValue("mvp", mvp);
        surfaceProgram_->setUniformValue("model", model);
        surfaceProgram_->setUniformValue("colourMode", float(colourMode_));
        surfaceProgram_->setUniformValue("lighting", lighting_ ? 1.0f : 0.0f);
        surfaceProgram_->setUniformValue("lightPosition", kLightPosition);
        auto attribute = [this](const char* name, QOpenGLBuffer& b, int size) {
            const int loc = surfaceProgram_->attributeLocation(name);
            if (loc < 0) return;
            b.bind();
            surfaceProgram_->enableAttributeArray(loc);
            surfaceProgram_->setAttributeBuffer(loc, GL_FLOAT, 0, size);
            b.release();
        };
        attribute("position", positionBuffer_, 3);
        attribute("normal", normalBuffer_, 3);
        attribute("colour", colourBuffer_, 4);
        indexBuffer_.bind();
        glDrawElements(GL_TRIANGLES, uploadedIndices_, GL_UNSIGNED_INT, nullptr);
        indexBuffer_.release();
        for (const char* name : {"position", "normal", "colour"})
            if (int loc = surfaceProgram_->attributeLocation(name); loc >= 0)
                surfaceProgram_->disableAttributeArray(loc);
        surfaceProgram_->release();
        glDisable(GL_CULL_FACE);
    }

    drawLines(gridXZ_, mvp, 0, 1, 0);
    drawLines(gridYZ_, mvp, 1, 0, 0);
    drawLines(gridXY_, mvp, 0, 0, 1);
    if (showAxes_) drawLines(fieldAxes_, mvp, 1, 1, 1);
    drawLines(zScale_, mvp, 0.85f, 0.85f, 0.85f);
    drawLines(arrowX_, mvp, 1, 0.2f, 0.2f);
    drawLines(headX_, mvp, 1, 0.2f, 0.2f, GL_TRIANGLES);
    drawLines(arrowY_, mvp, 0.208f, 1, 0.2f);
    drawLines(headY_, mvp, 0.208f, 1, 0.2f, GL_TRIANGLES);
    drawLines(arrowZ_, mvp, 0.208f, 0.2f, 0.984f);
    drawLines(headZ_, mvp, 0.208f, 0.2f, 0.984f, GL_TRIANGLES);
    glDisable(GL_DEPTH_TEST);

    drawLabels();
}

// The "X" at the tip of the X arrow and the Z scale's labels left of their ticks, drawn over
// the scene.
void Graph3DScene::drawLabels() {
    drawnZLabels_.clear();
    QPainter painter(this);
    painter.setPen(Qt::white);
    painter.setFont(QFont(QStringLiteral("Arial"), 12));
    if (const auto at = viewPointOf(QVector3D(kArrowHalf, 0, 0)))
        painter.drawText(*at, QStringLiteral("X"));

    painter.setFont(font());
    const QFontMetrics fm = painter.fontMetrics();
    const Vec3 s = layout_.scale;
    const double x = layout_.heightX.min * s.x - 1.5 * kZTick, y = layout_.heightY.max * s.y;
    for (const ZScaleMark& m : zMarks_) {
        const auto at = viewPointOf(
            QVector3D(sceneCoordinate(x), sceneCoordinate(y), sceneCoordinate(m.height * s.z)));
        if (!at) continue;
        const QString text = QString::fromStdString(m.text);
        const int w = fm.horizontalAdvance(text);
        const QRect rect(int(std::lround(at->x())) - w, int(std::lround(at->y())) - fm.height() / 2,
                         w, fm.height());
        // A label that overlaps the last one drawn is left out.
        if (!drawnZLabels_.empty() && drawnZLabels_.back().rect.intersects(rect)) continue;
        painter.drawText(rect, Qt::AlignRight | Qt::AlignVCenter, text);
        drawnZLabels_.push_back({text, rect});
    }
}

void Graph3DScene::mousePressEvent(QMouseEvent* e) {
    lastMouse_ = e->position().toPoint();
}

void Graph3DScene::mouseMoveEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    const bool held =
        e->buttons() != Qt::NoButton ||
        (e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier));
    if (!held) return;
    camera_.moveAroundTarget(lastMouse_.y() - p.y(), lastMouse_.x() - p.x());
    lastMouse_ = p;
    update();
}

void Graph3DScene::wheelEvent(QWheelEvent* e) {
    camera_.adjustDistance(wheelZoomRatio(e->angleDelta().y()));
    update();
    e->accept();
}

} // namespace kestrel
