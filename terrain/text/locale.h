#pragma once

namespace orvanta {

// Numbers in files and fields never follow the user's locale. Qt sets the C
// library's locale from the environment when the application object is
// created; call this right after to put LC_NUMERIC back to "C".
void useCNumericLocale();

} // namespace orvanta
