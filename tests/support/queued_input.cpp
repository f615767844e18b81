/*
 * Posts simulated clicks, moves and keys to Qt's window system queue and tells when that queue has
 * emptied. Each input helper goes from the widget it is given to its top-level window and posts to
 * that window's handle, so nothing reaches a widget until the application's event loop next takes
 * the queue.
 */
#include "tests/support/queued_input.h"

#include <QWidget>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

namespace orvanta::test {

void queueClick(QWidget *widget, std::optional<QPoint> at) {
    QWidget *top = widget->window();
    // `at` counts from the widget's own corner, while the event is addressed to the whole window.
    const QPoint local = widget->mapTo(top, at.value_or(widget->rect().center()));
    const QPoint global = top->mapToGlobal(local);
    using Queue = QWindowSystemInterface::AsynchronousDelivery;
    QWindowSystemInterface::handleMouseEvent<Queue>(top->windowHandle(), local, global, Qt::LeftButton, Qt::LeftButton,
                                                    QEvent::MouseButtonPress);
    // The button state is the one after the event: none is held once the left one is up.
    QWindowSystemInterface::handleMouseEvent<Queue>(top->windowHandle(), local, global, Qt::NoButton, Qt::LeftButton,
                                                    QEvent::MouseButtonRelease);
}

void queueMove(QWidget *widget, std::optional<QPoint> at) {
    QWidget *top = widget->window();
    const QPoint local = widget->mapTo(top, at.value_or(widget->rect().center()));
    QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
        top->windowHandle(), local, top->mapToGlobal(local), Qt::NoButton, Qt::NoButton, QEvent::MouseMove);
}

void queueKey(QWidget *window, Qt::Key key, const QString &text, Qt::KeyboardModifiers modifiers) {
    using Queue = QWindowSystemInterface::AsynchronousDelivery;
    QWindow *handle = window->window()->windowHandle();
    QWindowSystemInterface::handleKeyEvent<Queue>(handle, QEvent::KeyPress, key, modifiers, text);
    QWindowSystemInterface::handleKeyEvent<Queue>(handle, QEvent::KeyRelease, key, modifiers, text);
}

bool queuedInputHandled() { return QWindowSystemInterface::windowSystemEventsQueued() == 0; }

} // namespace orvanta::test
