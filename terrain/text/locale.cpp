/*
 * Resets the process-wide numeric locale category, leaving the other categories alone.
 */
#include "terrain/text/locale.h"

#include <clocale>

namespace orvanta {

void useCNumericLocale() { std::setlocale(LC_NUMERIC, "C"); }

} // namespace orvanta
