// The BIL header (".hdr"): describes the raw file that dem_file.h writes, so
// that software which reads band-interleaved-by-line headers can open it:
// one band of 16-bit little-endian cells, rows x cols, rows north to south.
#pragma once

#include <string>

#include "sdk/sdk_terrain.h"

namespace orvanta {

// The fourteen lines, each ended by CR LF (keyword, a run of blanks, value):
//
//   BYTEORDER      L
//   LAYOUT       BIL
//   NROWS         rows
//   NCOLS         cols
//   NBANDS        1
//   NBITS         16
//   BANDROWBYTES         cols x 2
//   TOTALROWBYTES        cols x 2
//   BANDGAPBYTES         0
//   NODATA        -9999
//   ULXMAP        longitude, %0.12f
//   ULYMAP        latitude, %0.12f
//   XDIM          cell size in degrees, %0.12f
//   YDIM          the same
//
// The map corner is the terrain's north-west corner as the location gives
// it, not shifted by half a cell. Nothing is tested: the start state (no
// rows, cell size 0) is written as it is.
std::string hdrText(const SdkTerrain &terrain);

// Refused when no raster holds the terrain's size (terrainSizeOutcome); a
// file failure when the file cannot be written.
Outcome writeHdrFile(const std::string &path, const SdkTerrain &terrain);

} // namespace orvanta
