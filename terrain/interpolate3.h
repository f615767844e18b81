// Three arc-seconds per cell, the spacing of 3-second survey data: halving
// from 30 never reaches it (30, 15, 7.5, 3.75), so the terrain is doubled
// down to 7.5 arc-seconds and then resampled by 2.5.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "terrain/outcome.h"
#include "terrain/resample.h"
#include "terrain/terrain_state.h"

namespace orvanta {

// Why 3.75 arc-seconds cannot be brought to 3: the message the front ends show.
inline constexpr const char *kThreeSecondsFrom375Text =
    "Cannot interpolate 3.0 sec from 3.75 sec\n3 Second interpolation should be done from\n"
    "30 sec, 15 sec or 7.5 sec data";

enum class ThreeSecondsOutcome {
    Done,
    From375,      // 3.75 arc-seconds: refused, nothing done
    AlreadyThree, // 3 arc-seconds already: nothing done
    Failed,       // a doubling or the resampling did not rewrite the raster
};

// Done and AlreadyThree are done, From375 is refused (the text above on one
// line), Failed is the outcome of the resampling that failed.
struct ThreeSecondsResult : Outcome {
    ThreeSecondsOutcome outcome = ThreeSecondsOutcome::Done;   // the detail
    ResampleOutcome resample = ResampleOutcome::NotApplicable; // of the step that ran last
    int doublings = 0;                                         // doublings that were done
};

// The cells a side at 3 arc-seconds from 7.5: x 2400 / 960, multiplied
// first, truncated (481 columns become 1202).
inline constexpr std::int64_t threeSecondCells(std::int64_t cells) { return cells * 2400 / 960; }

// Doubles while the cell size is above 7.5 arc-seconds, at most twice, then
// resamples by 2.5 and records 3 arc-seconds and the new sizes. A step that
// fails stops the command there: the terrain state keeps what the steps
// before it did, and never shows 3 arc-seconds over a raster that was not
// resampled.
ThreeSecondsResult createThreeSeconds(TerrainState &state, const std::string &raster, ResolutionSteps &steps);

// One resampling of a resolution change: the size it makes and the cell
// size it leaves.
struct ResolutionStep {
    bool doubling = true; // else the resampling by 2.5
    std::int32_t newCols = 0, newRows = 0;
    double cellSize = 0;
};

// The steps of a resolution change as the terrain state alone decides them,
// before any raster is read: outcome Done with the steps, or what refuses
// it (From375, AlreadyThree; Failed with resample BadSize for a size that no
// raster header holds, NotApplicable for a doubling at 3.75 or finer). The
// plan is done with its steps, or with none at 3 arc-seconds already (there
// is nothing to do); everything else is refused, the reason on one line
// ("the terrain is at 3.75 arc-seconds; doubling stops at 3.75").
struct ResolutionPlan : Outcome {
    ThreeSecondsOutcome outcome = ThreeSecondsOutcome::Done;
    ResampleOutcome refusal = ResampleOutcome::Done;
    std::vector<ResolutionStep> steps;
};
ResolutionPlan planDoubling(const TerrainState &state);
ResolutionPlan planThreeSeconds(const TerrainState &state);

} // namespace orvanta
