#include "sdk/bgl_build.h"

#include "sdk/bgl_bounds.h"
#include "sdk/dem_file.h"
#include "sdk/inf_file.h"
#include "sdk/wine.h"
#include "terrain/file_util.h"
#include "terrain/path_text.h"
#include "terrain/terrain_state.h"

#include <sys/stat.h>
#include <utility>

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
    case BglStep::Inf:
        return "INF";
    case BglStep::Dem:
        return "DEM";
    case BglStep::Resample:
        return "resample";
    case BglStep::Compress:
        return "tmfcompress";
    case BglStep::Convert:
        return "tmf2bgl";
    }
    return "";
}

BglStepResult BglStepResult::done(BglStep step, std::string note) {
    BglStepResult result;
    result.step = step;
    result.note = std::move(note);
    return result;
}

BglStepResult BglStepResult::failed(BglStep step, Outcome why, std::string note) {
    BglStepResult result;
    static_cast<Outcome &>(result) = std::move(why);
    result.step = step;
    result.note = std::move(note);
    return result;
}

const BglStepResult *BglBuildResult::firstFailure() const {
    for (const BglStepResult &s : steps)
        if (!s.ok())
            return &s;
    return nullptr;
}

const BglStepResult *BglBuildResult::firstTrouble() const {
    for (const BglStepResult &s : steps)
        if (!s.ok() || !s.note.empty())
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

std::optional<std::string> bglBuildRefusal(const BglBuildRequest &r) {
    if (Outcome size = terrainSizeOutcome(r.terrain.cols, r.terrain.rows); !size.ok())
        return size.reason;
    if (std::optional<std::string> name = bglNameRefusal(r.bglPath))
        return name;
    for (const std::string *tool : {&r.tools.resample, &r.tools.tmfcompress, &r.tools.tmf2bgl})
        if (tool->find('"') != std::string::npos)
            return "the SDK tool " + *tool +
                   " cannot be passed whole to the system: choose a folder for the tools without a double quote";
    for (const std::string *file : {&r.work.inf, &r.work.tmf, &r.work.compressedTmf})
        if (!quotesWhole(*file))
            return "the working file " + *file +
                   " cannot be passed whole to the SDK tools: choose a temporary folder (TMPDIR) without a double "
                   "quote";
    if (std::optional<std::string> inf = infPathProblem(r.work.dem, r.work.destFolder))
        return "the working folder cannot be named in the INF: " + *inf + " (TMPDIR)";
    return std::nullopt;
}

std::vector<std::string> missingSdkTools(const SdkToolPaths &tools, bool compress) {
    std::vector<std::string> missing;
    for (const std::string *tool : {&tools.resample, &tools.tmfcompress, &tools.tmf2bgl}) {
        if (tool == &tools.tmfcompress && !compress)
            continue;
        struct stat st {};
        if (tool->empty() || ::stat(tool->c_str(), &st) != 0)
            missing.push_back(*tool);
    }
    return missing;
}

std::string sdkToolsMissingText(const std::vector<std::string> &missing) {
    // Tools of one folder are named together: "A and B are not in F".
    std::string text;
    for (std::size_t i = 0; i < missing.size();) {
        const std::string folder = folderOf(missing[i]);
        std::size_t end = i;
        while (end < missing.size() && folderOf(missing[end]) == folder)
            ++end;
        std::string names;
        for (std::size_t k = i; k < end; ++k)
            names += (k == i ? "" : k + 1 == end ? " and " : ", ") + fileNameOf(missing[k]);
        text += text.empty() ? "The terrain SDK " : "; ";
        text += (end - i == 1 ? "tool " : "tools ") + names + (end - i == 1 ? " is not in " : " are not in ") +
                (folder.empty() ? std::string("the current folder") : folder);
        i = end;
    }
    return text;
}

namespace {

// How the paths of a tool's command line are written for it.
using PathForm = std::string (*)(const std::string &);
std::string nativePath(const std::string &path) { return path; }

// The command line of a tool, its paths in the form given.
using CommandLineOf = std::function<std::optional<std::string>(PathForm)>;

// A tool that ran to its end did its step, whatever its status, which is
// kept as a note; one that could not run or was ended by a signal did not.
BglStepResult toolResult(BglStep step, const ToolRun &run, const std::string &tool) {
    if (run.outcome == ToolOutcome::Exited)
        return BglStepResult::done(step, toolRunText(run, tool));
    return BglStepResult::failed(step, Outcome::fileFailure(toolRunText(run, tool)));
}

BglStepResult commandLineRefused(BglStep step) {
    return BglStepResult::failed(step, Outcome::refused("a path of the " + std::string(bglStepName(step)) +
                                                        " command line cannot be quoted whole"));
}

BglBuildResult buildBgl(const BglBuildRequest &r, CommandRunner &runner, const BglBuildHooks &hooks) {
    BglBuildResult result;
    if ((result.refusal = bglBuildRefusal(r)))
        return result;
    // A target that takes no BGL (a folder, a socket) is named before any
    // step, as the tools' absence is.
    if (const OutputTarget where = outputTarget(r.bglPath); where.kind == OutputKind::Refused) {
        result.unwritable = where.why;
        return result;
    }
    // Checked before anything is written: a build without its tools would
    // only leave working files and a stale BGL behind.
    if (const std::vector<std::string> missing = missingSdkTools(r.tools, r.compress); !missing.empty()) {
        result.toolsMissing = sdkToolsMissingText(missing);
        return result;
    }

    // Looked for once, when the first Windows tool is about to run.
    bool wineLooked = false;
    std::optional<std::string> wine;

    const auto toolRun = [&](const std::string &tool, const std::string &line) {
        const ToolRun ran = runSdkTool(tool, line, runner);
        if (ran.outcome == ToolOutcome::Cancelled)
            result.cancelled = true;
        return ran;
    };
    auto toolStep = [&](BglStep step, const std::string &tool, const CommandLineOf &commandLine) {
        if (!needsWine(tool)) {
            const std::optional<std::string> line = commandLine(nativePath);
            if (!line)
                return commandLineRefused(step);
            return toolResult(step, toolRun(tool, *line), tool);
        }
        if (!wineLooked) {
            wine = findWine();
            wineLooked = true;
        }
        if (!wine) {
            result.wineMissing = wineMissingText(tool);
            return BglStepResult::failed(step, Outcome::fileFailure(*result.wineMissing));
        }
        const std::optional<std::string> windowsLine = commandLine(windowsPath);
        const std::optional<std::string> line = windowsLine ? wineCommandLine(*wine, *windowsLine) : std::nullopt;
        if (!line)
            return commandLineRefused(step);
        return toolResult(step, toolRun(tool, *line), tool);
    };

    // Each step runs through here, so that the hooks and the failure policy
    // hold for all of them. Returns whether the build goes on.
    // A cancel stops the build before the next step, and a step it cut
    // short is not kept as one that failed.
    auto run = [&](BglStep step, const std::function<BglStepResult()> &body) {
        if (hooks.demProgress.cancelled()) {
            result.cancelled = true;
            return false;
        }
        if (hooks.starting)
            hooks.starting(step);
        BglStepResult done = body();
        if (result.cancelled)
            return false;
        result.steps.push_back(std::move(done));
        if (hooks.finished)
            hooks.finished(result.steps.back());
        return result.steps.back().ok() || (!r.stopAtFirstFailure && !result.wineMissing);
    };

    const BglWorkingFiles &w = r.work;
    if (!run(BglStep::Inf, [&] {
            // A resampler run through wine reads the INF's paths as Windows names.
            const PathForm form = needsWine(r.tools.resample) ? PathForm(windowsPath) : PathForm(nativePath);
            const Outcome inf = writeInfFile(w.inf, form(w.dem), form(w.destFolder), r.terrain);
            return inf.ok() ? BglStepResult::done(BglStep::Inf) : BglStepResult::failed(BglStep::Inf, inf);
        }))
        return result;
    if (!run(BglStep::Dem, [&] {
            // A build that stops at a failure has no use for a DEM made
            // partly of filler.
            const DemWriteResult dem =
                writeDemFile(w.raster, w.dem, r.terrain, hooks.demProgress, {r.stopAtFirstFailure});
            if (dem.outcome == DemOutcome::Cancelled)
                result.cancelled = true;
            return dem.ok() ? BglStepResult::done(BglStep::Dem) : BglStepResult::failed(BglStep::Dem, dem);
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
        // The converter writes a file of the BGL's own name in a private
        // folder beside the BGL (or in the working folder for a target
        // written in place), which then replaces the BGL or is written into
        // it. Its exit status is not what decides: a file that holds a
        // header is the BGL. No file, a shorter one, or a converter ended by
        // a signal leave the old BGL as it was.
        StagedOutput out(r.bglPath, withoutTrailingSeparator(w.destFolder), "stdout.bgl");
        if (!out.open())
            return BglStepResult::failed(BglStep::Convert, Outcome::fileFailure(out.error()));
        BglStepResult converted = toolStep(BglStep::Convert, r.tools.tmf2bgl, [&](PathForm p) {
            return convertCommandLine(p(r.tools.tmf2bgl), p(tmf), p(out.staged()));
        });
        // A converter ended on the cancel leaves its staged file unused.
        if (result.wineMissing || result.cancelled)
            return converted;
        const long long size = out.stagedSize();
        if (converted.ok() && size >= kBglHeaderBytes) {
            if (out.target().kind == OutputKind::StandardOutput && hooks.beforeStandardOutput)
                if (const Outcome edited = hooks.beforeStandardOutput(out.staged()); !edited.ok())
                    return BglStepResult::failed(BglStep::Convert, edited, converted.note);
            std::string warning;
            if (!out.put(&warning))
                converted = BglStepResult::failed(BglStep::Convert, Outcome::fileFailure(out.error()), converted.note);
            else if (!warning.empty())
                result.warning = quotedPath(r.bglPath) + " is written; " + warning;
            return converted;
        }
        const std::string tool = fileNameOf(r.tools.tmf2bgl);
        const std::string kept =
            (r.bglPath == kStandardOutputName ? std::string("nothing is written to standard output")
                                              : pathText(r.bglPath) + " is left as it was");
        std::string text = !converted.ok() ? converted.reason + "; " + kept
                           : size > 0
                               ? tool + " wrote " + std::to_string(size) + " bytes, too few for a BGL header; " + kept
                               : tool + " wrote no new BGL at " + pathText(r.bglPath);
        // The first step that failed, or whose tool said it did, is most
        // likely why.
        if (converted.ok()) {
            if (const BglStepResult *cause = result.firstTrouble())
                text += " (" + std::string(bglStepName(cause->step)) + ": " +
                        (cause->ok() ? cause->note : cause->reason) + ")";
            else if (!converted.note.empty())
                text += " (" + converted.note + ")";
        }
        result.noNewBgl = text;
        // A converter that ran to its end and left no BGL failed its step.
        if (converted.ok())
            converted.kind = OutcomeKind::FileFailure;
        converted.reason = std::move(text);
        return converted;
    });
    return result;
}

} // namespace

BglBuildResult buildTerrainBgl(const BglBuildRequest &r, CommandRunner &runner, const BglBuildHooks &hooks) {
    BglBuildResult result = buildBgl(r, runner, hooks);
    if (result.cancelled) {
        static_cast<Outcome &>(result) = Outcome::cancelled();
    } else if (result.refusal) {
        result.kind = OutcomeKind::Refused;
        result.reason = *result.refusal;
    } else if (result.unwritable || result.toolsMissing || result.wineMissing) {
        result.kind = OutcomeKind::FileFailure;
        result.reason = result.unwritable     ? *result.unwritable
                        : result.toolsMissing ? *result.toolsMissing
                                              : *result.wineMissing;
    } else if (const BglStepResult *failed = result.firstFailure()) {
        result.kind = OutcomeKind::FileFailure;
        result.reason = std::string(bglStepName(failed->step)) + ": " + failed->reason;
    }
    return result;
}

} // namespace orvanta
