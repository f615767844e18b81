#include "seams/dialogs.h"
