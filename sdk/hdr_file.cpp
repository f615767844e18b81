/*
 * Describes the terrain's raw elevation file as header text and puts that text on disk. The text
 * is built whole in memory from the terrain's values alone, and the size check sits in the writing
 * function, not in the one that formats.
 */
#include "sdk/hdr_file.h"
#include "terrain/raster/terrain_state.h"

#include <cstdint>

namespace orvanta {

std::string hdrText(const SdkTerrain &t) {
    // A cell size of 30 arc-seconds gives 0.008333333333 here.
    const std::string cell = formatFixed(cellSizeDegrees(t.cellSize), 12);
    // 64-bit: twice the largest column count does not fit 32 bits.
    const std::string rowBytes = std::to_string(static_cast<std::int64_t>(t.cols) * 2);
    std::string s;
    s += "BYTEORDER      L\r\n";
    s += "LAYOUT       BIL\r\n";
    s += "NROWS         " + std::to_string(t.rows) + "\r\n";
    s += "NCOLS         " + std::to_string(t.cols) + "\r\n";
    s += "NBANDS        1\r\n";
    s += "NBITS         16\r\n";
    // One band with no padding makes both row lengths equal: 1201 columns give 2402 bytes.
    s += "BANDROWBYTES         " + rowBytes + "\r\n";
    s += "TOTALROWBYTES        " + rowBytes + "\r\n";
    s += "BANDGAPBYTES         0 \r\n";
    s += "NODATA        -9999 \r\n";
    s += "ULXMAP        " + formatFixed(t.longitude, 12) + "\r\n";
    s += "ULYMAP        " + formatFixed(t.latitude, 12) + "\r\n";
    s += "XDIM          " + cell + "\r\n";
    s += "YDIM          " + cell + "\r\n";
    return s;
}

Outcome writeHdrFile(const std::string &path, const SdkTerrain &terrain) {
    // Checked before the destination is opened, so a refusal leaves an existing file untouched.
    if (Outcome size = terrainSizeOutcome({.cols = terrain.cols, .rows = terrain.rows}); !size.ok())
        return size;
    return writeSdkText(path, hdrText(terrain));
}

} // namespace orvanta
