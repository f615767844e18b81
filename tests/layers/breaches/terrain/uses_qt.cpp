#include <cstdint>
#include <QString>
#include "terrain/cell.h"
