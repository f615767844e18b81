// TExeButton, the launch button: an icon and a label in a one-pixel frame.
// Given a file name it takes the file's icon from the desktop and the name as
// its label, and with AutoRun a click opens the file through the desktop. A
// label too wide for the button is cut short and ends in two dots. With Auto
// the button sizes itself to its icon and label.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <optional>

#include "controls/press_button.h"

namespace orvanta {
class Desktop;
}

class TExeButton : public TPressButton {
    Q_OBJECT
    Q_PROPERTY(QIcon Icon READ icon WRITE setIcon)
    Q_PROPERTY(QString FileName READ fileName WRITE setFileName)
    Q_PROPERTY(QString FilePath READ filePath)
    Q_PROPERTY(QString FileExt READ fileExt)
    Q_PROPERTY(QString Caption READ caption WRITE setCaption)
    Q_PROPERTY(bool Latch READ latch WRITE setLatch)
    Q_PROPERTY(bool Down READ down WRITE setDown)
    Q_PROPERTY(bool Auto READ isAuto WRITE setAuto)
    Q_PROPERTY(bool AutoRun READ autoRun WRITE setAutoRun)
    Q_PROPERTY(bool ShowIcon READ showIcon WRITE setShowIcon)
    Q_PROPERTY(bool ShowLabel READ showLabel WRITE setShowLabel)
    Q_PROPERTY(bool LargeIcon READ largeIcon WRITE setLargeIcon)
    Q_PROPERTY(bool Border READ border WRITE setBorder)
    Q_PROPERTY(QColor Color READ color WRITE setColor)

public:
    // No icon, file or caption; ShowIcon, ShowLabel, LargeIcon and Border on,
    // the rest off. Files open through the program's desktop until
    // setDesktop names another.
    explicit TExeButton(QWidget *parent = nullptr);

    // The large icon as given; the small icon is a 16 x 16 copy of it.
    QIcon icon() const { return icon_; }
    void setIcon(const QIcon &icon);
    QPixmap smallPixmap() const { return small_; }

    // A name that differs from the current one sets FileExt (its extension
    // in capitals, with the dot), the icon the desktop shows for the file,
    // Caption (the name without folder and extension) and FilePath (the
    // folder with its trailing "/"). Names of any length are kept whole.
    QString fileName() const { return fileName_; }
    void setFileName(const QString &name);
    QString filePath() const { return filePath_; }
    QString fileExt() const { return fileExt_; }
    QString caption() const { return caption_; }
    void setCaption(const QString &text);

    bool latch() const { return latch_; }
    void setLatch(bool on);
    // Setting any of these, even to its current value, applies the size rule
    // (see applySize) and repaints.
    bool down() const { return down_; }
    void setDown(bool on);
    bool isAuto() const { return auto_; }
    void setAuto(bool on);
    bool autoRun() const { return autoRun_; }
    void setAutoRun(bool on);
    bool showIcon() const { return showIcon_; }
    void setShowIcon(bool on);
    bool showLabel() const { return showLabel_; }
    void setShowLabel(bool on);
    bool largeIcon() const { return largeIcon_; }
    void setLargeIcon(bool on);
    bool border() const { return border_; }
    void setBorder(bool on);

    QColor color() const;
    void setColor(const QColor &colour);

    // The icon's side now: 32, or 16 without LargeIcon.
    int iconSize() const { return iconSize_; }

    // The label as painted at the current size and font, and where it starts;
    // empty without ShowLabel or Caption.
    QString labelText() const;
    QPoint labelPosition() const;

    // Opens the file through the desktop, which picks the program for it
    // (and that program's working folder: the desktop's opener takes none).
    // A shortcut (".LNK") cannot be followed on this system, so it opens
    // nothing; neither does an empty name.
    void Launch();

    void setDesktop(orvanta::Desktop *desktop);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // The icon size from LargeIcon; with Auto, the size for the icon and the
    // label; then a repaint.
    void applySize();
    void setSizeFlag(bool &flag, bool on);
    struct Label {
        QString text;
        QPoint at;
    };
    Label fittedLabel() const;

    orvanta::Desktop *desktop_;
    QIcon icon_;
    QPixmap large_, small_;
    QString fileName_, filePath_, fileExt_, caption_;
    bool auto_ = false;
    bool autoRun_ = false;
    bool showIcon_ = true;
    bool showLabel_ = true;
    bool largeIcon_ = true;
    bool border_ = true;
    std::optional<QColor> color_;
    int iconSize_ = 32;
};
