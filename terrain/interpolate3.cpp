/*
 * Brings a terrain to 3 arc-seconds per cell, and works out beforehand the steps of that change or
 * of a single doubling. The command resamples the raster and keeps the terrain state in line with
 * it; the planning functions make the same decisions on copies of the sizes and touch no file.
 * Both leave a detail enum that a last function turns into the kind and one-line reason of an
 * Outcome. A change to the order or limits of the steps has to be made in both, or a plan would
 * differ from what the command does.
 */
#include "terrain/interpolate3.h"

#include <limits>

#include "terrain/raster_layout.h"
#include "terrain/shared_ops.h"

namespace orvanta {

namespace {

ThreeSecondsResult threeSecondsSteps(TerrainState &state, const std::string &raster, ResolutionSteps &steps) {
    ThreeSecondsResult result;
    if (state.cellSize == 3.75) {
        result.outcome = ThreeSecondsOutcome::From375;
        return result;
    }
    if (state.cellSize == 3.0) {
        result.outcome = ThreeSecondsOutcome::AlreadyThree;
        return result;
    }
    // From 30 arc-seconds this runs twice (15, then 7.5), from 15 once and from 7.5 not at all.
    // The loop relies on doubleResolution to update state.cellSize.
    for (int i = 0; i < 2 && state.cellSize > 7.5; ++i) {
        result.resample = doubleResolution(state, raster, steps);
        if (result.resample != ResampleOutcome::Done) {
            result.outcome = ThreeSecondsOutcome::Failed;
            return result;
        }
        ++result.doublings;
    }

    const std::int64_t newCols = threeSecondCells(state.cols);
    const std::int64_t newRows = threeSecondCells(state.rows);
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    // Checked in 64 bits, before the casts below narrow the sizes. This return comes before
    // beforeThreeSeconds(), so neither of the two hooks is called for a bad size.
    if (newCols <= 0 || newRows <= 0 || newCols > kMax || newRows > kMax) {
        result.outcome = ThreeSecondsOutcome::Failed;
        result.resample = ResampleOutcome::BadSize;
        return result;
    }
    // A failed resampling reaches afterThreeSeconds() as well as a finished one, so whatever is
    // begun here can be ended there.
    steps.beforeThreeSeconds();
    result.resample = resampleRaster(
        raster, state.cols, state.rows, static_cast<std::int32_t>(newCols), static_cast<std::int32_t>(newRows),
        RowProgress([&](std::int64_t done, std::int64_t total) { steps.progress(done, total); },
                    steps.cancelRequest()));
    if (result.resample == ResampleOutcome::Done) {
        state.cellSize = 3.0;
        state.cols = static_cast<std::int32_t>(newCols);
        state.rows = static_cast<std::int32_t>(newRows);
    } else {
        result.outcome = ThreeSecondsOutcome::Failed;
    }
    steps.afterThreeSeconds(result.resample);
    return result;
}

// The outcome of a change to 3 arc-seconds, by its outcome and the
// resampling's.
Outcome threeSecondsOutcome(ThreeSecondsOutcome outcome, ResampleOutcome resample) {
    if (outcome == ThreeSecondsOutcome::From375) {
        // Copied, because the shared text holds two line breaks and a reason must be one line.
        std::string text = kThreeSecondsFrom375Text;
        for (char &ch : text)
            if (ch == '\n')
                ch = ' ';
        return Outcome::refused(std::move(text));
    }
    if (outcome == ThreeSecondsOutcome::Failed)
        return resampleOutcome(resample);
    return Outcome::success();
}

// A step to newCols x newRows, or false when no raster header holds it.
bool addStep(ResolutionPlan &plan, bool doubling, std::int64_t newCols, std::int64_t newRows, double cellSize) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    // The range tests come first, so rasterFileSize is called only with sizes from 1 to
    // 2147483647.
    if (newCols <= 0 || newRows <= 0 || newCols > kMax || newRows > kMax ||
        rasterFileSize(newCols, newRows) > std::numeric_limits<std::uint32_t>::max()) {
        plan.outcome = ThreeSecondsOutcome::Failed;
        plan.refusal = ResampleOutcome::BadSize;
        // Steps accepted earlier are dropped too, so a refused plan lists none.
        plan.steps.clear();
        return false;
    }
    plan.steps.push_back({doubling, static_cast<std::int32_t>(newCols), static_cast<std::int32_t>(newRows), cellSize});
    return true;
}

// The plan's kind and reason, from its outcome and the refusal.
ResolutionPlan withOutcome(ResolutionPlan plan, const TerrainState &state) {
    if (plan.outcome == ThreeSecondsOutcome::From375) {
        std::string text = kThreeSecondsFrom375Text;
        for (char &ch : text)
            if (ch == '\n')
                ch = ' ';
        // The cast assigns the Outcome base alone and leaves the plan's detail, refusal and steps
        // untouched.
        static_cast<Outcome &>(plan) = Outcome::refused(std::move(text));
    } else if (plan.refusal == ResampleOutcome::NotApplicable) {
        static_cast<Outcome &>(plan) = Outcome::refused("the terrain is at " + shortestNumber(state.cellSize) +
                                                        " arc-seconds; doubling stops at 3.75");
    } else {
        // A plan with steps and one already at 3 arc-seconds both arrive with refusal still Done;
        // a size that does not fit arrives as BadSize.
        static_cast<Outcome &>(plan) = resampleOutcome(plan.refusal);
    }
    return plan;
}

ResolutionPlan planDoublingSteps(const TerrainState &state) {
    ResolutionPlan plan;
    if (!canDoubleResolution(state)) {
        plan.outcome = ThreeSecondsOutcome::Failed;
        plan.refusal = ResampleOutcome::NotApplicable;
        return plan;
    }
    // Widened before doubling, since twice a 32-bit count can overflow. The returned flag is not
    // needed, as a refusal is already recorded in the plan.
    addStep(plan, true, 2 * static_cast<std::int64_t>(state.cols), 2 * static_cast<std::int64_t>(state.rows),
            state.cellSize * 0.5);
    return plan;
}

ResolutionPlan planThreeSecondsSteps(const TerrainState &state) {
    ResolutionPlan plan;
    if (state.cellSize == 3.75) {
        plan.outcome = ThreeSecondsOutcome::From375;
        return plan;
    }
    if (state.cellSize == 3.0) {
        plan.outcome = ThreeSecondsOutcome::AlreadyThree;
        return plan;
    }
    // The sizes are carried from step to step in these copies: 481 columns at 30 arc-seconds
    // become 962, then 1924, and the last step makes 1924 * 2400 / 960 = 4810.
    std::int64_t cols = state.cols, rows = state.rows;
    double cellSize = state.cellSize;
    for (int i = 0; i < 2 && cellSize > 7.5; ++i) {
        cols *= 2;
        rows *= 2;
        cellSize *= 0.5;
        if (!addStep(plan, true, cols, rows, cellSize))
            return plan;
    }
    addStep(plan, false, threeSecondCells(cols), threeSecondCells(rows), 3.0);
    return plan;
}

} // namespace

ThreeSecondsResult createThreeSeconds(TerrainState &state, const std::string &raster, ResolutionSteps &steps) {
    ThreeSecondsResult result = threeSecondsSteps(state, raster, steps);
    // Replaces the whole base at once, after the steps have settled the detail it is derived from.
    static_cast<Outcome &>(result) = threeSecondsOutcome(result.outcome, result.resample);
    return result;
}

ResolutionPlan planDoubling(const TerrainState &state) { return withOutcome(planDoublingSteps(state), state); }

ResolutionPlan planThreeSeconds(const TerrainState &state) { return withOutcome(planThreeSecondsSteps(state), state); }

} // namespace orvanta
