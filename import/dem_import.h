// Load GTOPO30 DEM and Load 3 second DEM as one operation on the terrain:
// the region under the north-west corner is cut out of the source file into
// the import picture (region_extract), the graphics library turns that
// picture into the working raster, and the terrain state takes the region's
// size, cell size and statistics. Both front ends run importDem, each with
// its target (import_target.h): the main window's import dialog on Get
// Data, orvanta-batch's gtopo30 and usgs3 commands.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "import/import_target.h"
#include "terrain/bitmap/picinfo.h"
#include "terrain/operation/outcome.h"
#include "terrain/raster/raster_layout.h"
#include "import/region_extract.h"
#include "terrain/raster/terrain_state.h"

namespace orvanta {

// What sets the two imports apart.
struct DemSource {
    int sourceResolution; // the raw file format (import/raw_tile.h): 30 GTOPO30 tile, 3 three-second DEM
    int cellsPerMinute;   // cells of the region per minute of width or height
    double cellSize;      // arc-seconds per cell of the new terrain
};
inline constexpr DemSource kGtopo30Source{.sourceResolution = 30, .cellsPerMinute = 2, .cellSize = 30.0};
inline constexpr DemSource kUsgs3Source{.sourceResolution = 3, .cellsPerMinute = 20, .cellSize = 3.0};

// The width in minutes that an import takes: the typed width truncated
// toward zero and, when that is odd, raised to the next even number. The
// raised width, to be written back into the width field; nothing when the
// truncated width is even and the field keeps what it holds.
std::optional<double> evenImportWidth(double widthMinutes);

// Turns the import picture into the working raster with the graphics
// library's _anytobmps (passing 0, 0 for the Photo CD and JPEG choices).
// False when no routine was handed over or the conversion failed; the
// working raster is then as it was.
bool convertImportPicture(const GraphicsRoutines &graphics, const std::string &picturePath,
                          const std::string &rasterPath, PicInfo &info);

// The terrain state once the region's picture is the working raster: rows,
// cols, the source's cell size, the statistics' minimum, maximum and band,
// and the folder of the source file as demDir.
void applyDemImport(TerrainState &state, const DemSource &source, RasterSize region, const RegionStats &stats,
                    const std::string &demDir);

struct DemImportRequest {
    DemSource source = kGtopo30Source;
    double latitude = 0, longitude = 0;           // signed degrees of the north-west corner
    double widthMinutes = 60, heightMinutes = 60; // as the fields hold them (the width even already)
    std::string sourcePath;                       // the tile; its extent comes from its name
};

enum class DemImportOutcome {
    Imported,          // the raster and the state describe the region
    OutsideTile,       // the corner is off the tile: nothing touched
    SourceUnreadable,  // the tile cannot be opened: nothing touched
    PictureUnwritable, // the import picture cannot be written: the raster untouched
    ConversionFailed,  // the graphics library refused the picture: the raster untouched
    Cancelled,         // the progress's cancel came before the picture was complete: nothing touched
};
// Imported is done, OutsideTile refused, Cancelled cancelled, the others file
// failures.
OutcomeKind outcomeKind(DemImportOutcome outcome);

// The kind follows from the detail. The reason gives, on one line, the
// tile's coverage for OutsideTile, and otherwise the file that cannot be
// read or written and why, in the system's or the graphics library's words.
struct DemImportResult : Outcome {
    DemImportOutcome outcome = DemImportOutcome::SourceUnreadable; // the detail
    RegionStats stats;
    int regionRows = 0, regionCols = 0;
    std::int64_t cellsPastEnd = 0; // as getRegionData counts them
};

// The region of the tile a request names: its cells from the minutes, the
// tile's corner from its file name.
RegionRequest demRegion(const DemImportRequest &request);

// Get Data as both front ends run it: the region cut out of the tile into
// the target's rows (region.picturePath is not used), and once they are
// finished the target puts the terrain in place, the state taking the
// region's size, source's cell size, the statistics and the folder of the
// tile as demDir. progress(row, rows) follows the extraction and its
// cancel stops it before the rows are finished (Cancelled); a target that
// cannot put the terrain in place gives ConversionFailed with its reason.
DemImportResult importDem(const RegionRequest &region, const DemSource &source, ImportTarget &target,
                          const RowProgress &progress = {});

} // namespace orvanta
