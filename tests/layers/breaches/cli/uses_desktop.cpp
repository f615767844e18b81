#include "zeveruveze/zeveruveze.h"
#include "app/main.h"
