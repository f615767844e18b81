#include "app/terrain_look.h"

#include <algorithm>

namespace orvanta {

PictureCells pictureCells(const QImage &picture) {
    return {picture.constBits(), picture.bytesPerLine(), picture.width(), picture.height()};
}

void TerrainLook::pictureChanged(const QImage &picture) {
    colours_.reset();
    // Only the 3-byte pictures of the terrain are shaded; any other picture
    // keeps its colours.
    if (!active() || picture.isNull() || picture.format() != QImage::Format_RGB888) {
        shade_ = QImage();
        return;
    }
    if (shade_.size() != picture.size() || shade_.format() != QImage::Format_Grayscale8) {
        shade_ = QImage(); // let go of the old one before taking the new
        shade_ = QImage(picture.size(), QImage::Format_Grayscale8);
        if (shade_.isNull())
            return; // no memory for it: the stored colours are drawn
    }
    const PictureCells cells = pictureCells(picture);
    shadeAll(cells, scale_(), shade_.bits(), shade_.bytesPerLine());
    // The ramp spans the cells as they are now; cells painted beyond it
    // take its ends until the picture is shaded anew.
    if (mode_ == ViewMode::ElevationColours)
        colours_.emplace(elevationSpan(cells));
}

QRect TerrainLook::cellsChanged(const QImage &picture, const QRect &cells) {
    if (shade_.isNull() || shade_.size() != picture.size())
        return cells;
    // A cell's shade depends on its eight neighbours.
    const QRect around = cells.adjusted(-1, -1, 1, 1) & picture.rect();
    shadeCells(pictureCells(picture), scale_(),
               {.x0 = around.left(), .y0 = around.top(), .x1 = around.right() + 1, .y1 = around.bottom() + 1},
               shade_.bits(), shade_.bytesPerLine());
    return around;
}

void TerrainLook::drawRow(const QImage &picture, int y, const int *columns, int count, uchar *rgb) const {
    const uchar *row = picture.constScanLine(y);
    if (shade_.isNull() || picture.format() != QImage::Format_RGB888) {
        for (int i = 0; i < count; ++i) {
            const QRgb c = picture.pixel(columns[i], y);
            rgb[3 * i] = static_cast<uchar>(qRed(c));
            rgb[3 * i + 1] = static_cast<uchar>(qGreen(c));
            rgb[3 * i + 2] = static_cast<uchar>(qBlue(c));
        }
        return;
    }
    const uchar *shade = shade_.constScanLine(y);
    if (colours_) {
        for (int i = 0; i < count; ++i)
            colours_->colour(row + 3 * columns[i], shade[columns[i]], rgb + 3 * i);
        return;
    }
    for (int i = 0; i < count; ++i)
        rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = shade[columns[i]];
}

} // namespace orvanta
