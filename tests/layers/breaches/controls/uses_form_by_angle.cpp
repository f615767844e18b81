#include <seams/dialogs.h>
#include <import/ui/Unit5.h>
