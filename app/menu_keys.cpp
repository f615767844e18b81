#include "app/menu_keys.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProxyStyle>
#include <QShortcut>
#include <QStyleOptionMenuItem>

namespace orvanta {

namespace {

// The look of the application's style, with the menu bar's own keyboard
// navigation (Alt alone, the arrows, Return, Escape) switched on whatever
// the style's habit, and the menu that the keyboard stands on marked as an
// open one is: some styles mark a menu only while it is open or pressed, so
// the user would not see where Alt or F10 has put the focus.
class MenuBarKeysStyle : public QProxyStyle {
public:
    explicit MenuBarKeysStyle(const QString &baseKey) : QProxyStyle(baseKey) {}

    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returned) const override {
        if (hint == SH_MenuBar_AltKeyNavigation)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override {
        if (element == CE_MenuBarItem && widget && widget->hasFocus() && (option->state & State_Selected))
            if (const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option)) {
                QStyleOptionMenuItem marked(*item);
                marked.state |= State_Sunken;
                QProxyStyle::drawControl(element, &marked, painter, widget);
                return;
            }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

// What the menu bar sees of Alt pressed and released alone: its keyboard
// navigation starts, or ends when it was on. F10 goes the same way. (Qt's
// releases look for the press in the shortcut check or in the key press
// itself; both are sent.)
void toggleMenuBarNavigation(QMainWindow &window) {
    for (const QEvent::Type type : {QEvent::ShortcutOverride, QEvent::KeyPress}) {
        QKeyEvent press(type, Qt::Key_Alt, Qt::AltModifier);
        QCoreApplication::sendEvent(&window, &press);
    }
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &release);
}

} // namespace

void enableMenuKeys(QMainWindow &window) {
    QMenuBar *bar = window.menuBar();
    for (QAction *menu : bar->actions()) {
        QString caption = menu->text();
        if (!menu->menu() || caption.isEmpty() || caption.contains(QLatin1Char('&')))
            continue;
        menu->setText(QLatin1Char('&') + caption);
    }
    // The style lives as long as the window; a widget whose style is gone
    // falls back to the application's.
    auto *style = new MenuBarKeysStyle(QApplication::style()->name());
    style->setParent(&window);
    bar->setStyle(style);

    auto *f10 = new QShortcut(QKeySequence(Qt::Key_F10), &window);
    QObject::connect(f10, &QShortcut::activated, &window, [&window] { toggleMenuBarNavigation(window); });
}

} // namespace orvanta
