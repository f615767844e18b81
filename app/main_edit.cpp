// The main window's processing commands: Double Resolution, Create 3 ArcSec
// and the whole-terrain edits.
#include "app/main.h"

void TForm1::dbleClick() {}
void TForm1::sec3Click() {}
void TForm1::adjustallClick() {}
void TForm1::MultiplyClick() {}
void TForm1::flattenClick() {}
void TForm1::lower5Click() {}
