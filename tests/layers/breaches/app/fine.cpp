#include "import/ui/Unit5.h"
#include "zeveruveze/zeveruveze.h"
#include "app/main.h"
