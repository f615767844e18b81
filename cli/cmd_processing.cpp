// double, sec3, flatten, lower5, scale and adjust: a project's terrain
// refined or edited in place, as Double Resolution, Create 3 ArcSec and the
// whole-terrain edits of the main window do it, with their confirmations
// taken as answered OK. Where the window silently does nothing (doubling at
// 3.75 arc-seconds) a script is told, and the project is left as it was.
#include "cli/commands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "terrain/text/field_limits.h"
#include "terrain/files/file_util.h"
#include "terrain/raster/shared_ops.h"
#include "terrain/raster/interpolate3.h"
#include "terrain/raster/resample.h"
#include "terrain/raster/whole_edits.h"

namespace orvanta::batch {

namespace {

constexpr Positional kProject{"PROJECT.tpr", "The project, and its .bmp beside it; both are rewritten"};

// An outcome's text with the system's reason for the call that failed (err:
// its error number, or 0 when there is none).
std::string withReason(const char *text, int err) {
    return err ? std::string(text) + ": " + std::strerror(err) : std::string(text);
}

// The steps of a resolution change on the project where it stands, the bar
// of each as the window's status line names it: each step reads the raster
// the one before made, the steps between in the working folder, and the
// last writes the new companion beside the project, which is saved with the
// new sizes. The companion is read by the first step, once the plan is
// accepted.
class BatchSteps final : public ResolutionSteps {
public:
    BatchSteps(Invocation &invocation, const Project &project)
        : invocation_(invocation), project_(project), progress_(invocation.progress()) {}
    void begin() override { source_ = companionOf(project_); }
    void beforeDoubling() override { label_ = "Interpolating x2"; }
    void afterDoubling(ResampleOutcome outcome) override { end(outcome); }
    void beforeThreeSeconds() override { label_ = "Interpolating 3 Sec"; }
    void afterThreeSeconds(ResampleOutcome outcome) override { end(outcome); }
    void progress(std::int64_t done, std::int64_t total) override { progress_.step(label_, done, total); }

    ResampleResult writeStep(const ResolutionStep &step, const TerrainState &from,
                             const RowProgress &progress) override {
        auto resample = [&](std::FILE *into) {
            return resampleRasterInto(
                source_, into, {.from = {.cols = from.cols, .rows = from.rows}, .to = step.size, .progress = progress});
        };
        if (step.last) {
            TerrainState after = from;
            after.cols = step.size.cols;
            after.rows = step.size.rows;
            after.cellSize = step.cellSize;
            saveProject(invocation_, project_.path, project_.values, after, [&](std::FILE *into) {
                require(resample(into));
                return Outcome::success();
            });
            return {};
        }
        // Between the steps only: the working folder is made for them.
        const std::string to =
            invocation_.workingPath(between_++ % 2 == 0 ? WorkingFile::Raster : WorkingFile::EditScratch);
        File into(std::fopen(to.c_str(), "wb"));
        if (!into)
            failFile(withReason(("cannot write the working raster " + inQuotes(to)).c_str(), errno));
        const ResampleResult result = resample(into.get());
        if (!result.ok())
            return result;
        if (std::fclose(into.release()) != 0)
            failFile(withReason(("cannot write the working raster " + inQuotes(to)).c_str(), errno));
        source_ = to;
        return result;
    }

private:
    void end(ResampleOutcome outcome) {
        if (outcome == ResampleOutcome::Done)
            progress_.finish();
        else
            progress_.abandon();
    }
    Invocation &invocation_;
    const Project &project_;
    Progress &progress_;
    const char *label_ = "";
    std::string source_;
    int between_ = 0;
};

// Runs a resolution change on the project named first; what its plan
// refuses is refused before the companion is opened.
int changeProjectResolution(Invocation &invocation, const QStringList &args, ResolutionChange change) {
    Project project = readProject(invocation, localPath(args[0]));
    BatchSteps steps(invocation, project);
    const ResolutionResult result = changeResolution(change, project.state, steps);
    require(result);
    if (result.outcome == ResolutionOutcome::AlreadyThree)
        companionOf(project); // already there: the project stays as it is
    return kExitOk;
}

// A whole-terrain edit of the project where it stands: the companion is
// read once the edit is accepted, and the edited one is written once,
// beside the project, which is saved with it.
class BatchEdit final : public WholeEditTarget {
public:
    BatchEdit(Invocation &invocation, const Project &project) : invocation_(invocation), project_(project) {}
    void begin() override { source_ = companionOf(project_); }
    EditResult write(const WholeEditRequest &request) override {
        saveProject(invocation_, project_.path, project_.values, project_.state, [&](std::FILE *into) {
            const EditResult result = editInto(source_, into, request);
            if (!result.ok()) {
                const std::string what = result.outcome == EditOutcome::Unreadable
                                             ? "cannot read the companion bitmap " + inQuotes(source_)
                                             : "cannot write the companion bitmap of " + inQuotes(project_.path);
                fail({result.kind, withReason(what.c_str(), result.error)});
            }
            return Outcome::success();
        });
        return editResult(EditOutcome::Done);
    }

private:
    Invocation &invocation_;
    const Project &project_;
    std::string source_;
};

// Runs a whole-terrain edit on the project named first; a terrain no raster
// holds is refused before the companion is opened.
int wholeEdit(Invocation &invocation, const QStringList &args, WholeEdit edit, std::int32_t amount) {
    const Project project = readProject(invocation, localPath(args[0]));
    BatchEdit target(invocation, project);
    require(editWholeTerrain(edit, amount, project.state, target));
    return kExitOk;
}

} // namespace

int runDouble(Invocation &invocation) {
    QCommandLineParser parser;
    const std::optional<QStringList> args = invocation.parse(parser, {kProject});
    if (!args)
        return kExitOk;
    return changeProjectResolution(invocation, *args, ResolutionChange::Double);
}

int runSec3(Invocation &invocation) {
    QCommandLineParser parser;
    const std::optional<QStringList> args = invocation.parse(parser, {kProject});
    if (!args)
        return kExitOk;
    return changeProjectResolution(invocation, *args, ResolutionChange::ThreeSeconds);
}

int runFlatten(Invocation &invocation) {
    QCommandLineParser parser;
    const std::optional<QStringList> args = invocation.parse(parser, {kProject});
    if (!args)
        return kExitOk;
    return wholeEdit(invocation, *args, WholeEdit::Flatten, 0);
}

int runLower5(Invocation &invocation) {
    QCommandLineParser parser;
    const std::optional<QStringList> args = invocation.parse(parser, {kProject});
    if (!args)
        return kExitOk;
    return wholeEdit(invocation, *args, WholeEdit::Lower5, 0);
}

int runScale(Invocation &invocation) {
    QCommandLineParser parser;
    const std::optional<QStringList> args =
        invocation.parse(parser, {kProject, {"PERCENT", "Every elevation times PERCENT / 100; 50 to 150"}});
    if (!args)
        return kExitOk;
    const double percent = fieldArgument((*args)[1], "PERCENT", fields::scalePercent);
    return wholeEdit(invocation, *args, WholeEdit::Scale, fieldInteger(percent));
}

int runAdjust(Invocation &invocation) {
    QCommandLineParser parser;
    const std::optional<QStringList> args = invocation.parse(
        parser, {kProject, {"METRES", "Added to every elevation above 0; -2500 to 2500, below 0 becomes 0"}});
    if (!args)
        return kExitOk;
    const double metres = fieldArgument((*args)[1], "METRES", fields::adjustMetres);
    return wholeEdit(invocation, *args, WholeEdit::Adjust, fieldInteger(metres));
}

} // namespace orvanta::batch
