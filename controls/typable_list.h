// Drop-down lists one can type into, as the forms' lists of levels, cell
// sizes and brush modes are: the edit field takes any text; typing leaves no
// item selected (index -1) and keeps the text as typed; choosing an item
// from the list selects it and shows its text.
#pragma once

class QComboBox;
class QString;

namespace orvanta {

// Makes `list` a list one can type into. With a start text, the list starts
// with no item selected and that text in its edit field.
void makeTypableList(QComboBox &list);
void makeTypableList(QComboBox &list, const QString &startText);

} // namespace orvanta
