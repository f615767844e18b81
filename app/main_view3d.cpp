// View > "3D View": the terrain in perspective beside the map, in a window
// of its own or docked beside the map as the user leaves it (remembered
// under keys of the 3D view's own, apart from the program's settings). It
// follows the map's picture as it changes, rings the cell under the
// pointer in the map, and a double click in it centres the map on the cell
// clicked. Without OpenGL it says so once, and nothing else changes.
#include "app/main.h"

#include <QAction>
#include <QDockWidget>
#include <QMenu>
#include <QOpenGLContext>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSlider>

#include "app/terrain_view3d.h"
#include "controls/anyimage.h"

using namespace orvanta;

namespace {

// The 3D view's own settings, apart from the program's.
QSettings view3dSettings() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, "Brannoc", "Orvanta 3D View");
}

SceneLook sceneLook(ViewMode mode) {
    switch (mode) {
    case ViewMode::ShadedRelief:
        return SceneLook::ShadedRelief;
    case ViewMode::ElevationColours:
        return SceneLook::ElevationColours;
    case ViewMode::StoredColours:
        break;
    }
    return SceneLook::StoredColours;
}

// Why this system gives no context the 3D view can draw in; empty when
// it does.
QString openGLProblem() {
    QOpenGLContext probe;
    probe.setFormat(TerrainView3D::surfaceFormat());
    if (!probe.create())
        return "no OpenGL context can be made";
    if (probe.isOpenGLES() || probe.format().version() < qMakePair(3, 3))
        return QString("OpenGL 3.3 is not there (the system gives %1.%2)")
            .arg(probe.format().majorVersion())
            .arg(probe.format().minorVersion());
    return {};
}

} // namespace

void TForm1::addView3dItem(QMenu *view) {
    view->addSeparator();
    view3d = view->addAction("3D View");
    view3d->setObjectName("view3d");
    connect(view3d, &QAction::triggered, this, &TForm1::view3dClick);
}

void TForm1::view3dFailed(const QString &reason) {
    if (!view3dFailure_.isEmpty())
        return;
    view3dFailure_ = reason;
    view3d->setEnabled(false);
    view3d->setStatusTip("The 3D View cannot be shown: " + reason);
    if (dock3d_)
        dock3d_->hide();
    dialogs_.message(focusedWindow(), "The 3D View cannot be shown: " + reason + ".", "Orvanta", QMessageBox::Ok,
                     QMessageBox::Warning);
}

void TForm1::view3dClick() {
    if (!view3dFailure_.isEmpty())
        return;
    if (!dock3d_) {
        const QString problem = openGLProblem();
        if (!problem.isEmpty()) {
            view3dFailed(problem);
            return;
        }
        dock3d_ = new QDockWidget("3D View", this);
        dock3d_->setObjectName("View3DDock");
        dock3d_->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea | Qt::BottomDockWidgetArea);
        panel3d_ = new Terrain3DPanel(dock3d_);
        dock3d_->setWidget(panel3d_);
        addDockWidget(Qt::RightDockWidgetArea, dock3d_);

        TerrainView3D *v = panel3d_->view();
        v->setSource([this]() -> const QImage & { return AnyImage1->bitmap(); },
                     [this] {
                         return ReliefScale{GetLatitude(), state_.cellSize};
                     },
                     [this] { return sceneLook(look_.mode()); });
        connect(AnyImage1, &TAnyImage::pictureReplaced, v, &TerrainView3D::pictureReplaced);
        connect(AnyImage1, &TAnyImage::lookUpdated, v, &TerrainView3D::pictureReplaced);
        connect(AnyImage1, &TAnyImage::cellsPainted, v, &TerrainView3D::cellsPainted);
        connect(AnyImage1, &TAnyImage::mouseMove, v, [this, v](int x, int y) {
            v->setMarker(AnyImage1->hasPixel(x, y) ? std::optional<QPoint>(QPoint(x, y)) : std::nullopt);
        });
        connect(v, &TerrainView3D::cellChosen, this, &TForm1::centreMapOn);
        connect(v, &TerrainView3D::openGLFailed, this, &TForm1::view3dFailed);

        QSettings settings = view3dSettings();
        panel3d_->exaggeration()->setValue(settings.value("exaggeration", 1).toInt());
        connect(panel3d_->exaggeration(), &QSlider::valueChanged, this,
                [](int value) { view3dSettings().setValue("exaggeration", value); });
        const bool floating = settings.value("floating", true).toBool();
        dock3d_->setFloating(floating);
        if (floating)
            dock3d_->resize(800, 560);
        connect(dock3d_, &QDockWidget::topLevelChanged, this,
                [](bool now) { view3dSettings().setValue("floating", now); });
    }
    dock3d_->show();
    dock3d_->raise();
}

void TForm1::centreMapOn(QPoint cell) {
    if (!AnyImage1->hasPixel(cell.x(), cell.y()))
        return;
    const QPoint at = AnyImage1->pixelsOfCells(QRect(cell, QSize(1, 1))).center();
    const QSize room = ScrollBox1->viewport()->size();
    ScrollBox1->horizontalScrollBar()->setValue(at.x() - room.width() / 2);
    ScrollBox1->verticalScrollBar()->setValue(at.y() - room.height() / 2);
}
