// Import DEM Files: one or more elevation rasters that GDAL reads (GeoTIFF,
// SRTM .hgt, ASCII grids, BIL and GTOPO30 tiles with their headers, ...)
// resampled onto the terrain grid and made the working raster, with the
// same import picture, statistics and terrain state as the other imports.
// Export GeoTIFF: the working raster as a georeferenced file for other
// tools. Both run in the elevation module (gdal_loader.h).
//
// The grid: WGS 84 degrees; cell (0, 0) is the area whose north-west corner
// is the given location, each cell cellSize arc-seconds square. Values are
// rounded half away from zero to whole metres and then taken as the
// three-second DEM's are: a negative elevation enters the raster as its
// 16-bit pattern and counts as 0 in the statistics, the pattern of -9999
// and every cell without data become 0.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "import/import_target.h"
#include "import/region_extract.h"
#include "import/tile_scheme.h"
#include "terrain/operation/outcome.h"
#include "terrain/bitmap/picinfo.h"
#include "terrain/operation/progress.h"
#include "terrain/raster/terrain_state.h"

namespace orvanta {

enum class Resampling { Auto, Nearest, Bilinear, Cubic, Average };

// "auto", "nearest", "bilinear", "cubic", "average".
const char *resamplingName(Resampling r);
std::optional<Resampling> parseResampling(std::string_view name);

// The cell sizes an import makes, arc-seconds: 30, 15, 7.5, 3.75, 3.
const std::vector<double> &importCellSizes();
// Cells per minute of the cell size (2, 4, 8, 16, 20); 0 for another size.
int cellsPerMinute(double cellSize);

// The largest side of a terrain, in cells (600 minutes at 3 arc-seconds).
inline constexpr std::int32_t kLargestTerrainSide = 12000;

// GDAL's virtual file systems ("/vsizip/x.zip/N47E008.hgt") are sources
// like any file when they read this machine's files: /vsizip/, /vsigzip/,
// /vsitar/, /vsi7z/, /vsirar/, /vsisubfile/, /vsisparse/, nested as GDAL
// nests them. Those that reach the network (/vsicurl/, /vsis3/, /vsigs/,
// /vsiaz/ and the like) and every other one are refused: an import reads
// only local files. Whether path names one of GDAL's virtual files, and why
// such a source is refused (nothing for one that is read).
bool isGdalVirtualPath(const std::string &path);
std::optional<std::string> virtualSourceRefusal(const std::string &path);

struct RasterImportRequest {
    std::vector<std::string> sources;             // in order of precedence
    double latitude = 0, longitude = 0;           // signed degrees of the north-west corner
    double widthMinutes = 60, heightMinutes = 60; // as the fields hold them (the width even already)
    double cellSize = 30;
    Resampling resampling = Resampling::Auto;
    bool fillVoids = false;
    int fillDistance = 100; // cells
    std::string scratchDir; // a private folder for intermediate files
    // Refuse a source whose layout makes the area cost far more reading than
    // the area needs (RasterImportResult::overReadLimit).
    bool readLimit = true;
    // One line for each source that will take long to read, before the
    // reading starts (the front end says it where the user sees it).
    std::function<void(const std::string &line)> longRead;
    // A source may be a folder (data_folder.h). The coverage is told in the
    // tiles of scheme; with requireCoverage an area with a cell outside
    // every source is refused before anything is written, unless
    // absentIsSea takes the missing tiles for sea (cells 0).
    TileScheme scheme = TileScheme::Srtm;
    bool requireCoverage = false;
    bool absentIsSea = false;
    // A folder's index in the user's cache folder (data_folder.h) is read and
    // kept up to date; off, every folder is read afresh.
    bool useIndex = true;
};

// Refused: a source is no elevation raster, none covers the area, or the
// request is bad. A file failure: a source cannot be read, the module cannot
// be opened, the import picture cannot be written, or the graphics library
// refused it.
struct RasterImportResult : Outcome {
    RegionStats stats;
    std::int32_t rows = 0, cols = 0;
    std::int64_t noDataCells = 0, filledCells = 0;
    // Cells whose values lay beyond -32768..32767, held to the nearer end.
    std::int64_t clampedCells = 0;
    // Refused for what reading a source would cost; with readLimit off, the
    // same import reads it.
    bool overReadLimit = false;
    Resampling resampling = Resampling::Auto; // the kernel used
    // The tiles of the request's scheme with cells outside every source,
    // and the files of folders passed over, with why.
    std::vector<SchemeTile> missingTiles;
    std::vector<std::string> notes;
};

// The terrain's rows and columns for the request; nothing when the cell
// size is not one of importCellSizes(). Rows = height x 60 / cell,
// columns = width x 60 / cell.
std::optional<std::pair<std::int32_t, std::int32_t>> importGridSize(const RasterImportRequest &request);

// Import DEM Files as both front ends run it: the request checked (the
// cell size, a terrain beyond the largest, the sources), the rasters
// resampled into the target's rows, and the target has the terrain put in
// place with the state the import leaves (demDir the folder of the first
// source). progress(done, total) follows the work; its cancel, seen after a
// strip of rows or during the filling of voids, stops the import before the
// rows are finished (Cancelled: the target's files and state as they were).
// The target's conclusion, once begun, runs to its end.
RasterImportResult importRasters(const RasterImportRequest &request, ImportTarget &target,
                                 const RowProgress &progress = {});

// The import's rows put into out (the import picture, or straight the
// bitmap the picture converts to), with the sizes, statistics and counts.
// out begins with the first row the module makes, after its refusals. Done
// here means out is finished.
RasterImportResult writeRasterImportRows(const RasterImportRequest &request, ImportRows &out,
                                         const RowProgress &progress = {});

struct GeoTiffExportRequest {
    std::string rasterPath;             // the working raster
    std::string outPath;                // the GeoTIFF, replaced only when complete
    double latitude = 0, longitude = 0; // north-west corner
    std::string scratchDir;             // a private folder, for a GeoTIFF that is written in place
};

// The terrain as a GeoTIFF of 16-bit signed elevations in WGS 84, cell
// (0, 0)'s north-west corner at the location, AREA_OR_POINT=Area, DEFLATE
// compressed and tiled. Put in place as every output is (ReplacingFile):
// written under a temporary name beside outPath, synced and renamed over
// it when complete; a pipe, a device or a file of several links is written
// in place instead, from a file made in scratchDir. Refused when the terrain itself cannot be
// exported; every other failure is a file failure. The progress's cancel,
// seen after each strip of tiles, stops it with outPath as it was.
Outcome exportGeoTiff(const TerrainState &state, const GeoTiffExportRequest &request, const RowProgress &progress = {});

} // namespace orvanta
