/*
 * Shows a bitmap file in a label and passes mouse events on as signals, in the label's own
 * coordinates. Setting a new name loads the file at once; a failed load keeps the earlier picture.
 */
#include "app/plain_view.h"

#include <QMouseEvent>
#include <QPixmap>

namespace orvanta {

PlainPictureView::PlainPictureView(QWidget *parent) : QLabel(parent) {
    setObjectName("AnyImage1");
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Without tracking, Qt reports moves only while a button is held.
    setMouseTracking(true);
}

void PlainPictureView::setFileName(const QString &name) {
    if (name == fileName_)
        return;
    // Stored before loading, so a name whose load failed is not tried again until another name,
    // such as an empty one, has been set.
    fileName_ = name;
    load();
}

void PlainPictureView::load() {
    if (fileName_.isEmpty())
        return; // the picture shown before stays, as after a failed load
    QImage image(fileName_);
    if (image.isNull())
        return;
    bitmap_ = image.convertToFormat(QImage::Format_RGB32);
    setPixmap(QPixmap::fromImage(bitmap_));
    resize(bitmap_.size()); // one screen pixel per cell
}

void PlainPictureView::mousePressEvent(QMouseEvent *event) {
    const QPoint p = event->position().toPoint();
    emit mouseDown(event->button(), p.x(), p.y());
    QLabel::mousePressEvent(event);
}

void PlainPictureView::mouseMoveEvent(QMouseEvent *event) {
    const QPoint p = event->position().toPoint();
    emit mouseMove(p.x(), p.y());
    QLabel::mouseMoveEvent(event);
}

void PlainPictureView::mouseReleaseEvent(QMouseEvent *event) {
    const QPoint p = event->position().toPoint();
    emit mouseUp(event->button(), p.x(), p.y());
    QLabel::mouseReleaseEvent(event);
}

} // namespace orvanta
