/*
 * Cuts a region out of an elevation tile and makes it the current terrain. demRegion turns a
 * request into cell counts and tile edges; importDem passes that region to getRegionData, which
 * works on the target's rows, and then lets the target conclude with a callback that fills in the
 * terrain state. conclude is reached only when the extraction ends as Written, so an earlier stop
 * returns with its reason and the state is not assigned here.
 */
#include "import/dem_import.h"

#include <cmath>
#include <memory>

#include "terrain/raster/shared_ops.h"
#include "import/tile_name.h"
#include "terrain/files/file_util.h"
#include "terrain/files/path_text.h"

namespace orvanta {

// 61.7 truncates to 61 and gives 62; 60.9 truncates to 60 and gives nothing. The truncated value
// must fit a long long, as the cast is undefined otherwise.
std::optional<double> evenImportWidth(double widthMinutes) {
    const auto width = static_cast<long long>(std::trunc(widthMinutes));
    // An odd negative number leaves the remainder -1, so the test is against 0: -3.5 becomes -3
    // and then -2.
    if (width % 2 == 0)
        return std::nullopt;
    return static_cast<double>(width + 1);
}

bool convertImportPicture(const GraphicsRoutines &graphics, const std::string &picturePath,
                          const std::string &rasterPath, PicInfo &info) {
    return graphics.anytobmps && picTrue(graphics.anytobmps(picturePath.c_str(), rasterPath.c_str(), &info, 0, 0));
}

void applyDemImport(TerrainState &state, const DemSource &source, RasterSize region, const RegionStats &stats,
                    const std::string &demDir) {
    state.rows = region.rows;
    state.cols = region.cols;
    state.cellSize = source.cellSize;
    state.minAlt = stats.min;
    state.maxAlt = stats.max;
    state.altBand = stats.band;
    state.demDir = demDir;
}

OutcomeKind outcomeKind(DemImportOutcome outcome) {
    switch (outcome) {
    case DemImportOutcome::Imported:
        return OutcomeKind::Done;
    case DemImportOutcome::OutsideTile:
        return OutcomeKind::Refused;
    case DemImportOutcome::Cancelled:
        return OutcomeKind::Cancelled;
    case DemImportOutcome::SourceUnreadable:
    case DemImportOutcome::PictureUnwritable:
    case DemImportOutcome::ConversionFailed:
        // The three file failures share the return after the switch.
        break;
    }
    return OutcomeKind::FileFailure;
}

RegionRequest demRegion(const DemImportRequest &request) {
    const TileExtent extent = tileExtent(request.source.sourceResolution);
    // Only the file's name is parsed, so the position rests on the tile keeping its name; the
    // folders above it play no part.
    const TileCorner corner = parseTileName(fileNameOf(request.sourcePath));
    RegionRequest region;
    region.sourceResolution = request.source.sourceResolution;
    region.layoutLat = request.latitude;
    region.layoutLon = request.longitude;
    region.regionRows = regionCells(request.heightMinutes, request.source.cellsPerMinute);
    region.regionCols = regionCells(request.widthMinutes, request.source.cellsPerMinute);
    region.tileSouth = tileSouthEdge(corner, extent);
    region.tileWest = corner.west;
    region.sourcePath = request.sourcePath;
    return region;
}

DemImportResult importDem(const RegionRequest &region, const DemSource &source, ImportTarget &target,
                          const RowProgress &progress) {
    DemImportResult result;
    result.regionRows = region.regionRows;
    result.regionCols = region.regionCols;
    const GetDataResult data = getRegionData(region, &target.rows(), progress);
    // Copied before the outcome is looked at, so a refused or cancelled result carries them too.
    result.stats = data.stats;
    result.cellsPastEnd = data.cellsPastEnd;
    switch (data.outcome) {
    case GetDataOutcome::OutsideTile:
        return withDetail(result, DemImportOutcome::OutsideTile, data.reason);
    case GetDataOutcome::SourceUnreadable:
        return withDetail(result, DemImportOutcome::SourceUnreadable, data.reason);
    case GetDataOutcome::PictureUnwritable:
        return withDetail(result, DemImportOutcome::PictureUnwritable, data.reason);
    case GetDataOutcome::Cancelled:
        return withDetail(result, DemImportOutcome::Cancelled, data.reason);
    case GetDataOutcome::Written:
        break;
    }
    // The callback refers to this call's locals, so conclude has to run it before returning and
    // must not keep it.
    const Outcome in = target.conclude([&](TerrainState &state) {
        applyDemImport(state, source, {.cols = result.regionCols, .rows = result.regionRows}, result.stats,
                       folderOf(region.sourcePath));
    });
    if (!in.ok())
        return withDetail(result, DemImportOutcome::ConversionFailed, in.reason);
    // The result starts out as SourceUnreadable; success is recorded only once the target has
    // concluded.
    result.outcome = DemImportOutcome::Imported;
    return result;
}

} // namespace orvanta
