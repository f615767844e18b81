// Create Terrain BGL: the working INF and DEM, then the SDK tools one after
// the other (the resampler, optionally the compressor, the converter),
// waiting for each. The bounds repair that follows is a step of its own
// (bgl_bounds.h), since it also runs when no build did.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/sdk_terrain.h"
#include "sdk/sdk_tools.h"
#include "terrain/operation/outcome.h"
#include "terrain/operation/progress.h"
#include "terrain/files/working_folder.h"

namespace orvanta {

// The working files between the steps. The resampler writes its output
// into destFolder under the INF's base name "temp", that is at tmf.
struct BglWorkingFiles {
    std::string raster, inf, dem, destFolder, tmf, compressedTmf;
};
// Those of a working folder: its temp.bmp, temp.inf, temp.dem, the folder
// itself (with its separator) and its temp.tmf, temp1.tmf.
BglWorkingFiles bglWorkingFiles(const WorkingFolder &folder);

struct SdkToolPaths {
    std::string resample, tmfcompress, tmf2bgl;
};

struct BglBuildRequest {
    BglWorkingFiles work;
    SdkToolPaths tools;
    std::string bglPath;
    bool compress = true;
    SdkTerrain terrain;
    // The desktop program goes on past a failed step, as its users know it;
    // a script wants to stop there. Stopping also makes the DEM step refuse
    // a raster that holds fewer cells than the terrain (DemWriteOptions).
    bool stopAtFirstFailure = false;
};

enum class BglStep { Inf, Dem, Resample, Compress, Convert };
// "INF", "DEM", "resample", "tmfcompress", "tmf2bgl".
const char *bglStepName(BglStep step);

// One step's outcome: done, or why not (the INF's and the DEM's writers
// give theirs; a tool that cannot run, or the converter's missing BGL, is a
// file failure; a command line that cannot be formed is refused).
struct BglStepResult : Outcome {
    BglStep step = BglStep::Inf;
    // A tool that exited with a status other than 0 still did its step (its
    // files decide): "PATH exited with status N".
    std::string note = {};

    static BglStepResult done(BglStep step, std::string note = {});
    static BglStepResult failed(BglStep step, Outcome why, std::string note = {});
};

// Done when every step that ran succeeded. Otherwise refused with the
// refusal, or a file failure with, of what is set, first toolsMissing, then
// wineMissing, then "STEP: reason" of the first step that failed (a file
// failure whatever that step's own kind: the build made no BGL).
struct BglBuildResult : Outcome {
    // Set when the build was refused before any step: a path it would hand
    // to a tool (the BGL name, a tool's, a working file's) cannot be passed
    // whole (bglBuildRefusal).
    std::optional<std::string> refusal;
    // Set when the BGL's name cannot take a file (a folder, a socket), with
    // the system's reason: the build stopped before any step.
    std::optional<std::string> unwritable;
    // Set when a tool the build would run is not there (sdkToolsMissingText):
    // the build stopped before any step, so no working file was written.
    std::optional<std::string> toolsMissing;
    // Set when the converter ran (or was to run) and left no file of at
    // least a header, or was ended by a signal: the text for the user,
    // which says the old BGL is left as it was. The converter's step is then
    // failed.
    std::optional<std::string> noNewBgl;
    std::vector<BglStepResult> steps; // in the order they ran
    // Set when a tool is a Windows program and no wine was found: the text
    // for the user (wineMissingText). The build stopped at that tool, also
    // when it goes on past other failures.
    std::optional<std::string> wineMissing;
    // The build was cancelled (BglBuildHooks): kind Cancelled, and the
    // steps are those that ran before it.
    bool cancelled = false;
    const BglStepResult *firstFailure() const;
    // The first step that failed or has a note.
    const BglStepResult *firstTrouble() const;
};

// demProgress's cancel stops the whole build: the DEM step at its next
// block of rows, a running tool (the runner ends it and returns Cancelled),
// and otherwise the build before its next step. A cancelled build puts no
// BGL in place: the BGL of that name is as it was.
struct BglBuildHooks {
    std::function<void(BglStep)> starting;
    std::function<void(const BglStepResult &)> finished;
    RowProgress demProgress;
    // A BGL bound for standard output ("-") is made whole in the working
    // folder first: called with that file before it is copied out, for the
    // edits a chosen file gets after the build (the bounds check). A failure
    // fails the converter's step, and nothing is copied out.
    std::function<Outcome(const std::string &bglFile)> beforeStandardOutput;
};

// Why a BGL name is refused, or nothing: a name that quotesWhole rejects
// would reach the converter as another name.
std::optional<std::string> bglNameRefusal(std::string_view bglPath);

// Why a build of this request is refused, or nothing: a terrain no raster
// holds (terrainSizeOutcome), the BGL name as bglNameRefusal says, a tool
// path with a double quote (the SDK folder), or a working file that
// quotesWhole rejects (the temporary folder).
std::optional<std::string> bglBuildRefusal(const BglBuildRequest &request);

// The tools a build runs (tmfcompress only with compress) that have no file
// at their path, in the order they would run.
std::vector<std::string> missingSdkTools(const SdkToolPaths &tools, bool compress);
// One line naming the missing tools and the folder they were looked for in:
// "The terrain SDK tool resample.exe is not in /opt/sdk/". Empty for none.
std::string sdkToolsMissingText(const std::vector<std::string> &missing);

// Runs the build. First, before any file is written: refused as
// bglBuildRefusal says, or stopped with toolsMissing when missingSdkTools
// finds any. Then it writes work.inf (its DEM work.dem, its destination
// work.destFolder) and work.dem from work.raster, runs the resampler on the
// INF, the compressor from work.tmf to work.compressedTmf when compress is
// set, and the converter from the TMF of the last step to bglPath. A step
// that fails does not stop the next one unless stopAtFirstFailure is set; a
// tool step fails when its tool is missing, cannot be started, is ended by a
// signal, or when its command line cannot be formed; a tool's exit status
// fails nothing and is kept as the step's note. The converter's step fails
// when it leaves no file of at least a BGL header (noNewBgl): the converter
// writes a file of the BGL's name in a private folder beside it
// (StagedOutput), which replaces the BGL, or for a target written in place
// (a device, a pipe, standard output "-") is written into it; the old BGL
// stays as it was unless a new one is put in its place.
//
// A tool that is a Windows program (needsWine) runs through the wine that
// findWine gives, and every path it is handed is the Windows name of ours
// (windowsPath): its command line, and for the resampler the INF's DestDir,
// SourceDir and SourceFile. Native tools get native paths. With no wine the
// build stops at the first such tool and sets wineMissing.
BglBuildResult buildTerrainBgl(const BglBuildRequest &request, CommandRunner &runner, const BglBuildHooks &hooks = {});

} // namespace orvanta
