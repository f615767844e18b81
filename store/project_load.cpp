#include "store/project_load.h"

#include <cstdio>

#include "terrain/text/field_limits.h"
#include "terrain/files/file_util.h"
#include "terrain/files/path_text.h"

namespace orvanta {

namespace {

// A list's current index after it is set to index: no selection when the
// index names no item.
std::int32_t listIndex(std::int32_t index, int items) { return index >= 0 && index < items ? index : -1; }

} // namespace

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
    v.compression = read.compression != 0 ? 1 : 0;
    v.baseElevation = clampToField(read.baseElevation, fields::baseElevation);
    return v;
}

void setTerrainFromProject(TerrainState &state, const ProjectValues &v) {
    state.rows = v.rows;
    state.cols = v.cols;
    state.minAlt = v.minAlt;
    state.maxAlt = v.maxAlt;
    state.altBand = v.altBand;
    state.cellSize = v.cellSize;
}

void setProjectFromTerrain(ProjectValues &v, const TerrainState &state) {
    v.rows = state.rows;
    v.cols = state.cols;
    v.minAlt = state.minAlt;
    v.maxAlt = state.maxAlt;
    v.altBand = state.altBand;
    v.cellSize = state.cellSize;
}

OutcomeKind outcomeKind(ProjectLoadOutcome outcome) {
    switch (outcome) {
    case ProjectLoadOutcome::Loadable:
        return OutcomeKind::Done;
    case ProjectLoadOutcome::NotAProject:
    case ProjectLoadOutcome::CompanionDisagrees:
        return OutcomeKind::Refused;
    case ProjectLoadOutcome::Unreadable:
    case ProjectLoadOutcome::NoCompanion:
        break;
    }
    return OutcomeKind::FileFailure;
}

ProjectLoadCheck checkProjectLoad(const std::string &projectPath) {
    ProjectLoadCheck r;
    const CheckedProjectRead read = readProjectFileChecked(projectPath);
    switch (read.status) {
    case CheckedProjectRead::Status::Read:
        break;
    case CheckedProjectRead::Status::Unreadable:
        return withDetail(r, ProjectLoadOutcome::Unreadable, read.reason);
    case CheckedProjectRead::Status::NotAProject:
        return withDetail(r, ProjectLoadOutcome::NotAProject, read.reason);
    }

    const std::string companion = companionBitmapName(projectPath);
    const std::string its = "its companion bitmap " + quotedPath(companion);
    if (companion == projectPath || sameFile(companion, projectPath))
        return withDetail(r, ProjectLoadOutcome::NoCompanion,
                          quotedPath(projectPath) + " would be its own companion bitmap, so it has none");
    // A companion that cannot be opened is missing to the load, whatever
    // else its header check would say of it.
    if (File in(std::fopen(companion.c_str(), "rb")); !in || fileSize(companion) < 0)
        return withDetail(r, ProjectLoadOutcome::NoCompanion, its + " cannot be read: " + readProblem(companion));
    if (const CompanionCheck check = checkCompanion(companion, {.cols = read.values.cols, .rows = read.values.rows});
        !check.ok())
        return withDetail(r, ProjectLoadOutcome::CompanionDisagrees,
                          its + " does not hold its terrain: " + check.reason);
    r.values = read.values;
    return r;
}

} // namespace orvanta
