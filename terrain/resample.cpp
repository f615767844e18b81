#include "terrain/resample.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <vector>

#include "terrain/file_util.h"
#include "terrain/raster_layout.h"

namespace orvanta {

namespace {

// Output rows are built and written in pieces of this many cells, so that
// no buffer follows a column count that the raster may not really have.
// Every terrain the program makes (12000 columns at most) is one piece a
// row: one write per row, and one table of source columns for the run.
constexpr std::int64_t kPieceCells = 16384;

struct FileCloser {
    void operator()(std::FILE *f) const {
        if (f)
            std::fclose(f);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

inline std::uint32_t elevationOf(const std::uint8_t *cell) {
    return static_cast<std::uint32_t>(cell[1]) | (static_cast<std::uint32_t>(cell[2]) << 8);
}

// The source row or column of output position k: k x ratio, truncated.
inline std::int64_t sourceIndex(std::int64_t k, double ratio) {
    return static_cast<std::int64_t>(static_cast<double>(k) * ratio);
}

// The cells between the first and the last column of a row whose source
// rows are all held: centre twice, left, right, and the previous and next
// rows where the output row has them. off[i] is the byte offset of the
// source column of output column (first column of the piece - 1 + i).
template <bool Prev, bool Next>
void innerCells(const std::uint8_t *prev, const std::uint8_t *centre, const std::uint8_t *next,
                const std::int64_t *off, std::int64_t from, std::int64_t to, std::uint8_t *out) {
    constexpr std::uint32_t weight = 4 + (Prev ? 1 : 0) + (Next ? 1 : 0);
    for (std::int64_t i = from; i < to; ++i) {
        const std::uint8_t *s = centre + off[i];
        const std::uint8_t *l = centre + off[i - 1];
        const std::uint8_t *r = centre + off[i + 1];
        std::uint32_t sum = 2 * elevationOf(s) + elevationOf(l) + elevationOf(r);
        std::uint32_t flags = 2u * s[0] + l[0] + r[0];
        std::uint32_t negative = (s[2] >> 7) + (l[2] >> 7) + (r[2] >> 7);
        if constexpr (Prev) {
            const std::uint8_t *p = prev + off[i];
            sum += elevationOf(p);
            flags += p[0];
            negative += p[2] >> 7;
        }
        if constexpr (Next) {
            const std::uint8_t *n = next + off[i];
            sum += elevationOf(n);
            flags += n[0];
            negative += n[2] >> 7;
        }
        std::uint32_t value = sum / weight;
        // Signs mixed among the samples: only the low byte stays.
        if (negative != 0 && negative != 5)
            value &= 0xff;
        out[0] = static_cast<std::uint8_t>(flags / weight);
        out[1] = static_cast<std::uint8_t>(value & 0xff);
        out[2] = static_cast<std::uint8_t>(value >> 8);
        out += 3;
    }
}

using InnerLoop = void (*)(const std::uint8_t *, const std::uint8_t *, const std::uint8_t *, const std::int64_t *,
                           std::int64_t, std::int64_t, std::uint8_t *);

} // namespace

const char *resampleOutcomeText(ResampleOutcome outcome) {
    switch (outcome) {
    case ResampleOutcome::Done:
        return "done";
    case ResampleOutcome::NotApplicable:
        return "nothing to do at this cell size";
    case ResampleOutcome::BadSize:
        return "the new size does not fit a raster";
    case ResampleOutcome::Unreadable:
        return "the working raster cannot be read";
    case ResampleOutcome::NoMemory:
        return "not enough memory for the raster";
    case ResampleOutcome::Unwritable:
        return "the working raster cannot be written";
    }
    return "";
}

void neighbourhoodAverage(const std::uint8_t *area, std::int64_t held, std::int64_t stride, double xs, double ys,
                          std::int64_t c, std::int64_t r, std::int64_t newCols, std::int64_t newRows,
                          std::uint8_t *out) {
    std::uint32_t flagSum = 0, lowSum = 0, highSum = 0, weight = 0, negative = 0;
    auto sample = [&](std::int64_t col, std::int64_t row, bool centre) {
        const std::int64_t sc = sourceIndex(col, xs);
        const std::int64_t sr = sourceIndex(row, ys);
        std::uint8_t cell[3] = {0, 0, 0};
        // A cell the block does not hold reads as 0. The row test comes
        // first, so the offset is only formed for rows inside the block.
        if (stride > 0 && sr >= 0 && sr <= held / stride && sc >= 0) {
            const std::int64_t at = sr * stride + 3 * sc;
            for (int i = 0; i < 3; ++i)
                if (at + i < held)
                    cell[i] = area[at + i];
        }
        const std::uint32_t times = centre ? 2 : 1;
        flagSum += times * cell[0];
        lowSum += times * cell[1];
        highSum += times * cell[2];
        weight += times;
        if (cell[2] >= 0x80)
            ++negative;
    };
    sample(c, r, true);
    if (c >= 1)
        sample(c - 1, r, false);
    if (c < newCols - 1)
        sample(c + 1, r, false);
    if (r >= 1)
        sample(c, r - 1, false);
    if (r < newRows - 1)
        sample(c, r + 1, false);
    std::uint32_t value = (lowSum + 256 * highSum) / weight;
    const std::uint32_t flag = flagSum / weight;
    if (negative != 0 && negative != 5)
        value &= 0xff;
    out[0] = static_cast<std::uint8_t>(flag);
    out[1] = static_cast<std::uint8_t>(value % 256);
    out[2] = static_cast<std::uint8_t>(value / 256);
}

ResampleOutcome resampleRaster(const std::string &path, std::int32_t oldCols, std::int32_t oldRows,
                               std::int32_t newCols, std::int32_t newRows, const RowProgress &progress) {
    // The header's size fields are 32 bits: a raster they cannot describe
    // is not written at all.
    if (newCols <= 0 || newRows <= 0 || rasterFileSize(newCols, newRows) > std::numeric_limits<std::uint32_t>::max())
        return ResampleOutcome::BadSize;
    const std::int64_t cols = std::max<std::int32_t>(oldCols, 0);
    const std::int64_t rows = std::max<std::int32_t>(oldRows, 0);

    File in(std::fopen(path.c_str(), "rb"));
    if (!in)
        return ResampleOutcome::Unreadable;
    RasterHeader header{};
    const std::size_t headerRead = std::fread(header.data(), 1, header.size(), in.get());
    std::fill(header.begin() + static_cast<std::ptrdiff_t>(headerRead), header.end(), std::uint8_t{0});

    // The block holds the old cell area as far as the file really holds it.
    const std::int64_t stride = rasterStride(cols);
    struct stat st {};
    const std::int64_t available =
        ::fstat(::fileno(in.get()), &st) == 0 ? std::max<std::int64_t>(st.st_size - kRasterHeaderSize, 0) : 0;
    const std::int64_t held = (rows == 0 || stride <= available / rows) ? stride * rows : available;
    std::unique_ptr<std::uint8_t[]> area(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(held) + 1]);
    if (!area)
        return ResampleOutcome::NoMemory;
    const std::size_t got = std::fread(area.get(), 1, static_cast<std::size_t>(held), in.get());
    std::fill(area.get() + got, area.get() + held, std::uint8_t{0});
    in.reset();

    ReplacingFile out(path);
    if (!out.open())
        return ResampleOutcome::Unwritable;
    setRasterDimensions(header, newCols, newRows);
    if (std::fwrite(header.data(), 1, header.size(), out.file()) != header.size())
        return ResampleOutcome::Unwritable;

    const double xs = static_cast<double>(cols) / newCols;
    const double ys = static_cast<double>(rows) / newRows;
    const std::int64_t newStride = rasterStride(newCols);
    const std::int64_t filler = newStride - 3 * static_cast<std::int64_t>(newCols);
    const std::int64_t heldRows = stride > 0 ? held / stride : 0;
    const std::uint8_t *block = area.get();

    std::vector<std::uint8_t> piece(static_cast<std::size_t>(3 * std::min<std::int64_t>(newCols, kPieceCells) + 3));
    // Source byte offsets of the piece's columns and of one column either
    // side; recomputed only when a row is more than one piece.
    std::vector<std::int64_t> offsets(static_cast<std::size_t>(std::min<std::int64_t>(newCols, kPieceCells) + 2));
    std::int64_t tableFirst = -1;
    bool tableFits = false;

    static constexpr InnerLoop kInner[2][2] = {{innerCells<false, false>, innerCells<false, true>},
                                               {innerCells<true, false>, innerCells<true, true>}};

    for (std::int64_t r = 0; r < newRows; ++r) {
        if (progress)
            progress(r, newRows);
        const bool hasPrev = r >= 1;
        const bool hasNext = r < newRows - 1;
        const std::int64_t srCentre = sourceIndex(r, ys);
        const std::int64_t srPrev = hasPrev ? sourceIndex(r - 1, ys) : 0;
        const std::int64_t srNext = hasNext ? sourceIndex(r + 1, ys) : 0;
        auto whole = [&](std::int64_t sr) { return sr >= 0 && sr < heldRows; };
        const bool rowsHeld = whole(srCentre) && (!hasPrev || whole(srPrev)) && (!hasNext || whole(srNext));

        for (std::int64_t c0 = 0; c0 < newCols; c0 += kPieceCells) {
            const std::int64_t c1 = std::min<std::int64_t>(c0 + kPieceCells, newCols);
            std::uint8_t *cells = piece.data();
            std::int64_t fastFrom = c1, fastTo = c1; // columns for the fast loop, if any
            if (rowsHeld) {
                if (tableFirst != c0) {
                    tableFirst = c0;
                    tableFits = true;
                    for (std::int64_t k = c0 - 1; k <= c1; ++k) {
                        const std::int64_t off = (k < 0 || k >= newCols) ? 0 : 3 * sourceIndex(k, xs);
                        offsets[static_cast<std::size_t>(k - c0 + 1)] = off;
                        if (off < 0 || off + 3 > stride)
                            tableFits = false;
                    }
                }
                if (tableFits) {
                    fastFrom = std::max<std::int64_t>(c0, 1);
                    fastTo = std::max(fastFrom, std::min<std::int64_t>(c1, newCols - 1));
                }
            }
            for (std::int64_t c = c0; c < fastFrom; ++c)
                neighbourhoodAverage(block, held, stride, xs, ys, c, r, newCols, newRows, cells + 3 * (c - c0));
            if (fastTo > fastFrom)
                kInner[hasPrev][hasNext](block + srPrev * stride, block + srCentre * stride, block + srNext * stride,
                                         offsets.data(), fastFrom - c0 + 1, fastTo - c0 + 1,
                                         cells + 3 * (fastFrom - c0));
            for (std::int64_t c = fastTo; c < c1; ++c)
                neighbourhoodAverage(block, held, stride, xs, ys, c, r, newCols, newRows, cells + 3 * (c - c0));

            std::size_t length = static_cast<std::size_t>(3 * (c1 - c0));
            if (c1 == newCols) {
                std::fill(cells + length, cells + length + filler, std::uint8_t{0});
                length += static_cast<std::size_t>(filler);
            }
            if (std::fwrite(cells, 1, length, out.file()) != length)
                return ResampleOutcome::Unwritable;
        }
    }
    return out.commit() ? ResampleOutcome::Done : ResampleOutcome::Unwritable;
}

ResampleOutcome doubleResolution(TerrainState &state, const std::string &raster, ResolutionSteps &steps) {
    if (!canDoubleResolution(state))
        return ResampleOutcome::NotApplicable;
    const std::int64_t newCols = 2 * static_cast<std::int64_t>(state.cols);
    const std::int64_t newRows = 2 * static_cast<std::int64_t>(state.rows);
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    if (newCols <= 0 || newRows <= 0 || newCols > kMax || newRows > kMax)
        return ResampleOutcome::BadSize;
    steps.beforeDoubling();
    const ResampleOutcome outcome =
        resampleRaster(raster, state.cols, state.rows, static_cast<std::int32_t>(newCols),
                       static_cast<std::int32_t>(newRows),
                       [&](std::int64_t done, std::int64_t total) { steps.progress(done, total); });
    if (outcome == ResampleOutcome::Done) {
        state.cellSize *= 0.5;
        state.cols = static_cast<std::int32_t>(newCols);
        state.rows = static_cast<std::int32_t>(newRows);
    }
    steps.afterDoubling(outcome);
    return outcome;
}

} // namespace orvanta
