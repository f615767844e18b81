#include "import/region_extract.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "import/raw_tile.h"
#include "import/tile_name.h"
#include "terrain/files/file_util.h"
#include "terrain/bitmap/import_picture.h"
#include "terrain/files/path_text.h"

namespace orvanta {

namespace {

// A sample outside the tile: it reads like one past the end of the file,
// which gives 0 in both passes.
constexpr int kNoData = -1;

int statisticsValue(int v) { return v < 0 || v >= 32768 ? 0 : v; } // also covers the no-data value

int pictureValue(int v, int noData) { return v < 0 || v == noData ? 0 : v; }

std::int64_t truncToInt64(double x) {
    // Clamped well inside the 64-bit range, so that adding a row or column
    // index later cannot overflow either.
    constexpr double limit = 4.0e18;
    if (std::isnan(x))
        return 0;
    return static_cast<std::int64_t>(std::trunc(std::clamp(x, -limit, limit)));
}

// The source file, read with positioned reads only.
class Source {
public:
    bool open(const std::string &path) {
        // O_NONBLOCK so that a FIFO chosen by mistake cannot hang the open;
        // it is refused just below, and has no effect on regular files.
        fd_.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        if (!fd_)
            return false;
        struct stat st {};
        return ::fstat(fd_.get(), &st) == 0 && S_ISREG(st.st_mode);
    }
    // Reads up to n bytes at offset; returns how many were read. A short
    // count means the end of the file (or a read error, which is not told
    // apart: the bytes not read count as past the end).
    std::size_t readAt(std::uint8_t *buf, std::size_t n, std::int64_t offset) const {
        const std::int64_t got = readUpTo(fd_.get(), offset, buf, static_cast<std::int64_t>(n));
        return got < 0 ? 0 : static_cast<std::size_t>(got);
    }

private:
    Fd fd_;
};

// One region row at a time: the part of the row that lies on the tile is
// read with one positioned read; every other column is no data.
class RegionRows {
public:
    RegionRows(const Source &source, const RawTileFormat &format, RegionStart start, int cols)
        : source_(source), format_(format), start_(start), cols_(cols),
          bytes_(2 * static_cast<std::size_t>(std::min<std::int64_t>(cols, format.cols))) {}

    void read(int i) {
        const std::int64_t row = start_.row + i;
        begin_ = end_ = 0;
        got_ = 0;
        if (row < 0 || row >= format_.rows)
            return;
        begin_ = std::clamp<std::int64_t>(-start_.col, 0, cols_);
        end_ = std::clamp<std::int64_t>(format_.cols - start_.col, 0, cols_);
        if (end_ <= begin_)
            return;
        const std::int64_t offset = row * start_.rowBytes + (start_.col + begin_) * 2;
        got_ = source_.readAt(bytes_.data(), static_cast<std::size_t>(2 * (end_ - begin_)), offset);
    }

    // The samples of the row that lie on the tile but not wholly in the
    // file: they read as past the end.
    std::int64_t pastEnd() const { return end_ - begin_ - static_cast<std::int64_t>(got_ / 2); }

    // The columns of the region row that lie on the tile.
    std::int64_t begin() const { return begin_; }
    std::int64_t end() const { return end_; }
    bool coversRow() const { return begin_ == 0 && end_ == cols_; }

    // The row's bytes when every sample of it lies on the tile and in the
    // file, as most rows of most regions do: nothing to look up per sample.
    const std::uint8_t *wholeRow() const {
        return coversRow() && got_ == static_cast<std::size_t>(2 * cols_) ? bytes_.data() : nullptr;
    }
    bool bigEndian() const { return format_.bigEndian; }
    int noData() const { return format_.noData; }

    // The composed value of region column j, negative past the end of the
    // file, kNoData off the tile.
    int value(std::int64_t j) const {
        if (j < begin_ || j >= end_)
            return kNoData;
        const std::size_t k = static_cast<std::size_t>(2 * (j - begin_));
        const int first = byteAt(k), second = byteAt(k + 1);
        return format_.bigEndian ? first * 256 + second : first + second * 256;
    }

private:
    int byteAt(std::size_t k) const { return k < got_ ? bytes_[k] : -1; }

    const Source &source_;
    const RawTileFormat &format_;
    RegionStart start_;
    std::int64_t cols_;
    std::vector<std::uint8_t> bytes_;
    std::int64_t begin_ = 0, end_ = 0;
    std::size_t got_ = 0;
};

// Sample j of a whole row, composed from its two bytes.
inline int sampleAt(const std::uint8_t *bytes, std::int64_t j, bool bigEndian) {
    const int first = bytes[2 * j], second = bytes[2 * j + 1];
    return bigEndian ? first * 256 + second : first + second * 256;
}

template <bool BigEndian> void accumulateWhole(RegionStats &stats, const std::uint8_t *bytes, std::int64_t cols) {
    int max = stats.max, min = stats.min;
    for (std::int64_t j = 0; j < cols; ++j) {
        const int s = statisticsValue(sampleAt(bytes, j, BigEndian));
        max = std::max(max, s);
        min = std::min(min, s);
    }
    stats.max = max;
    stats.min = min;
}

template <bool BigEndian, bool BitmapOrder>
void encodeWhole(const std::uint8_t *bytes, std::int64_t cols, int noData, std::uint8_t *cells) {
    for (std::int64_t j = 0; j < cols; ++j)
        encodeImportCell<BitmapOrder>(cells + 3 * j, pictureValue(sampleAt(bytes, j, BigEndian), noData));
}

template <bool BitmapOrder> void encodeRow(const RegionRows &rows, std::int64_t cols, std::uint8_t *cells) {
    if (const std::uint8_t *bytes = rows.wholeRow()) {
        rows.bigEndian() ? encodeWhole<true, BitmapOrder>(bytes, cols, rows.noData(), cells)
                         : encodeWhole<false, BitmapOrder>(bytes, cols, rows.noData(), cells);
        return;
    }
    for (std::int64_t j = 0; j < cols; ++j)
        encodeImportCell<BitmapOrder>(cells + 3 * j, pictureValue(rows.value(j), rows.noData()));
}

void accumulate(RegionStats &stats, const RegionRows &rows) {
    if (const std::uint8_t *bytes = rows.wholeRow()) {
        rows.bigEndian() ? accumulateWhole<true>(stats, bytes, rows.end())
                         : accumulateWhole<false>(stats, bytes, rows.end());
        return;
    }
    for (std::int64_t j = rows.begin(); j < rows.end(); ++j) {
        const int s = statisticsValue(rows.value(j));
        stats.max = std::max(stats.max, s);
        stats.min = std::min(stats.min, s);
    }
    // The columns off the tile count as 0.
    if (!rows.coversRow())
        stats.min = std::min(stats.min, 0);
}

} // namespace

bool locationOnTile(const RegionRequest &r) {
    const TileExtent extent = tileExtent(r.sourceResolution);
    const double south = r.tileSouth, west = r.tileWest;
    return south <= r.layoutLat && r.layoutLat <= south + extent.height && west <= r.layoutLon &&
           r.layoutLon <= west + extent.width;
}

int rangeBand(int range) {
    if (range <= 255)
        return 1;
    if (range <= 501)
        return 2;
    if (range <= 757)
        return 3;
    if (range <= 1013)
        return 4;
    if (range <= 1269)
        return 5;
    return 6;
}

RegionStart regionStart(const RegionRequest &r) {
    const RawTileFormat &format = rawTileFormat(r.sourceResolution);
    if (!format.regionAtLocation)
        return {0, 0, 2 * format.cols};
    const double a = r.layoutLat - static_cast<double>(r.tileSouth);
    const double b = format.extent.height - a;
    const double c = r.layoutLon - static_cast<double>(r.tileWest);
    return {truncToInt64(b * format.samplesPerDegree), truncToInt64(c * format.samplesPerDegree), 2 * format.cols};
}

namespace {

// The tile's coverage as the import dialog shows it, on one line.
std::string coverageLine(const RegionRequest &r) {
    std::string line;
    for (const char c : tileExtentText(r.tileSouth, r.tileWest, tileExtent(r.sourceResolution))) {
        const char d = c == '\n' ? ' ' : c;
        if (d != ' ' || (!line.empty() && line.back() != ' '))
            line += d;
    }
    return line;
}

} // namespace

OutcomeKind outcomeKind(GetDataOutcome outcome) {
    switch (outcome) {
    case GetDataOutcome::Written:
        return OutcomeKind::Done;
    case GetDataOutcome::OutsideTile:
        return OutcomeKind::Refused;
    case GetDataOutcome::Cancelled:
        return OutcomeKind::Cancelled;
    case GetDataOutcome::SourceUnreadable:
    case GetDataOutcome::PictureUnwritable:
        break;
    }
    return OutcomeKind::FileFailure;
}

GetDataResult getRegionData(const RegionRequest &r, ImportRows *out, const RowProgress &progress) {
    GetDataResult result;
    if (!locationOnTile(r))
        return withDetail(result, GetDataOutcome::OutsideTile,
                          "Location is outside the Area of this DEM File (" + coverageLine(r) + ")");

    Source source;
    if (!source.open(r.sourcePath))
        return withDetail(result, GetDataOutcome::SourceUnreadable,
                          "cannot read " + quotedPath(r.sourcePath) + ": " + readProblem(r.sourcePath));

    const bool hasCells = r.regionRows > 0 && r.regionCols > 0;
    bool writing = hasCells && out && out->begin({.cols = r.regionCols, .rows = r.regionRows});
    const bool begun = writing;
    const bool bitmapOrder = out && out->bitmapOrder();

    // One read of each row serves both the statistics and the picture. The
    // loop runs to the end even when a write fails, so the statistics always
    // describe the whole region.
    RegionRows rows(source, rawTileFormat(r.sourceResolution), regionStart(r), std::max(r.regionCols, 0));
    RegionStats &stats = result.stats;
    for (int i = 0; hasCells && i < r.regionRows; ++i) {
        rows.read(i);
        result.cellsPastEnd += rows.pastEnd();
        accumulate(stats, rows);
        if (begun) {
            if (progress)
                progress(i, r.regionRows);
            if (progress.cancelled())
                return withDetail(std::move(result), GetDataOutcome::Cancelled, "cancelled");
            if (writing) {
                std::uint8_t *cells = out->row(i);
                if (cells)
                    bitmapOrder ? encodeRow<true>(rows, r.regionCols, cells)
                                : encodeRow<false>(rows, r.regionCols, cells);
                writing = cells && out->put(i);
            }
        }
    }
    stats.range = stats.max - stats.min;
    stats.band = rangeBand(stats.range);

    if (writing && out->finish()) {
        result.outcome = GetDataOutcome::Written;
        return result;
    }
    std::string why;
    if (!hasCells)
        why = "the region has no cells";
    else if (!out)
        why = "no name for the import picture";
    else
        why = out->error();
    return withDetail(std::move(result), GetDataOutcome::PictureUnwritable,
                      "cannot write " + (out ? out->name() : "the import picture " + quotedPath(r.picturePath)) + ": " +
                          why);
}

GetDataResult getRegionData(const RegionRequest &r, const RowProgress &progress) {
    // An empty destination name would put the picture in the current folder.
    const std::unique_ptr<ImportRows> picture = r.picturePath.empty() ? nullptr : importPictureRows(r.picturePath);
    return getRegionData(r, picture.get(), progress);
}

} // namespace orvanta
