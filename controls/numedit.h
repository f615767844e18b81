#pragma once

// TNumEdit: the single-line field of every number the user enters. Typing is
// filtered to digits, one decimal point (when decimals are allowed) and one
// leading minus (when negatives are allowed); the range is enforced when a
// number is set and when the user leaves the field or presses Enter, never
// while typing. The text is the truth for reads: Number parses it each time.

#include <QLineEdit>

#include <cstdint>
#include <functional>

class QFocusEvent;
class QKeyEvent;

class TNumEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(bool AllowDecimal READ allowDecimal WRITE setAllowDecimal)
    Q_PROPERTY(bool AllowMinus READ allowMinus WRITE setAllowMinus)
    Q_PROPERTY(double Number READ number WRITE setNumber)
    Q_PROPERTY(double Max READ max WRITE setMax)
    Q_PROPERTY(double Min READ min WRITE setMin)
    Q_PROPERTY(int KeyPressed READ keyPressed)

public:
    explicit TNumEdit(QWidget *parent = nullptr);

    bool allowDecimal() const { return allowDecimal_; }
    bool allowMinus() const { return allowMinus_; }
    double max() const { return max_; }
    double min() const { return min_; }
    // The code of the last character typed, as a signed 8-bit code widened
    // to 32 bits ('é' records -23). A character beyond Latin-1 has no 8-bit
    // code and records '?' (63).
    std::int32_t keyPressed() const { return keyPressed_; }

    // Reads the text: the first comma is removed (and the text written back
    // without it), then the leading number is parsed, stored and returned,
    // neither clamped nor rounded.
    virtual double number();
    // Clamps into the range, rounds when decimals are not allowed, shows it.
    virtual void setNumber(double value);
    virtual void setAllowDecimal(bool allow);
    virtual void setAllowMinus(bool allow);
    // Ignored unless above the minimum; clamps the stored number.
    virtual void setMax(double value);
    // Ignored unless below the maximum; clamps the stored number.
    virtual void setMin(double value);

    // What leaving the field does; ValidateEntry unless the form sets its
    // own. An empty function makes leaving the field do nothing.
    void setOnExit(std::function<void()> handler);
    // Does what leaving the field does, the focus staying where it is.
    void leave();

public slots:
    // Reads the text (commas not removed; empty reads 0), clamps it into the
    // range and shows it. No rounding.
    virtual void ValidateEntry();

protected:
    bool event(QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;

private:
    enum class Verdict { Accept, Discard, ValidateAndTab };

    void showNumber();
    Verdict filterCharacter(char32_t ch);
    void recordKey(char32_t ch);

    bool allowDecimal_ = false;
    bool allowMinus_ = false;
    double max_ = 1000;
    double min_ = -1000;
    double number_ = 0;
    std::int32_t keyPressed_ = 0;
    std::function<void()> onExit_;
};

namespace orvanta {
struct FieldLimits;
}

// A field set up as a form loads it: AllowDecimal, AllowMinus, Number, Max,
// Min in that order, so the number is clamped first by the start range and
// then by the field's own.
TNumEdit *newNumEdit(QWidget *parent, const char *name, const orvanta::FieldLimits &limits, double number,
                     const QRect &geometry);
