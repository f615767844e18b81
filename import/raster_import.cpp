#include "import/raster_import.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "import/dem_import.h"
#include "import/gdal_loader.h"
#include "terrain/cell.h"
#include "terrain/file_util.h"
#include "terrain/import_picture.h"
#include "terrain/raster_layout.h"
#include "terrain/shared_ops.h"
#include "terrain/worker_threads.h"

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

struct PictureWriter {
    ReplacingFile file;
    std::int32_t cols;
    std::vector<std::uint8_t> row;
    RegionStats stats;
    bool failed = false;
    const RowProgress *progress = nullptr;

    static void report(void *context, std::int64_t done, std::int64_t total) {
        auto *w = static_cast<PictureWriter *>(context);
        if (w->progress && *w->progress)
            (*w->progress)(done, total);
    }

    PictureWriter(const std::string &path, std::int32_t cols) : file(path), cols(cols), row(3 * cols) {}

    static std::int32_t take(void *context, std::int32_t, const double *values) {
        auto *w = static_cast<PictureWriter *>(context);
        // In locals: the stores into the row's bytes might alias the
        // writer's members, which would be read again for every cell.
        const std::int32_t cols = w->cols;
        std::uint8_t *out = w->row.data();
        auto max = w->stats.max, min = w->stats.min;
        for (std::int32_t c = 0; c < cols; ++c) {
            const std::uint16_t v = storedElevation(values[c]);
            encodeImportPixel(out + 3 * c, v);
            // Patterns of negative elevations count as 0.
            const int counted = v <= 32767 ? v : 0;
            max = std::max(max, counted);
            min = std::min(min, counted);
        }
        w->stats.max = max;
        w->stats.min = min;
        if (std::fwrite(w->row.data(), 1, w->row.size(), w->file.file()) != w->row.size()) {
            w->failed = true;
            return 0;
        }
        return 1;
    }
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

RasterImportResult writeRasterImportPicture(const RasterImportRequest &request, const RowProgress &progress) {
    RasterImportResult result;
    result.kind = OutcomeKind::Refused;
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
    std::string problem;
    const GdalModule *module = gdalModule(problem);
    if (!module) {
        result.kind = OutcomeKind::FileFailure;
        result.reason = "cannot open the elevation module: " + problem;
        return result;
    }

    PictureWriter writer(request.picturePath, result.cols);
    if (!writer.file.open()) {
        result.kind = OutcomeKind::FileFailure;
        result.reason = "cannot write the import picture '" + request.picturePath + "': " + writer.file.error();
        return result;
    }
    const std::string header = importPictureHeader(result.cols, result.rows);
    std::fwrite(header.data(), 1, header.size(), writer.file.file());

    std::vector<const char *> sources;
    for (const std::string &s : request.sources)
        sources.push_back(s.c_str());
    writer.progress = &progress;
    OrvantaImportArgs args{};
    args.sources = sources.data();
    args.sourceCount = static_cast<std::int32_t>(sources.size());
    args.grid = OrvantaGrid{request.longitude, request.latitude, request.cellSize / 3600.0, result.cols, result.rows};
    args.resampling = moduleResampling(request.resampling);
    args.fillVoids = request.fillVoids ? 1 : 0;
    args.fillDistance = request.fillDistance;
    args.scratchDir = request.scratchDir.c_str();
    args.context = &writer;
    args.row = &PictureWriter::take;
    args.progress = &PictureWriter::report;
    args.threads = static_cast<std::int32_t>(workerThreads());
    OrvantaImportOutcome outcome{};
    module->import(&args, &outcome);
    result.resampling = fromModule(outcome.resampling);
    result.noDataCells = outcome.noDataCells;
    result.filledCells = outcome.filledCells;
    if (outcome.status != kOrvantaDone) {
        result.kind =
            outcome.status == kOrvantaRefused && !writer.failed ? OutcomeKind::Refused : OutcomeKind::FileFailure;
        result.reason = writer.failed ? "cannot write the import picture '" + request.picturePath + "'"
                                      : std::string(outcome.message);
        return result;
    }
    if (!writer.file.commit()) {
        result.kind = OutcomeKind::FileFailure;
        result.reason = "cannot write the import picture '" + request.picturePath + "'";
        return result;
    }
    RegionStats stats = writer.stats;
    stats.range = stats.max - stats.min;
    stats.band = rangeBand(stats.range);
    result.stats = stats;
    result.kind = OutcomeKind::Done;
    return result;
}

void applyRasterImport(TerrainState &state, const RasterImportRequest &request, const RasterImportResult &result) {
    applyDemImport(state, DemSource{0, cellsPerMinute(request.cellSize), request.cellSize}, result.rows, result.cols,
                   result.stats, folderOf(request.sources.front()));
}

RasterImportResult importRasters(TerrainState &state, const RasterImportRequest &request,
                                 const GraphicsRoutines &graphics, PicInfo &info, const RowProgress &progress) {
    RasterImportResult result = writeRasterImportPicture(request, progress);
    if (!result.ok())
        return result;
    if (!convertImportPicture(graphics, request.picturePath, request.rasterPath, info)) {
        result.kind = OutcomeKind::FileFailure;
        result.reason = "cannot turn the import picture into the working raster '" + request.rasterPath + "'";
        return result;
    }
    applyRasterImport(state, request, result);
    return result;
}

namespace {

struct RasterRows {
    File file;
    std::int32_t cols, rows;
    std::vector<std::uint8_t> buffer;
    const RowProgress *progress = nullptr;

    static void report(void *context, std::int64_t done, std::int64_t total) {
        auto *r = static_cast<RasterRows *>(context);
        if (r->progress && *r->progress)
            (*r->progress)(done, total);
    }

    static std::int32_t take(void *context, std::int32_t row, std::int16_t *values) {
        auto *r = static_cast<RasterRows *>(context);
        const std::int64_t offset = cellOffset(storedRowOfPictureRow(row, r->rows), 0, r->cols);
        if (std::fseek(r->file.get(), static_cast<long>(offset), SEEK_SET) != 0)
            return 0;
        if (std::fread(r->buffer.data(), 1, r->buffer.size(), r->file.get()) != r->buffer.size())
            return 0;
        for (std::int32_t c = 0; c < r->cols; ++c)
            values[c] = static_cast<std::int16_t>(static_cast<std::uint16_t>(cellElevation(r->buffer.data() + 3 * c)));
        return 1;
    }
};

} // namespace

Outcome exportGeoTiff(const TerrainState &state, const GeoTiffExportRequest &request, const RowProgress &progress) {
    if (state.rows < 1 || state.cols < 1 || !(state.cellSize > 0))
        return Outcome::refused("there is no terrain to export");
    if (fileSize(request.rasterPath) < rasterFileSize(state.cols, state.rows))
        return Outcome::fileFailure("the working raster '" + request.rasterPath + "' is shorter than its terrain");
    std::string problem;
    const GdalModule *module = gdalModule(problem);
    if (!module)
        return Outcome::fileFailure("cannot open the elevation module: " + problem);
    RasterRows rows{File(std::fopen(request.rasterPath.c_str(), "rb")), state.cols, state.rows,
                    std::vector<std::uint8_t>(3 * static_cast<std::size_t>(state.cols)), nullptr};
    if (!rows.file)
        return Outcome::fileFailure("cannot read the working raster '" + request.rasterPath + "'");
    // Put in place as every output is (terrain/file_util.h): GDAL writes the
    // file by its path under the temporary name, truncating it where it
    // stands, and the toolkit syncs and renames it (and removes it when a
    // signal stops the run). A target written in place (a pipe, a device, a
    // file of several links) gets the bytes of a file GDAL writes in the
    // scratch folder, since GDAL seeks in what it writes.
    ReplacingFile out(request.outPath);
    if (!out.open())
        return Outcome::fileFailure("cannot write '" + request.outPath + "': " + out.error());
    std::string error;
    std::string written = out.temporary();
    if (out.writesInPlace()) {
        if (request.scratchDir.empty())
            return Outcome::fileFailure("cannot write '" + request.outPath + "': it can only be written in place");
        written = temporaryNameBeside(request.scratchDir + "/geotiff.tif", &error);
        if (written.empty())
            return Outcome::fileFailure("cannot write '" + request.outPath + "': " + error);
    }
    struct Scratch {
        std::string path;
        ~Scratch() {
            if (!path.empty())
                removeQuietly(path);
        }
    } scratch{out.writesInPlace() ? written : std::string()};
    rows.progress = &progress;
    OrvantaExportArgs args{};
    args.path = written.c_str();
    args.grid = OrvantaGrid{request.longitude, request.latitude, state.cellSize / 3600.0, state.cols, state.rows};
    args.context = &rows;
    args.row = &RasterRows::take;
    args.progress = &RasterRows::report;
    args.threads = static_cast<std::int32_t>(workerThreads());
    OrvantaExportOutcome outcome{};
    module->exportGeoTiff(&args, &outcome);
    if (outcome.status != kOrvantaDone) {
        std::string message = outcome.message;
        // The message names the file GDAL wrote; the user knows the other.
        const std::size_t at = message.find(written);
        if (at != std::string::npos)
            message.replace(at, written.size(), request.outPath);
        return outcome.status == kOrvantaRefused ? Outcome::refused(std::move(message))
                                                 : Outcome::fileFailure(std::move(message));
    }
    if (out.writesInPlace()) {
        const File from(std::fopen(written.c_str(), "rb"));
        if (!from || std::fflush(out.file()) != 0 || !copyBytes(fileno(from.get()), 0, -1, fileno(out.file()), &error))
            return Outcome::fileFailure("cannot write '" + request.outPath +
                                        "': " + (error.empty() ? std::string(std::strerror(errno)) : error));
        // The bytes went past the stream: its position follows them, so that
        // a file is cut to what was written (a pipe has no position).
        const off_t end = ::lseek(fileno(out.file()), 0, SEEK_CUR);
        if (end >= 0 && fseeko(out.file(), end, SEEK_SET) != 0)
            return Outcome::fileFailure("cannot write '" + request.outPath + "': " + std::strerror(errno));
    }
    if (!out.commit())
        return Outcome::fileFailure(out.error());
    return Outcome::success();
}

} // namespace orvanta
