#include "terrain/../app/main.h"
