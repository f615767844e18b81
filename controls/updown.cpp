#include "controls/updown.h"

#include "controls/numedit.h"
#include "terrain/number_text.h"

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
    m_up = makeArrow(this, Qt::UpArrow);
    m_down = makeArrow(this, Qt::DownArrow);
    m_up->setObjectName(QStringLiteral("up"));
    m_down->setObjectName(QStringLiteral("down"));
    layout->addWidget(m_up);
    layout->addWidget(m_down);
    connect(m_up, &QToolButton::clicked, this, &TUpDown::stepUp);
    connect(m_down, &QToolButton::clicked, this, &TUpDown::stepDown);
}

QSize TUpDown::sizeHint() const { return {kWidth, 22}; }

void TUpDown::setAssociate(TNumEdit *edit) { m_associate = edit; }

void TUpDown::setRange(int minimum, int maximum) {
    m_min = std::min(minimum, maximum);
    m_max = std::max(minimum, maximum);
    const int clamped = std::clamp(m_position, m_min, m_max);
    if (clamped != m_position) {
        m_position = clamped;
        emit positionChanged(m_position);
    }
}

void TUpDown::setPosition(int position) {
    const int clamped = std::clamp(position, m_min, m_max);
    const bool changed = clamped != m_position;
    m_position = clamped;
    writeAssociate();
    if (changed)
        emit positionChanged(m_position);
}

void TUpDown::stepUp() { step(+1); }

void TUpDown::stepDown() { step(-1); }

void TUpDown::step(int delta) {
    const int before = m_position;
    // The user may have typed into the field since the last click: its text
    // is where the step starts.
    readAssociate();
    const long long next = static_cast<long long>(m_position) + delta;
    m_position = static_cast<int>(std::clamp<long long>(next, m_min, m_max));
    writeAssociate();
    if (m_position != before)
        emit positionChanged(m_position);
}

void TUpDown::readAssociate() {
    if (!m_associate)
        return;
    // Every thousands separator goes, ours or the user's.
    std::string text = m_associate->text().toStdString();
    std::erase(text, ',');
    double value = 0;
    // Text that holds no number leaves the position as it was.
    if (orvanta::scanLeadingNumber(text, value) == 0 || std::isnan(value))
        return;
    // Clamp while still a double, so that a huge number cannot overflow the
    // conversion; the fraction is truncated toward zero.
    value = std::clamp(std::trunc(value), static_cast<double>(m_min), static_cast<double>(m_max));
    m_position = static_cast<int>(value);
}

void TUpDown::writeAssociate() {
    if (!m_associate)
        return;
    // setText, not typing: the key filter does not apply to this text.
    m_associate->setText(QString::fromStdString(orvanta::formatWholeNumber(m_position, m_thousands)));
}
