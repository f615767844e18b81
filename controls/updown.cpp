#include "controls/updown.h"

#include "controls/numedit.h"
#include "terrain/text/number_text.h"

#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

constexpr int kWidth = 16;

QToolButton *makeArrow(QWidget *parent, Qt::ArrowType arrow) {
    auto *b = new QToolButton(parent);
    b->setArrowType(arrow);
    b->setAutoRepeat(true); // holding the button keeps stepping
    // Clicking the buttons must not take the focus from the field: that
    // would validate the field and run its exit handler on every click.
    b->setFocusPolicy(Qt::NoFocus);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    return b;
}

} // namespace

TUpDown::TUpDown(QWidget *parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    setFixedWidth(kWidth);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    up_ = makeArrow(this, Qt::UpArrow);
    down_ = makeArrow(this, Qt::DownArrow);
    up_->setObjectName(QStringLiteral("up"));
    down_->setObjectName(QStringLiteral("down"));
    layout->addWidget(up_);
    layout->addWidget(down_);
    connect(up_, &QToolButton::clicked, this, &TUpDown::stepUp);
    connect(down_, &QToolButton::clicked, this, &TUpDown::stepDown);
}

QSize TUpDown::sizeHint() const { return {kWidth, 22}; }

void TUpDown::setAssociate(TNumEdit *edit) { associate_ = edit; }

void TUpDown::setRange(int minimum, int maximum) {
    min_ = std::min(minimum, maximum);
    max_ = std::max(minimum, maximum);
    const int clamped = std::clamp(position_, min_, max_);
    if (clamped != position_) {
        position_ = clamped;
        emit positionChanged(position_);
    }
}

void TUpDown::setPosition(int position) {
    const int clamped = std::clamp(position, min_, max_);
    const bool changed = clamped != position_;
    position_ = clamped;
    writeAssociate();
    if (changed)
        emit positionChanged(position_);
}

void TUpDown::stepUp() { step(+1); }

void TUpDown::stepDown() { step(-1); }

void TUpDown::step(int delta) {
    const int before = position_;
    // The user may have typed into the field since the last click: its text
    // is where the step starts.
    readAssociate();
    const long long next = static_cast<long long>(position_) + delta;
    position_ = static_cast<int>(std::clamp<long long>(next, min_, max_));
    writeAssociate();
    if (position_ != before)
        emit positionChanged(position_);
}

void TUpDown::readAssociate() {
    if (!associate_)
        return;
    // Every thousands separator goes, ours or the user's.
    std::string text = associate_->text().toStdString();
    std::erase(text, ',');
    double value = 0;
    // Text that holds no number leaves the position as it was.
    if (orvanta::scanLeadingNumber(text, value) == 0 || std::isnan(value))
        return;
    // Clamp while still a double, so that a huge number cannot overflow the
    // conversion; the fraction is truncated toward zero.
    value = std::clamp(std::trunc(value), static_cast<double>(min_), static_cast<double>(max_));
    position_ = static_cast<int>(value);
}

void TUpDown::writeAssociate() {
    if (!associate_)
        return;
    // setText, not typing: the key filter does not apply to this text.
    associate_->setText(QString::fromStdString(orvanta::formatWholeNumber(position_, thousands_)));
}
