#include "app/view_bitmap.h"

#include "terrain/bitmap/bgr_swap.h"
#include "terrain/raster/raster_layout.h"

namespace orvanta {

bool saveViewBitmap(const QImage &bitmap, const std::string &path) {
    if (bitmap.isNull())
        return false;
    // The main view holds its picture as 3 bytes a pixel, red, green, blue:
    // the cell's bytes in reverse, written without a converted copy (the
    // largest terrain would need another 576 MB for one).
    if (bitmap.format() == QImage::Format_RGB888) {
        const int width = bitmap.width();
        return writeRaster(path, {.cols = width, .rows = bitmap.height()},
                           [&bitmap, width](std::int32_t y, std::uint8_t *cells) {
                               swapRedBlue(bitmap.constScanLine(y), cells, width);
                           });
    }
    const QImage image = bitmap.format() == QImage::Format_RGB32 || bitmap.format() == QImage::Format_ARGB32
                             ? bitmap
                             : bitmap.convertToFormat(QImage::Format_RGB32);
    const int width = image.width();
    return writeRaster(path, {.cols = width, .rows = image.height()},
                       [&image, width](std::int32_t y, std::uint8_t *cells) {
                           const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
                           for (int x = 0; x < width; ++x) {
                               cells[3 * x + 0] = static_cast<std::uint8_t>(qBlue(line[x]));
                               cells[3 * x + 1] = static_cast<std::uint8_t>(qGreen(line[x]));
                               cells[3 * x + 2] = static_cast<std::uint8_t>(qRed(line[x]));
                           }
                       });
}

} // namespace orvanta
