#include "import/raster_import.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "import/data_folder.h"
#include "import/dem_import.h"
#include "import/gdal_loader.h"
#include "import/geotiff_writer.h"
#include "terrain/raster/cell.h"
#include "terrain/files/file_util.h"
#include "terrain/bitmap/import_picture.h"
#include "terrain/raster/raster_layout.h"
#include "terrain/raster/shared_ops.h"
#include "terrain/operation/worker_threads.h"
#include "terrain/files/path_text.h"

namespace orvanta {

namespace {

struct ResamplingName {
    Resampling value;
    const char *name;
};
constexpr ResamplingName kResamplingNames[] = {{Resampling::Auto, "auto"},
                                               {Resampling::Nearest, "nearest"},
                                               {Resampling::Bilinear, "bilinear"},
                                               {Resampling::Cubic, "cubic"},
                                               {Resampling::Average, "average"}};

std::int32_t moduleResampling(Resampling r) {
    switch (r) {
    case Resampling::Nearest:
        return kOrvantaResampleNearest;
    case Resampling::Bilinear:
        return kOrvantaResampleBilinear;
    case Resampling::Cubic:
        return kOrvantaResampleCubic;
    case Resampling::Average:
        return kOrvantaResampleAverage;
    case Resampling::Auto:
        break;
    }
    return kOrvantaResampleAuto;
}

Resampling fromModule(std::int32_t r) {
    switch (r) {
    case kOrvantaResampleNearest:
        return Resampling::Nearest;
    case kOrvantaResampleBilinear:
        return Resampling::Bilinear;
    case kOrvantaResampleCubic:
        return Resampling::Cubic;
    case kOrvantaResampleAverage:
        return Resampling::Average;
    default:
        return Resampling::Auto;
    }
}

// The stored 16-bit elevation of a resampled value: no data is 0, the value
// rounded half away from zero and held to the 16-bit signed range, and the
// pattern of -9999 (the ocean of the elevation files) 0 as well.
// The rounding is done in integers (a row of an import holds tens of
// thousands of cells): the difference of a value within the range and its
// truncation is exact, so comparing it with a half rounds as std::round does.
inline std::uint16_t storedElevation(double value) {
    if (!(value > -32768.0))
        return std::isnan(value) ? 0 : 0x8000;
    if (value >= 32767.0)
        return 32767;
    const auto whole = static_cast<std::int32_t>(value);
    const double fraction = value - whole;
    const std::int32_t r = whole + (fraction >= 0.5 ? 1 : 0) - (fraction <= -0.5 ? 1 : 0);
    const auto pattern = static_cast<std::uint16_t>(r & 0xffff);
    return pattern == 55537 ? 0 : pattern;
}

// Whether a value rounds to an elevation beyond the 16-bit signed range,
// which storedElevation holds to its nearer end.
inline bool beyondRange(double value) { return value >= 32767.5 || value <= -32768.5; }

// Encodes a row of resampled values into cells, with the statistics and
// the count of values held to the range.
template <bool BitmapOrder>
void encodeValues(const float *values, std::int32_t cols, std::uint8_t *out, RegionStats &stats,
                  std::int64_t &clamped) {
    // In locals: the stores into the row's bytes might alias the stats,
    // which would be read again for every cell.
    auto max = stats.max, min = stats.min;
    std::int64_t beyond = 0;
    for (std::int32_t c = 0; c < cols; ++c) {
        beyond += beyondRange(static_cast<double>(values[c])) ? 1 : 0;
        const std::uint16_t v = storedElevation(static_cast<double>(values[c]));
        encodeImportCell<BitmapOrder>(out + 3 * c, v);
        // Patterns of negative elevations count as 0.
        const int counted = v <= 32767 ? v : 0;
        max = std::max(max, counted);
        min = std::min(min, counted);
    }
    stats.max = max;
    stats.min = min;
    clamped += beyond;
}

void encodeValues(bool bitmapOrder, const float *values, std::int32_t cols, std::uint8_t *out, RegionStats &stats,
                  std::int64_t &clamped) {
    bitmapOrder ? encodeValues<true>(values, cols, out, stats, clamped)
                : encodeValues<false>(values, cols, out, stats, clamped);
}

// The module's rows into the import's rows, with the statistics. The rows
// begin with the first one the module hands over, so that what the module
// refuses (no source covers the area, ...) is refused before anything is
// written.
//
// With several worker threads the rows of each strip the module hands over
// are encoded on them, a batch of rows at a time, straight from the strip's
// values (the ordered pipeline of the worker threads): the calling thread
// hands the encoded rows to out in their order while the later batches are
// encoded, so out is only ever called from the calling thread, and every
// batch of a strip is handed on before the strip goes back to the module.
// The cells are the same for any count of threads.
class RowWriter {
public:
    RowWriter(ImportRows &out, std::int32_t cols, std::int32_t rows, unsigned threads, const RowProgress &progress)
        : out_(out), progress_(progress), cols_(cols), rows_(rows), threads_(std::min(threads, kEncodingThreads)) {
        if (threads_ < 2 || rows < 2)
            return;
        // About 384 KiB of values a batch; a slot more than the workers for
        // the batch being queued and one for the batch being handed on.
        batchRows_ =
            static_cast<std::int32_t>(std::clamp<std::int64_t>((std::int64_t{384} << 10) / (4 * cols), 1, rows));
        slots_.resize(threads_ + 2);
        for (Slot &slot : slots_)
            slot.cells.resize(static_cast<std::size_t>(batchRows_) * 3 * cols);
    }

    // Reports, and answers whether the import is still wanted.
    static std::int32_t report(void *context, std::int64_t done, std::int64_t total) {
        auto *w = static_cast<RowWriter *>(context);
        if (w->progress_)
            w->progress_(done, total);
        return w->progress_.cancelled() ? 0 : 1;
    }

    static void notice(void *context, const char *line) {
        auto *w = static_cast<RowWriter *>(context);
        try {
            if (w->longRead)
                w->longRead(line);
        } catch (const std::exception &) {
            // A line not said stops nothing.
        }
    }

    std::function<void(const std::string &)> longRead;

    static std::int32_t footprints(void *context, std::int32_t count, const double *boxes) {
        auto *w = static_cast<RowWriter *>(context);
        try {
            std::vector<DegreeBox> found;
            for (std::int32_t i = 0; i < count; ++i)
                found.push_back({boxes[4 * i], boxes[4 * i + 1], boxes[4 * i + 2], boxes[4 * i + 3]});
            return w->covered && !w->covered(found) ? 0 : 1;
        } catch (const std::exception &) {
            return 0;
        }
    }

    // Given the sources' extents before any is read; false refuses.
    std::function<bool(const std::vector<DegreeBox> &)> covered;

    static std::int32_t take(void *context, std::int32_t row0, std::int32_t rows, const float *values) {
        auto *w = static_cast<RowWriter *>(context);
        try {
            if (w->takeStrip(row0, rows, values))
                return 1;
        } catch (const std::exception &) {
            // Nothing may leave through the module's frames: no thread to
            // encode on, or no memory, is a failure of the rows.
        }
        w->failed_ = true;
        return 0;
    }

    // After the module's last row: every row handed to out.
    bool finish() const { return begun_ && !failed_; }

    bool begun() const { return begun_; }
    bool failed() const { return failed_; }
    // The statistics of the rows handed on.
    const RegionStats &stats() const { return stats_; }
    // Of those rows, the cells whose values were held to the 16-bit range.
    std::int64_t clamped() const { return clamped_; }

private:
    static constexpr unsigned kEncodingThreads = 4;

    struct Slot {
        std::vector<std::uint8_t> cells; // a batch's rows, encoded
        RegionStats stats;
        std::int64_t clamped = 0;
    };

    bool takeStrip(std::int32_t row0, std::int32_t rows, const float *values) {
        if (!begun_ && !(begun_ = out_.begin({.cols = cols_, .rows = rows_})))
            return false;
        if (row0 != nextRow_ || rows < 1 || rows > rows_ - row0)
            return false; // not in order
        nextRow_ += rows;
        const bool bitmapOrder = out_.bitmapOrder();
        if (slots_.empty()) {
            for (std::int32_t r = 0; r < rows; ++r) {
                std::uint8_t *cells = out_.row(row0 + r);
                if (!cells)
                    return false;
                encodeValues(bitmapOrder, values + static_cast<std::ptrdiff_t>(r) * cols_, cols_, cells, stats_,
                             clamped_);
                if (!out_.put(row0 + r))
                    return false;
            }
            return true;
        }
        const auto rowsOf = [&](std::int64_t batch) {
            const auto first = static_cast<std::int32_t>(batch * batchRows_);
            return std::make_pair(first, std::min(batchRows_, rows - first));
        };
        BandPipeline pipeline;
        pipeline.bands = (rows + batchRows_ - 1) / batchRows_;
        pipeline.threads = threads_;
        pipeline.window = static_cast<unsigned>(slots_.size());
        pipeline.build = [&](std::int64_t batch, unsigned slot, unsigned) {
            Slot &s = slots_[slot];
            s.stats = RegionStats{};
            s.clamped = 0;
            const auto [first, count] = rowsOf(batch);
            for (std::int32_t r = 0; r < count; ++r)
                encodeValues(bitmapOrder, values + static_cast<std::ptrdiff_t>(first + r) * cols_, cols_,
                             s.cells.data() + static_cast<std::ptrdiff_t>(r) * 3 * cols_, s.stats, s.clamped);
            return true;
        };
        pipeline.take = [&](std::int64_t batch, unsigned slot) {
            const Slot &s = slots_[slot];
            const auto [first, count] = rowsOf(batch);
            for (std::int32_t r = 0; r < count; ++r) {
                std::uint8_t *cells = out_.row(row0 + first + r);
                if (!cells)
                    return false;
                std::copy_n(s.cells.begin() + static_cast<std::ptrdiff_t>(r) * 3 * cols_, 3 * cols_, cells);
                if (!out_.put(row0 + first + r))
                    return false;
            }
            stats_.max = std::max(stats_.max, s.stats.max);
            stats_.min = std::min(stats_.min, s.stats.min);
            clamped_ += s.clamped;
            return true;
        };
        // Every worker is done with the strip once this returns.
        return runBands(pipeline);
    }

    ImportRows &out_;
    const RowProgress &progress_;
    std::int32_t cols_, rows_;
    unsigned threads_;
    RegionStats stats_;
    std::int64_t clamped_ = 0;
    bool begun_ = false;
    bool failed_ = false;
    std::int32_t batchRows_ = 1;
    std::int32_t nextRow_ = 0; // the first row of the next strip
    std::vector<Slot> slots_;  // none: each row encoded as it comes, on the calling thread
};

} // namespace

const char *resamplingName(Resampling r) {
    for (const auto &n : kResamplingNames)
        if (n.value == r)
            return n.name;
    return "auto";
}

std::optional<Resampling> parseResampling(std::string_view name) {
    for (const auto &n : kResamplingNames)
        if (name == n.name)
            return n.value;
    return std::nullopt;
}

const std::vector<double> &importCellSizes() {
    static const std::vector<double> sizes{30, 15, 7.5, 3.75, 3};
    return sizes;
}

int cellsPerMinute(double cellSize) {
    for (const double s : importCellSizes())
        if (s == cellSize)
            return static_cast<int>(60 / s);
    return 0;
}

std::optional<std::pair<std::int32_t, std::int32_t>> importGridSize(const RasterImportRequest &request) {
    const int perMinute = cellsPerMinute(request.cellSize);
    if (perMinute == 0)
        return std::nullopt;
    return std::make_pair(regionCells(request.heightMinutes, perMinute), regionCells(request.widthMinutes, perMinute));
}

bool isGdalVirtualPath(const std::string &path) { return path.rfind("/vsi", 0) == 0; }

std::optional<std::string> virtualSourceRefusal(const std::string &path) {
    if (!isGdalVirtualPath(path))
        return std::nullopt;
    // clang-format off
    static const char *const kLocal[] = {"vsizip", "vsigzip", "vsitar", "vsi7z", "vsirar", "vsisubfile",
                                         "vsisparse"};
    static const char *const kNetwork[] = {"vsicurl", "vsicurl_streaming", "vsis3", "vsis3_streaming", "vsigs",
                                           "vsigs_streaming", "vsiaz", "vsiaz_streaming", "vsiadls", "vsioss",
                                           "vsioss_streaming", "vsiswift", "vsiswift_streaming", "vsiwebhdfs",
                                           "vsihdfs"};
    // clang-format on
    // Every file system named on the way: "/vsizip//vsicurl/..." reads the
    // network too.
    for (std::size_t at = path.find("/vsi"); at != std::string::npos; at = path.find("/vsi", at + 1)) {
        const std::size_t end = path.find('/', at + 1);
        if (end == std::string::npos)
            break;
        const std::string name = path.substr(at + 1, end - at - 1);
        if (std::find(std::begin(kNetwork), std::end(kNetwork), name) != std::end(kNetwork))
            return "'" + path + "' reads /" + name +
                   "/, a network file system: an import reads only this machine's files (download it first)";
        if (at == 0 && std::find(std::begin(kLocal), std::end(kLocal), name) == std::end(kLocal))
            return "'" + path + "' names GDAL's /" + name +
                   "/, which an import does not read: the local ones are /vsizip/, /vsigzip/, /vsitar/, /vsi7z/, "
                   "/vsirar/, /vsisubfile/ and /vsisparse/";
    }
    return std::nullopt;
}

// The refusals of the request alone, before a file is looked at: a virtual
// path an import does not read, no source, a cell size the imports do not
// make, a terrain beyond the largest. Done with the terrain's size.
namespace {
RasterImportResult checkRasterImport(const RasterImportRequest &request) {
    RasterImportResult result;
    result.kind = OutcomeKind::Refused;
    for (const std::string &source : request.sources)
        if (std::optional<std::string> refusal = virtualSourceRefusal(source)) {
            result.reason = *refusal;
            return result;
        }
    const auto size = importGridSize(request);
    if (!size || request.sources.empty()) {
        result.reason = size ? "no source named" : "the cell size is not one of 30, 15, 7.5, 3.75, 3";
        return result;
    }
    result.rows = size->first;
    result.cols = size->second;
    if (result.rows < 1 || result.cols < 1 || result.rows > kLargestTerrainSide || result.cols > kLargestTerrainSide) {
        result.reason = "a terrain of " + std::to_string(result.cols) + " x " + std::to_string(result.rows) +
                        " cells is beyond the largest, " + std::to_string(kLargestTerrainSide) + " x " +
                        std::to_string(kLargestTerrainSide);
        return result;
    }
    result.kind = OutcomeKind::Done;
    return result;
}
} // namespace

RasterImportResult writeRasterImportRows(const RasterImportRequest &request, ImportRows &out,
                                         const RowProgress &progress) {
    RasterImportResult result = checkRasterImport(request);
    if (!result.ok())
        return result;
    std::string problem;
    const GdalModule *module = gdalModule(problem);
    if (!module) {
        result.kind = OutcomeKind::FileFailure;
        result.reason = "cannot open the elevation module: " + problem;
        return result;
    }

    // Folders become the sources below them that meet the area.
    const CellGrid grid{request.longitude, request.latitude, request.cellSize / 3600.0, result.cols, result.rows};
    // The bar follows a folder's index being read or built first.
    ResolvedSources resolved = resolveSources(request.sources, grid, request.useIndex, progress);
    result.notes = std::move(resolved.notes);
    if (!resolved.ok()) {
        static_cast<Outcome &>(result) = static_cast<const Outcome &>(resolved);
        return result;
    }
    RowWriter writer(out, result.cols, result.rows, workerThreads(), progress);
    std::vector<const char *> sources;
    for (const std::string &s : resolved.paths)
        sources.push_back(s.c_str());
    OrvantaImportArgs args{};
    args.sources = sources.data();
    args.sourceCount = static_cast<std::int32_t>(sources.size());
    args.grid = OrvantaGrid{request.longitude, request.latitude, request.cellSize / 3600.0, result.cols, result.rows};
    args.resampling = moduleResampling(request.resampling);
    args.fillVoids = request.fillVoids ? 1 : 0;
    args.fillDistance = request.fillDistance;
    args.scratchDir = request.scratchDir.c_str();
    args.context = &writer;
    args.strip = &RowWriter::take;
    args.progress = &RowWriter::report;
    args.threads = static_cast<std::int32_t>(workerThreads());
    args.readLimit = request.readLimit ? 1 : 0;
    writer.longRead = request.longRead;
    args.notice = &RowWriter::notice;
    // The cells outside every source's extent, told in the scheme's tiles;
    // with requireCoverage they refuse the import before anything is read.
    bool uncovered = false;
    writer.covered = [&](const std::vector<DegreeBox> &found) {
        result.missingTiles = missingTiles(request.scheme, grid, found);
        uncovered = request.requireCoverage && !request.absentIsSea &&
                    (!result.missingTiles.empty() || !cellsCovered(grid, gridBoxOf(grid), found, true));
        return !uncovered;
    };
    args.footprints = &RowWriter::footprints;
    OrvantaImportOutcome outcome{};
    module->import(&args, &outcome);
    // A file of a folder whose reading the area would cost too much is
    // passed over, as an unreadable one is, and the import goes on without
    // it; nothing was read or written yet. A file named on its own is
    // refused as it stands.
    while (!uncovered && outcome.status == kOrvantaRefused && outcome.overReadLimit &&
           outcome.overReadLimitSource >= 0 && static_cast<std::size_t>(outcome.overReadLimitSource) < sources.size() &&
           resolved.inFolder[outcome.overReadLimitSource] && !writer.begun()) {
        result.notes.push_back(std::string(outcome.message) + "; passed over");
        sources.erase(sources.begin() + outcome.overReadLimitSource);
        resolved.inFolder.erase(resolved.inFolder.begin() + outcome.overReadLimitSource);
        if (sources.empty()) {
            result.kind = OutcomeKind::Refused;
            result.reason = "no source covers any cell of the area";
            return result;
        }
        args.sources = sources.data();
        args.sourceCount = static_cast<std::int32_t>(sources.size());
        outcome = OrvantaImportOutcome{};
        module->import(&args, &outcome);
    }
    result.overReadLimit = outcome.overReadLimit != 0;
    result.resampling = fromModule(outcome.resampling);
    result.noDataCells = outcome.noDataCells;
    result.filledCells = outcome.filledCells;
    if (outcome.status == kOrvantaCancelled && !writer.failed()) {
        result.kind = OutcomeKind::Cancelled;
        result.reason = "cancelled";
        return result;
    }
    if (uncovered) {
        std::string names;
        for (const SchemeTile &t : result.missingTiles)
            names += (names.empty() ? "" : ", ") + t.name;
        result.kind = OutcomeKind::Refused;
        result.reason = names.empty() ? "cells of the area lie beyond the poles, outside every source"
                                      : "no source covers " + names;
        return result;
    }
    if (outcome.status != kOrvantaDone) {
        result.kind =
            outcome.status == kOrvantaRefused && !writer.failed() ? OutcomeKind::Refused : OutcomeKind::FileFailure;
        result.reason =
            writer.failed() ? "cannot write " + out.name() + ": " + out.error() : std::string(outcome.message);
        return result;
    }
    if (!writer.finish() || !out.finish()) {
        result.kind = OutcomeKind::FileFailure;
        result.reason = "cannot write " + out.name() + ": " + (writer.begun() ? out.error() : "no rows were made");
        return result;
    }
    result.clampedCells = writer.clamped();
    RegionStats stats = writer.stats();
    stats.range = stats.max - stats.min;
    stats.band = rangeBand(stats.range);
    result.stats = stats;
    result.kind = OutcomeKind::Done;
    return result;
}

RasterImportResult importRasters(const RasterImportRequest &request, ImportTarget &target,
                                 const RowProgress &progress) {
    if (RasterImportResult refused = checkRasterImport(request); !refused.ok())
        return refused;
    RasterImportResult result = writeRasterImportRows(request, target.rows(), progress);
    if (!result.ok())
        return result;
    if (Outcome in = target.conclude([&](TerrainState &state) {
            applyDemImport(state,
                           DemSource{.sourceResolution = 0,
                                     .cellsPerMinute = cellsPerMinute(request.cellSize),
                                     .cellSize = request.cellSize},
                           {.cols = result.cols, .rows = result.rows}, result.stats,
                           isSourceFolder(request.sources.front())
                               ? request.sources.front() + (request.sources.front().back() == '/' ? "" : "/")
                               : folderOf(request.sources.front()));
        });
        !in.ok())
        static_cast<Outcome &>(result) = in;
    return result;
}

Outcome exportGeoTiff(const TerrainState &state, const GeoTiffExportRequest &request, const RowProgress &progress) {
    if (state.rows < 1 || state.cols < 1 || !(state.cellSize > 0))
        return Outcome::refused("there is no terrain to export");
    if (Outcome size = terrainSizeOutcome({.cols = state.cols, .rows = state.rows}); !size.ok())
        return size;
    if (fileSize(request.rasterPath) < rasterFileSize({.cols = state.cols, .rows = state.rows}))
        return Outcome::fileFailure("the working raster " + quotedPath(request.rasterPath) +
                                    " is shorter than its terrain");
    const int raster = ::open(request.rasterPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (raster < 0)
        return Outcome::fileFailure("cannot read the working raster " + quotedPath(request.rasterPath) + ": " +
                                    std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } rasterCloser{raster};
    // Put in place as every output is (terrain/files/file_util.h): written under
    // the temporary name, which the toolkit syncs and renames (and removes
    // when a signal stops the run). A target written in place (a pipe, a
    // device, a file of several links) gets the bytes of a file written in
    // the scratch folder, since the tiles' offsets go into the header last.
    ReplacingFile out(request.outPath);
    if (!out.open()) {
        // The toolkit's refusal of the target itself already names it.
        const std::string named = "cannot write " + quotedPath(request.outPath) + ": ";
        return Outcome::fileFailure(out.error().rfind(named, 0) == 0 ? out.error() : named + out.error());
    }
    std::string error;
    std::string written = out.temporary();
    if (out.writesInPlace()) {
        if (request.scratchDir.empty())
            return Outcome::fileFailure("cannot write " + quotedPath(request.outPath) +
                                        ": it can only be written in place");
        written = temporaryNameBeside(request.scratchDir + "/geotiff.tif", &error);
        if (written.empty())
            return Outcome::fileFailure("cannot write " + quotedPath(request.outPath) + ": " + error);
    }
    struct Scratch {
        std::string path;
        ~Scratch() {
            if (!path.empty())
                removeQuietly(path);
        }
    } scratch{out.writesInPlace() ? written : std::string()};
    const int fd = ::open(written.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return Outcome::fileFailure("cannot write " + quotedPath(request.outPath) + ": " + std::strerror(errno));
    Closer writtenCloser{fd};

    GeoTiffLayout layout;
    layout.cols = state.cols;
    layout.rows = state.rows;
    layout.west = request.longitude;
    layout.north = request.latitude;
    layout.cellDegrees = state.cellSize / 3600.0;
    layout.bigTiff = geoTiffNeedsBigTiff({.cols = state.cols, .rows = state.rows});
    GeoTiffSource source;
    // The cells of a band of tiles, read from the working raster on the
    // worker that cuts them: a row's range at a time, by offset, so that
    // the workers share the file.
    source.read = [&](std::int32_t row0, std::int32_t n, std::int32_t col0, std::int32_t cols, std::int16_t *into,
                      std::size_t stride) {
        std::vector<std::uint8_t> line(3 * static_cast<std::size_t>(cols));
        for (std::int32_t r = 0; r < n; ++r) {
            const std::int64_t at = cellOffset(storedRowOfPictureRow(row0 + r, state.rows), col0, state.cols);
            std::size_t got = 0;
            while (got < line.size()) {
                const ssize_t k = ::pread(raster, line.data() + got, line.size() - got, static_cast<off_t>(at + got));
                if (k < 0 && errno == EINTR)
                    continue;
                if (k <= 0) {
                    if (k == 0)
                        errno = EIO; // the raster was cut short under us
                    return false;
                }
                got += static_cast<std::size_t>(k);
            }
            std::int16_t *values = into + static_cast<std::size_t>(r) * stride;
            for (std::int32_t c = 0; c < cols; ++c)
                values[c] = static_cast<std::int16_t>(static_cast<std::uint16_t>(cellElevation(line.data() + 3 * c)));
        }
        return true;
    };
    source.progress = [&](std::int64_t done, std::int64_t total) {
        progress(done, total);
        return !progress.cancelled();
    };
    int why = 0;
    switch (writeGeoTiff(fd, layout, source, workerThreads(), &why)) {
    case GeoTiffWritten::Done:
        break;
    case GeoTiffWritten::Cancelled:
        return Outcome::cancelled();
    case GeoTiffWritten::ReadFailed:
        return Outcome::fileFailure("cannot read the working raster " + quotedPath(request.rasterPath) + ": " +
                                    std::strerror(why));
    case GeoTiffWritten::OutOfMemory:
        return Outcome::fileFailure("cannot write " + quotedPath(request.outPath) + ": " + std::strerror(ENOMEM));
    case GeoTiffWritten::WriteFailed:
        return Outcome::fileFailure("cannot write " + quotedPath(request.outPath) + ": " + std::strerror(why));
    }
    if (out.writesInPlace()) {
        if (std::fflush(out.file()) != 0 || !copyBytes({.from = fd, .offset = 0, .to = fileno(out.file())}, &error))
            return Outcome::fileFailure("cannot write " + quotedPath(request.outPath) + ": " +
                                        (error.empty() ? std::string(std::strerror(errno)) : error));
        // The bytes went past the stream: its position follows them, so that
        // a file is cut to what was written (a pipe has no position).
        const off_t end = ::lseek(fileno(out.file()), 0, SEEK_CUR);
        if (end >= 0 && fseeko(out.file(), end, SEEK_SET) != 0)
            return Outcome::fileFailure("cannot write " + quotedPath(request.outPath) + ": " + std::strerror(errno));
    }
    Outcome done;
    if (!out.commit(&done.warning))
        return Outcome::fileFailure(out.error());
    if (!done.warning.empty())
        done.warning = quotedPath(request.outPath) + " is written; " + done.warning;
    return done;
}

} // namespace orvanta
