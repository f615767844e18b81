/*
 * Paints a framed picture button from a set of flags and follows the mouse to keep them current.
 * The setters store a value and ask for a repaint, and paintEvent derives the frame's colours from
 * the flags each time. Presses go through the base class first, and the drop-down menu then
 * depends on down_. Moves and leaving the button maintain hovered_, which can show a frame that
 * Border hides.
 */
#include "controls/mbutton.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <array>

#include "controls/pen_path.h"

TMButton::TMButton(QWidget *parent) : TPressButton(parent) {
    setObjectName("MButton");
    // Highlight starts on without a call to setHighlight, so tracking is switched on here.
    setMouseTracking(highlight_);
}

void TMButton::setBitmap(const QPixmap &picture) {
    bitmap_ = picture.copy();
    update();
}

void TMButton::setFlag(bool &flag, bool on) {
    flag = on;
    update();
}

void TMButton::setLatch(bool on) { setFlag(latch_, on); }
void TMButton::setDown(bool on) { setFlag(down_, on); }
void TMButton::setBorder(bool on) { setFlag(border_, on); }
void TMButton::setStretch(bool on) { setFlag(stretch_, on); }
void TMButton::setRockerLR(bool on) { setFlag(rockerLR_, on); }
void TMButton::setRockerUD(bool on) { setFlag(rockerUD_, on); }

void TMButton::setHighlight(bool on) {
    // Moves without a pressed button reach the control only while it tracks
    // the mouse, and only the hover frame needs them.
    setMouseTracking(on);
    // With Highlight off, mouseMoveEvent no longer updates hovered_, and a frame shown for
    // hovering would stay until the pointer left.
    if (!on)
        hovered_ = false;
    setFlag(highlight_, on);
}

QColor TMButton::colorDark() const { return colorDark_.value_or(palette().color(QPalette::Shadow)); }
void TMButton::setColorDark(const QColor &colour) {
    colorDark_ = colour;
    update();
}
QColor TMButton::colorLight() const { return colorLight_.value_or(palette().color(QPalette::Midlight)); }
void TMButton::setColorLight(const QColor &colour) {
    colorLight_ = colour;
    update();
}
QColor TMButton::color() const { return color_.value_or(palette().color(QPalette::Window)); }
void TMButton::setColor(const QColor &colour) {
    color_ = colour;
    update();
}

void TMButton::paintEvent(QPaintEvent *) {
    const int w = width(), h = height();
    QPainter p(this);
    p.fillRect(rect(), color());

    // The frame's eight strokes, left side up, top, right side down, bottom
    // back: raised (light then dark) when up, sunken when down. A pressed
    // rocker sinks only the half that was pressed.
    const QColor light = colorLight(), dark = colorDark();
    std::array<QColor, 8> c;
    // Up gives strokes 0 to 3 light and 4 to 7 dark; down swaps them.
    for (int i = 0; i < 8; ++i)
        c[i] = (i < 4) != down_ ? light : dark;
    if (down_ && rockerLR_) {
        // After a left press, strokes 0 to 2 stay dark and 7 light, so the left half looks sunken,
        // while 3 turns light and 4 to 6 dark to raise the right half.
        if (clickLeft_) {
            c[3] = light;
            c[4] = c[5] = c[6] = dark;
        } else {
            c[0] = c[1] = c[2] = light;
            c[7] = dark;
        }
    }
    // A hidden frame is still stroked, in the face colour.
    if (!border_ && !hovered_ && !down_)
        c.fill(color());
    PenPath pen(p, QPoint(0, h - 1));
    pen.lineTo(QPoint(0, h / 2), c[0]);
    pen.lineTo(QPoint(0, 0), c[1]);
    pen.lineTo(QPoint(w / 2, 0), c[2]);
    pen.lineTo(QPoint(w - 1, 0), c[3]);
    pen.lineTo(QPoint(w - 1, h / 2), c[4]);
    pen.lineTo(QPoint(w - 1, h - 1), c[5]);
    pen.lineTo(QPoint(w / 2, h - 1), c[6]);
    pen.lineTo(QPoint(0, h - 1), c[7]);

    if (bitmap_.isNull())
        return;
    if (stretch_) {
        // A square from (2, 2) to (H - 4, H - 4), taken from the height alone.
        const QRect target(2, 2, h - 6, h - 6);
        // A height of 6 or less leaves an empty square, and nothing is drawn.
        if (target.isValid())
            p.drawPixmap(target, bitmap_);
    } else {
        // A larger picture gets a negative offset and is cropped on both sides: 32 wide in a
        // button of 24 starts at -4.
        p.drawPixmap((w - bitmap_.width()) / 2, (h - bitmap_.height()) / 2, bitmap_);
    }
}

void TMButton::showPressed(QPoint at) {
    // A press that leaves the button up keeps the half recorded before.
    if (down_ && rockerLR_)
        clickLeft_ = at.x() < width() / 2;
    repaint();
}

void TMButton::mousePressEvent(QMouseEvent *event) {
    TPressButton::mousePressEvent(event);
    if (event->button() != Qt::RightButton && dropDownMenu_ && down_) {
        // The button stays down while its menu is open.
        dropDownMenu_->exec(mapToGlobal(QPoint(0, height())));
        // exec returns once the menu has closed; the button then comes up, even with Latch on.
        down_ = false;
        update();
    }
}

void TMButton::mouseMoveEvent(QMouseEvent *event) {
    const QPoint at = event->position().toPoint();
    if (highlight_) {
        const bool inside = rect().contains(at);
        if (inside != hovered_) {
            hovered_ = inside;
            update();
        }
    }
    TPressButton::mouseMoveEvent(event);
}

void TMButton::leaveEvent(QEvent *event) {
    // Without a pressed button no move arrives from outside, so the hover has to end here.
    if (hovered_) {
        hovered_ = false;
        update();
    }
    QWidget::leaveEvent(event);
}

void TMButton::contextMenuEvent(QContextMenuEvent *event) {
    if (popupMenu_)
        popupMenu_->exec(event->globalPos());
    else
        QWidget::contextMenuEvent(event);
}
