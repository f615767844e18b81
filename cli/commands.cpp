// The registry of orvanta-batch's commands: name, usage, one line of help,
// and the function that runs it. Adding a command is one line here, its
// declaration in commands.h and its file (see cli/README.md).
#include "cli/commands.h"

#include <iterator>

#include "cli/batch.h"

namespace orvanta::batch {

namespace {

// Each usage text is written by hand and nothing compares it with the options its function adds to
// the parser, so the two must be changed together. For tiles, --width and --height come from
// kSizeOptions in runTiles, and --lod and --base are absent because runTiles does not take
// kExportOptions. The "status 3" in its help likewise has to agree with kExitMissing. Long texts
// are adjacent literals that the compiler joins without a separator, so a piece that is continued
// must end in its own space, or two options would run together.
const Command kCommands[] = {
    {"gtopo30", "TILE.dem PROJECT.tpr --lat L --lon L [--width MIN] [--height MIN] [--lod auto|0..15] [--base M]",
     "Cut an area of a GTOPO30 tile into a new project", runGtopo30},
    {"usgs3", "FILE.dem PROJECT.tpr --lat L --lon L [--width MIN] [--height MIN] [--lod auto|0..15] [--base M]",
     "Cut an area of a 3-second DEM into a new project", runUsgs3},
    {"import",
     "SOURCE... PROJECT.tpr --lat L --lon L [--width MIN] [--height MIN] [--cell SEC] [--lod auto|0..15] [--base M] "
     "[--resampling auto|nearest|bilinear|cubic|average] [--fill-voids [--fill-distance CELLS]] [--require-coverage] "
     "[--absent-is-sea] [--scheme NAME] [--no-index]",
     "Resample elevation rasters GDAL reads (GeoTIFF, .hgt, ...) into a new project", runImport},
    {"greyscale",
     "PICTURE PROJECT.tpr --black M --white M [--cell SEC] [--lat L --lon L] [--lod auto|0..15] "
     "[--base M]",
     "Turn any picture into a new project by its grey levels", runGreyscale},
    {"double", "PROJECT.tpr", "Halve a project's cell size by resampling it to twice its columns and rows", runDouble},
    {"sec3", "PROJECT.tpr", "Bring a project to 3 arc-seconds a cell", runSec3},
    {"flatten", "PROJECT.tpr", "Flatten a project's whole terrain to its base elevation", runFlatten},
    {"lower5", "PROJECT.tpr", "Lower every elevation of a project by 5 m", runLower5},
    {"scale", "PROJECT.tpr PERCENT", "Scale every elevation of a project by PERCENT / 100", runScale},
    {"adjust", "PROJECT.tpr METRES", "Add METRES to every elevation of a project above 0", runAdjust},
    {"export-dem", "PROJECT.tpr OUT.dem", "Write the raw DEM of a project for the terrain SDK", runExportDem},
    {"export-inf", "PROJECT.tpr OUT.inf [--dem PATH] [--dest DIR]", "Write the SDK information file of a project",
     runExportInf},
    {"export-hdr", "PROJECT.tpr OUT.hdr", "Write the BIL header of a project's raw DEM", runExportHdr},
    {"export-geotiff", "PROJECT.tpr OUT.tif", "Write a project's terrain as a GeoTIFF in WGS 84", runExportGeoTiff},
    {"bgl", "PROJECT.tpr OUT.bgl [--sdk DIR] [--compress|--no-compress] [--correct|--no-correct]",
     "Build the scenery BGL of a project with the terrain SDK's tools", runBgl},
    {"condition",
     "PROJECT.tpr STEP... [--dry-run] [--strict], a STEP being --flatten SOURCE [--layer NAME] [--where SQL] "
     "[--level median|mean|min|max | --level-field NAME [--feet]] [--blend METRES] [--radius METRES | "
     "--radius-field NAME], or --water SOURCE [--layer NAME] [--where SQL] [--sea]",
     "Flatten airports and level lakes and the sea from vector sources GDAL reads", runCondition},
    {"render",
     "PROJECT.tpr OUT.png [--size WxH] [--azimuth DEG] [--elevation DEG] [--distance M] [--exaggeration X] "
     "[--look stored|shaded|elevation] [--sun-azimuth DEG] [--sun-altitude DEG]",
     "Draw a project's terrain in 3D into a PNG, without a display", runRender},
    {"info", "PROJECT.tpr [--json]", "Print the statistics of a project, or its description as JSON", runInfo},
    {"grid", "--lat L --lon L --width MIN --height MIN --area MIN",
     "Print the areas of a large region, one line each, for one run of a command each", runGrid},
    {"tiles",
     "--lat L --lon L [--width MIN] [--height MIN] [--scheme srtm|copernicus30|copernicus90|gtopo30] [--absent-is-sea] "
     "[--json] [--no-index] [FOLDER...]",
     "Print the tiles an area needs, and with folders whether they hold them (status 3: some are missing)", runTiles},
};

} // namespace

// The array lives in the unnamed namespace, so other files reach the commands through this
// function. It has static storage, which lets the span be kept for as long as the program runs
// without copying a row. The span takes its length from the array's type, so a new row needs no
// count changed anywhere, and callers see the rows in the order they are written above. The const
// element type keeps callers from altering a row through it.
std::span<const Command> commands() { return kCommands; }

} // namespace orvanta::batch
