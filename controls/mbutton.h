// TMButton, the flat picture button: a picture inside a one-pixel frame of
// its own light and dark colours, raised when up and sunken when down. It can
// latch (each press toggles Down), show its frame only while the pointer is
// over it (Border off, Highlight on), behave as a left/right rocker whose
// halves look pressed in turn (ClickLeft tells which half was pressed last),
// and drop a menu down below itself when pressed.
#pragma once

#include <QColor>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <optional>

#include "controls/press_button.h"

class TMButton : public TPressButton {
    Q_OBJECT
    Q_PROPERTY(QMenu *DropDownMenu READ dropDownMenu WRITE setDropDownMenu)
    Q_PROPERTY(QPixmap Bitmap READ bitmap WRITE setBitmap)
    Q_PROPERTY(bool Latch READ latch WRITE setLatch)
    Q_PROPERTY(bool Highlight READ highlight WRITE setHighlight)
    Q_PROPERTY(bool Down READ down WRITE setDown)
    Q_PROPERTY(bool Border READ border WRITE setBorder)
    Q_PROPERTY(bool Stretch READ stretch WRITE setStretch)
    Q_PROPERTY(bool RockerLR READ rockerLR WRITE setRockerLR)
    Q_PROPERTY(bool RockerUD READ rockerUD WRITE setRockerUD)
    Q_PROPERTY(bool ClickLeft READ clickLeft)
    Q_PROPERTY(QColor ColorDark READ colorDark WRITE setColorDark)
    Q_PROPERTY(QColor ColorLight READ colorLight WRITE setColorLight)
    Q_PROPERTY(QColor Color READ color WRITE setColor)
    Q_PROPERTY(QMenu *PopupMenu READ popupMenu WRITE setPopupMenu)

public:
    // No picture, no menus; Highlight, Border and Stretch on, the rest off.
    // ColorDark, ColorLight and Color follow the palette (the 3D dark shadow,
    // the 3D light colour and the parent's background) until they are set.
    explicit TMButton(QWidget *parent = nullptr);

    QMenu *dropDownMenu() const { return dropDownMenu_; }
    void setDropDownMenu(QMenu *menu) { dropDownMenu_ = menu; }
    const QPixmap &bitmap() const { return bitmap_; }
    void setBitmap(const QPixmap &picture); // copies the picture, repaints

    // Each of these repaints the button when set.
    bool latch() const { return latch_; }
    void setLatch(bool on);
    bool highlight() const { return highlight_; }
    void setHighlight(bool on);
    bool down() const { return down_; }
    void setDown(bool on);
    bool border() const { return border_; }
    void setBorder(bool on);
    bool stretch() const { return stretch_; }
    void setStretch(bool on);
    bool rockerLR() const { return rockerLR_; }
    void setRockerLR(bool on);
    // Kept for forms that set it; an up/down rocker draws as a plain button.
    bool rockerUD() const { return rockerUD_; }
    void setRockerUD(bool on);

    // With RockerLR: whether the last press that put the button down was on
    // its left half (x below Width / 2).
    bool clickLeft() const { return clickLeft_; }

    QColor colorDark() const;
    void setColorDark(const QColor &colour);
    QColor colorLight() const;
    void setColorLight(const QColor &colour);
    QColor color() const;
    void setColor(const QColor &colour);

    // The menu of a right-button press.
    QMenu *popupMenu() const { return popupMenu_; }
    void setPopupMenu(QMenu *menu) { popupMenu_ = menu; }

    // Whether the pointer is over the button with Highlight on: the frame
    // then shows even with Border off.
    bool hovered() const { return hovered_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    // With RockerLR, which half the press put down; painted at once, before
    // a drop-down menu opens.
    void showPressed(QPoint at) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void setFlag(bool &flag, bool on);

    QPointer<QMenu> dropDownMenu_;
    QPointer<QMenu> popupMenu_;
    QPixmap bitmap_;
    bool highlight_ = true;
    bool border_ = true;
    bool stretch_ = true;
    bool rockerLR_ = false;
    bool rockerUD_ = false;
    bool clickLeft_ = false;
    std::optional<QColor> colorDark_, colorLight_, color_;
    bool hovered_ = false;
};
