#include "app/view_bitmap.h"

#include "terrain/raster_layout.h"

namespace orvanta {

bool saveViewBitmap(const QImage &bitmap, const std::string &path) {
    if (bitmap.isNull())
        return false;
    const QImage image = bitmap.format() == QImage::Format_RGB32 || bitmap.format() == QImage::Format_ARGB32
                             ? bitmap
                             : bitmap.convertToFormat(QImage::Format_RGB32);
    return writeRaster(path, image.width(), image.height(), [&image](std::int32_t y, std::uint8_t *cells) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            cells[3 * x + 0] = static_cast<std::uint8_t>(qBlue(line[x]));
            cells[3 * x + 1] = static_cast<std::uint8_t>(qGreen(line[x]));
            cells[3 * x + 2] = static_cast<std::uint8_t>(qRed(line[x]));
        }
    });
}

} // namespace orvanta
