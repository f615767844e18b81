/*
 * Turns the numbers read from a project file into values the program can hold, and decides whether
 * that project can be loaded. The check runs in two stages: the text file is read first, and the
 * rows and columns it gives then become the size its companion bitmap is measured against. Each
 * stage reports through a ProjectLoadCheck, and the first one that fails ends the load with its
 * reason. Nothing here writes to disk. Adjusting the values to the fields and copying them into
 * the terrain state are separate calls, since the checks return the values as read.
 */
#include "store/project_load.h"

#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "terrain/text/field_limits.h"
#include "terrain/files/file_util.h"
#include "terrain/files/path_text.h"

namespace orvanta {

namespace {

// A list's current index after it is set to index: no selection when the
// index names no item.
std::int32_t listIndex(std::int32_t index, int items) { return index >= 0 && index < items ? index : -1; }

} // namespace

// Starts from a full copy, so the six terrain values pass through untouched. With 17 level items,
// index 16 stays and 17 becomes -1.
ProjectValues projectAsLoaded(const ProjectValues &read) {
    ProjectValues v = read;
    v.latitudeHemisphere = listIndex(read.latitudeHemisphere, kHemisphereItems);
    v.longitudeHemisphere = listIndex(read.longitudeHemisphere, kHemisphereItems);
    v.levelOfDetail = listIndex(read.levelOfDetail, kLevelOfDetailItems);
    v.latitudeDegrees = clampToField(read.latitudeDegrees, fields::latitudeDegrees);
    v.latitudeMinutes = clampToField(read.latitudeMinutes, fields::latitudeMinutes);
    v.longitudeDegrees = clampToField(read.longitudeDegrees, fields::longitudeDegrees);
    v.longitudeMinutes = clampToField(read.longitudeMinutes, fields::longitudeMinutes);
    v.widthMinutes = clampToField(read.widthMinutes, fields::widthMinutes);
    v.heightMinutes = clampToField(read.heightMinutes, fields::heightMinutes);
    // Any nonzero number counts as ticked, so 2 and -1 both become 1.
    v.compression = read.compression != 0 ? 1 : 0;
    v.baseElevation = clampToField(read.baseElevation, fields::baseElevation);
    return v;
}

// Copies without any range check, so rows and cols must have been judged before this call.
void setTerrainFromProject(TerrainState &state, const ProjectValues &v) {
    state.rows = v.rows;
    state.cols = v.cols;
    state.minAlt = v.minAlt;
    state.maxAlt = v.maxAlt;
    state.altBand = v.altBand;
    state.cellSize = v.cellSize;
}

// The other eleven values of v keep what they had, so they may be filled in before or after this
// call.
void setProjectFromTerrain(ProjectValues &v, const TerrainState &state) {
    v.rows = state.rows;
    v.cols = state.cols;
    v.minAlt = state.minAlt;
    v.maxAlt = state.maxAlt;
    v.altBand = state.altBand;
    v.cellSize = state.cellSize;
}

// There is no default label: an outcome added to the enum but not listed here would come out as a
// file failure.
OutcomeKind outcomeKind(ProjectLoadOutcome outcome) {
    switch (outcome) {
    case ProjectLoadOutcome::Loadable:
        return OutcomeKind::Done;
    case ProjectLoadOutcome::NotAProject:
    case ProjectLoadOutcome::CompanionDisagrees:
        return OutcomeKind::Refused;
    case ProjectLoadOutcome::Unreadable:
    case ProjectLoadOutcome::OwnCompanion:
    case ProjectLoadOutcome::NoCompanion:
        break;
    }
    return OutcomeKind::FileFailure;
}

// On success only the companion's name is worked out; the bitmap itself is not looked at, so
// Loadable here speaks for the text file alone.
ProjectLoadCheck checkProjectFile(const std::string &projectPath) {
    ProjectLoadCheck r;
    const CheckedProjectRead read = readProjectFileChecked(projectPath);
    switch (read.status) {
    case CheckedProjectRead::Status::Read:
        r.values = read.values;
        r.companion = companionBitmapName(projectPath);
        return r;
    case CheckedProjectRead::Status::Unreadable:
        r.outcome = ProjectLoadOutcome::Unreadable;
        break;
    case CheckedProjectRead::Status::NotAProject:
        r.outcome = ProjectLoadOutcome::NotAProject;
        r.detail = read.problem;
        break;
    }
    // Reached only by the two failing statuses; values and companion are still at their defaults
    // then.
    r.kind = read.kind;
    r.reason = read.reason;
    return r;
}

ProjectLoadCheck checkProjectCompanion(const std::string &projectPath, RasterSize size) {
    ProjectLoadCheck r;
    r.companion = companionBitmapName(projectPath);
    const std::string its = "its companion bitmap " + quotedPath(r.companion);
    // Stores the detail in r before r is handed to withDetail, so the result carries it along with
    // the companion's name.
    const auto refusal = [&](ProjectLoadOutcome outcome, std::string detail, std::string reason) {
        r.detail = std::move(detail);
        return withDetail(r, outcome, std::move(reason));
    };
    // Equal names settle it without asking the file system; sameFile then catches a link. The same
    // comparison picks which of the two details is given.
    if (r.companion == projectPath || sameFile(r.companion, projectPath))
        return refusal(ProjectLoadOutcome::OwnCompanion,
                       r.companion == projectPath ? std::string("its name ends in \"bmp\"")
                                                  : quotedPath(r.companion) + " is the project file itself",
                       quotedPath(projectPath) + " would be its own companion bitmap, so it has none");
    // Missing, a folder or a device, or not the user's to read: no companion
    // to the load, whatever its header would say.
    struct stat st {};
    // stat follows links, so a link to a regular file passes.
    if (::stat(r.companion.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(r.companion.c_str(), R_OK) != 0) {
        std::string problem = readProblem(r.companion);
        return refusal(ProjectLoadOutcome::NoCompanion, problem, its + " cannot be read: " + problem);
    }
    // Checked before any arithmetic on the sizes and before anything is
    // written: the edits and exports write as many cells as the project says.
    if (const CompanionCheck check = checkCompanion(r.companion, size); !check.ok()) {
        // A system error means the header could not be read, so nothing is known about the raster
        // and the outcome is NoCompanion, not a disagreement.
        if (check.error)
            return refusal(ProjectLoadOutcome::NoCompanion, std::strerror(check.error),
                           its + " cannot be read: " + std::strerror(check.error));
        r = refusal(ProjectLoadOutcome::CompanionDisagrees, check.reason,
                    its + " does not hold its terrain: " + check.reason);
        // A bitmap that ends before the cells its header names is a file
        // cut short, as any other input is.
        r.kind = check.kind;
    }
    return r;
}

ProjectLoadCheck checkProjectLoad(const std::string &projectPath) {
    ProjectLoadCheck file = checkProjectFile(projectPath);
    if (!file.ok())
        return file;
    // Needs the file stage to have succeeded, because a failed one leaves rows and cols at 0.
    ProjectLoadCheck companion =
        checkProjectCompanion(projectPath, {.cols = file.values.cols, .rows = file.values.rows});
    if (!companion.ok())
        return companion;
    // The file's result is returned because the companion's carries no values.
    return file;
}

} // namespace orvanta
