#pragma once

// TUpDown: a pair of small arrow buttons beside a TNumEdit. Each click reads
// the field's text as the position, steps it by one within the range and
// writes it back as text. The text is written directly, not typed, so the
// field's key filter does not see it; with Thousands on it carries ","
// between digit groups ("1,000"), which the field's Number read removes.

#include <QPointer>
#include <QWidget>

class QToolButton;
class TNumEdit;

class TUpDown : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int Position READ position WRITE setPosition NOTIFY positionChanged)
    Q_PROPERTY(bool Thousands READ thousands WRITE setThousands)

public:
    explicit TUpDown(QWidget *parent = nullptr);

    // The field the buttons step. Associating leaves its text as it is: the
    // form sets the start value, in the field or through setPosition.
    void setAssociate(TNumEdit *edit);
    TNumEdit *associate() const { return associate_; }

    // A range given upside down is taken the right way round. The position
    // is clamped into it (the field's text is not rewritten).
    void setRange(int minimum, int maximum);
    int minimum() const { return min_; }
    int maximum() const { return max_; }

    // Clamps into the range and writes the position into the field.
    void setPosition(int position);
    int position() const { return position_; }

    void setThousands(bool on) { thousands_ = on; }
    bool thousands() const { return thousands_; }

    QSize sizeHint() const override;

public slots:
    void stepUp();
    void stepDown();

signals:
    void positionChanged(int position);

private:
    void step(int delta);
    void readAssociate();
    void writeAssociate();

    QPointer<TNumEdit> associate_;
    QToolButton *up_ = nullptr;
    QToolButton *down_ = nullptr;
    int min_ = 0;
    int max_ = 100;
    int position_ = 0;
    bool thousands_ = true;
};
