#include "seams/busy_input.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QWidget>

namespace orvanta {

bool isUserInput(int eventType) {
    switch (static_cast<QEvent::Type>(eventType)) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::ContextMenu:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::TabletEnterProximity:
    case QEvent::TabletLeaveProximity:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::NativeGesture:
    case QEvent::Gesture:
    case QEvent::GestureOverride:
        return true;
    default:
        return false;
    }
}

namespace {

BusyInput *innermost = nullptr;

bool isMouse(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
        return true;
    default:
        return false;
    }
}

} // namespace

DroppedInput::DroppedInput() {
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    app->installEventFilter(this);
    cursor_ = qobject_cast<QGuiApplication *>(app) != nullptr;
    if (cursor_)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

DroppedInput::~DroppedInput() {
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
    if (cursor_)
        QGuiApplication::restoreOverrideCursor();
}

bool DroppedInput::eventFilter(QObject *watched, QEvent *event) {
    if (!isUserInput(event->type()) || passes(watched, event))
        return false;
    // Accepted, so nothing is made of it elsewhere: a key whose shortcut
    // check is accepted goes on as a key press (dropped too) rather than as
    // a shortcut, and an accepted tablet or touch event is not turned into a
    // mouse event.
    event->accept();
    return true;
}

BusyInput::BusyInput(QWidget *cancelControl, CancelRequest &cancel)
    : control_(cancelControl), cancel_(cancel), outer_(innermost) {
    cancel_.clear();
    innermost = this;
    eventsHandledAt_ = QDateTime::currentMSecsSinceEpoch();
}

BusyInput::~BusyInput() { innermost = outer_; }

BusyInput *BusyInput::current() { return innermost; }

void BusyInput::handleEvents() {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now - eventsHandledAt_ < 30)
        return;
    eventsHandledAt_ = now;
    QCoreApplication::processEvents();
}

void BusyInput::requestCancel() {
    if (cancel_.requested())
        return;
    cancel_.request();
    emit cancelRequested();
}

bool BusyInput::passes(QObject *watched, QEvent *event) {
    // The mouse on the Cancel control reaches it, so that it is pressed as
    // any button is. A window's mouse events go on to the widget they are
    // for, which is where they are judged.
    if (isMouse(event->type())) {
        if (!watched->isWidgetType())
            return true;
        auto *widget = static_cast<QWidget *>(watched);
        if (control_ && control_->isEnabled() && control_->isVisible() &&
            (widget == control_ || control_->isAncestorOf(widget)))
            return true;
    }
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
        requestCancel();
    return false;
}

} // namespace orvanta
