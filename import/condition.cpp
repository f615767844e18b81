/*
 * Conditions a terrain raster from vector data: features set the cells under them to one level and
 * can blend the ground around them. conditionRaster loads the file, has conditionTerrain change
 * the bytes in memory, and writes them back through its target at the end. In between, runSteps
 * hands each step's source to the GDAL module, which calls back into a StepRun, first for the
 * layer and then feature by feature. The steps run in order on the same cells and share one set of
 * marks, so a later step sees the earlier elevations and leaves flattened cells out of its
 * blending.
 */
#include "import/condition.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <charconv>
#include <cmath>
#include <limits>
#include <numbers>

#include "import/gdal_loader.h"
#include "terrain/raster/cell.h"
#include "terrain/files/file_util.h"
#include "terrain/files/path_text.h"
#include "terrain/raster/raster_layout.h"
#include "terrain/raster/relief.h"
#include "terrain/raster/terrain_state.h"

namespace orvanta {

namespace {

// What the run did to a cell: nothing yet, blended by a ring, or set to a
// feature's level (flattened).
enum class Mark : std::uint8_t { None, Blended, Flattened };

// Takes a picture row, maps it to the stored row and points at the flag byte, the first of the
// cell's three. Nothing is range checked here, so row and col must already be clipped to the
// raster.
std::uint8_t *cellAt(ConditionCells cells, std::int32_t row, std::int32_t col) {
    return cells.raster->data() + cellOffset(storedRowOfPictureRow(row, cells.size.rows), col, cells.size.cols);
}

// The marks of the run kept in the zero-flag byte of the cells themselves,
// so that they take no room beside the raster: two byte values that no
// cell's flag holds stand for blended and flattened. A marked cell has been
// written, and its flag is that of its new elevation (encodeCell's rule),
// so when the run ends the flags of the marked cells are made so again.
class FlagMarks {
public:
    FlagMarks(ConditionCells cells, std::uint8_t blended, std::uint8_t flattened)
        : cells_(cells), blended_(blended), flattened_(flattened) {}
    // A copy's destructor would turn the marks back into ordinary flags while the run still needs
    // them.
    FlagMarks(const FlagMarks &) = delete;
    FlagMarks &operator=(const FlagMarks &) = delete;
    // The flags of the marked cells follow their elevations again however
    // the run ended.
    ~FlagMarks() {
        for (std::int32_t r = firstRow_; r <= lastRow_; ++r)
            for (std::int32_t c = 0; c < cells_.size.cols; ++c) {
                std::uint8_t *cell = cellAt(cells_, r, c);
                // Cells without a mark keep the flag they came with, even one that does not agree
                // with their elevation, because neither value occurred in the raster before the
                // run.
                if (cell[0] == blended_ || cell[0] == flattened_)
                    cell[0] = cellElevation(cell) == 0 ? kZeroFlagSet : 0;
            }
    }

    // Two flag values that no cell of the raster holds, or nothing when it
    // holds 255 or more of the 256.
    static std::optional<std::pair<std::uint8_t, std::uint8_t>> unusedFlags(ConditionCells cells) {
        // Looks at every cell's flag before the run. With flags 0 and 255 present, for example,
        // the two values returned are 1 and 2.
        std::array<bool, 256> seen{};
        for (std::int32_t r = 0; r < cells.size.rows; ++r) {
            const std::uint8_t *cell = cellAt(cells, r, 0);
            for (std::int32_t c = 0; c < cells.size.cols; ++c, cell += 3)
                seen[cell[0]] = true;
        }
        std::vector<std::uint8_t> unused;
        for (int v = 0; v < 256 && unused.size() < 2; ++v)
            if (!seen[static_cast<std::size_t>(v)])
                unused.push_back(static_cast<std::uint8_t>(v));
        if (unused.size() < 2)
            return std::nullopt;
        return std::pair{unused[0], unused[1]};
    }

    Mark at(std::int32_t row, std::int32_t col) const {
        const std::uint8_t flag = cellAt(cells_, row, col)[0];
        return flag == flattened_ ? Mark::Flattened : flag == blended_ ? Mark::Blended : Mark::None;
    }
    // Marks a cell written after its elevation was (which set its flag).
    void set(std::int32_t row, std::int32_t col, Mark mark) {
        // Anything but Flattened is stored as blended, so a mark can be changed here but not taken
        // away; callers pass Blended or Flattened.
        cellAt(cells_, row, col)[0] = mark == Mark::Flattened ? flattened_ : blended_;
        firstRow_ = std::min(firstRow_, row);
        lastRow_ = std::max(lastRow_, row);
    }

private:
    ConditionCells cells_;
    std::uint8_t blended_, flattened_;
    // An empty range until the first mark, so that a run which marks nothing leaves the destructor
    // no rows to visit. Later marks widen it, which spares the destructor the untouched rows above
    // and below.
    std::int32_t firstRow_ = std::numeric_limits<std::int32_t>::max(), lastRow_ = -1;
};

// The marks two bits a cell beside the raster, for a raster whose flags
// leave no two byte values free.
class GridMarks {
public:
    // Four cells share a byte, rounded up: 10 cells take (10 + 3) / 4 = 3 bytes. The zero fill
    // makes each cell start as Mark::None.
    explicit GridMarks(ConditionCells cells)
        : cols_(cells.size.cols),
          bits_((static_cast<std::size_t>(cells.size.rows) * static_cast<std::size_t>(cells.size.cols) + 3) / 4, 0) {}

    Mark at(std::int32_t row, std::int32_t col) const {
        const std::size_t i = index(row, col);
        // Cell 6, for example, lies in byte 1 at bits 4 and 5.
        return static_cast<Mark>((bits_[i / 4] >> (2 * (i % 4))) & 3u);
    }
    void set(std::int32_t row, std::int32_t col, Mark mark) {
        const std::size_t i = index(row, col);
        std::uint8_t &b = bits_[i / 4];
        // The old two bits are cleared before the new ones go in. Otherwise a blended cell (1)
        // that is flattened later (2) would read 3, which is no Mark.
        b = static_cast<std::uint8_t>((b & ~(3u << (2 * (i % 4)))) | (static_cast<unsigned>(mark) << (2 * (i % 4))));
    }

private:
    std::size_t index(std::int32_t row, std::int32_t col) const {
        // Widened before multiplying, as rows times columns may pass what 32 bits hold.
        return static_cast<std::size_t>(row) * static_cast<std::size_t>(cols_) + static_cast<std::size_t>(col);
    }
    std::int32_t cols_;
    std::vector<std::uint8_t> bits_;
};

// 2.5 gives 3 and -2.5 gives -3. The value must fit 32 bits, since converting a larger double is
// undefined; levelOf therefore checks the range first.
std::int32_t roundHalfAway(double v) { return static_cast<std::int32_t>(std::round(v)); }

// The range of the signed 16-bit elevation a cell holds; NaN and infinities fail as well.
bool fitsElevation(double v) { return std::isfinite(v) && v >= -32768.0 && v <= 32767.0; }

// The whole text must be one finite number, apart from spaces around it and a leading plus. Null,
// empty and blank texts give nothing, so callers that treat an empty field differently test for it
// before calling.
std::optional<double> numberOf(const char *text) {
    if (!text)
        return std::nullopt;
    std::string_view s(text);
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    // from_chars does not accept a leading plus, so it is taken off here.
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    double v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars stops at the first character it cannot use, so "12 m" parses as 12 but ends early
    // and is rejected. "inf" and "nan" do parse, and the finite test turns them away.
    if (s.empty() || ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// An exact match anywhere in the list wins over one that differs in case, so a layer with both
// "Name" and "name" gives the field that was asked for. Returns -1 when neither pass finds one.
int fieldIndex(const std::vector<std::string> &names, const std::string &name) {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name)
            return static_cast<int>(i);
    // Drivers keep a field's case; a name typed in another case still finds it.
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i].size() == name.size() &&
            std::equal(names[i].begin(), names[i].end(), name.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            }))
            return static_cast<int>(i);
    return -1;
}

// The work of one step, fed by the module feature by feature.
template <typename Marks> class StepRun {
public:
    // The request, step, marks, result and progress are held by reference and must outlive the
    // run. Marks and result are shared by all steps, while applied and skipped count for this step
    // alone.
    StepRun(const ConditionRequest &request, const ConditionStep &step, ConditionCells cells, Marks &marks,
            ConditionResult &result, const RowProgress &progress, std::int64_t stepIndex)
        : grid_(request.grid), step_(step), cells_(cells), marks_(marks), result_(result), progress_(progress),
          stepIndex_(stepIndex), steps_(static_cast<std::int64_t>(request.steps.size())),
          listFeatures_(request.listFeatures) {}

    // Each step is kProgressShare of the whole, filled by its features.
    static constexpr std::int64_t kProgressShare = 1000;

    std::optional<Outcome> problem; // why the step stopped
    std::int64_t applied = 0;
    std::int64_t skipped = 0;
    bool airports = false;

    // The module takes plain function pointers, so the StepRun travels as the context. Returning 0
    // asks the module to stop reading, and the reason is then in problem.
    static std::int32_t layerOpened(void *context, const OrvantaVectorLayer *layer) {
        return static_cast<StepRun *>(context)->opened(*layer) ? 1 : 0;
    }
    static std::int32_t feature(void *context, const OrvantaVectorFeature *f) {
        return static_cast<StepRun *>(context)->take(*f) ? 1 : 0;
    }

private:
    std::string named() const { return quotedPath(step_.source); }
    // A feature with no name field, or with a null or empty name, is called by its id, such as
    // "#17".
    std::string featureName(const OrvantaVectorFeature &f) const {
        if (nameIndex_ >= 0 && f.values[nameIndex_] && *f.values[nameIndex_])
            return f.values[nameIndex_];
        return "#" + std::to_string(f.fid);
    }
    // Returns false so that a callback can record the reason and stop the reading in one return
    // statement.
    bool refuse(std::string why) {
        problem = Outcome::refused(std::move(why));
        return false;
    }
    bool refuseFeature(const OrvantaVectorFeature &f, const std::string &why) {
        return refuse(named() + " feature " + featureName(f) + ": " + why);
    }

    // Has to run before the first feature, because take relies on the field indices found here. A
    // level or radius field the user named must exist, or the step is refused; the type and name
    // fields may be missing and then stay -1.
    bool opened(const OrvantaVectorLayer &layer) {
        featureCount_ = layer.featureCount;
        fields_.assign(layer.fieldNames, layer.fieldNames + layer.fieldCount);
        airports = isAirportTable(fields_);
        auto need = [&](const std::string &name, int &index) {
            index = fieldIndex(fields_, name);
            if (index < 0)
                return refuse(named() + " layer '" + layer.name + "' has no field '" + name + "'");
            return true;
        };
        if (!step_.levelField.empty() && !need(step_.levelField, levelIndex_))
            return false;
        if (!step_.radiusField.empty() && !need(step_.radiusField, radiusIndex_))
            return false;
        if (airports) {
            // With no level field named, an airport table supplies its own elevations. take
            // converts them from feet in just this case, whatever the step's feet setting.
            if (step_.levelField.empty())
                levelIndex_ = fieldIndex(fields_, "elevation_ft");
            typeIndex_ = fieldIndex(fields_, "type");
        }
        nameIndex_ = fieldIndex(fields_, "name");
        return true;
    }

    // Carries one feature through: sort out its kind, find the cells it covers, choose one level,
    // write the cells, then blend around them. False means stop and comes with problem set; a
    // skipped feature returns true so that the reading goes on.
    bool take(const OrvantaVectorFeature &f) {
        if (progress_.cancelled()) {
            problem = Outcome::cancelled();
            return false;
        }
        ++read_;
        // In the second of two steps, feature 50 of 200 reports 1000 + 250 of 2000. The min keeps
        // a step inside its share if more features arrive than were counted; with no positive
        // count, the progress stays at the step's start.
        if (featureCount_ > 0)
            progress_(stepIndex_ * kProgressShare + std::min(read_, featureCount_) * kProgressShare / featureCount_,
                      steps_ * kProgressShare);
        const bool water = step_.kind == ConditionKind::Water;
        if (f.kind == kOrvantaGeometryNone || f.kind == kOrvantaGeometryInvalid) {
            ++skipped;
            return true;
        }
        if (f.kind == kOrvantaGeometryLines)
            return refuseFeature(f, water ? "--water takes polygons, not lines"
                                          : "--flatten takes polygons and points, not lines");
        if (f.kind == kOrvantaGeometryOther)
            return refuseFeature(f, water ? "--water takes polygons, not a collection of other kinds"
                                          : "--flatten takes polygons or points, not a collection of both or others");
        // The airport table's places that are no airfield (heliports,
        // seaplane bases, balloon ports, closed ones) are left out unless a
        // filter of the user's says which rows to take.
        if (airports && step_.where.empty() && typeIndex_ >= 0 && f.values[typeIndex_]) {
            // These rows are passed over without adding to skipped, so the note about skipped
            // features does not count them.
            const std::string type = f.values[typeIndex_];
            if (type == "heliport" || type == "seaplane_base" || type == "balloonport" || type == "closed")
                return true;
        }
        std::vector<CellSpan> spans;
        if (f.kind == kOrvantaGeometryPoints) {
            if (water)
                return refuseFeature(f, "--water takes polygons, not points");
            // A radius field takes precedence over the step's fixed radius, and a row whose radius
            // is empty is skipped instead of falling back on it. The radius by airport type is
            // used when neither was given.
            std::optional<double> radius = step_.radius;
            if (radiusIndex_ >= 0) {
                const char *text = f.values[radiusIndex_];
                if (!text || !*text) {
                    ++skipped;
                    return true;
                }
                radius = numberOf(text);
                if (!radius || !(*radius > 0))
                    return refuseFeature(f, "radius '" + std::string(text) + "' is no positive number of metres");
            } else if (!radius && airports) {
                const char *type = typeIndex_ >= 0 ? f.values[typeIndex_] : nullptr;
                // A missing type is looked up as an empty string, which has no radius, so the row
                // is skipped like any other type without a footprint.
                radius = airportRadius(type ? type : "");
                if (!radius) {
                    // A type the table gives no footprint (a heliport kept by
                    // --where): nothing to flatten.
                    ++skipped;
                    return true;
                }
            }
            if (!radius)
                return refuseFeature(f, "a point needs --radius or --radius-field");
            for (std::int32_t i = 0; i < f.ringCount; ++i) {
                // For points, ringCount is the number of points and coords holds their x and y in
                // turn: point 2 is at indices 4 and 5. Each point becomes a circle that is
                // rasterised as a polygon of one ring.
                const std::vector<double> ring = circleRing(f.coords[2 * i], f.coords[2 * i + 1], *radius);
                const std::vector<CellSpan> more = ringFootprint(grid_, ring.data(), &kCirclePoints, 1);
                spans.insert(spans.end(), more.begin(), more.end());
            }
            // The circles of a multipoint may overlap: each cell once.
            spans = mergedSpans(std::move(spans));
        } else {
            spans = ringFootprint(grid_, f.coords, f.ringSizes, f.ringCount);
        }
        // The footprint covers no cell of the terrain. Leaving here also keeps shoreLevel and
        // blendRing from calling front() and back() on an empty list.
        if (spans.empty()) {
            ++skipped;
            return true;
        }
        std::int32_t level = 0;
        if (water) {
            // The shore is read before the feature writes any cell, so the level comes from the
            // ground as earlier features left it.
            level = step_.sea ? 0 : shoreLevel(spans);
        } else {
            std::optional<std::int32_t> fromField;
            if (levelIndex_ >= 0) {
                const char *text = f.values[levelIndex_];
                if (text && *text) {
                    // A null or empty level is no error: the feature then takes its level from the
                    // ground under it. Text that is present but is no number, or lies outside the
                    // elevation range, refuses the feature and stops the step.
                    fromField = levelOf(text, step_.feet || (airports && step_.levelField.empty()));
                    if (!fromField)
                        return refuseFeature(f, "level '" + std::string(text) + "' is no elevation");
                }
            }
            if (fromField) {
                level = *fromField;
            } else {
                // Collects the current elevations under the footprint, including what earlier
                // features wrote. A span covers col0 up to but not including col1.
                std::vector<std::int32_t> inside;
                for (const CellSpan &s : spans)
                    for (std::int32_t c = s.col0; c < s.col1; ++c)
                        inside.push_back(elevationAt(s.row, c));
                level = levelStatistic(step_.level, inside);
            }
        }
        ConditionedFeature done{featureName(f), 0, level, 0};
        for (const CellSpan &s : spans)
            for (std::int32_t c = s.col0; c < s.col1; ++c) {
                // The mark has to be read before setElevation, which rewrites the flag byte that
                // may hold it. A cell counts as changed the first time it is marked in the whole
                // run, even if its elevation stays the same, while done.cells counts the full
                // footprint of each feature.
                if (marks_.at(s.row, c) == Mark::None)
                    ++result_.cellsChanged;
                setElevation(s.row, c, level);
                marks_.set(s.row, c, Mark::Flattened);
                ++done.cells;
            }
        // Blending follows the flattening, so the ring starts from the finished footprint. Water
        // gets no ring, whatever the blend width.
        if (!water && step_.blend > 0)
            done.blended = blendRing(spans, level, f);
        if (listFeatures_)
            result_.features.push_back(std::move(done));
        ++result_.applied;
        ++applied;
        return true;
    }

    std::int32_t elevationAt(std::int32_t row, std::int32_t col) const {
        // Signed 16-bit, as the DEM export and the relief read a cell.
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(cellElevation(cellAt(cells_, row, col))));
    }
    void setElevation(std::int32_t row, std::int32_t col, std::int32_t level) const {
        // A negative level keeps its 16-bit pattern; 0 is marked as sea.
        encodeCell(cellAt(cells_, row, col), level);
    }

    // The lowest of the cells outside the footprint that touch a cell inside
    // (eight neighbours); the lowest inside when the footprint leaves no shore
    // on the terrain.
    std::int32_t shoreLevel(const std::vector<CellSpan> &spans) const {
        // Relies on spans being non-empty and ordered by row, so that the first and last give the
        // top and bottom rows. The box is one cell wider than the footprint on each side, clipped
        // to the terrain.
        const std::int32_t r0 = std::max(0, spans.front().row - 1);
        const std::int32_t r1 = std::min(cells_.size.rows - 1, spans.back().row + 1);
        // These start the wrong way round, so the first span sets both; c1 is exclusive, like
        // col1.
        std::int32_t c0 = cells_.size.cols, c1 = 0;
        for (const CellSpan &s : spans) {
            c0 = std::min(c0, s.col0);
            c1 = std::max(c1, s.col1);
        }
        c0 = std::max(0, c0 - 1);
        c1 = std::min(cells_.size.cols, c1 + 1);
        const std::int32_t w = c1 - c0, h = r1 - r0 + 1;
        // 1: a cell within one cell of the footprint (each span widened by
        // one cell on every side), 2: a cell of the footprint.
        std::vector<std::uint8_t> near(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
        auto at = [&](std::int32_t r, std::int32_t c) -> std::uint8_t & {
            return near[static_cast<std::size_t>(r - r0) * static_cast<std::size_t>(w) +
                        static_cast<std::size_t>(c - c0)];
        };
        for (const CellSpan &s : spans) {
            const std::int32_t from = std::max(c0, s.col0 - 1), to = std::min(c1, s.col1 + 1);
            for (std::int32_t r = std::max(r0, s.row - 1); r <= std::min(r1, s.row + 1); ++r)
                std::fill(&at(r, from), &at(r, from) + (to - from), std::uint8_t{1});
        }
        // Runs after all the widening, so a footprint cell that a neighbouring span marked 1 ends
        // as 2 and is not taken for shore.
        for (const CellSpan &s : spans)
            std::fill(&at(s.row, s.col0), &at(s.row, s.col0) + (s.col1 - s.col0), std::uint8_t{2});
        std::int32_t shore = std::numeric_limits<std::int32_t>::max(), lowestInside = shore;
        for (std::int32_t r = r0; r <= r1; ++r)
            for (std::int32_t c = c0; c < c1; ++c) {
                const std::uint8_t n = at(r, c);
                if (n == 2)
                    lowestInside = std::min(lowestInside, elevationAt(r, c));
                else if (n == 1)
                    shore = std::min(shore, elevationAt(r, c));
            }
        // Shore cells at 12, 9 and 15 give 9. A footprint that covers the whole terrain has no
        // cell marked 1, so shore still holds its start value and the lowest cell inside is used.
        return shore != std::numeric_limits<std::int32_t>::max() ? shore : lowestInside;
    }

    // Moves the cells within the blend width of the footprint from the level
    // towards their own values; cells set by a feature of this run stay.
    // Distances run between cell centres, in metres on the ground at each
    // row's latitude.
    std::int64_t blendRing(const std::vector<CellSpan> &spans, std::int32_t level, const OrvantaVectorFeature &) {
        // Works in a box around the footprint: marks the cells inside, finds the distance of the
        // others to the nearest of them, then blends those nearer than the width. Needs a width
        // above zero and non-empty spans ordered by row. Returns the number of cells blended for
        // this feature.
        const double width = step_.blend;
        const double nsMetres = grid_.cellDegrees * kMetresPerDegree;
        std::int32_t fr0 = spans.front().row, fr1 = spans.back().row, fc0 = cells_.size.cols, fc1 = 0;
        for (const CellSpan &s : spans) {
            fc0 = std::min(fc0, s.col0);
            fc1 = std::max(fc1, s.col1);
        }
        // The latitude of the row's centre, hence the half: with the north edge at 50 and cells of
        // 0.01 degrees, row 0 lies at 49.995.
        auto latitudeOfRow = [&](double r) { return grid_.north - (r + 0.5) * grid_.cellDegrees; };
        // Rounded up so that no row within the width is missed: a width of 250 m over cells 90 m
        // high reaches 3 rows.
        const auto reachRows = static_cast<std::int32_t>(std::ceil(width / nsMetres));
        const std::int32_t r0 = std::max(0, fr0 - reachRows), r1 = std::min(cells_.size.rows - 1, fr1 + reachRows);
        // The narrowest cells of the box, for how far a ring reaches east and west.
        const double highest = std::max(std::fabs(latitudeOfRow(r0)), std::fabs(latitudeOfRow(r1)));
        // Cells narrow towards the poles, so the row farthest from the equator needs the most
        // columns to cover the width. The limits of 89.9 degrees and 0.001 m keep the division
        // below away from zero.
        const double narrowest = std::max(1e-3, grid_.cellDegrees * kMetresPerDegree *
                                                    std::cos(std::min(89.9, highest) * std::numbers::pi / 180.0));
        // Capped at the terrain's width while still a double, so that a very large quotient cannot
        // overflow the conversion to 32 bits.
        const auto reachCols =
            static_cast<std::int32_t>(std::min<double>(cells_.size.cols, std::ceil(width / narrowest)));
        const std::int32_t c0 = std::max(0, fc0 - reachCols), c1 = std::min(cells_.size.cols, fc1 + reachCols);
        const std::int32_t w = c1 - c0, h = r1 - r0 + 1;
        std::vector<std::uint8_t> inside(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
        auto local = [&](std::int32_t r, std::int32_t c) {
            return static_cast<std::size_t>(r - r0) * static_cast<std::size_t>(w) + static_cast<std::size_t>(c - c0);
        };
        for (const CellSpan &s : spans)
            for (std::int32_t c = s.col0; c < s.col1; ++c)
                inside[local(s.row, c)] = 1;
        // Holds squared distances, which spares a square root for each comparison; infinity means
        // that no footprint cell has come within reach.
        std::vector<double> nearest(inside.size(), INFINITY);
        std::vector<double> eastWest(static_cast<std::size_t>(h));
        for (std::int32_t r = r0; r <= r1; ++r)
            eastWest[static_cast<std::size_t>(r - r0)] =
                grid_.cellDegrees * kMetresPerDegree * std::cos(latitudeOfRow(r) * std::numbers::pi / 180.0);
        // The nearest footprint cell of a cell outside is always one at the
        // footprint's edge (one with a neighbour outside it).
        for (const CellSpan &s : spans)
            for (std::int32_t c = s.col0; c < s.col1; ++c) {
                const std::int32_t r = s.row;
                // The tests against the box's border come first and end the expression early, so
                // the neighbour lookups after them cannot leave the box. A footprint cell on the
                // border counts as an edge.
                const bool edge = r == r0 || r == r1 || c == c0 || c == c1 - 1 || !inside[local(r - 1, c)] ||
                                  !inside[local(r + 1, c)] || !inside[local(r, c - 1)] || !inside[local(r, c + 1)];
                if (!edge)
                    continue;
                // Each edge cell lowers the distances in the window around it, so the work grows
                // with the footprint's outline times the window's area. The east-west metres are
                // those of the row being measured, not of the edge cell's row.
                for (std::int32_t rr = std::max(r0, r - reachRows); rr <= std::min(r1, r + reachRows); ++rr) {
                    const double ew =
                        grid_.cellDegrees * kMetresPerDegree * std::cos(latitudeOfRow(rr) * std::numbers::pi / 180.0);
                    const double dy = (rr - r) * nsMetres;
                    for (std::int32_t cc = std::max(c0, c - reachCols); cc < std::min(c1, c + reachCols + 1); ++cc) {
                        const double dx = (cc - c) * ew;
                        double &d = nearest[local(rr, cc)];
                        d = std::min(d, dx * dx + dy * dy);
                    }
                }
            }
        std::int64_t blended = 0;
        for (std::int32_t r = r0; r <= r1; ++r)
            for (std::int32_t c = c0; c < c1; ++c) {
                const std::size_t k = local(r, c);
                // A cell exactly at the width is left out, since the blend would give it back its
                // own elevation. Infinity fails the comparison too.
                if (inside[k] || !(nearest[k] < width * width))
                    continue;
                const Mark was = marks_.at(r, c);
                // Flattened cells stay even when an earlier step set them. A cell that was blended
                // before is blended again, starting from its present value, so overlapping rings
                // add up in feature order.
                if (was == Mark::Flattened)
                    continue;
                if (was == Mark::None)
                    ++result_.cellsChanged;
                // The cell's own elevation is read while the argument is built, before the new one
                // is written. The mark has to follow, since the write resets the flag byte.
                setElevation(
                    r, c,
                    blendedElevation(
                        {.level = level, .own = elevationAt(r, c), .distance = std::sqrt(nearest[k]), .width = width}));
                marks_.set(r, c, Mark::Blended);
                ++blended;
            }
        return blended;
    }

    const TerrainGrid &grid_;
    const ConditionStep &step_;
    ConditionCells cells_;
    Marks &marks_;
    ConditionResult &result_;
    const RowProgress &progress_;
    std::int64_t stepIndex_, steps_;
    bool listFeatures_;
    std::int64_t featureCount_ = -1, read_ = 0;
    std::vector<std::string> fields_;
    // -1 stands for a field that the layer lacks or the step did not ask for.
    int levelIndex_ = -1, radiusIndex_ = -1, typeIndex_ = -1, nameIndex_ = -1;
};

} // namespace

// All four names must be present in exactly this case; further fields and their order do not
// matter.
bool isAirportTable(const std::vector<std::string> &names) {
    for (const char *n : {"latitude_deg", "longitude_deg", "elevation_ft", "type"})
        if (std::find(names.begin(), names.end(), n) == names.end())
            return false;
    return true;
}

// The radius, in metres, of the circle that stands for an airfield given as a point. Any other
// type gives nothing, and take then skips the row.
std::optional<double> airportRadius(const std::string &type) {
    if (type == "large_airport")
        return 3000.0;
    if (type == "medium_airport")
        return 1500.0;
    if (type == "small_airport")
        return 700.0;
    return std::nullopt;
}

// Gives whole metres, or nothing when the text is no number or the result does not fit a cell.
// 1000 feet is 304.8 m and becomes 305.
std::optional<std::int32_t> levelOf(const std::string &text, bool feet) {
    const std::optional<double> v = numberOf(text.c_str());
    if (!v)
        return std::nullopt;
    const double metres = feet ? *v * 0.3048 : *v;
    // The rounded value is tested, so 32767.4 still fits while 32767.5 becomes 32768 and is
    // refused.
    if (!fitsElevation(std::round(metres)))
        return std::nullopt;
    return roundHalfAway(metres);
}

// Gives one level for all the values, or 0 when there are none. The median reorders the caller's
// vector, so its order cannot be relied on afterwards.
std::int32_t levelStatistic(LevelRule rule, std::vector<std::int32_t> &values) {
    if (values.empty())
        return 0;
    // Halves of whole numbers, away from zero, in integers.
    auto halfAway = [](std::int64_t twice) {
        // Takes twice the wanted value: 7 stands for 3.5 and gives 4, and -7 gives -4. The
        // negative side is worked out on the positive number because integer division drops the
        // fraction toward zero.
        return static_cast<std::int32_t>(twice >= 0 ? (twice + 1) / 2 : -((-twice + 1) / 2));
    };
    switch (rule) {
    case LevelRule::Min:
        return *std::min_element(values.begin(), values.end());
    case LevelRule::Max:
        return *std::max_element(values.begin(), values.end());
    case LevelRule::Mean: {
        // 64 bits wide, as the elevations of a large footprint can add up to more than 32 bits
        // hold.
        std::int64_t sum = 0;
        for (const std::int32_t v : values)
            sum += v;
        const auto n = static_cast<std::int64_t>(values.size());
        // sum / n, half away from zero.
        const std::int64_t q = sum / n, r = sum % n;
        // Integer division truncates toward zero and the remainder takes the sum's sign. A sum of
        // -7 over 2 values gives q = -3 and r = -1; 2 * 1 reaches 2, so the result moves one
        // further from zero, to -4.
        if (2 * std::abs(r) >= n)
            return static_cast<std::int32_t>(q + (sum < 0 ? -1 : 1));
        return static_cast<std::int32_t>(q);
    }
    case LevelRule::Median:
        break;
    }
    // nth_element puts the middle value in place with nothing larger before it, without a full
    // sort. For an even count the other middle value is the largest of that front part: 4, 1, 3,
    // 10 gives upper 4 and lower 3, and their mean 3.5 becomes 4.
    const std::size_t mid = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid), values.end());
    const std::int32_t upper = values[mid];
    if (values.size() % 2 == 1)
        return upper;
    const std::int32_t lower = *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid));
    return halfAway(static_cast<std::int64_t>(lower) + upper);
}

// Gives the level at distance 0 and the cell's own elevation at the full width, with a curve that
// is flat at both ends so that no crease shows. With level 100, own 200, distance 25 and width
// 100, t is 0.25, s is 0.15625 and the result 116. The width must be above zero; the result stays
// between the two elevations, so it fits a cell when they do.
std::int32_t blendedElevation(const RingCell &cell) {
    const double t = std::clamp(cell.distance / cell.width, 0.0, 1.0);
    const double s = t * t * (3.0 - 2.0 * t);
    return roundHalfAway(cell.level + (cell.own - cell.level) * s);
}

namespace {

// Starts from a fresh result, so the counts, notes and features gathered before the failure are
// dropped.
ConditionResult failed(Outcome outcome) {
    ConditionResult r;
    static_cast<Outcome &>(r) = std::move(outcome);
    return r;
}

// The steps applied, what they did to each cell kept in marks.
template <typename Marks>
ConditionResult runSteps(const ConditionRequest &request, ConditionCells cells, const RowProgress &progress,
                         const GdalModule &module, Marks &marks);

} // namespace

ConditionResult conditionTerrain(const ConditionRequest &request, ConditionCells cells, const RowProgress &progress) {
    const TerrainGrid &g = request.grid;
    // Written as a negation so that a cell size of NaN is refused too. The grid and the raster
    // must agree, because footprints are computed from the one and cells addressed through the
    // other.
    if (g.rows < 1 || g.cols < 1 || !(g.cellDegrees > 0) || g.rows != cells.size.rows || g.cols != cells.size.cols)
        return failed(Outcome::refused("there is no terrain to condition"));
    // cellAt has no bounds check of its own, so a short buffer has to be turned away before any
    // cell is touched.
    if (static_cast<std::int64_t>(cells.raster->size()) < rasterFileSize(cells.size))
        return failed(Outcome::refused("the terrain's raster is shorter than its cells"));
    std::string problem;
    const GdalModule *module = gdalModule(problem);
    if (!module)
        return failed(Outcome::fileFailure("cannot open the elevation module: " + problem));
    if (const auto flags = FlagMarks::unusedFlags(cells)) {
        // The marks live until runSteps has returned, so their destructor has put the flags right
        // before the caller gets the result and can save the bytes. Elevations written before a
        // failure or a cancel stay in the buffer, which the caller should then discard.
        FlagMarks marks(cells, flags->first, flags->second);
        return runSteps(request, cells, progress, *module, marks);
    }
    GridMarks marks(cells);
    return runSteps(request, cells, progress, *module, marks);
}

namespace {

template <typename Marks>
ConditionResult runSteps(const ConditionRequest &request, ConditionCells cells, const RowProgress &progress,
                         const GdalModule &module, Marks &marks) {
    ConditionResult result;
    for (std::size_t i = 0; i < request.steps.size(); ++i) {
        const ConditionStep &step = request.steps[i];
        progress(static_cast<std::int64_t>(i) * StepRun<Marks>::kProgressShare,
                 static_cast<std::int64_t>(request.steps.size()) * StepRun<Marks>::kProgressShare);
        StepRun<Marks> run(request, step, cells, marks, result, progress, static_cast<std::int64_t>(i));
        OrvantaVectorArgs args{};
        // The module is lent pointers into the step's strings and to the local run, all of which
        // outlive the readVectors call.
        args.source = step.source.c_str();
        args.layer = step.layer.empty() ? nullptr : step.layer.c_str();
        const std::string &where = step.where;
        // The coordinate columns by the names isAirportTable looks for.
        args.xField = "longitude_deg";
        args.yField = "latitude_deg";
        args.context = &run;
        args.layerOpened = &StepRun<Marks>::layerOpened;
        args.feature = &StepRun<Marks>::feature;
        args.where = where.empty() ? nullptr : where.c_str();
        OrvantaVectorOutcome outcome{};
        module.readVectors(&args, &outcome);
        // Comes before the status check, because a stop asked for by a callback has its own
        // reason, a cancel or a refused feature, which the module's status and message would not
        // tell.
        if (outcome.stopped && run.problem)
            return failed(*run.problem);
        if (outcome.status != kOrvantaDone)
            return failed(outcome.status == kOrvantaRefused ? Outcome::refused(outcome.message)
                                                            : Outcome::fileFailure(outcome.message));
        const std::string named = quotedPath(step.source);
        if (run.skipped > 0)
            result.notes.push_back(named + ": " + std::to_string(run.skipped) +
                                   (run.skipped == 1 ? " feature" : " features") +
                                   " skipped (outside the terrain, empty, invalid or without a footprint)");
        // Without strict, a step that changes nothing leaves a note and the next one still runs.
        // Under strict it fails the whole request, including the steps already applied.
        if (run.applied == 0) {
            if (request.strict)
                return failed(Outcome::refused(named + ": no usable feature meets the terrain"));
            result.notes.push_back(named + ": no usable feature meets the terrain");
        }
    }
    // Reports the end as one of one, which holds for a request with no steps as well.
    progress(1, 1);
    return result;
}

} // namespace

Outcome readWholeRaster(const std::string &path, std::vector<std::uint8_t> &bytes) {
    const File in(std::fopen(path.c_str(), "rb"));
    struct stat st {};
    // When the open failed, the test stops before fstat, so errno still tells why.
    if (!in || ::fstat(fileno(in.get()), &st) != 0)
        return Outcome::fileFailure("cannot read " + quotedPath(path) + ": " + std::strerror(errno));
    // One allocation of the file's size: a vector grown as it is read
    // would hold twice a large raster for a moment.
    bytes.assign(static_cast<std::size_t>(std::max<off_t>(st.st_size, 0)), 0);
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), in.get());
    if (std::ferror(in.get()))
        return Outcome::fileFailure("cannot read " + quotedPath(path) + ": " + std::strerror(errno));
    // If the file gave fewer bytes than its size promised, the vector shrinks to what was read,
    // and conditionTerrain refuses it if cells are missing.
    bytes.resize(got);
    return Outcome::success();
}

Outcome InPlaceCondition::write(const std::vector<std::uint8_t> &bytes) {
    // An optional hook that runs before the output is opened, and so before this method touches
    // the raster file.
    if (beforeWrite_)
        beforeWrite_();
    ReplacingFile out(raster_);
    // The three calls run in order and stop at the first failure; the write succeeds when the file
    // opened, took every byte and was committed. errno serves as the reason when the file object
    // gives none.
    if (!out.open() || std::fwrite(bytes.data(), 1, bytes.size(), out.file()) != bytes.size() || !out.commit()) {
        const std::string why = out.error().empty() ? std::string(std::strerror(errno)) : out.error();
        return Outcome::fileFailure("cannot write the working raster " + quotedPath(raster_) + ": " + why);
    }
    return Outcome::success();
}

ConditionResult conditionRaster(const ConditionRequest &request, ConditionTarget &target, const RowProgress &progress) {
    // Checked before the raster is read, so a size that is not allowed costs neither the reading
    // nor the memory.
    if (Outcome size = terrainSizeOutcome({.cols = request.grid.cols, .rows = request.grid.rows}); !size.ok())
        return failed(std::move(size));
    std::vector<std::uint8_t> bytes;
    if (const Outcome read = readWholeRaster(target.raster(), bytes); !read.ok())
        return failed(read);
    ConditionResult result = conditionTerrain(
        request, ConditionCells{.raster = &bytes, .size = {.cols = request.grid.cols, .rows = request.grid.rows}},
        progress);
    // The file stays as it was when the run failed, when no feature applied, or when the caller
    // asked for the list of features. In that last case the result still tells what the run would
    // change.
    if (!result.ok() || result.applied == 0 || request.listFeatures)
        return result;
    if (Outcome written = target.write(bytes); !written.ok())
        return failed(std::move(written));
    return result;
}

// Gives, for example, "1 feature, 250 cells changed"; each count has its own singular, and 0 takes
// the plural.
std::string conditionSummary(const ConditionResult &result) {
    const std::int64_t n = result.applied;
    return std::to_string(n) + (n == 1 ? " feature, " : " features, ") + std::to_string(result.cellsChanged) +
           (result.cellsChanged == 1 ? " cell changed" : " cells changed");
}

} // namespace orvanta
