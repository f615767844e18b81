// Get Data: cuts a region out of a GTOPO30 tile or a three-second DEM and
// writes it as the import picture (P6, rows north to south, each pixel the
// high byte, the low byte and the zero flag of the elevation).
//
// Both kinds of file are headerless rows of 16-bit samples, north to south,
// west to east, described by the table of raw_tile.h:
//   GTOPO30 tile     4800 x 6000 samples, high byte first; the region starts
//                    at the sample under the layout location, 120 a degree.
//   three-second DEM 1201 x 1201 samples, low byte first; the region always
//                    starts at the file's first sample.
//
// A sample is composed from its two bytes, a byte past the end of the file
// counting as -1, and then taken as:
//   value                           statistics   picture
//   55537 (-9999, ocean)            0            0
//   negative (past the end)         0            0
//   32768..65535 other than 55537   0            kept (a negative elevation)
//   0..32767                        kept         kept
// Samples outside the tile (columns east of its last one, rows south of its
// last one) are no data and read as 0 in both, so a region that overhangs
// the tile gets zero cells there rather than the samples of the next row.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "terrain/bitmap/import_picture.h"
#include "terrain/operation/outcome.h"
#include "terrain/operation/progress.h"

namespace orvanta {

struct RegionRequest {
    int sourceResolution = 30;           // 30 GTOPO30 tile, 3 three-second DEM
    double layoutLat = 0, layoutLon = 0; // north-west corner of the region
    int regionRows = 0, regionCols = 0;
    int tileSouth = 0, tileWest = 0;
    std::string sourcePath;  // the chosen tile file ("" when none)
    std::string picturePath; // where the import picture goes
};

// The statistics of the region. The minimum starts at 255, not at the
// largest value, so it is never above 255.
struct RegionStats {
    int max = 0;
    int min = 255;
    int range = 0;
    int band = 1;
};

// Cancelled: the progress's cancel came before the picture was complete; the
// picture (or out's file) is as it was.
enum class GetDataOutcome { OutsideTile, SourceUnreadable, PictureUnwritable, Written, Cancelled };
// Written is done, OutsideTile refused, Cancelled cancelled, the others file
// failures.
OutcomeKind outcomeKind(GetDataOutcome outcome);

// The kind follows from the detail. The reason, on one line: the tile's
// coverage for OutsideTile ("Location is outside the Area of this DEM File
// (DEM covers (N) 30 to 80 (E) -20 to 20)"), else the file that cannot be
// read or written and why, in the system's words ("No space left on
// device").
struct GetDataResult : Outcome {
    GetDataOutcome outcome = GetDataOutcome::OutsideTile; // the detail
    RegionStats stats;
    // Cells of the region on the tile whose sample is not wholly in the file
    // (a short or empty file): they read as 0 like the ocean. Cells off the
    // tile are not counted.
    std::int64_t cellsPastEnd = 0;
};

// The layout location lies on the tile, both edges included, compared in
// double precision.
bool locationOnTile(const RegionRequest &r);

// The elevation-range class of a region: up to 255 m 1, to 501 m 2, to 757 m
// 3, to 1013 m 4, to 1269 m 5, above that 6.
int rangeBand(int range);

// Where the region starts in the file: its first row and column and the
// length of a file row in bytes.
struct RegionStart {
    std::int64_t row, col, rowBytes;
};

// GTOPO30: each step in double precision, rounded to double before the next:
// a = lat - south, b = 50 - a, row = trunc(b * 120); c = lon - west,
// col = trunc(c * 120). Three-second: row 0, column 0. Results beyond the
// 64-bit range (a location far off the tile) are clamped.
RegionStart regionStart(const RegionRequest &r);

// Get Data. Checks the location (OutsideTile: nothing opened, stats at their
// start values), opens the source (SourceUnreadable when it cannot be opened
// or is not a regular file: stats at their start values), then reads each
// region row once, for both the statistics and the picture.
//
// The picture is written beside picturePath and renamed over it only when
// complete, so a picture that cannot be written (PictureUnwritable) leaves
// whatever file was there untouched; the statistics are still those of the
// whole region. A region without cells (regionRows or regionCols zero or
// negative) has no picture to write and also gives PictureUnwritable, with
// the statistics of an empty region (max 0, min 255, range -255, band 1), so
// the caller keeps its terrain.
//
// progress(i, regionRows) is called for every picture row i before it is
// written; it is not called when the picture cannot be created. Its cancel
// is looked at after each report.
//
// Memory does not depend on the tile or the region's rows: one source row of
// at most 9600 bytes and one picture row.
GetDataResult getRegionData(const RegionRequest &r, const RowProgress &progress = {});

// The same with the picture's rows put into out (picturePath is not used):
// the import picture, or straight the bitmap it converts to. out's begin
// comes after the location and the source are checked, so a refused or
// unreadable request writes nothing; PictureUnwritable names out's file and
// its reason. Null out: "no name for the import picture".
GetDataResult getRegionData(const RegionRequest &r, ImportRows *out, const RowProgress &progress = {});

} // namespace orvanta
