/*
 * Settles what a loaded project's values become and carries the terrain fields between a project
 * and the terrain state. projectAsLoaded works on a copy of the values read and leaves its
 * argument alone, while the two setters write into the object they are given. The setters mirror
 * each other, so a field added to one has to be added to the other or it is lost on the way back.
 */
#include "store/project_load.h"

#include "terrain/field_limits.h"

namespace orvanta {

namespace {

// A list's current index after it is set to index: no selection when the
// index names no item.
std::int32_t listIndex(std::int32_t index, int items) { return index >= 0 && index < items ? index : -1; }

} // namespace

ProjectValues projectAsLoaded(const ProjectValues &read) {
    // Starting from a copy lets the fields not named below, such as rows and altBand, pass through
    // as read.
    ProjectValues v = read;
    v.latitudeHemisphere = listIndex(read.latitudeHemisphere, kHemisphereItems);
    v.longitudeHemisphere = listIndex(read.longitudeHemisphere, kHemisphereItems);
    // With 17 items, index 16 is kept, while 17 or -5 becomes -1.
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

} // namespace orvanta
