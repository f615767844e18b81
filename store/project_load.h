// What loading a project makes of the values read from its file, and the
// terrain state's share of a project. The main window's Load Project and the
// command-line front end both go through here, so a project loads the same
// way into either.
#pragma once

#include <string>

#include "store/project_file.h"
#include "terrain/operation/outcome.h"
#include "terrain/raster/terrain_state.h"

namespace orvanta {

// Items of the lists whose selected index a project keeps.
inline constexpr int kHemisphereItems = 2;     // "N", "S" / "E", "W"
inline constexpr int kLevelOfDetailItems = 17; // "Auto", "0" to "15"

// The values as the main window holds them once a project is loaded: a list
// index outside its list becomes -1 (no selection); each numeric field's
// value is clamped and, where the field takes no decimals, rounded by the
// field's limits (700 minutes wide becomes 600, 30.7 degrees 31); the
// compression tick becomes 1 or 0; the terrain state's fields stay as read.
ProjectValues projectAsLoaded(const ProjectValues &read);

// rows, cols, minAlt, maxAlt, altBand and cellSize, from a project into the
// terrain state and back; nothing else of either is touched.
void setTerrainFromProject(TerrainState &state, const ProjectValues &values);
void setProjectFromTerrain(ProjectValues &values, const TerrainState &state);

// Whether a project can be loaded, before anything of the window changes: its
// file must read as a project (readProjectFileChecked, the test the
// command-line front end applies), and its companion bitmap must be there and
// be the whole raster of the rows and columns the file gives.
enum class ProjectLoadOutcome {
    Loadable,
    Unreadable,         // the project file cannot be opened or read
    NotAProject,        // its text is no project's
    NoCompanion,        // the companion bitmap is missing or cannot be read, or would be the project itself
    CompanionDisagrees, // the companion is not the raster the project describes
};
OutcomeKind outcomeKind(ProjectLoadOutcome outcome);

// The reason names the file that keeps the project from loading: "'x.tpr' is
// not a project file: line 4 does not begin with a number", "its companion
// bitmap 'x.bmp' cannot be read: No such file or directory", "its companion
// bitmap 'x.bmp' does not hold its terrain: its header says ...".
struct ProjectLoadCheck : Outcome {
    ProjectLoadOutcome outcome = ProjectLoadOutcome::Loadable;
    ProjectValues values; // as the file reads, when Loadable
};
ProjectLoadCheck checkProjectLoad(const std::string &projectPath);

} // namespace orvanta
