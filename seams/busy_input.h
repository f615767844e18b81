// The user's input while a long operation runs in the program's windows:
// dropped (taken and not delivered, neither now nor later), except what
// stops the operation: the operation's Cancel control, and the Escape key
// anywhere, which requests the cancel. Everything else goes on: paint
// events, timers, a running program's notifications, close requests (the
// window decides what to do with them).
#pragma once

#include <QObject>
#include <QPointer>

#include "terrain/progress.h"

class QEvent;
class QWidget;

namespace orvanta {

// The user's input, from the window system or sent to a widget: mouse,
// wheel, keys and what the keys become (shortcuts, input-method text),
// context menus, tablet, touch and gestures.
bool isUserInput(int eventType);

class BusyInput final : public QObject {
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

    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void cancelRequested();

private:
    QPointer<QWidget> control_;
    CancelRequest &cancel_;
    BusyInput *outer_ = nullptr;
    bool cursor_ = false;
    qint64 eventsHandledAt_ = 0;
};

} // namespace orvanta
