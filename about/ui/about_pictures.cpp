/*
 * Paints each picture with QPainter onto a fresh transparent square, with nearly all coordinates
 * taken as fractions of the side so that one routine serves several sizes. The emblem projects a
 * small height field as a mesh, and the program icon is that emblem drawn at three sizes. Nothing
 * is kept between calls, but Qt needs its GUI application object before a pixmap can be made.
 */
#include "about/ui/about_pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <cmath>

namespace orvanta {

namespace {

QPixmap transparentPixmap(int side) {
    QPixmap pixmap(side, side);
    // A new pixmap holds undefined pixels, so the fill must come before painting.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// Heights of the emblem's mountain on a unit square: two summits and a
// valley, 0..1.
double mountain(double u, double v) {
    // Falls from 1 at the centre: 0.1 away with spread 0.05 it is exp(-0.2), about 0.82.
    const auto hill = [](double du, double dv, double spread) { return std::exp(-(du * du + dv * dv) / spread); };
    return std::min(1.0, 0.95 * hill(u - 0.42, v - 0.45, 0.05) + 0.55 * hill(u - 0.75, v - 0.7, 0.03));
}

QColor heightColour(double h) {
    if (h < 0.12)
        return QColor(70, 140, 70);
    if (h < 0.45)
        return QColor(110, 160, 80);
    if (h < 0.75)
        return QColor(150, 120, 80);
    return QColor(240, 240, 245);
}

} // namespace

QPixmap emblemPicture(int side) {
    QPixmap pixmap = transparentPixmap(side);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the one-pixel outline exactly on the outermost pixels.
    const QRectF frame(0.5, 0.5, side - 1.0, side - 1.0);
    QLinearGradient sky(0, 0, 0, side);
    sky.setColorAt(0, QColor(40, 90, 170));
    sky.setColorAt(1, QColor(170, 210, 240));
    p.setPen(QPen(QColor(30, 50, 90), 1));
    p.setBrush(sky);
    p.drawRoundedRect(frame, side / 10.0, side / 10.0);

    // The mesh seen from the south-east: cells drawn back to front.
    constexpr int n = 10;
    // i - j runs from -n to n, so the mesh spans 2n cells, 0.9 of the side.
    const double cell = side / (2.0 * n) * 0.9;
    const double originX = side / 2.0, originY = side * 0.42;
    const auto project = [&](int i, int j) {
        const double h = mountain(double(i) / n, double(j) / n);
        return QPointF(originX + (i - j) * cell, originY + (i + j) * cell / 2 - h * side * 0.38);
    };
    p.setPen(QPen(QColor(30, 40, 30, 160), side > 64 ? 1.0 : 0.5));
    // A larger i + j lies lower on the picture and nearer the viewer, so going up by sum lets near
    // cells cover far ones.
    for (int sum = 0; sum <= 2 * (n - 1); ++sum)
        for (int i = 0; i < n; ++i) {
            const int j = sum - i;
            if (j < 0 || j >= n)
                continue;
            const QPolygonF quad{project(i, j), project(i + 1, j), project(i + 1, j + 1), project(i, j + 1)};
            const double h = mountain((i + 0.5) / n, (j + 0.5) / n);
            p.setBrush(heightColour(h));
            p.drawPolygon(quad);
        }
    return pixmap;
}

QPixmap globePicture(int side) {
    QPixmap pixmap = transparentPixmap(side);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF ball(2, 2, side - 4, side - 4);
    p.setPen(QPen(QColor(20, 60, 120), 1.5));
    p.setBrush(QColor(60, 130, 210));
    p.drawEllipse(ball);
    p.setPen(QPen(QColor(230, 240, 255), 1));
    p.setBrush(Qt::NoBrush);
    const QPointF centre = ball.center();
    for (double k : {0.35, 0.75})
        p.drawEllipse(centre, ball.width() / 2 * k, ball.height() / 2);
    p.drawLine(QPointF(centre.x(), ball.top()), QPointF(centre.x(), ball.bottom()));
    for (double k : {-0.5, 0.0, 0.5}) {
        const double y = centre.y() + k * ball.height() / 2;
        // Half the chord at that height: k = 0.5 gives 0.87 of the radius, so the line ends on the
        // rim.
        const double half = std::sqrt(1 - k * k) * ball.width() / 2;
        p.drawLine(QPointF(centre.x() - half, y), QPointF(centre.x() + half, y));
    }
    return pixmap;
}

QPixmap letterPicture(int side) {
    QPixmap pixmap = transparentPixmap(side);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF sheet(2, side * 0.2, side - 4, side * 0.6);
    p.setPen(QPen(QColor(90, 80, 60), 1.5));
    p.setBrush(QColor(250, 245, 225));
    p.drawRect(sheet);
    QPainterPath flap;
    flap.moveTo(sheet.topLeft());
    flap.lineTo(sheet.center().x(), sheet.top() + sheet.height() * 0.6);
    flap.lineTo(sheet.topRight());
    p.setBrush(Qt::NoBrush);
    p.drawPath(flap);
    return pixmap;
}

QIcon programIcon() {
    QIcon icon;
    // Each size is drawn afresh rather than scaled down, which gives the mesh its thinner lines.
    for (int side : {16, 32, 48})
        icon.addPixmap(emblemPicture(side));
    return icon;
}

} // namespace orvanta
