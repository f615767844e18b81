#include "controls/numedit.h"

#include "terrain/text/field_limits.h"
#include "terrain/text/number_text.h"

#include <QFocusEvent>
#include <QKeyEvent>

#include <string>
#include <utility>

namespace {

constexpr char32_t kBackspace = 8;
constexpr char32_t kTab = 9;
constexpr char32_t kLineFeed = 10;
constexpr char32_t kEnter = 13;
constexpr char32_t kEscape = 27;
constexpr char32_t kDelete = 127;

// The characters a key event types, in the codes a terminal would send:
// Backspace 8, Ctrl+Backspace 127, Enter 13, Ctrl+Enter 10, Escape 27, Ctrl+A to Ctrl+Z 1 to 26
// (so Ctrl+C, Ctrl+V and Ctrl+X are 3, 22 and 24 whatever text the platform
// attaches), otherwise the printable characters of the event's text. Keys
// that type nothing (arrows, Home, End, Delete, Shift, Ctrl+Left) give none.
// Tab is taken care of before the key reaches keyPressEvent.
std::u32string typedCharacters(const QKeyEvent *e) {
    const Qt::KeyboardModifiers mods = e->modifiers();
    const bool ctrl = (mods & Qt::ControlModifier) && !(mods & Qt::AltModifier);
    const int key = e->key();
    switch (key) {
    case Qt::Key_Backspace:
        // Ctrl+Backspace types DEL (127), a control character the filter
        // discards, rather than deleting a word.
        return std::u32string(1, ctrl ? kDelete : kBackspace);
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return std::u32string(1, ctrl ? kLineFeed : kEnter);
    case Qt::Key_Escape:
        return std::u32string(1, kEscape);
    default:
        break;
    }
    if (ctrl) {
        if (key >= Qt::Key_A && key <= Qt::Key_Z)
            return std::u32string(1, static_cast<char32_t>(key - Qt::Key_A + 1));
        return {};
    }
    std::u32string chars;
    for (const char32_t c : e->text().toUcs4())
        if (c >= 0x20 && c != 0x7f)
            chars += c;
    return chars;
}

} // namespace

TNumEdit::TNumEdit(QWidget *parent) : QLineEdit(parent) {
    // Input methods commit text without key events, past the key filter;
    // a field for digits has no use for them.
    setAttribute(Qt::WA_InputMethodEnabled, false);
    onExit_ = [this] { ValidateEntry(); };
    // The stored number starts at 0; show it so that text and number agree
    // from the start (an empty text would read 0 as well, but show nothing).
    showNumber();
}

double TNumEdit::number() {
    QString t = text();
    // The up-down buttons write values from 1000 up as "1,000".
    const qsizetype comma = t.indexOf(QLatin1Char(','));
    if (comma >= 0) {
        t.remove(comma, 1);
        setText(t);
    }
    number_ = orvanta::parseLeadingNumber(t.toStdString());
    return number_;
}

void TNumEdit::setNumber(double value) {
    number_ = orvanta::clampToField(value, min_, max_, allowDecimal_);
    showNumber();
}

void TNumEdit::setAllowDecimal(bool allow) {
    allowDecimal_ = allow;
    if (!allow)
        number_ = orvanta::roundHalfUp(number_);
    showNumber();
}

void TNumEdit::setAllowMinus(bool allow) {
    allowMinus_ = allow;
    if (!allow && number_ < 0)
        number_ = -number_;
    showNumber();
}

void TNumEdit::setMax(double value) {
    if (value > min_)
        max_ = value;
    if (number_ > max_)
        number_ = max_;
    showNumber();
}

void TNumEdit::setMin(double value) {
    if (value < max_)
        min_ = value;
    if (number_ < min_)
        number_ = min_;
    showNumber();
}

void TNumEdit::setOnExit(std::function<void()> handler) { onExit_ = std::move(handler); }

void TNumEdit::leave() {
    if (onExit_)
        onExit_();
}

void TNumEdit::ValidateEntry() {
    // The up-down buttons write "1,000" into the field; leaving it must not
    // turn that into 1, so the thousands comma is dropped here as on a read.
    number_ = text().isEmpty() ? 0.0 : number();
    if (!(number_ >= min_))
        number_ = min_;
    if (number_ > max_)
        number_ = max_;
    showNumber();
}

void TNumEdit::showNumber() { setText(QString::fromStdString(orvanta::formatGeneral15(number_))); }

void TNumEdit::recordKey(char32_t ch) {
    // A signed 8-bit code: 0xE9 'é' records -23. Beyond Latin-1 there is no
    // 8-bit code; such a character records '?' as an 8-bit conversion would.
    const unsigned code = ch <= 0xff ? static_cast<unsigned>(ch) : unsigned('?');
    keyPressed_ = static_cast<std::int32_t>(static_cast<std::int8_t>(static_cast<std::uint8_t>(code)));
}

TNumEdit::Verdict TNumEdit::filterCharacter(char32_t ch) {
    recordKey(ch);
    const QString t = text();
    // Where a typed character lands: the start of the selection, if any.
    const int caret = hasSelectedText() ? selectionStart() : cursorPosition();

    // Nothing can be typed in front of a minus sign.
    if (!t.isEmpty() && caret == 0 && !hasSelectedText() && t.startsWith(QLatin1Char('-')))
        return Verdict::Discard;
    if (ch >= '0' && ch <= '9')
        return Verdict::Accept;
    if (ch == kBackspace)
        return Verdict::Accept;
    if (ch == kEnter || ch == kTab || ch == kLineFeed)
        return Verdict::ValidateAndTab;
    if (ch == '-') {
        if (!allowMinus_)
            return Verdict::Discard;
        return t.isEmpty() || caret == 0 ? Verdict::Accept : Verdict::Discard;
    }
    if (ch == '.') {
        if (!allowDecimal_)
            return Verdict::Discard;
        if (t.isEmpty())
            return Verdict::Accept;
        return t.contains(QLatin1Char('.')) ? Verdict::Discard : Verdict::Accept;
    }
    // Letters, blanks, the comma, the clipboard shortcuts and the rest.
    return Verdict::Discard;
}

bool TNumEdit::event(QEvent *e) {
    // The field keeps no undo of its own (its key filter discards Ctrl+Z):
    // Undo and Redo go on to the window's Edit menu.
    if (e->type() == QEvent::ShortcutOverride) {
        const auto *k = static_cast<const QKeyEvent *>(e);
        if (k->matches(QKeySequence::Undo) || k->matches(QKeySequence::Redo) ||
            (k->key() == Qt::Key_Y && k->modifiers() == Qt::ControlModifier)) {
            e->ignore();
            return true;
        }
    }
    // Tab and Shift+Tab never reach keyPressEvent: QWidget::event turns them
    // into focus moves. Filter them here, then let the focus move as usual;
    // leaving the field runs the exit handler as well.
    if (e->type() == QEvent::KeyPress) {
        const auto *k = static_cast<const QKeyEvent *>(e);
        const bool tabKey = k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab;
        if (tabKey && !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            if (filterCharacter(kTab) == Verdict::ValidateAndTab)
                ValidateEntry();
        }
    }
    return QLineEdit::event(e);
}

void TNumEdit::keyPressEvent(QKeyEvent *e) {
    const std::u32string chars = typedCharacters(e);
    if (chars.empty()) {
        // Keys that type no character pass the filter untouched: caret
        // movement, Delete, and Shift+Insert, Ctrl+Insert and Shift+Delete,
        // which paste, copy and cut as in any field. Pasted text is dealt
        // with by Number and ValidateEntry. (Ctrl+V, Ctrl+C and Ctrl+X type
        // the codes 22, 3 and 24, which the filter discards.)
        QLineEdit::keyPressEvent(e);
        return;
    }

    bool used = false;
    for (const char32_t ch : chars) {
        switch (filterCharacter(ch)) {
        case Verdict::Accept:
            if (ch == kBackspace) {
                if (e->key() == Qt::Key_Backspace)
                    QLineEdit::keyPressEvent(e);
                else
                    backspace(); // Ctrl+H
            } else {
                insert(QString::fromUcs4(&ch, 1));
            }
            used = true;
            break;
        case Verdict::ValidateAndTab:
            // Enter and line feed validate; the Tab character passed on in
            // their place is one that a single-line field ignores, so the
            // focus stays here.
            ValidateEntry();
            used = true;
            break;
        case Verdict::Discard:
            break;
        }
    }
    // A discarded key goes on to the parent, so that Escape still closes a
    // dialog; the field itself has not changed.
    if (used)
        e->accept();
    else
        e->ignore();
}

void TNumEdit::focusOutEvent(QFocusEvent *e) {
    QLineEdit::focusOutEvent(e);
    // Only a move of the focus to another control leaves the field: opening
    // its context menu or a menu, using the menu bar from the keyboard (Alt)
    // or switching to another window does not.
    if (e->reason() == Qt::PopupFocusReason || e->reason() == Qt::MenuBarFocusReason ||
        e->reason() == Qt::ActiveWindowFocusReason)
        return;
    if (onExit_)
        onExit_();
}

TNumEdit *newNumEdit(QWidget *parent, const char *name, const orvanta::FieldLimits &limits, double number,
                     const QRect &geometry) {
    auto *e = new TNumEdit(parent);
    e->setObjectName(name);
    e->setAllowDecimal(limits.allowDecimal);
    e->setAllowMinus(limits.allowMinus);
    e->setNumber(number);
    e->setMax(limits.max);
    e->setMin(limits.min);
    e->setGeometry(geometry);
    return e;
}
