#include "controls/typable_list.h"

#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>

namespace orvanta {

namespace {

// Enter in the edit field would select the item that has the typed text;
// typing never selects, so the edit field keeps Enter to itself.
class KeepEnter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *, QEvent *e) override {
        if (e->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent *>(e)->key();
        return key == Qt::Key_Return || key == Qt::Key_Enter;
    }
};

} // namespace

void makeTypableList(QComboBox &list) {
    list.setEditable(true);
    list.setInsertPolicy(QComboBox::NoInsert);
    // The text stays as typed: no completion from the items.
    list.setCompleter(nullptr);
    QLineEdit *edit = list.lineEdit();
    edit->installEventFilter(new KeepEnter(edit));
    QObject::connect(edit, &QLineEdit::textEdited, &list, [&list, edit](const QString &text) {
        if (list.currentIndex() < 0)
            return;
        // Letting go of the item clears the edit field; the typed text and
        // the caret go back.
        const int caret = edit->cursorPosition();
        list.setCurrentIndex(-1);
        edit->setText(text);
        edit->setCursorPosition(caret);
    });
}

void makeTypableList(QComboBox &list, const QString &startText) {
    makeTypableList(list);
    list.setCurrentIndex(-1);
    list.setEditText(startText);
}

} // namespace orvanta
