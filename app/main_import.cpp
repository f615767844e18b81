// The main window's import commands: Load GTOPO30 DEM and Load 3 second DEM.
#include "app/main.h"

void TForm1::getdemClick() {}
void TForm1::get3Click() {}
