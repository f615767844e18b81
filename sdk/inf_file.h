// The SDK information file (INF): tells the resampler where the raw
// elevation file lies, how its cells are laid out, where on the globe it
// sits, and where to put its output under the base name "temp".
//
// The raw file it describes is the one dem_file.h writes: 16-bit signed
// little-endian cells, rows north to south, no header.
#pragma once

#include <optional>
#include <string>

#include "sdk/sdk_terrain.h"

namespace orvanta {

// The nineteen lines of the INF, each ended by CR LF:
//
//   [Destination]
//     LOD = Auto                     (or "  LOD = n" for the list's entry n)
//     DestDir = "destFolder"
//     DestBaseFileName = "temp"
//     UseSourceDimensions = 1
//
//   [Source]
//     Type = ElevS16LSB
//      SourceDir = "folder of demPath, with its separator"
//      SourceFile = "file name of demPath"
//      CellType = S16LSB
//      NullCellValue = -9999
//      Lat = %f
//      Lon = %f
//      NumOfCellsPerLine = cols
//      NumOfLines = rows
//      CellXdimensionDeg = %0.12f
//      CellYdimensionDeg = %0.12f
//      ScaleInMeters = 1.0
//
// with the exact blanks of infText's source. The level is the list index
// less one; "Auto" (index 0) and no selection at all (-1, text typed into
// the list) both write "Auto", since no level below 0 exists. The DEM path
// is split at its last "/" or "\". No value is tested: an empty DEM path, no
// rows or a cell size of 0 are written as they are.
std::string infText(const std::string &demPath, const std::string &destFolder, const SdkTerrain &terrain);

// Writes infText to infPath, replacing the file if it exists.
// Why the INF cannot name these paths (a line break or a double quote in
// one), or nothing.
std::optional<std::string> infPathProblem(const std::string &demPath, const std::string &destFolder);

// Refused when no raster holds the terrain's size (terrainSizeOutcome) or
// infPathProblem finds a problem; a file failure when the file cannot be
// written.
Outcome writeInfFile(const std::string &infPath, const std::string &demPath, const std::string &destFolder,
                     const SdkTerrain &terrain);

} // namespace orvanta
