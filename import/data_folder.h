// Elevation sources as users keep them: single files, and folders of tiles
// (SRTM .hgt, zipped or not, GeoTIFFs, GTOPO30 tiles with their headers).
// A folder stands for every raster GDAL opens anywhere below it, the files
// inside its .zip archives included; each file's extent is read through the
// elevation module (gdal_loader.h), so that an import opens only the sources
// that meet its area.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "import/tile_scheme.h"
#include "terrain/operation/outcome.h"
#include "terrain/operation/progress.h"

namespace orvanta {

struct FoundSource {
    std::string path;    // as GDAL opens it: a file, or /vsizip/{archive}/member
    std::string key;     // the file's place below its folder, for the order of names
    DegreeBox footprint; // WGS 84 degrees
    double cellDegrees = 0;
    std::vector<std::string> files; // what GDAL reads for it: itself and its side files
    std::string member;             // inside an archive, its name there
    int width = 0, height = 0;
    std::string crs;
};

// Refused: the folder holds no raster. A file failure: the folder cannot be
// read, or the elevation module cannot be opened.
struct FolderSurvey : Outcome {
    // Finest cell first; among equal cells in the order of their names below
    // the folder (the order the files were copied in does not matter).
    std::vector<FoundSource> sources;
    // One line for each file that looked like a raster but cannot be used,
    // and each folder not read twice (a link leading back), with why.
    std::vector<std::string> notes;
};

// Every raster below folder, following links to folders but never into a
// folder already read. A file GDAL does not take for a raster (a header, a
// preview picture, a text) is passed over without a word.
//
// With useIndex the folder's index in the user's cache folder
// (folderIndexPath) gives what it holds for every file of the same size and
// modification time, and only the others are opened; the index is written
// anew when anything changed, under a lock, into a file of its own renamed
// over the old one, so that a run reading it meanwhile sees the old or the
// new index whole. An index of another folder or version, or a damaged one,
// is not trusted but rebuilt. A file that cannot be read is opened again at
// every survey. A file that changed while it was read (it or a side file of
// its rasters, such as a GTOPO30 tile's header) is read again, and one that
// changes at every read is passed over with a note and not recorded; a
// record whose side file changed since is read afresh.
//
// Given the area a survey is for, the index alone may answer: when every
// folder below keeps the modification time the index recorded (no file
// appeared or vanished) and the files whose footprint meets the area keep
// their size and time, only those files are looked at, and the sources are
// those that meet the area. A file rewritten in place beyond the area is
// seen by the first survey whose area it meets, or by the next walk.
//
// progress follows the index being read (0 then 1 of 1) or built (the files
// looked at of those below the folder); a cancel stops the building before
// the index is written (Cancelled).
FolderSurvey surveyFolder(const std::string &folder, bool useIndex = true, const DegreeBox *area = nullptr,
                          const RowProgress &progress = {});

// Called just after a file below a folder was read for its rasters, before
// the survey checks that neither it nor its side files changed meanwhile,
// with the file's path. For tests, which change the file there; empty (the
// default) calls nothing.
using FolderReadHook = std::function<void(const std::string &path)>;
void setFolderReadHook(FolderReadHook hook);

// Where the index of a folder is kept: $XDG_CACHE_HOME/orvanta/ (else
// ~/.cache/orvanta/), a GeoPackage named after the folder's real path.
// Empty when there is no cache folder to name.
std::string folderIndexPath(const std::string &folder);

// The version of the index's layout; an index of another is rebuilt.
inline constexpr int kFolderIndexVersion = 3;

// The sources named for an import of grid, resolved: a file stays itself,
// in its place, whether or not it meets the area (the import says what is
// wrong with it); a folder or a .zip archive becomes its rasters that meet
// the area, in the folder's order.
struct ResolvedSources : Outcome {
    std::vector<std::string> paths; // what the import opens, in order of precedence
    std::vector<bool> inFolder;     // for each path: found in a folder, not named
    std::vector<std::string> notes; // files of the folders passed over, with why
};

// progress follows each folder's survey, and a cancel stops it before a
// folder's index is written (Cancelled).
ResolvedSources resolveSources(const std::vector<std::string> &named, const CellGrid &grid, bool useIndex = true,
                               const RowProgress &progress = {});

// The tiles an area needs in a scheme (tilesForArea), and with folders
// whether their sources cover each tile's part of the area (at the centres
// of 3" cells, the finest an import makes) and which sources meet it.
struct NeededTile {
    SchemeTile tile;
    bool present = false;
    std::vector<std::string> sources; // in the folders' order
};

struct TileListing : Outcome {
    std::vector<NeededTile> tiles;
    std::vector<std::string> notes; // files passed over, folders without a raster
};

// progress follows each folder's survey in turn.
TileListing listNeededTiles(TileScheme scheme, const ImportArea &area, const std::vector<std::string> &folders,
                            bool useIndex = true, const RowProgress &progress = {});

// Whether path names a folder (or a link to one).
bool isSourceFolder(const std::string &path);

} // namespace orvanta
