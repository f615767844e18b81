#include <QWidget>
#include "controls/numedit.h"
#include "seams/dialogs.h"
#include "import/tile_name.h"
#include <import/ui/../tile_name.h>
#include "../../controls/numedit.h"
