// The main window's About command.
#include "app/main.h"

#include "about/ui/aboutbox.h"

void TForm1::About1Click() {
    if (!AboutForm)
        return;
    AboutForm->AboutText = TAboutForm::ProgramText;
    AboutForm->exec();
}
