// Opens the elevation module (gdal_module.h) by its absolute path among the
// program's own libraries, once per run, and shuts GDAL down at exit.
#pragma once

#include <string>

#include "import/gdal_module.h"
#include "import/gdal_vector_module.h"

namespace orvanta {

struct GdalModule {
    OrvantaImportFn import = nullptr;
    OrvantaSurveyFn survey = nullptr;
    OrvantaVectorFn readVectors = nullptr;
    OrvantaIndexFn readIndex = nullptr;
    OrvantaIndexFn writeIndex = nullptr;
};

// The module's routines; nothing (with the loader's reason in problem) when
// it cannot be opened.
const GdalModule *gdalModule(std::string &problem);

// Releases everything GDAL holds, when the module was opened; call it once,
// before main returns (GDAL's thread-local caches are gone by the time exit
// handlers run). The module is not used afterwards.
void shutdownGdalModule();

} // namespace orvanta
