#include <terrain/../cli/batch.h>
