// Pressing Cancel, or Escape, in the main window half way through a long
// operation, as its progress bar shows it: the seam every cancel test goes
// through.
#pragma once

#include <QObject>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "app/main.h"

namespace orvanta::test {

// How the user stops the command.
enum class Press { CancelButton, Escape };

// Presses Cancel (or Escape) once the progress bar has passed `at` percent
// the `nth` time (a command of several steps fills the bar for each).
class CancelHalfWay {
public:
    CancelHalfWay(TForm1 &form, Press press, int nth = 1, int at = 50) : form_(form) {
        connection_ = QObject::connect(form.ProgressBar1, &QProgressBar::valueChanged, [this, press, nth, at](int v) {
            if (v < last_)
                ++fills_; // the bar started again for the next step
            last_ = v;
            if (pressed_ || fills_ + 1 < nth || v < at)
                return;
            pressed_ = true;
            pressedAt = v;
            shownWhileBusy = form_.Cancel1->isVisible();
            if (press == Press::CancelButton)
                QTest::mouseClick(form_.Cancel1, Qt::LeftButton);
            else
                QTest::keyClick(form_.ProgressBar1, Qt::Key_Escape);
        });
    }
    ~CancelHalfWay() { QObject::disconnect(connection_); }
    bool pressed() const { return pressed_; }
    bool shownWhileBusy = false;
    int pressedAt = -1; // the bar's value then

private:
    TForm1 &form_;
    QMetaObject::Connection connection_;
    int last_ = 0, fills_ = 0;
    bool pressed_ = false;
};

} // namespace orvanta::test
