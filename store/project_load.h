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

// Whether a project can be loaded, before anything of the window or the
// project changes: the load both front ends make, in one order. First the
// project file alone (checkProjectFile): it must read as a project
// (readProjectFileChecked). Then its companion bitmap
// (checkProjectCompanion): not the project file itself, by name or through
// a link; a regular file the user may read; the whole raster of the rows
// and columns the file gives (checkCompanion). orvanta-batch checks the
// project file, then what its command refuses on the file's numbers alone,
// then the companion; the window checks both at once (checkProjectLoad).
enum class ProjectLoadOutcome {
    Loadable,
    Unreadable,         // the project file cannot be opened or read
    NotAProject,        // its text is no project's
    OwnCompanion,       // the companion's name is the project file's own ("x.bmp"), or a link to it
    NoCompanion,        // the companion bitmap is missing, no regular file, or cannot be read
    CompanionDisagrees, // the companion is not the raster the project describes
};
OutcomeKind outcomeKind(ProjectLoadOutcome outcome);

// The reason names the file that keeps the project from loading, in the
// window's words: "'x.tpr' is not a project file: line 4 does not begin
// with a number", "its companion bitmap 'x.bmp' cannot be read: No such
// file or directory", "its companion bitmap 'x.bmp' does not hold its
// terrain: its header says ...". A front end with words of its own builds
// them from the outcome, the companion's name and the detail.
struct ProjectLoadCheck : Outcome {
    ProjectLoadOutcome outcome = ProjectLoadOutcome::Loadable;
    ProjectValues values;  // as the file reads, once it reads as a project
    std::string companion; // the companion bitmap's name, once the project file reads
    // What is wrong with the file the outcome names: OwnCompanion "its
    // name ends in \"bmp\"" or "'x.bmp' is the project file itself";
    // NoCompanion the system's reason; CompanionDisagrees what
    // checkCompanion found. The kind of a companion cut short is a file
    // failure, of every other disagreement a refusal.
    std::string detail;
};
ProjectLoadCheck checkProjectFile(const std::string &projectPath);
// The companion of a project whose file checkProjectFile accepted, of the
// size that file gives.
ProjectLoadCheck checkProjectCompanion(const std::string &projectPath, RasterSize size);
// Both, the project file first: Loadable with the values as the file reads.
ProjectLoadCheck checkProjectLoad(const std::string &projectPath);

} // namespace orvanta
