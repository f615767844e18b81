#include "../../outside.h"
#include <../outside.h>
