// The commands of orvanta-batch, one function each; the registry in
// commands.cpp names them.
#pragma once

namespace orvanta::batch {

class Invocation;

int runGtopo30(Invocation &invocation);       // cmd_dem_import.cpp
int runUsgs3(Invocation &invocation);         // cmd_dem_import.cpp
int runGreyscale(Invocation &invocation);     // cmd_greyscale.cpp
int runInfo(Invocation &invocation);          // cmd_info.cpp
int runExportDem(Invocation &invocation);     // cmd_sdk.cpp
int runExportInf(Invocation &invocation);     // cmd_sdk.cpp
int runExportHdr(Invocation &invocation);     // cmd_sdk.cpp
int runBgl(Invocation &invocation);           // cmd_sdk.cpp
int runDouble(Invocation &invocation);        // cmd_processing.cpp
int runSec3(Invocation &invocation);          // cmd_processing.cpp
int runFlatten(Invocation &invocation);       // cmd_processing.cpp
int runLower5(Invocation &invocation);        // cmd_processing.cpp
int runScale(Invocation &invocation);         // cmd_processing.cpp
int runAdjust(Invocation &invocation);        // cmd_processing.cpp
int runImport(Invocation &invocation);        // cmd_raster.cpp
int runExportGeoTiff(Invocation &invocation); // cmd_raster.cpp
int runCondition(Invocation &invocation);     // cmd_condition.cpp
int runGrid(Invocation &invocation);          // cmd_grid.cpp
int runTiles(Invocation &invocation);         // cmd_tiles.cpp
int runRender(Invocation &invocation);        // cmd_render.cpp

} // namespace orvanta::batch
