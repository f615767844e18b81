// A plain picture view of the working raster: it reads the bitmap with Qt's
// own reader and shows it one screen pixel per cell. It serves until the
// picture control with the graphics library takes its place.
#pragma once

#include <QLabel>

#include "app/terrain_view.h"

namespace orvanta {

class PlainPictureView : public QLabel, public TerrainView {
    Q_OBJECT
public:
    explicit PlainPictureView(QWidget *parent = nullptr);

    QString fileName() const override { return fileName_; }
    void setFileName(const QString &name) override;
    const QImage &bitmap() const override { return bitmap_; }

signals:
    void mouseDown(Qt::MouseButton button, int x, int y);
    void mouseMove(int x, int y);
    void mouseUp(Qt::MouseButton button, int x, int y);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void load();
    QString fileName_;
    QImage bitmap_;
};

} // namespace orvanta
