// Conditioning a terrain from vector data: airports flattened to one level
// with a smooth ring around them, lakes set level at their lowest shore,
// the sea set to 0. Each step reads one layer of a vector source through
// the elevation module (gdal_vector_module.h); the footprints, levels and
// cells are worked here, on the raster's bytes in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "terrain/operation/outcome.h"
#include "terrain/operation/progress.h"
#include "terrain/raster/footprint.h"
#include "terrain/raster/raster_layout.h"

namespace orvanta {

enum class ConditionKind { Flatten, Water };
// The level of a flattened feature: a statistic of the cells inside, or a
// field of the feature.
enum class LevelRule { Median, Mean, Min, Max };

struct ConditionStep {
    ConditionKind kind = ConditionKind::Flatten;
    std::string source;     // a GDAL path
    std::string layer;      // empty: the first layer
    std::string where;      // an OGR SQL attribute filter, or empty
    std::string levelField; // empty: the level rule
    bool feet = false;      // the level field holds feet
    LevelRule level = LevelRule::Median;
    double blend = 300;           // metres of the ring around a flattened footprint
    std::optional<double> radius; // metres around a point
    std::string radiusField;      // a field with each point's radius in metres
    bool sea = false;             // water: the level is 0, the sea
};

struct ConditionRequest {
    TerrainGrid grid;
    std::vector<ConditionStep> steps;
    bool strict = false;       // a source with no usable feature on the terrain is refused
    bool listFeatures = false; // the result lists each feature applied (a dry run's lines)
};

// One feature applied: its name (or "#FID"), the cells of its footprint,
// its level and the cells of its blend ring.
struct ConditionedFeature {
    std::string name;
    std::int64_t cells = 0;
    std::int32_t level = 0;
    std::int64_t blended = 0;
};

struct ConditionResult : Outcome {
    std::int64_t applied = 0;                 // features applied
    std::vector<ConditionedFeature> features; // each of them, when the request lists them
    std::int64_t cellsChanged = 0;            // cells of the terrain a footprint or a ring covered
    std::vector<std::string> notes;           // features skipped, sources with nothing on the terrain
};

// The terrain's cells in memory as the working raster holds them (the
// bitmap's bytes, header and all), edited in place.
struct ConditionCells {
    std::vector<std::uint8_t> *raster;
    RasterSize size;
};

// Applies the steps in order to the cells. Refused (with nothing changed
// that the caller should keep) when a source, a layer, a field or a filter
// is wrong, or a feature has a geometry of the wrong kind; a file failure
// when the module or a source cannot be read. Progress runs over the steps,
// each step's share by the features read of its layer (by the step alone
// where the driver cannot count them); a cancel request is looked at before
// each feature and stops the run as Cancelled.
ConditionResult conditionTerrain(const ConditionRequest &request, ConditionCells cells,
                                 const RowProgress &progress = {});

// Where a conditioning reads and writes, and what a front end does around
// it. raster() is asked once the request is accepted; write() only when a
// feature changed the cells.
class ConditionTarget {
public:
    virtual ~ConditionTarget() = default;
    // The raster to condition, read whole.
    virtual std::string raster() = 0;
    // Puts the conditioned raster (its bytes, header and all) in place.
    virtual Outcome write(const std::vector<std::uint8_t> &bytes) = 0;
};

// The working raster conditioned where it stands: the new raster written
// beside it and renamed over it, beforeWrite (the desktop's undo step) run
// just before.
class InPlaceCondition : public ConditionTarget {
public:
    InPlaceCondition(std::string raster, std::function<void()> beforeWrite = {})
        : raster_(std::move(raster)), beforeWrite_(std::move(beforeWrite)) {}
    std::string raster() override { return raster_; }
    Outcome write(const std::vector<std::uint8_t> &bytes) override;

private:
    std::string raster_;
    std::function<void()> beforeWrite_;
};

// One conditioning as both front ends run it, over the terrain of
// request.grid's size: a terrain no raster holds is refused before
// anything is read (terrainSizeOutcome); then the target's raster is read
// whole, the steps applied, and when a feature changed it the target
// writes it. Nothing is written when a step is refused, no feature met the
// terrain, or the request lists the features only (a dry run).
ConditionResult conditionRaster(const ConditionRequest &request, ConditionTarget &target,
                                const RowProgress &progress = {});

// The whole file at path, read at once into bytes.
Outcome readWholeRaster(const std::string &path, std::vector<std::uint8_t> &bytes);

// What a conditioning changed, in the words of the status line and the
// command's note: "2 features, 50 cells changed".
std::string conditionSummary(const ConditionResult &result);

// The airport layout of the public airports table: these fields, points
// from the two positions, the level in feet, the radius by type.
bool isAirportTable(const std::vector<std::string> &fieldNames);
// Metres of an airport's footprint by its type; nothing for the types left
// out (heliports, seaplane bases, balloon ports, closed ones).
std::optional<double> airportRadius(const std::string &type);

// A level or value in metres, half away from zero; feet first converted.
std::optional<std::int32_t> levelOf(const std::string &text, bool feet);

// The level rule's value of the signed elevations (changed in order);
// halves away from zero.
std::int32_t levelStatistic(LevelRule rule, std::vector<std::int32_t> &values);

// A cell of elevation `own` at `distance` metres from a footprint at
// `level`, with a ring of `width` metres.
struct RingCell {
    std::int32_t level = 0;
    std::int32_t own = 0;
    double distance = 0;
    double width = 0;
};
// Its blend: the smoothstep of distance / width from level to own, half
// away from zero.
std::int32_t blendedElevation(const RingCell &cell);

} // namespace orvanta
