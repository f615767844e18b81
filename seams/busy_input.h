// The user's input while a long operation runs in the program's windows:
// dropped (taken and not delivered, neither now nor later), except what
// stops the operation: the operation's Cancel control, and the Escape key
// anywhere, which requests the cancel. Everything else goes on: paint
// events, timers, a running program's notifications, close requests (the
// window decides what to do with them).
#pragma once

#include <QObject>
#include <QPointer>

#include "terrain/operation/progress.h"

class QEvent;
class QWidget;

namespace orvanta {

// The user's input, from the window system or sent to a widget: mouse,
// wheel, keys and what the keys become (shortcuts, input-method text),
// context menus, tablet, touch and gestures.
bool isUserInput(int eventType);

// While it lives, the user's input to the program's windows is dropped
// (taken and not delivered, neither now nor later) and the wait cursor is
// shown. Everything else goes on: paint events, timers, a running
// program's notifications, close requests (the window decides what to do
// with them).
class DroppedInput : public QObject {
public:
    DroppedInput();
    ~DroppedInput() override;
    DroppedInput(const DroppedInput &) = delete;
    DroppedInput &operator=(const DroppedInput &) = delete;

    bool eventFilter(QObject *watched, QEvent *event) override;

protected:
    // Whether a piece of the user's input reaches the widget it is for all
    // the same; it sees each one before it is dropped.
    virtual bool passes(QObject *, QEvent *) { return false; }

private:
    bool cursor_ = false;
};

class BusyInput final : public DroppedInput {
    Q_OBJECT
public:
    // `cancelControl` (may be null: nothing but Escape stops it) is left to
    // the user while this lives; `cancel` is cleared now and requested by
    // requestCancel. The wait cursor is shown meanwhile.
    BusyInput(QWidget *cancelControl, CancelRequest &cancel);
    ~BusyInput() override;
    BusyInput(const BusyInput &) = delete;
    BusyInput &operator=(const BusyInput &) = delete;

    // The innermost one alive, or null: a wait for a program started
    // meanwhile leaves the input to it and ends the program on its cancel.
    static BusyInput *current();

    // Lets the application handle its events (the paint, a press of the
    // Cancel control), a few times a second at most: called at each progress
    // report of the operation.
    void handleEvents();

    void requestCancel();
    bool cancelled() const { return cancel_.requested(); }
    const CancelRequest &request() const { return cancel_; }

signals:
    void cancelRequested();

protected:
    bool passes(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> control_;
    CancelRequest &cancel_;
    BusyInput *outer_ = nullptr;
    qint64 eventsHandledAt_ = 0;
};

} // namespace orvanta
