#  include "seams/dialogs.h"
