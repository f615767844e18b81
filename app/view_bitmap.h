#pragma once

#include <QImage>
#include <string>

namespace orvanta {

// Writes the view's bitmap as a working raster: each pixel's red, green and
// blue become the cell's high byte, low byte and zero flag, in the raster's
// layout (bottom-up rows, padded stride, 54-byte header). False when the
// bitmap is empty or the file cannot be written; the old file then stays.
bool saveViewBitmap(const QImage &bitmap, const std::string &path);

} // namespace orvanta
