// double, sec3, flatten, lower5, scale and adjust: a project's terrain
// refined or edited in place, as Double Resolution, Create 3 ArcSec and the
// whole-terrain edits of the main window do it, with their confirmations
// taken as answered OK. Where the window silently does nothing (doubling at
// 3.75 arc-seconds) a script is told, and the project is left as it was.
#include "cli/commands.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "terrain/shared_ops.h"
#include "cli/batch.h"
#include "terrain/field_limits.h"
#include "terrain/interpolate3.h"
#include "terrain/resample.h"
#include "terrain/whole_edits.h"

namespace orvanta::batch {

namespace {

constexpr Positional kProject{"PROJECT.tpr", "The project, and its .bmp beside it; both are rewritten"};

// The bar of each resolution step, as the window's status line names it.
class BatchSteps final : public ResolutionSteps {
public:
    explicit BatchSteps(Progress &progress) : progress_(progress) {}
    void beforeDoubling() override { label_ = "Interpolating x2"; }
    void afterDoubling(ResampleOutcome outcome) override { end(outcome); }
    void beforeThreeSeconds() override { label_ = "Interpolating 3 Sec"; }
    void afterThreeSeconds(ResampleOutcome outcome) override { end(outcome); }
    void progress(std::int64_t done, std::int64_t total) override { progress_.step(label_, done, total); }

private:
    void end(ResampleOutcome outcome) {
        if (outcome == ResampleOutcome::Done)
            progress_.finish();
        else
            progress_.abandon();
    }
    Progress &progress_;
    const char *label_ = "";
};

// An outcome's text with the system's reason, when the failed call left one
// (err: errno as the operation left it, having been cleared before it).
std::string withReason(const char *text, int err) {
    return err ? std::string(text) + ": " + std::strerror(err) : std::string(text);
}

[[noreturn]] void failResample(ResampleOutcome outcome, int err) {
    if (outcome == ResampleOutcome::BadSize)
        failRefused(resampleOutcomeText(outcome));
    failFile(outcome == ResampleOutcome::NoMemory ? std::string(resampleOutcomeText(outcome))
                                                  : withReason(resampleOutcomeText(outcome), err));
}

// Loads the project named first, runs edit on it and saves it in place.
template <typename Edit>
int editProject(Invocation &invocation, const QStringList &args, Edit edit) {
    Project project = loadProject(invocation, localPath(args[0]));
    edit(project);
    saveProject(invocation, project.path, project.values, project.state);
    return kExitOk;
}

int wholeEdit(Invocation &invocation, const QStringList &args, WholeEdit kind, std::int32_t amount) {
    return editProject(invocation, args, [&](Project &p) {
        errno = 0;
        const EditOutcome outcome = editAll(kind, amount, invocation.workingPath(WorkingFile::Raster),
                                            invocation.workingPath(WorkingFile::EditScratch), p.state.rows,
                                            p.state.cols);
        const int err = errno;
        if (outcome != EditOutcome::Done)
            failFile(withReason(editOutcomeText(outcome), err));
    });
}

} // namespace

int runDouble(Invocation &invocation) {
    QCommandLineParser parser;
    const std::optional<QStringList> args = invocation.parse(parser, {kProject});
    if (!args)
        return kExitOk;
    return editProject(invocation, *args, [&](Project &p) {
        if (!canDoubleResolution(p.state))
            failRefused("the terrain is at " + shortestNumber(p.state.cellSize) +
                        " arc-seconds; doubling stops at 3.75");
        BatchSteps steps(invocation.progress());
        errno = 0;
        const ResampleOutcome outcome =
            doubleResolution(p.state, invocation.workingPath(WorkingFile::Raster), steps);
        const int err = errno;
        if (outcome != ResampleOutcome::Done)
            failResample(outcome, err);
    });
}

int runSec3(Invocation &invocation) {
    QCommandLineParser parser;
    const std::optional<QStringList> args = invocation.parse(parser, {kProject});
    if (!args)
        return kExitOk;
    Project project = loadProject(invocation, localPath((*args)[0]));
    BatchSteps steps(invocation.progress());
    errno = 0;
    const ThreeSecondsResult r = createThreeSeconds(project.state, invocation.workingPath(WorkingFile::Raster), steps);
    const int err = errno;
    switch (r.outcome) {
    case ThreeSecondsOutcome::From375: {
        // The window's message, on one line.
        std::string text = kThreeSecondsFrom375Text;
        for (char &ch : text)
            if (ch == '\n')
                ch = ' ';
        failRefused(text);
    }
    case ThreeSecondsOutcome::AlreadyThree:
        return kExitOk; // already there: the project stays as it is
    case ThreeSecondsOutcome::Failed:
        failResample(r.resample, err);
    case ThreeSecondsOutcome::Done:
        break;
    }
    saveProject(invocation, project.path, project.values, project.state);
    return kExitOk;
}

int runFlatten(Invocation &invocation) {
    QCommandLineParser parser;
    const std::optional<QStringList> args = invocation.parse(parser, {kProject});
    if (!args)
        return kExitOk;
    return editProject(invocation, *args, [&](Project &p) {
        errno = 0;
        const EditOutcome outcome =
            flattenAll(invocation.workingPath(WorkingFile::Raster), p.state.rows, p.state.cols);
        const int err = errno;
        if (outcome != EditOutcome::Done)
            failFile(withReason(editOutcomeText(outcome), err));
    });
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
