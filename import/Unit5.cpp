/*
 * Sets the dialog's object name, title, tool-window flag and starting size.
 */
#include "import/Unit5.h"

TForm5::TForm5(QWidget *parent) : QDialog(parent) {
    setObjectName("Form5");
    setWindowTitle("Import DEM Data");
    setWindowFlags(windowFlags() | Qt::Tool);
    resize(432, 272);
}
