// Frame strokes drawn the way the controls' frames are defined: each stroke
// runs from the pen's position to the given point, the point itself
// excluded, so that one stroke ends where the next begins and no pixel is
// painted twice. The frames use horizontal and vertical strokes only.
#pragma once

#include <QColor>
#include <QPainter>
#include <QPoint>
#include <QRect>
#include <algorithm>

class PenPath {
public:
    PenPath(QPainter &painter, QPoint start) : painter_(painter), at_(start) {}

    void lineTo(QPoint to, const QColor &colour) {
        Q_ASSERT(to.x() == at_.x() || to.y() == at_.y());
        // The pixels from the start up to the one before the end, as a
        // one-pixel-wide rectangle.
        if (to != at_) {
            const int endX = to.x() == at_.x() ? to.x() : to.x() - (to.x() > at_.x() ? 1 : -1);
            const int endY = to.y() == at_.y() ? to.y() : to.y() - (to.y() > at_.y() ? 1 : -1);
            const QRect span(QPoint(std::min(at_.x(), endX), std::min(at_.y(), endY)),
                             QPoint(std::max(at_.x(), endX), std::max(at_.y(), endY)));
            painter_.fillRect(span, colour);
        }
        at_ = to;
    }

private:
    QPainter &painter_;
    QPoint at_;
};
