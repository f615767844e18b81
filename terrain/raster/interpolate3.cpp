/*
 * Plans a resolution change from the terrain state, then runs the plan step by step through a
 * ResolutionSteps object. Planning touches no raster: it fills in the steps or a refusal, and
 * withOutcome turns that into a kind and a message. changeResolution passes the current state to
 * each step as its source size and advances it only after a successful write, so the next step
 * starts from what was really written.
 */
#include "terrain/raster/interpolate3.h"

#include <algorithm>

#include "terrain/raster/raster_layout.h"
#include "terrain/raster/shared_ops.h"

namespace orvanta {

namespace {

// A step to newCols x newRows, or false when no raster header holds it.
bool addStep(ResolutionPlan &plan, bool doubling, std::int64_t newCols, std::int64_t newRows, double cellSize) {
    // A side past 32 bits is no side of a raster.
    constexpr std::int64_t kSide = 0x7fffffff;
    // Clamping only makes the narrowing to 32 bits well defined; the test below uses the unclamped
    // values, since a clamped side would hide that it was too large.
    const RasterSize size{.cols = static_cast<std::int32_t>(std::clamp<std::int64_t>(newCols, 0, kSide)),
                          .rows = static_cast<std::int32_t>(std::clamp<std::int64_t>(newRows, 0, kSide))};
    if (newCols <= 0 || newRows <= 0 || newCols > kSide || newRows > kSide || !rasterHeaderHolds(size)) {
        plan.outcome = ResolutionOutcome::Failed;
        plan.refusal = ResampleOutcome::BadSize;
        // Drops steps accepted earlier too, so a refused plan never carries half a change.
        plan.steps.clear();
        return false;
    }
    plan.steps.push_back({.doubling = doubling, .size = size, .cellSize = cellSize});
    return true;
}

// The plan's kind and reason, from its outcome and the refusal.
ResolutionPlan withOutcome(ResolutionPlan plan, const TerrainState &state) {
    // Marked here because only now is it known that no further step follows.
    if (!plan.steps.empty())
        plan.steps.back().last = true;
    if (plan.outcome == ResolutionOutcome::From375) {
        // The desktop's message on one line.
        std::string text = kThreeSecondsFrom375Text;
        for (char &ch : text)
            if (ch == '\n')
                ch = ' ';
        static_cast<Outcome &>(plan) = Outcome::refused(std::move(text));
    } else if (plan.refusal == ResampleOutcome::NotApplicable) {
        static_cast<Outcome &>(plan) = Outcome::refused("the terrain is at " + shortestNumber(state.cellSize) +
                                                        " arc-seconds; doubling stops at 3.75");
    } else {
        // Covers Done and AlreadyThree, whose refusal is still Done, as well as BadSize.
        static_cast<Outcome &>(plan) = resampleOutcome(plan.refusal);
    }
    return plan;
}

ResolutionPlan planDoublingSteps(const TerrainState &state) {
    ResolutionPlan plan;
    if (!canDoubleResolution(state)) {
        plan.outcome = ResolutionOutcome::Failed;
        plan.refusal = ResampleOutcome::NotApplicable;
        return plan;
    }
    // The return value can be ignored because a failed addStep has already recorded the refusal in
    // the plan.
    addStep(plan, true, 2 * static_cast<std::int64_t>(state.cols), 2 * static_cast<std::int64_t>(state.rows),
            state.cellSize * 0.5);
    return plan;
}

ResolutionPlan planThreeSecondsSteps(const TerrainState &state) {
    ResolutionPlan plan;
    // Exact comparison works for cell sizes reached by halving 30, since 3.75 and the values on
    // the way have exact binary forms.
    if (state.cellSize == 3.75) {
        plan.outcome = ResolutionOutcome::From375;
        return plan;
    }
    if (state.cellSize == 3.0) {
        plan.outcome = ResolutionOutcome::AlreadyThree;
        return plan;
    }
    std::int64_t cols = state.cols, rows = state.rows;
    double cellSize = state.cellSize;
    // From 30 arc-seconds this doubles twice, from 15 once and from 7.5 not at all. A side of 300
    // cells at 30 becomes 600, then 1200, and the last step makes it 3000.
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

ResolutionPlan planResolution(ResolutionChange change, const TerrainState &state) {
    return withOutcome(change == ResolutionChange::Double ? planDoublingSteps(state) : planThreeSecondsSteps(state),
                       state);
}

ResampleResult InPlaceSteps::writeStep(const ResolutionStep &step, const TerrainState &from,
                                       const RowProgress &progress) {
    return resampleRaster(raster_,
                          {.from = {.cols = from.cols, .rows = from.rows}, .to = step.size, .progress = progress});
}

ResolutionResult changeResolution(ResolutionChange change, TerrainState &state, ResolutionSteps &steps) {
    const ResolutionPlan plan = planResolution(change, state);
    ResolutionResult result;
    // Copies only the shared kind and reason; the detail fields are set separately below.
    static_cast<Outcome &>(result) = plan;
    result.outcome = plan.outcome;
    if (plan.outcome == ResolutionOutcome::Failed)
        result.resample = plan.refusal;
    // At 3 arc-seconds already the plan is ok but empty, so the caller gets success without
    // begin() being called.
    if (!plan.ok() || plan.steps.empty())
        return result;

    steps.begin();
    // Built after begin(), so a cancel request that begin() sets up is the one used for all steps.
    const RowProgress progress([&](std::int64_t done, std::int64_t total) { steps.progress(done, total); },
                               steps.cancelRequest());
    for (const ResolutionStep &step : plan.steps) {
        if (step.doubling)
            steps.beforeDoubling();
        else
            steps.beforeThreeSeconds();
        const ResampleResult written = steps.writeStep(step, state, progress);
        // The state moves on before the after hook runs, so a front end reading it there sees the
        // new size. If writeStep throws, this is not reached and the state still describes the
        // previous step.
        if (written.ok()) {
            state.cols = step.size.cols;
            state.rows = step.size.rows;
            state.cellSize = step.cellSize;
        }
        if (step.doubling)
            steps.afterDoubling(written.outcome);
        else
            steps.afterThreeSeconds(written.outcome);
        result.resample = written.outcome;
        // Earlier doublings stay counted and stay in the state; only the failing step's kind and
        // reason replace the plan's.
        if (!written.ok()) {
            result.outcome = ResolutionOutcome::Failed;
            static_cast<Outcome &>(result) = written;
            return result;
        }
        if (step.doubling)
            ++result.doublings;
    }
    return result;
}

} // namespace orvanta
