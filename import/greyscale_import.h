// The greyscale import: any picture becomes the terrain by its grey levels.
//
// The graphics library first turns the picture into the exchange bitmap, an
// 8-bit greyscale bitmap (256-entry palette, pixels from byte 1078, rows
// bottom-up and padded to 4 bytes, each byte the grey level 0..255). Each
// grey level g becomes the elevation black + g x step, with
// step = (white - black) / 256 in integer arithmetic, so white lands on
// black + 255 x step, just below the white level unless the difference is a
// multiple of 256. The elevations are written as the import picture (P6,
// north row first) with the zero flag 0 in every cell, even at elevation 0,
// and the library converts that into the working raster.
//
// Both conversions are checked, and so is the grey bitmap before one of its
// bytes is trusted. Whatever fails, the terrain state and the working raster
// stay as they were: the raster is converted into a unique name beside it
// and renamed over it only when everything worked.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "terrain/bitmap/bitmap_codec.h"
#include "terrain/text/field_limits.h"
#include "terrain/bitmap/import_picture.h"
#include "terrain/operation/outcome.h"
#include "terrain/bitmap/picinfo.h"
#include "terrain/operation/progress.h"
#include "terrain/raster/terrain_state.h"

namespace orvanta {

// The panel's two level fields, metres: their limits and start values.
namespace fields {
inline constexpr FieldLimits whiteLevel{255, 10000, false, false}; // NumEdit10
inline constexpr FieldLimits blackLevel{-1000, 4500, false, true}; // NumEdit11
} // namespace fields
inline constexpr double kGreyWhiteStart = 1000;
inline constexpr double kGreyBlackStart = 0;

// The levels and the step of one import. The field numbers are truncated
// toward zero (a number beyond the 32-bit range saturates, NaN counts as 0).
struct GreyScale {
    std::int32_t black = 0;
    std::int32_t white = 0;
    std::int32_t step = 0; // (white - black) / 256, toward zero: negative when white < black
};
GreyScale greyScaleOf(double blackNumber, double whiteNumber);

inline std::int64_t greyElevation(const GreyScale &s, std::uint8_t grey) {
    return static_cast<std::int64_t>(s.black) + static_cast<std::int64_t>(grey) * s.step;
}

// The import picture's three bytes of an elevation: the high byte (the
// elevation shifted right by 8, sign kept), the low byte, and a zero flag
// that is always 0. A negative elevation thus lands as its 16-bit two's
// complement: -100 gives FF 9C 00.
inline void encodeGreyPixel(std::uint8_t *rgb, std::int64_t elevation) {
    rgb[0] = static_cast<std::uint8_t>((elevation >> 8) & 0xff);
    rgb[1] = static_cast<std::uint8_t>(elevation & 0xff);
    rgb[2] = 0;
}

// The resolution items "30.0", "15.0", "7.5", "3.75", "3.0" by index; any
// other index (no selection) gives 30.
double greyCellSize(int itemIndex);
inline constexpr int kGreyCellSizeItems = 5;
// The item index of a cell size given as text ("30", "7.5", "3.0"), nothing
// when it is none of the five.
std::optional<int> greyCellSizeIndex(std::string_view text);

enum class GreyscaleOutcome {
    Imported,
    NoRoutines,        // the front end handed no conversion routines
    NotAPicture,       // the grey conversion failed: no picture, unreadable, empty
    TooLarge,          // the picture declares more pixels than the largest terrain has cells
    BadGreyBitmap,     // the exchange bitmap is not the grey bitmap the conversion reported
    PictureUnwritable, // the import picture could not be written
    RasterUnwritable,  // the raster conversion failed or did not give the raster of the picture
    Cancelled,         // the progress's cancel came before the import picture was complete
};
// Imported is done; NotAPicture and TooLarge are refused inputs; Cancelled
// is cancelled; the others are file failures.
OutcomeKind outcomeKind(GreyscaleOutcome outcome);

// What an import did, and why not when it did not. minAlt and maxAlt are
// the running minimum and maximum of the elevations, which start at the
// white and the black level: a picture without black or white pixels (or
// inverted levels) keeps them there. The kind follows from the detail; the
// reason is empty when imported.
struct GreyscaleResult : Outcome {
    GreyscaleOutcome outcome = GreyscaleOutcome::NoRoutines; // the detail
    std::int32_t cols = 0, rows = 0;
    std::int32_t minAlt = 0, maxAlt = 0;
};

// Exchange bitmap -> import picture. The bitmap must be the 8-bit
// uncompressed bottom-up bitmap of width x height with its pixels at byte
// 1078, and the file must hold every row its header promises; otherwise
// nothing is written (BadGreyBitmap). Stored rows are read from the top of
// the picture down, row r at 1078 + r x ((width + 3) & ~3). The picture is
// written beside its path and renamed over it when complete
// (PictureUnwritable leaves an existing one as it was). One row of each in
// memory. Sets minAlt and maxAlt of the result.
// The progress's cancel is looked at before each row: Cancelled leaves the
// picture as it was.
GreyscaleResult writeGreyImportPicture(const std::string &exchangeBitmap, RasterSize size, const GreyScale &scale,
                                       const std::string &importPicture, const RowProgress &progress = {});

struct GreyscaleRequest {
    std::string source;             // the chosen picture, any format the library reads
    std::string exchangeBitmap;     // the grey version goes here and stays on disk
    std::string importPicture;      // the elevations as P6
    std::string raster;             // the working raster
    double black = kGreyBlackStart; // the black level's field number
    double white = kGreyWhiteStart; // the white level's field number
    int cellSizeIndex = 0;          // the selected resolution item
};

// The whole import: the grey conversion (source -> exchange bitmap, with
// the shared PicInfo, 0, 0), the import picture, the raster conversion
// (import picture -> working raster). On success the state takes cols and
// rows (the picture's size), minAlt, maxAlt and cellSize; nothing else of
// it changes (location, altBand and demDir are not the import's). On any
// failure the state and the working raster are untouched. The progress's
// cancel (its reports are the library's, through the PicInfo) is looked at
// as the import picture is written: Cancelled leaves the import picture,
// the raster and the state as they were; the exchange bitmap then holds the
// grey version already made.
GreyscaleResult importGreyscale(const GreyscaleRequest &request, const GraphicsRoutines &graphics, PicInfo &picInfo,
                                TerrainState &state, const RowProgress &progress = {});

// The import up to its picture, for a front end that converts the picture
// itself: the grey conversion and the import picture, with the picture's
// size and extremes; request.raster is not used. Imported here means the
// picture is written (never RasterUnwritable).
GreyscaleResult writeGreyscaleImportPicture(const GreyscaleRequest &request, const GraphicsRoutines &graphics,
                                            PicInfo &picInfo, const RowProgress &progress = {});

// The import without its working files, for a front end that writes the
// raster itself (orvanta-batch): the picture's rows become the raster's
// cells straight, with the bytes, the size and the extremes the whole
// import gives.
//
// openGreyscalePicture opens the picture for its rows: a PPM or BMP is read
// by the engine's own reader, as the library reads those (library is not
// used then), any other format is decoded by the library's open routine.
// The refusals are importGreyscale's (NotAPicture; TooLarge with the size
// the picture declares, for either reader a side over kLargestPictureSide,
// as the graphics library refuses it), and nothing is written. picInfo
// takes the size.
bool isEnginePicture(const std::string &source);
GreyscaleResult openGreyscalePicture(const std::string &source, const GraphicsRoutines &library, PicInfo &picInfo,
                                     std::unique_ptr<RowSource> &picture);

// The rows of an opened picture put out as the import's rows, north first:
// into the bitmap the import picture converts to (the companion, written
// straight) or into the import picture itself, the bytes the whole import
// gives either way. Bands of rows are turned into cells on `threads`
// threads; the calling thread hands them on in order and reports progress
// (rows done, rows). The picture's rows are read from several threads at
// once. Sets cols, rows, minAlt and maxAlt; RasterUnwritable (or
// PictureUnwritable for the picture) with out's reason when a row cannot be
// put, BadGreyBitmap when a row cannot be read.
GreyscaleResult writeGreyscaleRows(RowSource &picture, const GreyScale &scale, ImportRows &out, unsigned threads,
                                   const RowProgress &progress = {});

// The terrain state once the picture of such a result is the raster, as
// importGreyscale leaves it.
void applyGreyscaleImport(TerrainState &state, const GreyscaleRequest &request, const GreyscaleResult &result);

} // namespace orvanta
