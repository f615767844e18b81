// The resolution changes both front ends offer, each one call that plans,
// checks, runs and reports: Double Resolution halves the cell size, and
// Create 3 ArcSec brings the terrain to three arc-seconds per cell, the
// spacing of 3-second survey data. Halving from 30 never reaches 3 (30, 15,
// 7.5, 3.75), so the terrain is doubled down to 7.5 arc-seconds and then
// resampled by 2.5.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "terrain/operation/outcome.h"
#include "terrain/operation/progress.h"
#include "terrain/raster/raster_layout.h"
#include "terrain/raster/resample.h"
#include "terrain/raster/terrain_state.h"

namespace orvanta {

// Why 3.75 arc-seconds cannot be brought to 3: the message the front ends show.
inline constexpr const char *kThreeSecondsFrom375Text =
    "Cannot interpolate 3.0 sec from 3.75 sec\n3 Second interpolation should be done from\n"
    "30 sec, 15 sec or 7.5 sec data";

enum class ResolutionChange {
    Double,       // Double Resolution
    ThreeSeconds, // Create 3 ArcSec
};

enum class ResolutionOutcome {
    Done,
    From375,      // 3 arc-seconds from 3.75: refused, nothing done
    AlreadyThree, // 3 arc-seconds already: nothing done
    Failed,       // refused by its plan (see resample), or a step did not rewrite the raster
};

// Doubling refines down to 3.75 arc-seconds and no further.
inline bool canDoubleResolution(const TerrainState &state) { return state.cellSize > 3.75; }

// The cells a side at 3 arc-seconds from 7.5: x 2400 / 960, multiplied
// first, truncated (481 columns become 1202).
inline constexpr std::int64_t threeSecondCells(std::int64_t cells) { return cells * 2400 / 960; }

// One resampling of a resolution change: the size it makes and the cell
// size it leaves; the last step makes the change's result.
struct ResolutionStep {
    bool doubling = true; // else the resampling by 2.5
    RasterSize size;      // the size the step makes
    double cellSize = 0;
    bool last = false;
};

// The steps of a resolution change as the terrain state alone decides them,
// before any raster is read: outcome Done with the steps, or what refuses
// it (From375, AlreadyThree; Failed with resample BadSize for a size that no
// raster header holds, over 4 GiB or over 2^31 - 1 cells a side, and
// NotApplicable for a doubling at 3.75 or finer). The plan is done with its
// steps, or with none at 3 arc-seconds already (there is nothing to do);
// everything else is refused, the reason on one line ("the terrain is at
// 3.75 arc-seconds; doubling stops at 3.75").
struct ResolutionPlan : Outcome {
    ResolutionOutcome outcome = ResolutionOutcome::Done;
    ResampleOutcome refusal = ResampleOutcome::Done;
    std::vector<ResolutionStep> steps;
};
ResolutionPlan planResolution(ResolutionChange change, const TerrainState &state);

// What a front end does around the steps of a resolution change, and where
// each step writes. begin() is called once the plan is accepted, before the
// first step: nothing is called for a refused change. after...() is called
// for every before...(), whatever the outcome.
class ResolutionSteps {
public:
    virtual ~ResolutionSteps() = default;
    virtual void begin() {}
    virtual void beforeDoubling() {}
    virtual void afterDoubling(ResampleOutcome) {}
    virtual void beforeThreeSeconds() {}
    virtual void afterThreeSeconds(ResampleOutcome) {}
    virtual void progress(std::int64_t /*done*/, std::int64_t /*total*/) {}
    // The request that stops the resampling under way (Cancelled); none by
    // default.
    virtual const CancelRequest *cancelRequest() const { return nullptr; }

    // Writes one step: the raster the step before wrote (the front end's
    // raster for the first), of from.cols x from.rows cells, resampled to
    // the step's size. A step may also end the whole run by throwing; the
    // terrain state then keeps what the steps before it did.
    virtual ResampleResult writeStep(const ResolutionStep &step, const TerrainState &from,
                                     const RowProgress &progress) = 0;
};

// Steps that rewrite one raster in place, each replacing it whole.
class InPlaceSteps : public ResolutionSteps {
public:
    explicit InPlaceSteps(std::string raster) : raster_(std::move(raster)) {}
    ResampleResult writeStep(const ResolutionStep &step, const TerrainState &from,
                             const RowProgress &progress) override;

private:
    std::string raster_;
};

// The outcome of a resolution change: the reason of the plan's refusal or of
// the step that failed.
struct ResolutionResult : Outcome {
    ResolutionOutcome outcome = ResolutionOutcome::Done;       // the detail
    ResampleOutcome resample = ResampleOutcome::NotApplicable; // the refusal, or of the step that ran last
    int doublings = 0;                                         // doublings that were done
};

// Plans the change from the state alone and refuses what the plan refuses
// before anything is called or read; then runs its steps in order through
// `steps`, the state taking each step's sizes and cell size once the step
// has written its raster. A step that fails stops the change there: the
// state keeps what the steps before it did, and never shows 3 arc-seconds
// over a raster that was not resampled. A cancelled step is Failed with
// kind Cancelled.
ResolutionResult changeResolution(ResolutionChange change, TerrainState &state, ResolutionSteps &steps);

} // namespace orvanta
