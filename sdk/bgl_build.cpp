#include "sdk/bgl_build.h"

#include "sdk/dem_file.h"
#include "sdk/inf_file.h"
#include "sdk/wine.h"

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

// How the paths of a tool's command line are written for it.
using PathForm = std::string (*)(const std::string &);
std::string nativePath(const std::string &path) { return path; }

// The command line of a tool, its paths in the form given.
using CommandLineOf = std::function<std::optional<std::string>(PathForm)>;

BglStepResult commandLineRefused(BglStep step) {
    return {step, false, "a path of the " + std::string(bglStepName(step)) + " command line cannot be quoted whole"};
}

} // namespace

BglBuildResult buildTerrainBgl(const BglBuildRequest &r, CommandRunner &runner, const BglBuildHooks &hooks) {
    BglBuildResult result;
    if ((result.refusal = bglNameRefusal(r.bglPath)))
        return result;

    // Looked for once, when the first Windows tool is about to run.
    bool wineLooked = false;
    std::optional<std::string> wine;

    auto toolStep = [&](BglStep step, const std::string &tool, const CommandLineOf &commandLine) {
        if (!needsWine(tool)) {
            const std::optional<std::string> line = commandLine(nativePath);
            if (!line)
                return commandLineRefused(step);
            const ToolRun run = runSdkTool(tool, *line, runner);
            return BglStepResult{step, run.ok(), toolRunText(run, tool)};
        }
        if (!wineLooked) {
            wine = findWine();
            wineLooked = true;
        }
        if (!wine) {
            result.wineMissing = wineMissingText(tool);
            return BglStepResult{step, false, *result.wineMissing};
        }
        const std::optional<std::string> windowsLine = commandLine(windowsPath);
        const std::optional<std::string> line = windowsLine ? wineCommandLine(*wine, *windowsLine) : std::nullopt;
        if (!line)
            return commandLineRefused(step);
        const ToolRun run = runSdkTool(tool, *line, runner);
        return BglStepResult{step, run.ok(), toolRunText(run, tool)};
    };

    // Each step runs through here, so that the hooks and the failure policy
    // hold for all of them. Returns whether the build goes on.
    auto run = [&](BglStep step, const std::function<BglStepResult()> &body) {
        if (hooks.starting)
            hooks.starting(step);
        result.steps.push_back(body());
        if (hooks.finished)
            hooks.finished(result.steps.back());
        return result.steps.back().ok || (!r.stopAtFirstFailure && !result.wineMissing);
    };

    const BglWorkingFiles &w = r.work;
    if (!run(BglStep::Inf, [&] {
            // A resampler run through wine reads the INF's paths as Windows names.
            const PathForm form = needsWine(r.tools.resample) ? PathForm(windowsPath) : PathForm(nativePath);
            const SdkWriteResult inf = writeInfFile(w.inf, form(w.dem), form(w.destFolder), r.terrain);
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
            return toolStep(BglStep::Resample, r.tools.resample,
                            [&](PathForm p) { return resampleCommandLine(p(r.tools.resample), p(w.inf)); });
        }))
        return result;

    std::string tmf = w.tmf;
    if (r.compress) {
        if (!run(BglStep::Compress, [&] {
                return toolStep(BglStep::Compress, r.tools.tmfcompress, [&](PathForm p) {
                    return compressCommandLine(p(r.tools.tmfcompress), p(w.tmf), p(w.compressedTmf));
                });
            }))
            return result;
        tmf = w.compressedTmf;
    }
    run(BglStep::Convert, [&] {
        return toolStep(BglStep::Convert, r.tools.tmf2bgl,
                        [&](PathForm p) { return convertCommandLine(p(r.tools.tmf2bgl), p(tmf), p(r.bglPath)); });
    });
    return result;
}

} // namespace orvanta
