/*
 * Hands out one shared table of the elevation module's routines, opening the library at the first
 * request. A mutex guards the table, the remembered failure and the shutdown flag, so threads may
 * ask at the same time. The first failure is kept and given to later callers without another try.
 * The lock is not held while a routine runs, so work with the table must be over before
 * shutdownGdalModule is called.
 */
#include "import/gdal_loader.h"

#include <dlfcn.h>
#include <mutex>

#include "terrain/files/install_layout.h"
#include "terrain/files/path_text.h"

namespace orvanta {

namespace {

std::mutex lock;
OrvantaShutdownFn shutdownRoutine = nullptr;
bool shutDown = false;

} // namespace

const GdalModule *gdalModule(std::string &problem) {
    static GdalModule module;
    static bool loaded = false;
    static std::string failure;
    std::lock_guard<std::mutex> guard(lock);
    // A non-empty failure also prevents a first opening after shutdown.
    if (shutDown)
        failure = "the elevation module is shut down";
    if (!loaded && failure.empty()) {
        const std::string path = privateLibraryPath(kOrvantaGdalModuleFile);
        // Never closed: GDAL keeps its drivers to the end of the run.
        void *handle = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (!handle) {
            // Reading dlerror clears it, so its result is kept and tested.
            const char *why = ::dlerror();
            failure = why ? why : ("cannot open " + pathText(path));
        } else {
            module.import = reinterpret_cast<OrvantaImportFn>(::dlsym(handle, kOrvantaImportSymbol));
            module.survey = reinterpret_cast<OrvantaSurveyFn>(::dlsym(handle, kOrvantaSurveySymbol));
            module.readVectors = reinterpret_cast<OrvantaVectorFn>(::dlsym(handle, kOrvantaVectorSymbol));
            module.readIndex = reinterpret_cast<OrvantaIndexFn>(::dlsym(handle, kOrvantaReadIndexSymbol));
            module.writeIndex = reinterpret_cast<OrvantaIndexFn>(::dlsym(handle, kOrvantaWriteIndexSymbol));
            shutdownRoutine = reinterpret_cast<OrvantaShutdownFn>(::dlsym(handle, kOrvantaShutdownSymbol));
            // One missing symbol leaves loaded false, so a partly filled table is never handed
            // out.
            if (!module.import || !module.survey || !module.readVectors || !module.readIndex || !module.writeIndex ||
                !shutdownRoutine) {
                failure = path + " lacks the elevation routines";
            } else {
                loaded = true;
            }
        }
    }
    if (!loaded || shutDown) {
        problem = failure;
        return nullptr;
    }
    return &module;
}

} // namespace orvanta

namespace orvanta {

void shutdownGdalModule() {
    std::lock_guard<std::mutex> guard(lock);
    // The routine is null when the module was never opened; the flag is set regardless.
    if (shutdownRoutine && !shutDown)
        shutdownRoutine();
    shutDown = true;
}

} // namespace orvanta
