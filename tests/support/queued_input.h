// Input that arrives as a user's does: through the window system's event
// queue, delivered when the application next handles its events, rather
// than sent straight to a widget as QTest sends it. An event loop that
// excludes user input leaves these waiting in the queue.
#pragma once

#include <QPoint>
#include <QString>
#include <optional>
#include <Qt>

class QWidget;

namespace orvanta::test {

// A left click (press and release) at point `at` of widget (its middle
// when not given).
void queueClick(QWidget *widget, std::optional<QPoint> at = std::nullopt);

// The mouse moved, no button held, to point `at` of widget (its middle
// when not given).
void queueMove(QWidget *widget, std::optional<QPoint> at = std::nullopt);

// A key press and release, to the window's focused widget.
void queueKey(QWidget *window, Qt::Key key, const QString &text, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// Whether the application has taken every event of the window system's queue
// and handled it: whatever the input queued so far would do, it has done by
// then, or never does. An event loop that excludes user input leaves it
// queued, so this stays false.
bool queuedInputHandled();

} // namespace orvanta::test
