// The main window's menu bar from the keyboard. Each menu opens with Alt and
// the first letter of its caption, shown underlined; Alt pressed and
// released alone, or F10, takes the focus to the menu bar with its first
// menu marked, from where Left and Right move between the menus, Down or
// Return opens one, the arrows and Return choose its items and Escape goes
// back to the field the focus came from. A second Alt or F10 goes back too.
#pragma once

class QMainWindow;

namespace orvanta {

// Sets up the window's menu bar for the keyboard once its menus are all
// there: every menu's caption takes its first letter as its mnemonic (the
// caption is otherwise shown as it was, trailing blanks and all).
void enableMenuKeys(QMainWindow &window);

} // namespace orvanta
