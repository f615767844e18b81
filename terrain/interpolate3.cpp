#include "terrain/interpolate3.h"

#include <limits>

namespace orvanta {

ThreeSecondsResult createThreeSeconds(TerrainState &state, const std::string &raster, ResolutionSteps &steps) {
    ThreeSecondsResult result;
    if (state.cellSize == 3.75) {
        result.outcome = ThreeSecondsOutcome::From375;
        return result;
    }
    if (state.cellSize == 3.0) {
        result.outcome = ThreeSecondsOutcome::AlreadyThree;
        return result;
    }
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
    if (newCols <= 0 || newRows <= 0 || newCols > kMax || newRows > kMax) {
        result.outcome = ThreeSecondsOutcome::Failed;
        result.resample = ResampleOutcome::BadSize;
        return result;
    }
    steps.beforeThreeSeconds();
    result.resample = resampleRaster(raster, state.cols, state.rows, static_cast<std::int32_t>(newCols),
                                     static_cast<std::int32_t>(newRows),
                                     [&](std::int64_t done, std::int64_t total) { steps.progress(done, total); });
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

} // namespace orvanta
