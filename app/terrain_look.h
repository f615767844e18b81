// The main view's looks: the stored colours (the picture as it is), shaded
// relief and elevation colours. The shade of every cell is kept while a
// shaded look is chosen and brought up to date around each painted cell;
// the picture itself is never changed.
#pragma once

#include <QImage>
#include <functional>
#include <optional>

#include "controls/anyimage.h"
#include "terrain/raster/relief.h"

namespace orvanta {

enum class ViewMode { StoredColours, ShadedRelief, ElevationColours };

class TerrainLook : public PictureLook {
public:
    // `scale` tells where the terrain lies each time the shade is computed.
    explicit TerrainLook(std::function<ReliefScale()> scale) : scale_(std::move(scale)) {}

    ViewMode mode() const { return mode_; }
    // Takes effect at the control's next lookChanged().
    void setMode(ViewMode mode) { mode_ = mode; }

    bool active() const override { return mode_ != ViewMode::StoredColours; }
    void pictureChanged(const QImage &picture) override;
    QRect cellsChanged(const QImage &picture, const QRect &cells) override;
    void drawRow(const QImage &picture, int y, const int *columns, int count, uchar *rgb) const override;

    // The shade of every cell (one byte each), empty in the stored colours.
    const QImage &shade() const { return shade_; }

private:
    std::function<ReliefScale()> scale_;
    ViewMode mode_ = ViewMode::StoredColours;
    QImage shade_;
    std::optional<ElevationColours> colours_;
};

PictureCells pictureCells(const QImage &picture);

} // namespace orvanta
