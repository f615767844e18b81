#include "sdk/bgl_build.h"

#include "sdk/dem_file.h"
#include "sdk/inf_file.h"

namespace orvanta {

BglWorkingFiles bglWorkingFiles(const WorkingFolder &folder) {
    BglWorkingFiles w;
    w.raster = folder.path(WorkingFile::Raster);
    w.inf = folder.path(WorkingFile::Inf);
    w.dem = folder.path(WorkingFile::Dem);
    w.destFolder = folder.dir() + "/";
    w.tmf = folder.path(WorkingFile::Tmf);
    w.compressedTmf = folder.path(WorkingFile::CompressedTmf);
    return w;
}

const char *bglStepName(BglStep step) {
    switch (step) {
    case BglStep::Inf: return "INF";
    case BglStep::Dem: return "DEM";
    case BglStep::Resample: return "resample";
    case BglStep::Compress: return "tmfcompress";
    case BglStep::Convert: return "tmf2bgl";
    }
    return "";
}

const BglStepResult *BglBuildResult::firstFailure() const {
    for (const BglStepResult &s : steps)
        if (!s.ok)
            return &s;
    return nullptr;
}

std::optional<std::string> bglNameRefusal(std::string_view bglPath) {
    if (quotesWhole(bglPath))
        return std::nullopt;
    return "the BGL name " + std::string(bglPath) +
           " cannot be passed whole to the SDK tools: choose one without a double quote that does not end in a "
           "backslash";
}

namespace {

BglStepResult toolStep(BglStep step, const std::string &tool, const std::optional<std::string> &commandLine,
                       CommandRunner &runner) {
    if (!commandLine)
        return {step, false, "a path of the " + std::string(bglStepName(step)) + " command line cannot be quoted whole"};
    const ToolRun run = runSdkTool(tool, *commandLine, runner);
    return {step, run.ok(), toolRunText(run, tool)};
}

} // namespace

BglBuildResult buildTerrainBgl(const BglBuildRequest &r, CommandRunner &runner, const BglBuildHooks &hooks) {
    BglBuildResult result;
    if ((result.refusal = bglNameRefusal(r.bglPath)))
        return result;

    // Each step runs through here, so that the hooks and the failure policy
    // hold for all of them. Returns whether the build goes on.
    auto run = [&](BglStep step, const std::function<BglStepResult()> &body) {
        if (hooks.starting)
            hooks.starting(step);
        result.steps.push_back(body());
        if (hooks.finished)
            hooks.finished(result.steps.back());
        return result.steps.back().ok || !r.stopAtFirstFailure;
    };

    const BglWorkingFiles &w = r.work;
    if (!run(BglStep::Inf, [&] {
            const SdkWriteResult inf = writeInfFile(w.inf, w.dem, w.destFolder, r.terrain);
            return BglStepResult{BglStep::Inf, inf.written, inf.why};
        }))
        return result;
    if (!run(BglStep::Dem, [&] {
            // A build that stops at a failure has no use for a DEM made
            // partly of filler.
            const DemWriteResult dem =
                writeDemFile(w.raster, w.dem, r.terrain, hooks.demProgress, {r.stopAtFirstFailure});
            return BglStepResult{BglStep::Dem, dem.ok(), dem.why};
        }))
        return result;
    if (!run(BglStep::Resample, [&] {
            return toolStep(BglStep::Resample, r.tools.resample, resampleCommandLine(r.tools.resample, w.inf),
                            runner);
        }))
        return result;

    std::string tmf = w.tmf;
    if (r.compress) {
        if (!run(BglStep::Compress, [&] {
                return toolStep(BglStep::Compress, r.tools.tmfcompress,
                                compressCommandLine(r.tools.tmfcompress, w.tmf, w.compressedTmf), runner);
            }))
            return result;
        tmf = w.compressedTmf;
    }
    run(BglStep::Convert, [&] {
        return toolStep(BglStep::Convert, r.tools.tmf2bgl, convertCommandLine(r.tools.tmf2bgl, tmf, r.bglPath),
                        runner);
    });
    return result;
}

} // namespace orvanta
