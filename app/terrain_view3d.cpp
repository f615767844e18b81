/*
 * Draws the terrain in an OpenGL widget and turns mouse input into changes of one shared scene
 * view. Setters and mouse handlers only record what changed and ask for a repaint; the next frame
 * compares that record with the picture and passes the renderer either the whole terrain or the
 * painted rectangle. Nothing is drawn until OpenGL setup has succeeded, and a failed setup is
 * reported by signal. The panel puts the widget above a slider that sets the vertical
 * exaggeration.
 */
#include "app/terrain_view3d.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QSlider>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <string>

#include "view3d/terrain_renderer.h"

using namespace orvanta;

namespace {

constexpr double kPi = 3.14159265358979323846;

// The result points into the picture's own memory and owns nothing, so it holds only while that
// memory stays in place. A null picture or one not of 3 bytes a pixel gives empty cells.
PictureCells cellsOf(const QImage &picture) {
    if (picture.isNull() || picture.format() != QImage::Format_RGB888)
        return {};
    return {picture.constBits(), picture.bytesPerLine(), picture.width(), picture.height()};
}

} // namespace

TerrainView3D::TerrainView3D(QWidget *parent) : QOpenGLWidget(parent), renderer_(std::make_unique<TerrainRenderer>()) {
    setObjectName("view3d");
    // The format must be set before the widget's context is made, as later changes do not reach
    // it.
    setFormat(surfaceFormat());
    setMinimumSize(160, 120);
    setFocusPolicy(Qt::StrongFocus);
}

TerrainView3D::~TerrainView3D() {
    // The renderer's OpenGL objects can be freed only with the context current, and the base class
    // destroys that context after this body.
    if (ready_ && context()) {
        makeCurrent();
        renderer_->release();
        doneCurrent();
    }
}

QSurfaceFormat TerrainView3D::surfaceFormat() {
    QSurfaceFormat f;
    f.setRenderableType(QSurfaceFormat::OpenGL);
    f.setVersion(3, 3);
    f.setProfile(QSurfaceFormat::CoreProfile);
    f.setDepthBufferSize(24);
    f.setSamples(0);
    return f;
}

void TerrainView3D::setSource(std::function<const QImage &()> picture, std::function<ReliefScale()> scale,
                              std::function<SceneLook()> look) {
    picture_ = std::move(picture);
    scale_ = std::move(scale);
    look_ = std::move(look);
    pictureReplaced();
}

void TerrainView3D::setSceneView(const SceneView &view) {
    view_ = view;
    update();
}

void TerrainView3D::setExaggeration(double exaggeration) {
    view_.exaggeration = std::clamp(exaggeration, kMinExaggeration, kMaxExaggeration);
    update();
}

void TerrainView3D::pictureReplaced() {
    stale_ = true;
    // The rebuild takes in every cell, so rectangles still waiting are dropped.
    painted_ = QRect();
    update();
}

void TerrainView3D::cellsPainted(const QRect &cells) {
    // The union is the bounding rectangle: 10 x 10 cells at (0, 0) and at (90, 90) make one of 100
    // x 100.
    painted_ = painted_.isNull() ? cells : painted_.united(cells);
    update();
}

void TerrainView3D::setMarker(std::optional<QPoint> cell) {
    renderer_->setMarker(cell);
    update();
}

QSize TerrainView3D::pixels() const {
    const qreal ratio = devicePixelRatioF();
    return {static_cast<int>(std::lround(width() * ratio)), static_cast<int>(std::lround(height() * ratio))};
}

void TerrainView3D::initializeGL() {
    std::string why;
    QOpenGLContext *c = context();
    if (!c || !c->isValid()) {
        why = "no OpenGL context can be made";
    } else if (c->format().version() < qMakePair(3, 3) || c->isOpenGLES()) {
        why = "OpenGL 3.3 is not there (the system gives " + std::to_string(c->format().majorVersion()) + "." +
              std::to_string(c->format().minorVersion()) + ")";
    } else if (renderer_->initialize(
                   [c](const char *name) { return reinterpret_cast<void *>(c->getProcAddress(name)); }, &why)) {
        ready_ = true;
        stale_ = true;
        return;
    }
    failure_ = QString::fromStdString(why);
    emit openGLFailed(failure_);
}

void TerrainView3D::catchUp() {
    const QImage empty;
    // Both choices are lvalues, so the reference binds to the source's own picture without a copy,
    // which keeps the data pointer comparable between frames.
    const QImage &picture = picture_ ? picture_() : empty;
    const PictureCells cells = cellsOf(picture);
    // A picture shared with a copy moves to memory of its own when it is
    // painted: the cells drawn must be the ones there now.
    if (stale_ || cells.data != drawn_.data || cells.cols != drawn_.cols || cells.rows != drawn_.rows) {
        // The scale is read only here, so a change of scale alone needs pictureReplaced() to show.
        renderer_->setTerrain(cells, scale_ ? scale_() : ReliefScale{});
        drawn_ = cells;
        stale_ = false;
        painted_ = QRect();
    } else if (!painted_.isNull()) {
        renderer_->cellsChanged(painted_);
        painted_ = QRect();
    }
}

void TerrainView3D::paintGL() {
    if (!ready_)
        return;
    catchUp();
    // Read at every frame, so it replaces a look given through setSceneView().
    if (look_)
        view_.look = look_();
    const QSize size = pixels();
    renderer_->draw(view_, size.width(), size.height());
}

// Panning and zooming multiply the distance, so one not yet above zero is first replaced by a
// computed one. Without terrain it stays as it is.
void TerrainView3D::fixDistance() {
    if (view_.distance > 0 || !renderer_->hasTerrain())
        return;
    const QSize size = pixels();
    view_.distance = wholeTerrainDistance(view_, renderer_->extent(), size.width(), size.height());
}

void TerrainView3D::mousePressEvent(QMouseEvent *event) {
    pressedAt_ = event->position().toPoint();
    dragging_ = event->button();
    panning_ = event->button() == Qt::RightButton ||
               (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ShiftModifier));
    event->accept();
}

void TerrainView3D::mouseMoveEvent(QMouseEvent *event) {
    if (dragging_ == Qt::NoButton)
        return;
    const QPoint at = event->position().toPoint();
    const QPoint moved = at - pressedAt_;
    pressedAt_ = at;
    if (panning_) {
        // The ground moves with the pointer: a pixel is the metres it spans
        // at the distance of the point looked at.
        fixDistance();
        // Pointer and height are both in logical pixels, so the screen's ratio cancels out. With a
        // 45 degree field, distance 1000 and height 500, a pixel spans about 1.66.
        const double perPixel = view_.distance * std::tan(kFieldOfView * kPi / 360.0) * 2.0 / std::max(1, height());
        const double a = view_.azimuth * kPi / 180.0;
        // At azimuth 0 a drag to the right lowers panEast and a drag down raises panNorth; at 90
        // the same drags raise panNorth and panEast.
        view_.panEast += (-std::cos(a) * moved.x() + std::sin(a) * moved.y()) * perPixel;
        view_.panNorth += (std::sin(a) * moved.x() + std::cos(a) * moved.y()) * perPixel;
    } else {
        // Adding 360 first keeps the remainder from going negative: from 10, a move of 50 pixels
        // right gives 350, not -10.
        view_.azimuth = std::fmod(view_.azimuth - moved.x() * 0.4 + 360.0, 360.0);
        view_.elevation = std::clamp(view_.elevation + moved.y() * 0.3, 2.0, 89.9);
    }
    update();
}

void TerrainView3D::mouseReleaseEvent(QMouseEvent *) { dragging_ = Qt::NoButton; }

void TerrainView3D::mouseDoubleClickEvent(QMouseEvent *event) {
    if (!ready_)
        return;
    // Catching up may call OpenGL, and outside paintGL() the context is not current by itself. It
    // comes before the lookup so that the cell is found on the present terrain.
    makeCurrent();
    catchUp();
    doneCurrent();
    const qreal ratio = devicePixelRatioF();
    const QSize size = pixels();
    const std::optional<QPoint> cell = renderer_->cellAt(view_, size.width(), size.height(), event->position() * ratio);
    if (cell)
        emit cellChosen(*cell);
}

void TerrainView3D::wheelEvent(QWheelEvent *event) {
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0)
        return;
    fixDistance();
    // One wheel notch is 120 units, so a step forward takes 1000 to 850 and a step back to about
    // 1176; the distance never falls below 10.
    if (view_.distance > 0)
        view_.distance = std::max(view_.distance * std::pow(0.85, steps), 10.0);
    update();
    event->accept();
}

Terrain3DPanel::Terrain3DPanel(QWidget *parent) : QWidget(parent), view_(new TerrainView3D(this)) {
    setObjectName("Terrain3DPanel");
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(view_, 1);
    auto *row = new QHBoxLayout;
    auto *caption = new QLabel("Vertical Exaggeration", this);
    exaggeration_ = new QSlider(Qt::Horizontal, this);
    exaggeration_->setObjectName("VerticalExaggeration");
    exaggeration_->setRange(static_cast<int>(kMinExaggeration), static_cast<int>(kMaxExaggeration));
    exaggeration_->setPageStep(1);
    exaggeration_->setTickPosition(QSlider::TicksBelow);
    caption->setBuddy(exaggeration_);
    shown_ = new QLabel("1x", this);
    shown_->setMinimumWidth(shown_->fontMetrics().horizontalAdvance("10x "));
    row->addWidget(caption);
    row->addWidget(exaggeration_, 1);
    row->addWidget(shown_);
    layout->addLayout(row);
    // Connected after setRange(), so a value the range forces reaches neither label nor view. The
    // link runs one way: setting the view's exaggeration directly does not move the slider.
    connect(exaggeration_, &QSlider::valueChanged, this, [this](int value) {
        shown_->setText(QString::number(value) + "x");
        view_->setExaggeration(value);
    });
}
