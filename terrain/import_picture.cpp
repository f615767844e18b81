/*
 * Builds the text header that precedes the import picture's pixel bytes.
 */
#include "terrain/import_picture.h"

namespace orvanta {

std::string importPictureHeader(std::int32_t cols, std::int32_t rows) {
    return "P6\n" + std::to_string(cols) + " " + std::to_string(rows) + "\n255\n";
}

} // namespace orvanta
