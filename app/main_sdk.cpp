// The main window's terrain SDK commands: Export Inf File, Export DEM File,
// Export Hdr File and Create Terrain BGL.
#include "app/main.h"

void TForm1::createinfClick() {}
void TForm1::expflatClick() {}
void TForm1::ExportHdrFile1Click() {}
void TForm1::minusClick() {}
