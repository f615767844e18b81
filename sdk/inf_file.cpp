/*
 * Composes the resampler's settings text for one elevation file and writes it out. The writing
 * function first checks the terrain's size, then the two paths that go inside quotes, and only
 * then builds the text and hands it to the shared writer. The formatting function repeats none of
 * these checks, so a direct caller must make them first.
 */
#include "sdk/inf_file.h"

#include "terrain/files/file_util.h"
#include "terrain/raster/terrain_state.h"

namespace orvanta {

std::string infText(const std::string &demPath, const std::string &destFolder, const SdkTerrain &t) {
    const std::string cell = formatFixed(cellSizeDegrees(t.cellSize), 12);
    std::string s;
    s += "[Destination]\r\n";
    // The list's first entry is Auto, so levels lie one below their index: index 1 writes 0 and
    // index 16 writes 15.
    if (t.lodIndex <= 0)
        s += "  LOD = Auto\r\n";
    else
        s += "  LOD = " + std::to_string(t.lodIndex - 1) + "\r\n";
    s += "  DestDir = \"" + destFolder + "\" \r\n";
    s += "  DestBaseFileName = \"temp\"  \r\n";
    s += "  UseSourceDimensions = 1 \r\n";
    s += "\r\n";
    s += "[Source] \r\n";
    s += "  Type = ElevS16LSB \r\n";
    s += "   SourceDir = \"" + folderOf(demPath) + "\" \r\n";
    s += "   SourceFile = \"" + fileNameOf(demPath) + "\" \r\n";
    s += "   CellType = S16LSB \r\n";
    // Cells missing from the raster take the base elevation in the DEM, not this value.
    s += "   NullCellValue = -9999 \r\n";
    s += "   Lat = " + formatFixed(t.latitude, 6) + " \r\n";
    s += "   Lon = " + formatFixed(t.longitude, 6) + " \r\n";
    s += "   NumOfCellsPerLine = " + std::to_string(t.cols) + " \r\n";
    s += "   NumOfLines = " + std::to_string(t.rows) + " \r\n";
    s += "   CellXdimensionDeg = " + cell + " \r\n";
    s += "   CellYdimensionDeg = " + cell + " \r\n";
    s += "   ScaleInMeters = 1.0 \r\n";
    return s;
}

// The destination folder is tested first, so it is the one named when both paths are bad.
std::optional<std::string> infPathProblem(const std::string &demPath, const std::string &destFolder) {
    // Each path stands in one quoted line that the resampler reads: a line
    // break would add lines of its own, a double quote end the value.
    for (const std::string *path : {&destFolder, &demPath})
        if (path->find_first_of("\r\n\"") != std::string::npos)
            return "the path " + *path +
                   " holds a line break or a double quote, which the INF cannot carry: choose another";
    return std::nullopt;
}

Outcome writeInfFile(const std::string &infPath, const std::string &demPath, const std::string &destFolder,
                     const SdkTerrain &terrain) {
    if (Outcome size = terrainSizeOutcome({.cols = terrain.cols, .rows = terrain.rows}); !size.ok())
        return size;
    // infPath is not tested, since it never appears in the text.
    if (std::optional<std::string> problem = infPathProblem(demPath, destFolder))
        return Outcome::refused(std::move(*problem));
    return writeSdkText(infPath, infText(demPath, destFolder, terrain));
}

} // namespace orvanta
