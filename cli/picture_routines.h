// The picture conversions orvanta-batch hands to the imports. The tile and
// DEM imports convert only the import picture, a PPM, which the engine's own
// code turns into the working raster exactly as the graphics library does;
// only the greyscale import, which reads any picture, loads the library
// (and with it Qt's GUI module), by its absolute path, and only for a
// picture that is no PPM or BMP (those the engine reads as the library
// does).
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "terrain/bitmap/picinfo.h"

namespace orvanta::batch {

// anytobmps for PPM and BMP pictures by the engine's code, the same bytes
// and the same PicInfo as the library's routine; anytogrey is not given.
GraphicsRoutines enginePictureRoutines();

// The graphics library's routines (the picture rows' among them when it
// has them), the library opened from the program's
// private library folder on first use and kept open. Nothing when it cannot
// be opened or lacks a routine; error then says why.
std::optional<GraphicsRoutines> pictureLibraryRoutines(std::string &error);

} // namespace orvanta::batch
