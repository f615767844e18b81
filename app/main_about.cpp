// The main window's About command.
#include "app/main.h"

#include "about/ui/aboutbox.h"

void TForm1::About1Click() {
    if (!AboutForm)
        return;
    AboutForm->AboutText = "\nOrvanta\n\nProgram to assist in the use of GTOPO30 DEM Data with the MS Terrain SDK "
                           "Tools in the creation of Enhanced Mesh for FS2000 and CFS2";
    AboutForm->exec();
}
