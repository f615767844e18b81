/*
 * Turns mouse events into the button's state and signals. Each press and release of a button but
 * the right one settles down_ first, so slots already see the new state.
 */
#include "controls/press_button.h"

#include <QMouseEvent>

void TPressButton::mousePressEvent(QMouseEvent *event) {
    const QPoint at = event->position().toPoint();
    if (event->button() != Qt::RightButton) {
        down_ = latch_ ? !down_ : true;
        showPressed(at);
    }
    emit mouseDown(event->button(), at.x(), at.y());
}

void TPressButton::mouseMoveEvent(QMouseEvent *event) {
    const QPoint at = event->position().toPoint();
    emit mouseMove(at.x(), at.y());
}

void TPressButton::mouseReleaseEvent(QMouseEvent *event) {
    const QPoint at = event->position().toPoint();
    if (event->button() != Qt::RightButton) {
        if (!latch_)
            down_ = false;
        update();
    }
    emit mouseUp(event->button(), at.x(), at.y());
    // A left release outside the widget gives mouseUp but no click.
    if (event->button() == Qt::LeftButton && rect().contains(at))
        emit clicked();
}
