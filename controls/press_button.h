// What the picture button (TMButton) and the launch button (TExeButton)
// share: a press of any mouse button but the right one puts the button
// down, or with Latch toggles Down; a release puts it up again unless it
// latches; a left press and release on the button is a click. Every press,
// move and release is told with the button and the position.
#pragma once

#include <QPoint>
#include <QWidget>

class TPressButton : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

signals:
    // A left-button press and release on the button.
    void clicked();
    void mouseDown(Qt::MouseButton button, int x, int y);
    void mouseMove(int x, int y);
    void mouseUp(Qt::MouseButton button, int x, int y);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

    // Shows the button put down (or toggled) by a press at `at`, before the
    // press is told.
    virtual void showPressed(QPoint) { update(); }

    bool latch_ = false;
    bool down_ = false;
};
