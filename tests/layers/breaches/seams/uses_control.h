#include <QImage>
#include "controls/anyimage.h"
