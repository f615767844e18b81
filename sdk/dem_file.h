// The raw elevation (DEM) file the SDK tools read ("ElevS16LSB"): no header,
// rows x cols cells of 16-bit two's complement, low byte first, rows north
// to south, cells west to east. It is made from the working raster, and
// every cell of elevation 0 takes the base elevation, which is how a flatten
// data set or a raised sea level is made.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "sdk/sdk_terrain.h"
#include "terrain/operation/outcome.h"
#include "terrain/operation/progress.h"
#include "terrain/raster/raster_layout.h"

namespace orvanta {

// The base elevation as the file stores it: the field's number truncated
// toward zero, kept as its low 16 bits (-5 gives 0xFFFB). Numbers beyond any
// range (not finite) give 0.
std::uint16_t baseElevationBits(double baseElevation);

enum class DemOutcome {
    Written,          // every cell came from the raster
    RasterShort,      // written, but the raster ended before its last cell
    RasterUnreadable, // the raster could not be opened (the DEM is written empty) or read (no DEM is written)
    DemUnwritable,    // the DEM could not be created or written: what was there stays
    Cancelled,        // the progress's cancel was seen: what was there stays
    BadSize,          // no raster holds the terrain's size: refused, nothing read or written
};
// Written is done, Cancelled cancelled, BadSize refused; every other outcome
// is a file failure.
OutcomeKind outcomeKind(DemOutcome outcome);

// The kind follows from the detail; the reason is empty when Written.
struct DemWriteResult : Outcome {
    DemOutcome outcome = DemOutcome::DemUnwritable; // the detail
    std::int64_t missingCells = 0;                  // RasterShort: cells the raster did not hold
};

// Writes the DEM of the raster at rasterPath (terrain.rows x terrain.cols,
// the size the terrain state gives; the raster's header is not read). A
// size no raster holds is refused first (BadSize, terrainSizeOutcome).
//
// The elevation bytes are copied as they stand, so a stored elevation from
// 32768 up reads as negative in the DEM; a cell whose two elevation bytes
// are both 0 takes baseElevationBits(terrain.baseElevation), whatever its
// zero flag. Cells the raster file does not hold (a file shorter than the
// state says) read as elevation 0, so they take the base elevation too and
// the file still has its full size.
//
// progress(done, rows) is called before each row, with done running from 1
// to rows; its cancel is looked at after each block of rows. The file is written beside demPath and renamed over it when
// complete. Memory stays the same whatever the raster's size: rows are read
// and written in blocks of whole rows of at most 1 MiB of cells, and a row
// wider than 65536 cells in pieces of 65536.
//
// wholeRasterOnly: a script wants no file at all from a raster that cannot
// be read or holds fewer cells than the state says; the raster is then
// checked first, and on RasterUnreadable or RasterShort nothing is written
// and what was at demPath stays.
struct DemWriteOptions {
    bool wholeRasterOnly = false;
};
DemWriteResult writeDemFile(const std::string &rasterPath, const std::string &demPath, const SdkTerrain &terrain,
                            const RowProgress &progress = {}, DemWriteOptions options = {});

// The cells of a raster of this size that a file of fileBytes does not hold.
std::int64_t rasterMissingCells(long long fileBytes, RasterSize size);

} // namespace orvanta
