// The main window's project commands: Save Project and Load Project.
#include "app/main.h"

void TForm1::saveClick() {}
void TForm1::loadClick() {}
