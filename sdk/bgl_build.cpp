#include "sdk/bgl_build.h"

#include "sdk/bgl_bounds.h"
#include "sdk/dem_file.h"
#include "sdk/inf_file.h"
#include "sdk/wine.h"
#include "terrain/files/file_util.h"
#include "terrain/files/path_text.h"
#include "terrain/raster/terrain_state.h"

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

// An empty optional means the name is acceptable; otherwise the text tells the user what to
// change.
std::optional<std::string> bglNameRefusal(std::string_view bglPath) {
    if (quotesWhole(bglPath))
        return std::nullopt;
    return "the BGL name " + std::string(bglPath) +
           " cannot be passed whole to the SDK tools: choose one without a double quote that does not end in a "
           "backslash";
}

std::optional<std::string> bglBuildRefusal(const BglBuildRequest &r) {
    if (Outcome size = terrainSizeOutcome({.cols = r.terrain.cols, .rows = r.terrain.rows}); !size.ok())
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
        // Comparing addresses identifies the compressor by its member, not by its text, so the
        // test holds even if two tools have the same path. A build without compression does not
        // need it.
        if (tool == &tools.tmfcompress && !compress)
            continue;
        struct stat st {};
        // An empty path counts as missing and, like the others, goes into the list as it stands.
        if (tool->empty() || ::stat(tool->c_str(), &st) != 0)
            missing.push_back(*tool);
    }
    return missing;
}

// Only neighbours in the list with the same folder are joined, so a folder that turns up again
// later gets its own clause. An empty list gives an empty text.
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

// One build: the checks before any step, then the steps in order, each run
// through runStep so that the hooks and the failure policy hold for all of
// them.
class BglBuild {
public:
    BglBuild(const BglBuildRequest &r, CommandRunner &runner, const BglBuildHooks &hooks)
        : r_(r), w_(r.work), runner_(runner), hooks_(hooks), tmf_(r.work.tmf) {}

    BglBuildResult run() {
        if (refusedBeforeAnyStep())
            return result_;
        if (!runStep(BglStep::Inf, &BglBuild::infStep) || !runStep(BglStep::Dem, &BglBuild::demStep) ||
            !runStep(BglStep::Resample, &BglBuild::resampleStep))
            return result_;
        if (r_.compress) {
            if (!runStep(BglStep::Compress, &BglBuild::compressStep))
                return result_;
            tmf_ = w_.compressedTmf;
        }
        runStep(BglStep::Convert, &BglBuild::convertStep);
        return result_;
    }

private:
    // Refusals and what is missing, named before anything is written.
    bool refusedBeforeAnyStep() {
        if ((result_.refusal = bglBuildRefusal(r_)))
            return true;
        // A target that takes no BGL (a folder, a socket) is named before
        // any step, as the tools' absence is.
        if (const OutputTarget where = outputTarget(r_.bglPath); where.kind == OutputKind::Refused) {
            result_.unwritable = where.why;
            return true;
        }
        // A build without its tools would only leave working files and a
        // stale BGL behind.
        if (const std::vector<std::string> missing = missingSdkTools(r_.tools, r_.compress); !missing.empty()) {
            result_.toolsMissing = sdkToolsMissingText(missing);
            return true;
        }
        return false;
    }

    // Whether the build goes on after the step. A cancel stops the build
    // before the next step, and a step it cut short is not kept as one that
    // failed.
    bool runStep(BglStep step, BglStepResult (BglBuild::*body)()) {
        if (hooks_.demProgress.cancelled()) {
            result_.cancelled = true;
            return false;
        }
        if (hooks_.starting)
            hooks_.starting(step);
        BglStepResult done = (this->*body)();
        if (result_.cancelled)
            return false;
        result_.steps.push_back(std::move(done));
        if (hooks_.finished)
            hooks_.finished(result_.steps.back());
        return result_.steps.back().ok() || (!r_.stopAtFirstFailure && !result_.wineMissing);
    }

    BglStepResult infStep() {
        // A resampler run through wine reads the INF's paths as Windows names.
        const PathForm form = needsWine(r_.tools.resample) ? PathForm(windowsPath) : PathForm(nativePath);
        const Outcome inf = writeInfFile(w_.inf, form(w_.dem), form(w_.destFolder), r_.terrain);
        return inf.ok() ? BglStepResult::done(BglStep::Inf) : BglStepResult::failed(BglStep::Inf, inf);
    }

    BglStepResult demStep() {
        // A build that stops at a failure has no use for a DEM made partly
        // of filler.
        const DemWriteResult dem =
            writeDemFile(w_.raster, w_.dem, r_.terrain, hooks_.demProgress, {r_.stopAtFirstFailure});
        if (dem.outcome == DemOutcome::Cancelled)
            result_.cancelled = true;
        return dem.ok() ? BglStepResult::done(BglStep::Dem) : BglStepResult::failed(BglStep::Dem, dem);
    }

    BglStepResult resampleStep() {
        return toolStep(BglStep::Resample, r_.tools.resample,
                        [&](PathForm p) { return resampleCommandLine(p(r_.tools.resample), p(w_.inf)); });
    }

    BglStepResult compressStep() {
        return toolStep(BglStep::Compress, r_.tools.tmfcompress, [&](PathForm p) {
            return compressCommandLine(p(r_.tools.tmfcompress), p(w_.tmf), p(w_.compressedTmf));
        });
    }

    // The converter writes a file of the BGL's own name in a private folder
    // beside the BGL (or in the working folder for a target written in
    // place), which then replaces the BGL or is written into it. Its exit
    // status is not what decides: a file that holds a header is the BGL. No
    // file, a shorter one, or a converter ended by a signal leave the old
    // BGL as it was.
    BglStepResult convertStep() {
        StagedOutput out(r_.bglPath, withoutTrailingSeparator(w_.destFolder), "stdout.bgl");
        if (!out.open())
            return BglStepResult::failed(BglStep::Convert, Outcome::fileFailure(out.error()));
        BglStepResult converted = toolStep(BglStep::Convert, r_.tools.tmf2bgl, [&](PathForm p) {
            return convertCommandLine(p(r_.tools.tmf2bgl), p(tmf_), p(out.staged()));
        });
        // A converter ended on the cancel leaves its staged file unused.
        if (result_.wineMissing || result_.cancelled)
            return converted;
        const long long size = out.stagedSize();
        if (converted.ok() && size >= kBglHeaderBytes)
            return putBgl(out, std::move(converted));
        return noNewBgl(std::move(converted), size);
    }

    // The converter's BGL put in place of the old one, or copied out to
    // standard output once the hook has made it whole.
    BglStepResult putBgl(StagedOutput &out, BglStepResult converted) {
        if (out.target().kind == OutputKind::StandardOutput && hooks_.beforeStandardOutput)
            if (const Outcome edited = hooks_.beforeStandardOutput(out.staged()); !edited.ok())
                return BglStepResult::failed(BglStep::Convert, edited, converted.note);
        std::string warning;
        if (!out.put(&warning))
            converted = BglStepResult::failed(BglStep::Convert, Outcome::fileFailure(out.error()), converted.note);
        else if (!warning.empty())
            result_.warning = quotedPath(r_.bglPath) + " is written; " + warning;
        return converted;
    }

    // A converter that failed, or left no file of a header's size (`size`
    // bytes): the old BGL stays, and the text says so with the likely cause.
    BglStepResult noNewBgl(BglStepResult converted, long long size) {
        const std::string tool = fileNameOf(r_.tools.tmf2bgl);
        const std::string kept =
            (r_.bglPath == kStandardOutputName ? std::string("nothing is written to standard output")
                                               : pathText(r_.bglPath) + " is left as it was");
        std::string text = !converted.ok() ? converted.reason + "; " + kept
                           : size > 0
                               ? tool + " wrote " + std::to_string(size) + " bytes, too few for a BGL header; " + kept
                               : tool + " wrote no new BGL at " + pathText(r_.bglPath);
        // The first step that failed, or whose tool said it did, is most
        // likely why.
        if (converted.ok()) {
            if (const BglStepResult *cause = result_.firstTrouble())
                text += " (" + std::string(bglStepName(cause->step)) + ": " +
                        (cause->ok() ? cause->note : cause->reason) + ")";
            else if (!converted.note.empty())
                text += " (" + converted.note + ")";
        }
        result_.noNewBgl = text;
        // A converter that ran to its end and left no BGL failed its step.
        if (converted.ok())
            converted.kind = OutcomeKind::FileFailure;
        converted.reason = std::move(text);
        return converted;
    }

    // A tool's step: its command line in the form it reads (Windows names
    // for a Windows tool, run through wine), run to its end or its cancel.
    BglStepResult toolStep(BglStep step, const std::string &tool, const CommandLineOf &commandLine) {
        if (!needsWine(tool)) {
            const std::optional<std::string> line = commandLine(nativePath);
            if (!line)
                return commandLineRefused(step);
            return toolResult(step, runTool(tool, *line), tool);
        }
        if (!wineLooked_) {
            wine_ = findWine();
            wineLooked_ = true;
        }
        if (!wine_) {
            result_.wineMissing = wineMissingText(tool);
            return BglStepResult::failed(step, Outcome::fileFailure(*result_.wineMissing));
        }
        const std::optional<std::string> windowsLine = commandLine(windowsPath);
        const std::optional<std::string> line = windowsLine ? wineCommandLine(*wine_, *windowsLine) : std::nullopt;
        if (!line)
            return commandLineRefused(step);
        return toolResult(step, runTool(tool, *line), tool);
    }

    ToolRun runTool(const std::string &tool, const std::string &line) {
        const ToolRun ran = runSdkTool(tool, line, runner_);
        if (ran.outcome == ToolOutcome::Cancelled)
            result_.cancelled = true;
        return ran;
    }

    const BglBuildRequest &r_;
    const BglWorkingFiles &w_;
    CommandRunner &runner_;
    const BglBuildHooks &hooks_;
    std::string tmf_; // the file the converter reads: the TMF, or its compressed copy
    BglBuildResult result_;
    // Looked for once, when the first Windows tool is about to run.
    bool wineLooked_ = false;
    std::optional<std::string> wine_;
};

} // namespace

BglBuildResult buildTerrainBgl(const BglBuildRequest &r, CommandRunner &runner, const BglBuildHooks &hooks) {
    BglBuildResult result = BglBuild(r, runner, hooks).run();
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
