// What the speed programs share: the inputs they work on, the plain file
// work that stands for the limit of each workload, and the measurements.
#pragma once

#include <cstdint>
#include <string>

namespace orvanta::speed {

// The inputs, all inside one folder made by `speed inputs FOLDER`.
inline constexpr int kTileRows = 6000, kTileCols = 4800; // a full GTOPO30 tile
inline constexpr int kBigSide = 12000;                   // the largest terrain
inline constexpr int kMidSide = 4800;                    // doubled to 9600, or 2.5 times to 12000

struct Inputs {
    std::string dir;
    std::string tile() const { return dir + "/W020N40.DEM"; }       // with W020N40.HDR beside it
    std::string bigRaster() const { return dir + "/big.bmp"; }      // 12000 x 12000 working raster
    std::string midRaster() const { return dir + "/mid.bmp"; }      // 4800 x 4800 working raster
    std::string bigGrid() const { return dir + "/big-grid.bil"; }   // its elevations as EHdr Int16
    std::string midGrid() const { return dir + "/mid-grid.bil"; }   // the 4800 raster's, the same way
    std::string bigProject() const { return dir + "/big.tpr"; }     // project of the 12000 terrain
    std::string midProject() const { return dir + "/mid.tpr"; }     // project of the 4800 terrain at 30"
    std::string mid75Project() const { return dir + "/mid75.tpr"; } // the same terrain at 7.5" (mid75.bmp)
    std::string scratch(const std::string &name) const { return dir + "/work/" + name; }
};

// Writes every input into dir (which must exist); false with a line on
// standard error when one cannot be written.
bool makeInputs(const std::string &dir);

// Writes the terrain of one size of compare.sh's end-to-end table into dir
// (which must exist): SIDE.bmp, a side x side working raster, and SIDE.tpr,
// its project at 7.5 arc-seconds (which every command takes: doubling goes
// to 3.75, the three-second step to 3); with grid, SIDE-grid.bil, the same
// elevations as an EHdr Int16 grid for GDAL. False with a line on standard
// error when one cannot be written.
bool makeTerrain(const std::string &dir, int side, bool grid);

// The elevation of cell (x, y), y from the north: hills rising to 4000 m
// with a little noise, bays of sea (0) and a few cells of negative land,
// so that every branch of the cell rules is taken.
std::int32_t terrainElevation(std::int64_t x, std::int64_t y);

// A plain copy: fread and fwrite of 1 MiB blocks, nothing else. The limit
// of every workload that moves a whole file.
bool plainCopy(const std::string &from, const std::string &to);
// Its block is made once for the process: call before the first
// measurement, so that no figure of memory counts it.
void holdCopyBlock();
// A copy done by the kernel where it can (the file toolkit's copyBytes), for
// putting inputs back between runs without touching the process's memory.
bool kernelCopy(const std::string &from, const std::string &to);
// Writes size bytes of an arbitrary pattern.
bool writeFileOfSize(const std::string &path, std::int64_t size);
std::int64_t sizeOf(const std::string &path);

// Resident memory, in MiB: the current figure, and the peak since the last
// resetPeak() (the kernel's high-water mark, reset through clear_refs).
double residentMiB();
double peakMiB();
void resetPeak();

double now(); // monotonic seconds

} // namespace orvanta::speed
