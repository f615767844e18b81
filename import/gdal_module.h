// The elevation module: reading elevation rasters onto a terrain grid and
// writing a terrain as a GeoTIFF, through GDAL. It is a shared module of its
// own (liborvanta-gdal.so) that only the commands which need it open, so the
// others do not pay GDAL's start-up. This header is the C interface between
// the module and the engine: plain structs, callbacks for the rows, no
// allocation across the boundary.
#pragma once

#include <cstdint>

extern "C" {

// The grid of a terrain: geographic WGS 84, cell (0, 0) the cell whose
// north-west corner is (west, north), each cell cellDegrees square, rows
// running south and columns east.
struct OrvantaGrid {
    double west;
    double north;
    double cellDegrees;
    std::int32_t cols;
    std::int32_t rows;
};

enum OrvantaResampling : std::int32_t {
    kOrvantaResampleAuto = 0,
    kOrvantaResampleNearest = 1,
    kOrvantaResampleBilinear = 2,
    kOrvantaResampleCubic = 3,
    kOrvantaResampleAverage = 4,
};

enum OrvantaStatus : std::int32_t {
    kOrvantaDone = 0,
    kOrvantaFileProblem = 1, // a file cannot be read or written
    kOrvantaRefused = 2,     // a source is no elevation raster, or covers nothing of the area
    kOrvantaCancelled = 3,   // the progress routine asked to stop
};

struct OrvantaImportArgs {
    const char *const *sources; // GDAL paths, in order of precedence
    std::int32_t sourceCount;
    OrvantaGrid grid;
    std::int32_t resampling;   // OrvantaResampling
    std::int32_t fillVoids;    // nonzero: fill cells without data near cells with data
    std::int32_t fillDistance; // in cells
    const char *scratchDir;    // a private folder for intermediate files
    void *context;
    // Each row of the grid once, north to south, a strip of whole rows at a
    // time: rows x cols values from row0 on, row after row, NaN where the
    // cell has no data. The values are the module's own and are read only
    // during the call. Returns nonzero to go on.
    std::int32_t (*strip)(void *context, std::int32_t row0, std::int32_t rows, const float *values);
    // Called on the calling thread after each strip and during the filling;
    // returns nonzero to go on, zero to stop the work (kOrvantaCancelled).
    std::int32_t (*progress)(void *context, std::int64_t done, std::int64_t total);
    // Threads the warper computes on (1 or fewer: the calling thread alone);
    // the values are the same for any count.
    std::int32_t threads;
    // Nonzero: a source whose declared layout makes the area cost far more
    // reading than its pixels inside the area is refused before it is read
    // (OrvantaImportOutcome::overReadLimit).
    std::int32_t readLimit;
    // One line, before the reading starts, for each source that will take
    // long to read; may be null.
    void (*notice)(void *context, const char *line);
    // Once every source is open, before any of it is read: the extent of
    // each in WGS 84 degrees, west, south, east, north, source after
    // source. Returns nonzero to go on; zero refuses the import. May be null.
    std::int32_t (*footprints)(void *context, std::int32_t count, const double *boxes);
};

struct OrvantaImportOutcome {
    std::int32_t status;              // OrvantaStatus
    char message[1024];               // why not, when status is not kOrvantaDone
    std::int32_t resampling;          // the kernel used (auto resolved)
    std::int64_t noDataCells;         // cells without data before filling
    std::int64_t filledCells;         // of those, the cells filled
    std::int32_t overReadLimit;       // refused for what reading a source would cost (readLimit)
    std::int32_t overReadLimitSource; // which source, counted from 0
};

// One raster a survey found, for the lists of sources a folder holds.
struct OrvantaFootprint {
    const char *path;    // how GDAL opens it: the file, or /vsizip/{archive}/member
    std::int32_t status; // kOrvantaDone; kOrvantaRefused: no elevation raster; kOrvantaFileProblem: cannot be read
    const char *message; // why not, when status is not kOrvantaDone
    double west, south, east, north; // its extent in WGS 84 degrees
    double cellDegrees;              // the longer side of its cells, in degrees
    // The files GDAL reads for it (itself, its header, ...), null-ended; a
    // file among another raster's files is that raster's side file.
    const char *const *files;
    std::int32_t width, height; // in cells
    const char *crs;            // its coordinate system, as its authority names it or WKT
};

struct OrvantaSurveyArgs {
    const char *path; // a file; an archive (.zip): every file inside it
    void *context;
    void (*found)(void *context, const OrvantaFootprint *footprint);
};

struct OrvantaSurveyOutcome {
    std::int32_t status; // kOrvantaFileProblem: an archive that cannot be read as one
    char message[1024];
};

// One line of a folder's index: what a survey found in one file, kept with
// the file's size and modification time so that a later survey of the
// folder reads only the files that changed.
struct OrvantaIndexRecord {
    const char *file;     // the file's place below the folder ("srtm/N47E008.hgt")
    std::int64_t size;    // bytes
    std::int64_t mtimeNs; // modification time, nanoseconds since 1970
    // 1: a raster; 0: the file holds none; -1: a folder below (file its
    // place, "" the folder itself; mtimeNs its modification time, 0 when not
    // to be trusted); -2: a file that could not be read; -3: a note of the
    // walk (file its text; size 0 when a later walk would say it again).
    std::int32_t raster;
    const char *member; // inside an archive, the member's name; "" for the file itself
    double west, south, east, north, cellDegrees;
    std::int32_t width, height;
    const char *crs;       // the raster's coordinate system, as its authority names it or WKT
    const char *sideFiles; // the raster's other files below the folder, one a line: "place\tsize\tmtime_ns"
};

struct OrvantaIndexArgs {
    const char *path;   // the GeoPackage
    const char *folder; // the folder it describes, as its real path
    std::int32_t version;
    // Reading: each record of an index of this folder and version.
    void *context;
    void (*found)(void *context, const OrvantaIndexRecord *record);
    // Writing: the records of a new index at path.
    const OrvantaIndexRecord *records;
    std::int64_t recordCount;
    // Reading: when set (west, south, east, north in degrees), only the
    // rasters whose footprint meets it, or meets it 360 degrees east or west,
    // and the records of folders, unreadable files and notes (raster < 0).
    const double *area;
};

typedef void (*OrvantaImportFn)(const OrvantaImportArgs *args, OrvantaImportOutcome *outcome);
typedef void (*OrvantaSurveyFn)(const OrvantaSurveyArgs *args, OrvantaSurveyOutcome *outcome);
// kOrvantaRefused when reading: no index, one of another folder or version,
// or a damaged one, which the caller rebuilds.
typedef void (*OrvantaIndexFn)(const OrvantaIndexArgs *args, OrvantaSurveyOutcome *outcome);
// Releases everything GDAL holds; the module is not used afterwards.
typedef void (*OrvantaShutdownFn)();

} // extern "C"

inline constexpr const char *kOrvantaGdalModuleFile = "liborvanta-gdal.so";
inline constexpr const char *kOrvantaImportSymbol = "orvanta_gdal_import";
inline constexpr const char *kOrvantaSurveySymbol = "orvanta_gdal_survey";
inline constexpr const char *kOrvantaReadIndexSymbol = "orvanta_gdal_read_index";
inline constexpr const char *kOrvantaWriteIndexSymbol = "orvanta_gdal_write_index";
inline constexpr const char *kOrvantaShutdownSymbol = "orvanta_gdal_shutdown";
