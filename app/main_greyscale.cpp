// The main window's greyscale import: the panel "Import Greyscale" over the
// view and the import of any picture by its grey levels.
#include "app/main.h"

#include <QGroupBox>
#include <QPushButton>

void TForm1::buildGreyscalePanel() {
    GroupBox1->setGeometry(0, 0, 225, 249);
    impgrey = new QPushButton("Import Greyscale", GroupBox1);
    impgrey->setObjectName("impgrey");
    impgrey->setGeometry(8, 216, 209, 25);
}

void TForm1::ImportGreyscaleData1Click() {}
void TForm1::impgreyClick() {}
