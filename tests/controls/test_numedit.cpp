// TNumEdit and TUpDown driven the way a user drives them: real key events
// into a shown window, focus moved by Tab, Enter and mouse clicks.
#include "terrain/text/number_text.h"
#include "controls/numedit.h"
#include "controls/updown.h"
#include "tests/support/locale_guard.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

// Failure messages show a QString as its text.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Two fields side by side in an active window, the focus in the first.
class Form : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<QWidget>();
        auto *layout = new QHBoxLayout(window.get());
        first = new TNumEdit(window.get());
        second = new TNumEdit(window.get());
        layout->addWidget(first);
        layout->addWidget(second);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        first->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(first->hasFocus());
    }

    // Puts text into the first field without the key filter and places the
    // caret (-1: at the end).
    void prepare(const QString &text, int caret = -1) {
        first->setText(text);
        first->setCursorPosition(caret < 0 ? int(text.size()) : caret);
    }

public:
    std::unique_ptr<QWidget> window;
    TNumEdit *first = nullptr;
    TNumEdit *second = nullptr;
};

using TNumEditTest = Form;

// Records why a widget lost the focus.
class FocusOutReasons : public QObject {
public:
    QList<Qt::FocusReason> seen;

protected:
    bool eventFilter(QObject *, QEvent *e) override {
        if (e->type() == QEvent::FocusOut)
            seen.append(static_cast<QFocusEvent *>(e)->reason());
        return false;
    }
};

TEST_F(TNumEditTest, StartsAtZeroInTheStartRange) {
    EXPECT_EQ(first->text(), "0");
    EXPECT_EQ(first->number(), 0);
    EXPECT_FALSE(first->allowDecimal());
    EXPECT_FALSE(first->allowMinus());
    EXPECT_EQ(first->max(), 1000);
    EXPECT_EQ(first->min(), -1000);
    EXPECT_EQ(first->keyPressed(), 0);
}

TEST_F(TNumEditTest, KeyFilter) {
    const struct {
        const char *name;
        bool allowMinus, allowDecimal;
        const char *start;
        int caret; // -1: at the end
        const char *typed;
        const char *text;
        int keyPressed;
    } cases[] = {
        {"digits", false, false, "", -1, "123", "123", '3'},
        {"letters, blank and comma dropped", false, false, "", -1, "1a b,2", "12", '2'},
        {"a dropped key is still recorded", false, false, "1", -1, "x", "1", 'x'},
        {"minus not allowed", false, false, "12", 0, "-", "12", '-'},
        {"minus not allowed, into empty", false, false, "", -1, "-5", "5", '5'},
        {"minus at the start", true, false, "12", 0, "-", "-12", '-'},
        {"minus into empty", true, false, "", -1, "-5", "-5", '5'},
        {"minus after the first digit", true, false, "12", 1, "-", "12", '-'},
        {"second minus", true, false, "-5", -1, "-", "-5", '-'},
        {"nothing in front of a minus", true, false, "-12", 0, "5", "-12", '5'},
        {"nor a second minus in front", true, false, "-12", 0, "-", "-12", '-'},
        {"after the minus is fine", true, false, "-12", 1, "5", "-512", '5'},
        {"point not allowed", false, false, "", -1, "1.5", "15", '5'},
        {"one point", false, true, "", -1, "1.5.2", "1.52", '2'},
        {"point after 1.5", false, true, "1.5", -1, ".", "1.5", '.'},
        {"point into empty", false, true, "", -1, ".5", ".5", '5'},
        {"backspace", false, false, "123", -1, "\b", "12", 8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        first->setAllowMinus(c.allowMinus);
        first->setAllowDecimal(c.allowDecimal);
        prepare(c.start, c.caret);
        QTest::keyClicks(first, QString::fromLatin1(c.typed));
        EXPECT_EQ(first->text().toStdString(), c.text);
        EXPECT_EQ(first->keyPressed(), c.keyPressed);
        EXPECT_TRUE(first->hasFocus());
    }
}

// Backspace and Ctrl+H type code 8 and delete a character; Ctrl+Backspace
// types the control character 127, which the filter discards like the
// others: it deletes no word.
TEST_F(TNumEditTest, OnlyThePlainBackspaceDeletes) {
    const struct {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        const char *text;
        int keyPressed;
    } cases[] = {
        {"Backspace", Qt::Key_Backspace, Qt::NoModifier, "12 3", 8},
        {"Ctrl+H", Qt::Key_H, Qt::ControlModifier, "12 3", 8},
        {"Ctrl+Backspace", Qt::Key_Backspace, Qt::ControlModifier, "12 34", 127},
        {"Ctrl+Shift+Backspace", Qt::Key_Backspace, Qt::ControlModifier | Qt::ShiftModifier, "12 34", 127},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A blank, as pasted text can hold one, so that a word would end there.
        prepare("12 34");
        QTest::keyClick(first, c.key, c.mods);
        EXPECT_EQ(first->text().toStdString(), c.text);
        EXPECT_EQ(first->keyPressed(), c.keyPressed);
        EXPECT_TRUE(first->hasFocus());
    }
}

TEST_F(TNumEditTest, TypingOverASelectionStartsAtTheSelection) {
    first->setAllowMinus(true);
    // With everything selected the caret sits at the end, but a typed
    // character lands at the start of the selection and replaces it.
    prepare("-12");
    first->selectAll();
    QTest::keyClicks(first, "5");
    EXPECT_EQ(first->text(), "5");

    prepare("12");
    first->selectAll();
    QTest::keyClicks(first, "-");
    EXPECT_EQ(first->text(), "-");
}

TEST_F(TNumEditTest, CharactersBeyondAsciiRecordSigned) {
    const struct {
        const char *utf8;
        int keyPressed;
    } cases[] = {
        {"\u00e9", -23},                      // é, 0xE9
        {"\u00ff", -1},      {"\u00a0", -96}, // a no-break space is no blank to keep either
        {"\u20ac", '?'},                      // no 8-bit code beyond Latin-1
        {"\U0001F600", '?'},
    };
    prepare("7");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.utf8);
        QTest::sendKeyEvent(QTest::Click, first, Qt::Key_unknown, QString::fromUtf8(c.utf8), Qt::NoModifier);
        EXPECT_EQ(first->text(), "7");
        EXPECT_EQ(first->keyPressed(), c.keyPressed);
    }
}

TEST_F(TNumEditTest, KeysWithoutACharacterMoveTheCaret) {
    first->setAllowMinus(true);
    prepare("12");
    QTest::keyClick(first, Qt::Key_Left);
    QTest::keyClicks(first, "5");
    EXPECT_EQ(first->text(), "152");
    QTest::keyClick(first, Qt::Key_Home);
    QTest::keyClicks(first, "-");
    EXPECT_EQ(first->text(), "-152");
    QTest::keyClick(first, Qt::Key_Home);
    QTest::keyClick(first, Qt::Key_Delete);
    EXPECT_EQ(first->text(), "152");
    QTest::keyClick(first, Qt::Key_End);
    QTest::keyClick(first, Qt::Key_Shift);
    QTest::keyClick(first, Qt::Key_Backspace);
    EXPECT_EQ(first->text(), "15");
    EXPECT_EQ(first->keyPressed(), 8); // arrows, Home, End, Delete record nothing
}

// The clipboard keys that type a character (Ctrl+V, Ctrl+X, Ctrl+C: codes
// 22, 24, 3) meet the key filter and are discarded. Shift+Insert,
// Ctrl+Insert and Shift+Delete type none, so the filter never sees them:
// they paste, copy and cut as in any field, unfiltered.
TEST_F(TNumEditTest, ClipboardKeysThatTypeACharacterAreDiscardedTheOthersWork) {
    const struct {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        const char *text, *clipboard;
        int keyPressed; // 0: none recorded
    } cases[] = {
        {"Ctrl+V", Qt::Key_V, Qt::ControlModifier, "12", "1,5x", 22},
        {"Ctrl+X", Qt::Key_X, Qt::ControlModifier, "12", "1,5x", 24},
        {"Ctrl+C", Qt::Key_C, Qt::ControlModifier, "12", "1,5x", 3},
        {"Shift+Insert", Qt::Key_Insert, Qt::ShiftModifier, "1,5x", "1,5x", 0},
        {"Ctrl+Insert", Qt::Key_Insert, Qt::ControlModifier, "12", "12", 0},
        {"Shift+Delete", Qt::Key_Delete, Qt::ShiftModifier, "", "12", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QApplication::clipboard()->setText("1,5x");
        QTest::keyClicks(first, "7"); // so that a key recorded shows
        prepare("12");
        first->selectAll();
        QTest::keyClick(first, c.key, c.mods);
        EXPECT_EQ(first->text().toStdString(), c.text);
        EXPECT_EQ(QApplication::clipboard()->text().toStdString(), c.clipboard);
        EXPECT_EQ(first->keyPressed(), c.keyPressed ? c.keyPressed : '7');
    }
}

// The field's context menu pastes, copies and cuts unfiltered, and opening
// it is not leaving the field.
TEST_F(TNumEditTest, ContextMenuPastesCopiesAndCuts) {
    first->setMax(600);
    const auto choose = [this](const QString &item) {
        // What a right click sends the field (the window turns the press
        // into this event; a test's synthetic press skips that step).
        QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(2, 2), first->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(first, &e);
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        QAction *chosen = nullptr;
        for (QAction *a : menu->actions())
            if (a->text().remove('&').startsWith(item))
                chosen = a;
        ASSERT_NE(chosen, nullptr) << item.toStdString();
        ASSERT_TRUE(chosen->isEnabled()) << item.toStdString();
        chosen->trigger();
        menu->close();
    };
    QApplication::clipboard()->setText("8,00");
    prepare("12");
    first->selectAll();
    choose("Paste");
    EXPECT_EQ(first->text(), "8,00");
    first->selectAll();
    first->setSelection(0, 1);
    choose("Copy");
    EXPECT_EQ(QApplication::clipboard()->text(), "8");
    first->setSelection(1, 1);
    choose("Cut");
    EXPECT_EQ(first->text(), "800");
    EXPECT_EQ(QApplication::clipboard()->text(), ",");
    EXPECT_TRUE(first->hasFocus());
}

// Enter and line feed validate and pass a Tab character on in their place,
// which a single-line field ignores: the focus stays in the field.
TEST_F(TNumEditTest, EnterValidatesAndKeepsTheFocus) {
    const struct {
        const char *name;
        Qt::KeyboardModifiers mods;
        int keyPressed;
    } cases[] = {
        {"Enter", Qt::NoModifier, 13},
        {"line feed", Qt::ControlModifier, 10},
    };
    first->setMax(600);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        prepare("");
        QTest::keyClicks(first, "800");
        EXPECT_EQ(first->number(), 800); // unclamped while typing
        QTest::keyClick(first, Qt::Key_Return, c.mods);
        EXPECT_EQ(first->text(), "600");
        EXPECT_EQ(first->number(), 600);
        EXPECT_EQ(first->keyPressed(), c.keyPressed);
        EXPECT_TRUE(first->hasFocus());
        EXPECT_EQ(first->cursorPosition(), 3);
    }
}

TEST_F(TNumEditTest, EnterInFrontOfAMinusIsDiscarded) {
    first->setAllowMinus(true);
    first->setMin(-600);
    prepare("-800", 0);
    QTest::keyClick(first, Qt::Key_Enter);
    EXPECT_EQ(first->text(), "-800");
    EXPECT_TRUE(first->hasFocus());
    EXPECT_EQ(first->keyPressed(), 13);
}

TEST_F(TNumEditTest, TabValidatesAndMovesOn) {
    first->setMax(600);
    // No exit handler: only the key filter can validate here.
    first->setOnExit({});
    prepare("");
    QTest::keyClicks(first, "800");
    QTest::keyClick(first, Qt::Key_Tab);
    EXPECT_EQ(first->text(), "600");
    EXPECT_EQ(first->keyPressed(), 9);
    EXPECT_TRUE(second->hasFocus());

    // Shift+Tab goes back, validating the field it leaves.
    second->setText("5000");
    QTest::keyClick(second, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(second->text(), "1000");
    EXPECT_TRUE(first->hasFocus());
}

TEST_F(TNumEditTest, LeavingTheFieldValidates) {
    const struct {
        const char *name;
        double min, max;
        const char *typed;
        double read; // before leaving
        const char *shown;
    } cases[] = {
        {"typed beyond the maximum", -1000, 600, "800", 800, "600"},
        {"empty", -1000, 1000, "", 0, "0"},
        {"empty, 0 outside the range", 1, 600, "", 0, "1"},
        {"below the minimum", 1, 600, "0", 0, "1"},
        {"in range", -1000, 1000, "12", 12, "12"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        first->setFocus();
        first->setMax(1e9);
        first->setMin(c.min);
        first->setMax(c.max);
        prepare("");
        QTest::keyClicks(first, c.typed);
        EXPECT_EQ(first->number(), c.read);
        QTest::mouseClick(second, Qt::LeftButton);
        ASSERT_TRUE(second->hasFocus());
        EXPECT_EQ(first->text().toStdString(), c.shown);
    }
}

TEST_F(TNumEditTest, LeavingDoesNotRound) {
    // Only setting a number rounds: a pasted fraction survives leaving even
    // a field without decimals.
    prepare("12.75");
    QTest::mouseClick(second, Qt::LeftButton);
    EXPECT_EQ(first->text(), "12.75");
}

TEST_F(TNumEditTest, OnExitReplacesValidation) {
    int calls = 0;
    first->setMax(600);
    first->setOnExit([&] { ++calls; });
    prepare("800");
    QTest::mouseClick(second, Qt::LeftButton);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(first->text(), "800");

    // An empty handler: leaving does nothing at all.
    first->setOnExit({});
    first->setFocus();
    QTest::mouseClick(second, Qt::LeftButton);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(first->text(), "800");
}

TEST_F(TNumEditTest, PopupsAndOtherWindowsAreNotLeaving) {
    // A context menu takes the focus for a moment; the field must not
    // validate under it (nor before a paste from it).
    first->setMax(600);
    prepare("800");
    FocusOutReasons reasons;
    first->installEventFilter(&reasons);
    QMenu menu;
    menu.addAction("Paste");
    menu.popup(first->mapToGlobal(QPoint(2, 2)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    ASSERT_TRUE(reasons.seen.contains(Qt::PopupFocusReason));
    EXPECT_EQ(first->text(), "800");
    menu.close();

    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_EQ(first->text(), "800");
}

// Neither using the menu bar from the keyboard (Alt) nor opening a menu with
// the mouse is leaving the field: what was typed stays as typed.
TEST_F(TNumEditTest, MenuBarIsNotLeaving) {
    auto *bar = new QMenuBar(window.get());
    window->layout()->setMenuBar(bar);
    QMenu *file = bar->addMenu("File");
    file->addAction("Export");
    bar->show();
    first->setMax(600);
    prepare("800");
    FocusOutReasons reasons;
    first->installEventFilter(&reasons);

    QTest::keyClick(first, Qt::Key_Alt, Qt::AltModifier);
    ASSERT_TRUE(reasons.seen.contains(Qt::MenuBarFocusReason)) << "Alt did not take the focus to the menu bar";
    EXPECT_EQ(first->text(), "800");
    QTest::keyClick(bar, Qt::Key_Escape);
    first->setFocus();

    reasons.seen.clear();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(file->menuAction()).center());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(file));
    EXPECT_TRUE(reasons.seen.contains(Qt::PopupFocusReason));
    EXPECT_EQ(first->text(), "800");
    file->close();
}

TEST_F(TNumEditTest, SetNumber) {
    const struct {
        const char *name;
        bool allowDecimal;
        double max;
        double value;
        const char *shown;
    } cases[] = {
        {"rounds", false, 1000, 12.6, "13"},
        {"clamps to the maximum", false, 1000, 5000, "1000"},
        {"clamps, then rounds", false, 1000, -1000.4, "-1000"},
        {"whole number stays", false, 1000, -5, "-5"},
        {"half rounds up", false, 1000, 2.5, "3"},
        {"negative half rounds up", false, 1000, -2.5, "-2"},
        {"decimals: clamped to Max 59", true, 59, 59.5, "59"},
        {"decimals kept", true, 59, 12.25, "12.25"},
        {"one third", true, 59, 1.0 / 3, "0.333333333333333"},
        {"one millionth", true, 59, 1e-6, "1E-6"},
        {"NaN lands on the minimum", true, 59, std::nan(""), "-1000"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TNumEdit edit;
        edit.setAllowDecimal(c.allowDecimal);
        edit.setMax(c.max);
        edit.setNumber(c.value);
        EXPECT_EQ(edit.text().toStdString(), c.shown);
    }
}

TEST_F(TNumEditTest, RangeSetters) {
    TNumEdit edit;
    edit.setMax(-1000); // not above Min: ignored
    edit.setMax(-2000);
    edit.setMin(1000); // not below Max: ignored
    edit.setMin(2000);
    EXPECT_EQ(edit.max(), 1000);
    EXPECT_EQ(edit.min(), -1000);

    edit.setNumber(100);
    edit.setMax(50);
    EXPECT_EQ(edit.text(), "50");
    edit.setMin(-20);
    edit.setMax(500);
    edit.setMin(200);
    EXPECT_EQ(edit.text(), "200");
    EXPECT_EQ(edit.number(), 200);
}

TEST_F(TNumEditTest, SignAndDecimalSetters) {
    TNumEdit edit;
    edit.setAllowMinus(true);
    edit.setNumber(-4);
    edit.setAllowMinus(false);
    EXPECT_EQ(edit.text(), "4");

    edit.setAllowDecimal(true);
    edit.setNumber(2.5);
    EXPECT_EQ(edit.text(), "2.5");
    edit.setAllowDecimal(false);
    EXPECT_EQ(edit.text(), "3");
}

TEST_F(TNumEditTest, PropertiesLoadInTableOrder) {
    // A form loads AllowDecimal, AllowMinus, Number, Max, Min in this order:
    // a stored Number meets the start range first.
    TNumEdit edit;
    EXPECT_TRUE(edit.setProperty("AllowDecimal", true));
    EXPECT_TRUE(edit.setProperty("AllowMinus", true));
    EXPECT_TRUE(edit.setProperty("Number", 5000.5));
    EXPECT_TRUE(edit.setProperty("Max", 3000.0));
    EXPECT_TRUE(edit.setProperty("Min", 2000.0));
    EXPECT_EQ(edit.property("Number").toDouble(), 2000);
    EXPECT_EQ(edit.property("Max").toDouble(), 3000);
    EXPECT_EQ(edit.property("Min").toDouble(), 2000);
    EXPECT_FALSE(edit.setProperty("KeyPressed", 5)); // read only
    EXPECT_EQ(edit.property("KeyPressed").toInt(), 0);
}

TEST_F(TNumEditTest, ReadingNumber) {
    const struct {
        const char *text;
        double number;
        const char *after; // the text once read
    } cases[] = {
        {"1,500", 1500, "1500"},
        {"1,234,567", 1234, "1234,567"}, // only the first comma goes
        {"", 0, ""},
        {"abc", 0, "abc"},
        {"5000", 5000, "5000"}, // nothing clamped
        {"12.7", 12.7, "12.7"}, // nor rounded
        {" -3.5e2x", -350, " -3.5e2x"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        TNumEdit edit;
        edit.setText(c.text);
        EXPECT_EQ(edit.number(), c.number);
        EXPECT_EQ(edit.text().toStdString(), c.after);
    }
}

TEST_F(TNumEditTest, PastedTextIsDealtWithOnReadAndLeave) {
    QApplication::clipboard()->setText("1,500");
    prepare("");
    first->paste();
    EXPECT_EQ(first->number(), 1500);
    EXPECT_EQ(first->text(), "1500");

    // Leaving reads a thousands comma as a read does: "2,500" stays 2500
    // and is clamped into the range, not cut to 2 at the comma.
    QApplication::clipboard()->setText("2,500");
    prepare("");
    first->paste();
    QTest::mouseClick(second, Qt::LeftButton);
    EXPECT_EQ(first->text(), "1000");
}

// TUpDown beside a field with the range of the flattening amount.
class TUpDownTest : public Form {
protected:
    void SetUp() override {
        Form::SetUp();
        first->setAllowMinus(true);
        first->setMin(-250);
        first->setMax(30000);
        upDown = new TUpDown(window.get());
        window->layout()->addWidget(upDown);
        upDown->setAssociate(first);
        upDown->setRange(-250, 30000);
    }

    void click(const char *button) {
        auto *b = upDown->findChild<QToolButton *>(button);
        ASSERT_NE(b, nullptr);
        QTest::mouseClick(b, Qt::LeftButton);
    }

public:
    TUpDown *upDown = nullptr;
};

TEST_F(TUpDownTest, StepsTheFieldsText) {
    const struct {
        const char *name;
        bool thousands;
        const char *start;
        const char *button;
        const char *shown;
    } cases[] = {
        {"999 up, grouped", true, "999", "up", "1,000"},
        {"999 up, plain", false, "999", "up", "1000"},
        {"reads a grouped 1,000", true, "1,000", "down", "999"},
        {"reads a grouped 1,000, plain", false, "1,000", "up", "1001"},
        {"below the bottom", true, "-1,000", "up", "-249"}, // clamped in, then stepped
        {"top end", true, "30000", "up", "30,000"},
        {"bottom end", true, "-250", "down", "-250"},
        {"beyond the top", true, "50000", "down", "29,999"},
        {"fraction truncated", false, "12.9", "up", "13"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        upDown->setThousands(c.thousands);
        first->setText(c.start);
        click(c.button);
        EXPECT_EQ(first->text().toStdString(), c.shown);
    }
}

TEST_F(TUpDownTest, ClicksLeaveTheFocusInTheField) {
    first->setMax(600);
    prepare("800");
    click("up");
    EXPECT_TRUE(first->hasFocus());
    // The buttons clamp to their own range, not the field's; the field's
    // range applies when the user leaves it.
    EXPECT_EQ(first->text(), "801");
    EXPECT_EQ(upDown->position(), 801);
}

TEST_F(TUpDownTest, GroupedTextReadsBackThroughNumber) {
    first->setText("999");
    upDown->stepUp();
    EXPECT_EQ(first->text(), "1,000");
    EXPECT_EQ(first->number(), 1000);
    EXPECT_EQ(first->text(), "1000");
}

TEST_F(TUpDownTest, PositionAndRange) {
    upDown->setPosition(5);
    EXPECT_EQ(first->text(), "5");
    upDown->setPosition(40000);
    EXPECT_EQ(upDown->position(), 30000);
    EXPECT_EQ(first->text(), "30,000");

    // Text that holds no number keeps the last position.
    upDown->setPosition(5);
    first->setText("abc");
    upDown->stepDown();
    EXPECT_EQ(first->text(), "4");

    upDown->setRange(100, 50); // upside down
    EXPECT_EQ(upDown->minimum(), 50);
    EXPECT_EQ(upDown->maximum(), 100);
    EXPECT_EQ(upDown->position(), 50);
}

using orvanta::test::LocaleGuard;

TEST(NumbersUnderACommaLocale, StayInTheCForm) {
    LocaleGuard guard;
    ASSERT_NE(orvanta::test::useCommaDecimalLocale(), nullptr) << "the build makes this locale";
    // The locale really reads and writes a decimal comma, so printf or
    // strtod in the code would show here.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.1f", 7.5);
    ASSERT_STREQ(buf, "7,5");
    ASSERT_EQ(std::strtod("7.5", nullptr), 7);

    EXPECT_EQ(orvanta::formatGeneral15(7.5), "7.5");
    EXPECT_EQ(orvanta::parseLeadingNumber("7.5"), 7.5);
    EXPECT_EQ(orvanta::parseLeadingNumber("7,5"), 7);

    TNumEdit edit;
    edit.setAllowDecimal(true);
    edit.setNumber(7.5);
    EXPECT_EQ(edit.text(), "7.5");
    edit.setText("7.5");
    EXPECT_EQ(edit.number(), 7.5);
    edit.setText("7.25");
    edit.ValidateEntry();
    EXPECT_EQ(edit.text(), "7.25");

    TUpDown upDown;
    upDown.setRange(0, 30000);
    upDown.setAssociate(&edit);
    edit.setText("1999");
    upDown.stepUp();
    EXPECT_EQ(edit.text(), "2,000");
}

} // namespace
