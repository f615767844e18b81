// The 3D view of the desktop program: the terrain drawn by the shared 3D
// drawing (view3d/) in Qt's OpenGL widget, with the mouse to look around
// it: the left button orbits, the right button (or Shift with the left)
// pans, the wheel zooms. It draws the picture of the map view as it stands
// and follows it: told of a new picture, of painted cells and of a new
// look, it rebuilds only what they touch at the next frame.
#pragma once

#include <QImage>
#include <QOpenGLWidget>
#include <QPoint>

#include <functional>
#include <memory>
#include <optional>

#include "terrain/raster/relief.h"
#include "view3d/scene_view.h"

namespace orvanta {
class TerrainRenderer;
}

class QLabel;
class QSlider;

class TerrainView3D : public QOpenGLWidget {
    Q_OBJECT
public:
    explicit TerrainView3D(QWidget *parent = nullptr);
    ~TerrainView3D() override;

    // The OpenGL version and buffers the view asks for, which a probe of
    // the system must be able to give.
    static QSurfaceFormat surfaceFormat();

    // Where the terrain comes from: the picture (read at each frame that
    // needs it, so it must be the one a replacement is told of), where it
    // lies, and the look whose colours it takes.
    void setSource(std::function<const QImage &()> picture, std::function<orvanta::ReliefScale()> scale,
                   std::function<orvanta::SceneLook()> look);

    const orvanta::SceneView &sceneView() const { return view_; }
    void setSceneView(const orvanta::SceneView &view);
    void setExaggeration(double exaggeration);

    // Why no OpenGL drawing can be made here; empty while it can.
    const QString &failure() const { return failure_; }

public slots:
    void pictureReplaced();
    void cellsPainted(const QRect &cells);
    void setMarker(std::optional<QPoint> cell);

signals:
    // The cell under a double click.
    void cellChosen(QPoint cell);
    // The context or the drawing could not be made (once).
    void openGLFailed(const QString &reason);

protected:
    void initializeGL() override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    // Brings the drawing up to the picture: anew after a replacement, the
    // painted cells' tiles otherwise.
    void catchUp();
    void fixDistance();
    QSize pixels() const;

    std::unique_ptr<orvanta::TerrainRenderer> renderer_;
    std::function<const QImage &()> picture_;
    std::function<orvanta::ReliefScale()> scale_;
    std::function<orvanta::SceneLook()> look_;
    orvanta::SceneView view_;
    bool ready_ = false;
    bool stale_ = true;
    orvanta::PictureCells drawn_; // what the renderer holds
    QRect painted_;
    QString failure_;
    QPoint pressedAt_;
    Qt::MouseButton dragging_ = Qt::NoButton;
    bool panning_ = false;
};

// The 3D view with its "Vertical Exaggeration" control below it, as the
// window or the dock shows it.
class Terrain3DPanel : public QWidget {
    Q_OBJECT
public:
    explicit Terrain3DPanel(QWidget *parent = nullptr);
    TerrainView3D *view() const { return view_; }
    QSlider *exaggeration() const { return exaggeration_; }

private:
    TerrainView3D *view_;
    QSlider *exaggeration_;
    QLabel *shown_;
};
