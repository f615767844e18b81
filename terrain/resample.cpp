#include "terrain/resample.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <iterator>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <sys/stat.h>
#include <vector>

#include "terrain/block_writer.h"
#include "terrain/file_util.h"
#include "terrain/raster_layout.h"

namespace orvanta {

namespace {

// Output rows are built and written in pieces of this many cells, so that
// no buffer follows a column count that the raster may not really have.
// Every terrain the program makes (12000 columns at most) is one piece a
// row, with one table of source columns for the run.
constexpr std::int64_t kPieceCells = 16384;

// The source row or column of output position k: k x ratio, truncated.
inline std::int64_t sourceIndex(std::int64_t k, double ratio) {
    return static_cast<std::int64_t>(static_cast<double>(k) * ratio);
}

// One sample packed so that up to six of them add in one 64-bit sum without
// one field running into the next: the elevation in bits 0-19 (6 x 65535
// needs 19), the zero flag in bits 20-31 (6 x 255 needs 11), and 1 in bit
// 32 when the sample is negative (high byte 0x80 or more).
inline std::uint64_t packSample(const std::uint8_t *cell) {
    return static_cast<std::uint64_t>(cell[1]) | (static_cast<std::uint64_t>(cell[2]) << 8) |
           (static_cast<std::uint64_t>(cell[0]) << 20) | (static_cast<std::uint64_t>(cell[2] >> 7) << 32);
}
constexpr std::uint64_t kSumsOnly = 0xffffffffu;

// The cells between the first and the last column of an upsampled row whose
// source rows are all held. Every output column's left, centre and right
// samples lie in the centre source row and its previous and next samples in
// the same source column as its centre, so per source column j the row
// keeps two packed sums: side[j], the centre row's sample alone, and
// middle[j], that sample twice (its sign once) plus the previous and next
// rows' samples. An output cell is then middle[centre] + side[left] +
// side[right]. at[i] is the source column, relative to the first one kept,
// of output column (first column of the piece - 1 + i).
template <std::uint32_t Weight>
void innerCells(const std::uint64_t *middle, const std::uint64_t *side, const std::int32_t *at, std::int64_t from,
                std::int64_t to, std::uint8_t *out) {
    for (std::int64_t i = from; i < to; ++i) {
        const std::uint64_t sum = middle[at[i]] + side[at[i - 1]] + side[at[i + 1]];
        auto value = static_cast<std::uint32_t>(sum & 0xfffff) / Weight;
        const auto flag = static_cast<std::uint32_t>((sum >> 20) & 0xfff) / Weight;
        const auto negative = static_cast<std::uint32_t>(sum >> 32);
        // Signs mixed among the samples: only the low byte stays.
        if (negative != 0 && negative != 5)
            value &= 0xff;
        out[0] = static_cast<std::uint8_t>(flag);
        out[1] = static_cast<std::uint8_t>(value & 0xff);
        out[2] = static_cast<std::uint8_t>(value >> 8);
        out += 3;
    }
}

// The same cells when the source columns repeat with a period: output
// column c + P takes source columns Q further on than column c, as
// doubling (P 2, Q 1) and the 2.5 resampling (P 5, Q 2) do. Each phase u of
// the period is then a loop over evenly spaced sums, which the compiler
// turns into vector code; the results are interleaved into cells after.
// a, l and r are the phase's centre, left and right source columns in the
// first period.
template <std::uint32_t Weight, int Q>
void periodicPhase(const std::uint64_t *__restrict middle, const std::uint64_t *__restrict side, std::int32_t a,
                   std::int32_t l, std::int32_t r, std::int64_t count, std::uint32_t *__restrict result) {
    for (std::int64_t k = 0; k < count; ++k) {
        const std::uint64_t sum = middle[a + Q * k] + side[l + Q * k] + side[r + Q * k];
        const auto value = static_cast<std::uint32_t>(sum & 0xfffff) / Weight;
        const auto flag = static_cast<std::uint32_t>((sum >> 20) & 0xfff) / Weight;
        const auto negative = static_cast<std::uint32_t>(sum >> 32);
        const std::uint32_t keep = (negative == 0 || negative == 5) ? 0xffffu : 0xffu;
        result[k] = flag | ((value & keep) << 8);
    }
}

// One cell's three bytes from a phase result. Cells go out in ascending
// order, so on a little-endian machine each is one 4-byte store whose fourth
// byte the next cell overwrites (the piece buffer has room for the last).
inline void putCell(std::uint8_t *out, std::uint32_t cell) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, &cell, 4);
    } else {
        out[0] = static_cast<std::uint8_t>(cell & 0xff);
        out[1] = static_cast<std::uint8_t>((cell >> 8) & 0xff);
        out[2] = static_cast<std::uint8_t>(cell >> 16);
    }
}

// The phases' results back in column order: column P k + u is result k of
// phase u, the phases perPhase apart.
template <int P>
void interleave(const std::uint32_t *phases, std::int64_t perPhase, std::int64_t columns, std::uint8_t *out) {
    const std::int64_t whole = columns / P;
    for (std::int64_t k = 0; k < whole; ++k)
        for (int u = 0; u < P; ++u, out += 3)
            putCell(out, phases[u * perPhase + k]);
    for (int u = 0; u < columns - whole * P; ++u, out += 3)
        putCell(out, phases[u * perPhase + whole]);
}

constexpr void (*kInterleave[])(const std::uint32_t *, std::int64_t, std::int64_t, std::uint8_t *) = {
    interleave<1>, interleave<2>, interleave<3>, interleave<4>,
    interleave<5>, interleave<6>, interleave<7>, interleave<8>};

using PhaseLoop = void (*)(const std::uint64_t *, const std::uint64_t *, std::int32_t, std::int32_t, std::int32_t,
                           std::int64_t, std::uint32_t *);

template <int Q> PhaseLoop phaseLoop(std::uint32_t weight) {
    return weight == 6 ? periodicPhase<6, Q> : weight == 5 ? periodicPhase<5, Q> : periodicPhase<4, Q>;
}

// The fast loop's state over a run: the table of source columns of the
// piece it was made for, and the packed samples of the four source rows
// lately used (an upsampled source row serves several output rows, and an
// output row needs three). Every buffer is a piece long, never a row.
class UpsampledRows {
public:
    UpsampledRows(const std::uint8_t *block, std::int64_t stride, double xs, std::int64_t newCols)
        : block_(block), stride_(stride), xs_(xs), newCols_(newCols),
          size_(static_cast<std::size_t>(std::min<std::int64_t>(newCols, kPieceCells) + 2)), at_(size_),
          middle_(size_), phases_(size_ + kMaxPeriod) {
        for (Row &row : rows_)
            row.samples.resize(size_);
    }

    // Makes the table for the piece [c0, c1) unless it is the piece's
    // already; false when the fast loop cannot serve the piece.
    bool prepare(std::int64_t c0, std::int64_t c1) {
        if (tableFirst_ == c0)
            return tableFits_;
        tableFirst_ = c0;
        for (Row &row : rows_)
            row.index = -1;
        firstSource_ = sourceIndex(std::max<std::int64_t>(c0 - 1, 0), xs_);
        const std::int64_t lastSource = sourceIndex(std::min<std::int64_t>(c1, newCols_ - 1), xs_);
        sourceCount_ = lastSource - firstSource_ + 1;
        tableFits_ = firstSource_ >= 0 && sourceCount_ >= 1 && sourceCount_ <= static_cast<std::int64_t>(size_) &&
                     3 * lastSource + 3 <= stride_;
        for (std::int64_t k = c0 - 1; tableFits_ && k <= c1; ++k) {
            // Columns -1 and newCols are never sampled; their entries only fill the table.
            const std::int64_t j = (k < 0 || k >= newCols_) ? firstSource_ : sourceIndex(k, xs_);
            tableFits_ = j >= firstSource_ && j < firstSource_ + sourceCount_;
            at_[static_cast<std::size_t>(k - c0 + 1)] = static_cast<std::int32_t>(j - firstSource_);
        }
        findPeriod(c0, c1);
        return tableFits_;
    }

    // Output columns [from, to) of the piece starting at c0, for the source
    // rows given (prev and next: -1 when the output row has none).
    void cells(std::int64_t prev, std::int64_t centre, std::int64_t next, std::int64_t c0, std::int64_t from,
               std::int64_t to, std::uint8_t *out) {
        const std::uint64_t *p = prev >= 0 ? packed(prev) : nullptr;
        const std::uint64_t *n = next >= 0 ? packed(next) : nullptr;
        const std::uint64_t *side = packed(centre);
        const auto count = static_cast<std::size_t>(sourceCount_);
        for (std::size_t j = 0; j < count; ++j)
            middle_[j] = side[j] + (side[j] & kSumsOnly); // the centre twice, its sign once
        if (p)
            for (std::size_t j = 0; j < count; ++j)
                middle_[j] += p[j];
        if (n)
            for (std::size_t j = 0; j < count; ++j)
                middle_[j] += n[j];
        const std::uint32_t weight = 4 + (p ? 1 : 0) + (n ? 1 : 0);
        if (period_ == 0) {
            auto loop = weight == 6 ? innerCells<6> : weight == 5 ? innerCells<5> : innerCells<4>;
            loop(middle_.data(), side, at_.data(), from - c0 + 1, to - c0 + 1, out);
            return;
        }
        const PhaseLoop loop = step_ == 1 ? phaseLoop<1>(weight) : phaseLoop<2>(weight);
        const std::int64_t columns = to - from;
        const std::int64_t perPhase = (columns + period_ - 1) / period_;
        for (std::int64_t u = 0; u < period_ && u < columns; ++u) {
            const std::size_t i = static_cast<std::size_t>(from + u - c0 + 1);
            loop(middle_.data(), side, at_[i], at_[i - 1], at_[i + 1], (columns - u + period_ - 1) / period_,
                 phases_.data() + u * perPhase);
        }
        kInterleave[period_ - 1](phases_.data(), perPhase, columns, out);
    }

private:
    static constexpr std::int64_t kMaxPeriod = 8;
    static_assert(std::size(kInterleave) == kMaxPeriod);

    // The shortest period P (up to 8) with a step Q of 1 or 2 that the
    // piece's source columns follow exactly, checked column by column, or
    // none (period_ 0).
    void findPeriod(std::int64_t c0, std::int64_t c1) {
        period_ = 0;
        if (!tableFits_)
            return;
        const std::int64_t first = std::max<std::int64_t>(c0 - 1, 0);
        const std::int64_t last = std::min<std::int64_t>(c1, newCols_ - 1);
        auto source = [&](std::int64_t k) { return at_[static_cast<std::size_t>(k - c0 + 1)]; };
        for (std::int64_t p = 1; p <= kMaxPeriod && first + p <= last; ++p) {
            const std::int64_t q = source(first + p) - source(first);
            if (q != 1 && q != 2)
                continue;
            bool follows = true;
            for (std::int64_t k = first; follows && k + p <= last; ++k)
                follows = source(k + p) - source(k) == q;
            if (follows) {
                period_ = p;
                step_ = static_cast<int>(q);
                return;
            }
        }
    }

    struct Row {
        std::int64_t index = -1;
        std::uint64_t used = 0;
        std::vector<std::uint64_t> samples;
    };

    const std::uint64_t *packed(std::int64_t sourceRow) {
        Row *slot = &rows_[0];
        for (Row &row : rows_) {
            if (row.index == sourceRow) {
                row.used = ++clock_;
                return row.samples.data();
            }
            if (row.used < slot->used)
                slot = &row;
        }
        const std::uint8_t *cell = block_ + sourceRow * stride_ + 3 * firstSource_;
        for (std::int64_t j = 0; j < sourceCount_; ++j)
            slot->samples[static_cast<std::size_t>(j)] = packSample(cell + 3 * j);
        slot->index = sourceRow;
        slot->used = ++clock_;
        return slot->samples.data();
    }

    const std::uint8_t *block_;
    std::int64_t stride_;
    double xs_;
    std::int64_t newCols_;
    std::size_t size_;
    std::vector<std::int32_t> at_;
    std::vector<std::uint64_t> middle_;
    std::array<Row, 4> rows_;
    std::uint64_t clock_ = 0;
    std::int64_t tableFirst_ = -1;
    std::int64_t firstSource_ = 0, sourceCount_ = 0;
    bool tableFits_ = false;
    std::int64_t period_ = 0;
    int step_ = 1;
    std::vector<std::uint32_t> phases_; // the periodic loop's results, phase by phase
};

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
    BlockWriter writer(::fileno(out.file()));
    setRasterDimensions(header, newCols, newRows);
    if (!writer.write(header.data(), header.size()))
        return ResampleOutcome::Unwritable;

    const double xs = static_cast<double>(cols) / newCols;
    const double ys = static_cast<double>(rows) / newRows;
    const std::int64_t newStride = rasterStride(newCols);
    const std::int64_t filler = newStride - 3 * static_cast<std::int64_t>(newCols);
    const std::int64_t heldRows = stride > 0 ? held / stride : 0;
    const std::uint8_t *block = area.get();

    std::vector<std::uint8_t> piece(static_cast<std::size_t>(3 * std::min<std::int64_t>(newCols, kPieceCells) + 3));
    // The fast loop serves upsampling (the program's doublings and its 2.5),
    // where a piece's columns draw on at most as many source columns plus
    // two; shrinking, the first and last columns and the rows whose source
    // rows the file does not hold go cell by cell.
    const bool upsampling = xs <= 1.0;
    std::optional<UpsampledRows> fast;
    if (upsampling)
        fast.emplace(block, stride, xs, newCols);

    for (std::int64_t r = 0; r < newRows; ++r) {
        if (progress)
            progress(r, newRows);
        const std::int64_t srCentre = sourceIndex(r, ys);
        const std::int64_t srPrev = r >= 1 ? sourceIndex(r - 1, ys) : -1;
        const std::int64_t srNext = r < newRows - 1 ? sourceIndex(r + 1, ys) : -1;
        auto whole = [&](std::int64_t sr) { return sr >= 0 && sr < heldRows; };
        const bool rowsHeld = upsampling && whole(srCentre) && (r < 1 || whole(srPrev)) &&
                              (r >= newRows - 1 || whole(srNext));

        for (std::int64_t c0 = 0; c0 < newCols; c0 += kPieceCells) {
            const std::int64_t c1 = std::min<std::int64_t>(c0 + kPieceCells, newCols);
            std::uint8_t *cells = piece.data();
            std::int64_t fastFrom = c1, fastTo = c1; // columns for the fast loop, if any
            if (rowsHeld && fast->prepare(c0, c1)) {
                fastFrom = std::max<std::int64_t>(c0, 1);
                fastTo = std::max(fastFrom, std::min<std::int64_t>(c1, newCols - 1));
            }
            for (std::int64_t c = c0; c < fastFrom; ++c)
                neighbourhoodAverage(block, held, stride, xs, ys, c, r, newCols, newRows, cells + 3 * (c - c0));
            if (fastTo > fastFrom)
                fast->cells(srPrev, srCentre, srNext, c0, fastFrom, fastTo, cells + 3 * (fastFrom - c0));
            for (std::int64_t c = fastTo; c < c1; ++c)
                neighbourhoodAverage(block, held, stride, xs, ys, c, r, newCols, newRows, cells + 3 * (c - c0));

            std::size_t length = static_cast<std::size_t>(3 * (c1 - c0));
            if (c1 == newCols) {
                std::fill(cells + length, cells + length + filler, std::uint8_t{0});
                length += static_cast<std::size_t>(filler);
            }
            if (!writer.write(cells, length))
                return ResampleOutcome::Unwritable;
        }
    }
    return writer.flush() && out.commit() ? ResampleOutcome::Done : ResampleOutcome::Unwritable;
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
