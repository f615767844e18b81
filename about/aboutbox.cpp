/*
 * Names and titles the dialog and sizes it 407 by 271.
 */
#include "about/aboutbox.h"

TAboutForm::TAboutForm(QWidget *parent) : QDialog(parent) {
    setObjectName("AboutForm");
    setWindowTitle("About ");
    resize(407, 271);
}
