/*
 * Builds synthetic terrain in the file forms the speed programs read, copies and fills files, and
 * reads the process's own memory and clock. Each elevation comes from terrainElevation, a pure
 * function of the cell, so a tile, raster and grid agree wherever their cells overlap, apart from
 * the tile's code for sea. makeInputs runs the writers in order and stops at the first that fails.
 * plainCopy and holdCopyBlock share one static buffer, which has to exist before memory is first
 * measured.
 */
#include "bench/speed_common.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "store/project_file.h"
#include "terrain/raster/cell.h"
#include "terrain/files/file_util.h"
#include "terrain/raster/raster_layout.h"

namespace orvanta::speed {

namespace {

File openFile(const std::string &path, const char *mode) { return File(std::fopen(path.c_str(), mode)); }

// Returns false so that a writer can report and fail in one statement. It reads errno, so call it
// straight after the failing call.
bool complain(const std::string &what) {
    std::fprintf(stderr, "speed: cannot write %s: %s\n", what.c_str(), std::strerror(errno));
    return false;
}

// Unsigned overflow wraps, so a cell gives the same value on every run. The constant added to y
// keeps cell (0, 0) from hashing to 0, and the high half is returned because multiplication
// carries bits upwards.
std::uint32_t mix(std::uint64_t x, std::uint64_t y) {
    std::uint64_t h = x * 0x9E3779B97F4A7C15ull ^ (y + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return static_cast<std::uint32_t>(h >> 32);
}

bool writeText(const std::string &path, const std::string &text) {
    File f = openFile(path, "wb");
    if (!f || std::fwrite(text.data(), 1, text.size(), f.get()) != text.size())
        return complain(path);
    return true;
}

// The GTOPO30 tile W020N40: 6000 rows of 4800 big-endian samples, ocean
// as -9999, with the header that lets GDAL read it.
bool makeTile(const Inputs &in) {
    File f = openFile(in.tile(), "wb");
    if (!f)
        return complain(in.tile());
    std::vector<std::uint8_t> row(2 * kTileCols);
    for (int y = 0; y < kTileRows; ++y) {
        for (int x = 0; x < kTileCols; ++x) {
            std::int32_t v = terrainElevation(x, y);
            // Sea takes the value the header declares as NODATA.
            if (v == 0)
                v = -9999;
            // Conversion to unsigned keeps the two's complement bits: -9999 becomes 0xD8F1, stored
            // as D8 then F1.
            const auto u = static_cast<std::uint16_t>(v);
            row[2 * x] = static_cast<std::uint8_t>(u >> 8);
            row[2 * x + 1] = static_cast<std::uint8_t>(u);
        }
        if (std::fwrite(row.data(), 1, row.size(), f.get()) != row.size())
            return complain(in.tile());
    }
    // Closing flushes the last buffered bytes, so a full disk may show only here. release() gives
    // up ownership first, or the destructor would close the file a second time.
    if (std::fclose(f.release()) != 0)
        return complain(in.tile());
    return writeText(in.dir + "/W020N40.HDR", "BYTEORDER      M\nLAYOUT       BIL\nNROWS         6000\n"
                                              "NCOLS         4800\nNBANDS        1\nNBITS         16\n"
                                              "BANDROWBYTES         9600\nTOTALROWBYTES        9600\n"
                                              "BANDGAPBYTES         0\nNODATA        -9999\n"
                                              "ULXMAP        -19.99583333333333\nULYMAP        39.99583333333333\n"
                                              "XDIM          0.00833333333333\nYDIM          0.00833333333333\n");
}

bool makeRaster(const std::string &path, int side) {
    const bool ok = writeRaster(path, {.cols = side, .rows = side}, [side](std::int32_t y, std::uint8_t *cells) {
        for (int x = 0; x < side; ++x)
            encodeCell(cells + 3 * x, terrainElevation(x, y));
    });
    return ok || complain(path);
}

// The elevations of a side x side raster as a one-band signed 16-bit grid,
// rows north to south: the form GDAL reads for its own DEM export and its
// resampling.
bool makeGrid(const std::string &path, int side) {
    File f = openFile(path, "wb");
    if (!f)
        return complain(path);
    std::vector<std::uint8_t> row(2 * static_cast<std::size_t>(side));
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const auto u = static_cast<std::uint16_t>(terrainElevation(x, y));
            row[2 * x] = static_cast<std::uint8_t>(u);
            row[2 * x + 1] = static_cast<std::uint8_t>(u >> 8);
        }
        if (std::fwrite(row.data(), 1, row.size(), f.get()) != row.size())
            return complain(path);
    }
    if (std::fclose(f.release()) != 0)
        return complain(path);
    std::string hdr = path;
    // Swaps the last three characters, big-grid.bil giving big-grid.hdr, so the path must end in a
    // three-letter extension.
    hdr.replace(hdr.size() - 3, 3, "hdr");
    // The extent stays 10 degrees whatever the side: 12000 cells give 3 arc-seconds each, 4800
    // give 7.5.
    const double cell = 3.0 * kBigSide / side / 3600.0; // degrees; both grids cover the same area
    char text[512];
    // ULXMAP and ULYMAP name the centre of the first cell, hence the half cell inward from the
    // corner at 0, 51.
    std::snprintf(text, sizeof text,
                  "BYTEORDER I\nLAYOUT BIL\nNROWS %d\nNCOLS %d\nNBANDS 1\nNBITS 16\nPIXELTYPE SIGNEDINT\n"
                  "ULXMAP %.16f\nULYMAP %.16f\nXDIM %.16f\nYDIM %.16f\n",
                  side, side, cell / 2, 51.0 - cell / 2, cell, cell);
    return writeText(hdr, text);
}

bool makeProject(const std::string &path, int side, double cellSize) {
    ProjectValues v;
    v.latitudeDegrees = 51;
    // Cells times arc-seconds, over 60: 12000 at 3 gives 600 minutes, 4800 at 30 gives 2400.
    v.widthMinutes = v.heightMinutes = side * cellSize / 60;
    v.rows = v.cols = side;
    v.minAlt = 0;
    // Just above the highest elevation terrainElevation can return, 3999 + 31 = 4030.
    v.maxAlt = 4031;
    v.altBand = 6;
    v.cellSize = cellSize;
    return writeText(path, projectText(v));
}

} // namespace

std::int32_t terrainElevation(std::int64_t x, std::int64_t y) {
    const std::uint32_t h = mix(static_cast<std::uint64_t>(x), static_cast<std::uint64_t>(y));
    // Blocks of 1500 x 1100 cells; where the block indices sum to a multiple of 4, the western 600
    // columns are sea. Row 0 has sea at x = 0 to 599 and again from 6000. Tested first, so no
    // negative cell falls inside a bay.
    if ((x / 1500 + y / 1100) % 4 == 0 && x % 1500 < 600)
        return 0; // a bay of sea
    // About one cell in 997, from -1 down to -40.
    if (h % 997 == 0)
        return -static_cast<std::int32_t>(1 + h % 40); // land below sea level
    // A ramp to the south-east plus 0 to 31 of noise. It wraps at 4000, so the far corner of the
    // largest terrain (1714 + 2399) drops back to low ground.
    return static_cast<std::int32_t>((x / 7 + y / 5) % 4000 + (h & 31));
}

bool makeInputs(const std::string &dir) {
    const Inputs in{dir};
    ::mkdir(in.scratch("").c_str(), 0755);
    // The middle raster must be written before the last step, which copies it as the bitmap of the
    // 7.5 arc-second project.
    return makeTile(in) && makeRaster(in.bigRaster(), kBigSide) && makeRaster(in.midRaster(), kMidSide) &&
           makeGrid(in.bigGrid(), kBigSide) && makeGrid(in.midGrid(), kMidSide) &&
           makeProject(in.bigProject(), kBigSide, 3) && makeProject(in.midProject(), kMidSide, 30) &&
           makeProject(in.mid75Project(), kMidSide, 7.5) &&
           (kernelCopy(in.midRaster(), companionBitmapName(in.mid75Project())) || complain(in.mid75Project()));
}

bool makeTerrain(const std::string &dir, int side, bool grid) {
    const std::string name = dir + "/" + std::to_string(side);
    return makeRaster(name + ".bmp", side) && makeProject(name + ".tpr", side, 7.5) &&
           (!grid || makeGrid(name + "-grid.bil", side));
}

std::vector<char> &copyBlock() {
    // Filling writes to every page, so the whole block is resident after the first call. Being
    // shared, it allows only one plainCopy at a time.
    static std::vector<char> block(1 << 20, 1);
    return block;
}

void holdCopyBlock() { copyBlock(); }

bool plainCopy(const std::string &from, const std::string &to) {
    File in = openFile(from, "rb");
    File out = openFile(to, "wb");
    if (!in || !out)
        return false;
    std::vector<char> &block = copyBlock();
    for (;;) {
        const std::size_t got = std::fread(block.data(), 1, block.size(), in.get());
        if (got > 0 && std::fwrite(block.data(), 1, got, out.get()) != got)
            return false;
        // A short read ends the loop. A file of exactly 2 MiB takes a third read that returns 0
        // and writes nothing.
        if (got < block.size())
            break;
    }
    return std::fclose(out.release()) == 0;
}

bool kernelCopy(const std::string &from, const std::string &to) {
    const Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    // The destination is opened only once the source is, so a missing source doesn't truncate an
    // existing file.
    const int out = in ? ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644) : -1;
    if (out < 0)
        return false;
    const bool copied = copyBytes({.from = in.get(), .to = out});
    // close comes first in the test so that it runs even when the copy failed.
    return ::close(out) == 0 && copied;
}

bool writeFileOfSize(const std::string &path, std::int64_t size) {
    File f = openFile(path, "wb");
    if (!f)
        return false;
    std::vector<std::uint8_t> block(1 << 20);
    // The pattern repeats every 256 bytes and, 7 being odd, holds each byte value once per period.
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<std::uint8_t>(i * 7);
    // 2.5 MiB goes out as two full blocks and a half; a size of 0 or less leaves an empty file.
    for (std::int64_t left = size; left > 0;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(left, block.size()));
        if (std::fwrite(block.data(), 1, n, f.get()) != n)
            return false;
        left -= static_cast<std::int64_t>(n);
    }
    return std::fclose(f.release()) == 0;
}

std::int64_t sizeOf(const std::string &path) {
    struct stat st {};
    // -1 marks failure, since 0 is a valid size.
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

namespace {
double statusMiB(const char *field) {
    File f = openFile("/proc/self/status", "r");
    if (!f)
        return 0;
    char line[256];
    const std::size_t n = std::strlen(field);
    // The field includes its colon and must start the line. strtod skips the padding and stops at
    // the unit, so 2048 kB gives 2.0.
    while (std::fgets(line, sizeof line, f.get()))
        if (std::strncmp(line, field, n) == 0)
            return std::strtod(line + n, nullptr) / 1024.0; // kB
    return 0;
}
} // namespace

double residentMiB() { return statusMiB("VmRSS:"); }
double peakMiB() { return statusMiB("VmHWM:"); }

// If the file can't be opened nothing is reset, and peakMiB goes on reporting the earlier peak.
void resetPeak() {
    // "5" resets the high-water mark of the resident set to the current size.
    if (File f = openFile("/proc/self/clear_refs", "w"))
        std::fputs("5", f.get());
}

// The clock's origin is arbitrary, so only differences between two calls mean anything.
double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

} // namespace orvanta::speed
