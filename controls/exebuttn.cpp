/*
 * Keeps a file name, what is derived from it, and the state of a button that shows and opens that
 * file. A new name fills in the extension, icon, caption and folder, then goes through applySize,
 * as do the caption and the on/off setters other than Latch. Painting and the label getters both
 * call fittedLabel, which works the label out afresh, so they agree for the current size and font.
 * A mouse release can lead to Launch, which hands the file to desktop_.
 */
#include "controls/exebuttn.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

#include "seams/desktop.h"
#include "terrain/control_layout/exe_button_layout.h"
#include "controls/pen_path.h"

namespace {
constexpr int kIconAt = 4; // the icon's corner, and the label's left margin
}

TExeButton::TExeButton(QWidget *parent) : TPressButton(parent), desktop_(&orvanta::systemDesktop()) {
    setObjectName("ExeButton");
}

// The button keeps the bare pointer and never deletes it, so the desktop must outlive its use
// here. With null, Launch does nothing.
void TExeButton::setDesktop(orvanta::Desktop *desktop) { desktop_ = desktop; }

void TExeButton::setIcon(const QIcon &icon) {
    icon_ = icon;
    large_ = icon.pixmap(QSize(32, 32));
    small_ = icon.pixmap(QSize(16, 16));
    update();
}

void TExeButton::setFileName(const QString &name) {
    // The same name again changes nothing, so a caption or icon set by hand since then survives.
    if (name == fileName_)
        return;
    fileName_ = name;
    const auto parts = orvanta::splitFileName(name.toStdString());
    // Capitals let Launch recognise a shortcut by one comparison, whether the name ends in ".lnk"
    // or ".LNK".
    fileExt_ = QString::fromStdString(parts.ext).toUpper();
    setIcon(name.isEmpty() ? QIcon() : QFileIconProvider().icon(QFileInfo(name)));
    caption_ = QString::fromStdString(parts.caption);
    filePath_ = QString::fromStdString(parts.path);
    applySize();
}

void TExeButton::setCaption(const QString &text) {
    if (text == caption_)
        return;
    caption_ = text;
    applySize();
}

void TExeButton::setLatch(bool on) {
    latch_ = on;
    update();
}

// The flag is one of the button's own members, passed by reference so that it is stored before
// applySize reads it.
void TExeButton::setSizeFlag(bool &flag, bool on) {
    flag = on;
    applySize();
}

void TExeButton::setDown(bool on) { setSizeFlag(down_, on); }
void TExeButton::setAuto(bool on) { setSizeFlag(auto_, on); }
void TExeButton::setAutoRun(bool on) { setSizeFlag(autoRun_, on); }
void TExeButton::setShowIcon(bool on) { setSizeFlag(showIcon_, on); }
void TExeButton::setShowLabel(bool on) { setSizeFlag(showLabel_, on); }
void TExeButton::setLargeIcon(bool on) { setSizeFlag(largeIcon_, on); }
void TExeButton::setBorder(bool on) { setSizeFlag(border_, on); }

QColor TExeButton::color() const { return color_.value_or(palette().color(QPalette::Window)); }
void TExeButton::setColor(const QColor &colour) {
    color_ = colour;
    update();
}

void TExeButton::applySize() {
    iconSize_ = orvanta::exeIconSize(largeIcon_);
    if (auto_) {
        const auto size = orvanta::exeAutoSize(largeIcon_, showIcon_, showLabel_);
        resize(size.width, size.height);
    }
    update();
}

TExeButton::Label TExeButton::fittedLabel() const {
    if (!showLabel_ || caption_.isEmpty())
        return {};
    const QFontMetrics metrics = fontMetrics();
    const int iconShift = showIcon_ ? iconSize_ : 0;
    // A button 100 wide with the large icon shown leaves 100 - 8 - 32 = 60 pixels for the text.
    const int available = width() - 2 * kIconAt - iconShift;
    // The text goes over as UTF-32, so a cut cannot split a surrogate pair.
    const auto fitted = orvanta::fitLabel(caption_.toStdU32String(), available, [&](const std::u32string &text) {
        return metrics.horizontalAdvance(QString::fromStdU32String(text));
    });
    const int y = (height() - metrics.height()) / 2;
    return {QString::fromStdU32String(fitted.text), QPoint(fitted.x + kIconAt + iconShift, y)};
}

QString TExeButton::labelText() const { return fittedLabel().text; }
QPoint TExeButton::labelPosition() const { return fittedLabel().at; }

void TExeButton::paintEvent(QPaintEvent *) {
    const int w = width(), h = height();
    QPainter p(this);
    p.fillRect(rect(), color());

    if (border_ || down_) {
        const QColor light = palette().color(QPalette::Midlight), dark = palette().color(QPalette::Shadow);
        const QColor upper = down_ ? dark : light, lower = down_ ? light : dark;
        PenPath pen(p, QPoint(0, h));
        pen.lineTo(QPoint(0, 0), upper);
        pen.lineTo(QPoint(w - 1, 0), upper);
        pen.lineTo(QPoint(w - 1, h - 1), lower);
        pen.lineTo(QPoint(0, h - 1), lower);
    }

    const Label label = fittedLabel();
    if (!label.text.isEmpty()) {
        p.setFont(font());
        p.setPen(palette().color(QPalette::WindowText));
        // drawText expects the baseline while the label's y is its top edge, hence the added
        // ascent.
        p.drawText(label.at.x(), label.at.y() + fontMetrics().ascent(), label.text);
    }

    if (showIcon_) {
        const QPixmap &picture = largeIcon_ ? large_ : small_;
        if (!picture.isNull())
            p.drawPixmap(QRect(kIconAt, kIconAt, iconSize_, iconSize_), picture);
    }
}

// Qt sends the release to the widget that took the press even if the pointer has left it, so the
// position has to be checked.
void TExeButton::mouseReleaseEvent(QMouseEvent *event) {
    TPressButton::mouseReleaseEvent(event);
    const QPoint at = event->position().toPoint();
    // Launch only when released strictly inside, not on the frame's edge.
    if (event->button() != Qt::RightButton && autoRun_ && at.x() > 0 && at.x() < width() && at.y() > 0 &&
        at.y() < height())
        Launch();
}

void TExeButton::Launch() {
    if (fileName_.isEmpty() || fileExt_ == ".LNK" || !desktop_)
        return;
    // A relative name is resolved against the working directory at the time of the launch.
    desktop_->openUrl(QUrl::fromLocalFile(QFileInfo(fileName_).absoluteFilePath()));
}
