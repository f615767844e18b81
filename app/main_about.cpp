// The main window's About command.
#include "app/main.h"

void TForm1::About1Click() {}
