#include "terrain/cell.h"
#include <QImage>
