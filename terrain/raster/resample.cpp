#include "terrain/raster/resample.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "terrain/files/block_writer.h"
#include "terrain/files/file_util.h"
#include "terrain/raster/raster_layout.h"
#include "terrain/operation/worker_threads.h"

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

// The source rows that one band of output rows draws on, read from the
// file as it holds them: a row the file holds in part keeps the bytes it
// has, and everything else (the rest of that row, rows beyond the file or
// beyond the raster) reads as 0, cell byte by cell byte.
class SourceRows {
public:
    SourceRows(int fd, std::int64_t stride, std::int64_t rows, std::int64_t available, const SourceRead &read)
        : fd_(fd), stride_(stride), rows_(rows), available_(available), read_(read) {}

    // Reads the rows listed, ascending and each once; false on a read error,
    // with errno set by the read that failed.
    bool load(const std::vector<std::int64_t> &wanted) {
        index_ = wanted;
        at_.resize(index_.size());
        held_.resize(index_.size());
        std::int64_t total = 0;
        for (std::size_t i = 0; i < index_.size(); ++i) {
            at_[i] = total;
            held_[i] = heldOf(index_[i]);
            total += held_[i];
        }
        bytes_.resize(static_cast<std::size_t>(total));
        // Rows that follow each other in the file and in the buffer are
        // read with one call.
        for (std::size_t i = 0; i < index_.size();) {
            std::size_t j = i + 1;
            while (j < index_.size() && index_[j] == index_[j - 1] + 1 && held_[j - 1] == stride_)
                ++j;
            const std::int64_t length = at_[j - 1] + held_[j - 1] - at_[i];
            if (length > 0 && !readAt(kRasterHeaderSize + index_[i] * stride_, bytes_.data() + at_[i], length))
                return false;
            i = j;
        }
        return true;
    }

    // The bytes of a listed row the file holds (0 for a row not listed).
    std::int64_t held(std::int64_t sourceRow) const {
        const std::size_t i = find(sourceRow);
        return i < index_.size() ? held_[i] : 0;
    }
    bool whole(std::int64_t sourceRow) const { return stride_ > 0 && held(sourceRow) == stride_; }
    const std::uint8_t *row(std::int64_t sourceRow) const { return bytes_.data() + at_[find(sourceRow)]; }
    // The three bytes of cell (sr, sc), 0 where the file holds none.
    void cell(std::int64_t sr, std::int64_t sc, std::uint8_t *out) const {
        out[0] = out[1] = out[2] = 0;
        const std::size_t i = find(sr);
        if (i >= index_.size() || sc < 0)
            return;
        const std::uint8_t *bytes = bytes_.data() + at_[i];
        for (std::int64_t k = 0; k < 3; ++k)
            if (3 * sc + k < held_[i])
                out[k] = bytes[3 * sc + k];
    }

private:
    std::int64_t heldOf(std::int64_t sourceRow) const {
        if (sourceRow < 0 || sourceRow >= rows_)
            return 0;
        return std::clamp<std::int64_t>(available_ - sourceRow * stride_, 0, stride_);
    }
    std::size_t find(std::int64_t sourceRow) const {
        const auto it = std::lower_bound(index_.begin(), index_.end(), sourceRow);
        return it != index_.end() && *it == sourceRow ? static_cast<std::size_t>(it - index_.begin()) : index_.size();
    }
    // What a short read misses (the file shrank since) reads as 0.
    bool readAt(std::int64_t offset, std::uint8_t *to, std::int64_t length) const {
        return read_ ? read_(fd_, offset, to, length) : readZeroFilled(fd_, offset, to, length);
    }

    int fd_;
    std::int64_t stride_, rows_, available_;
    const SourceRead &read_;
    std::vector<std::int64_t> index_, at_, held_;
    std::vector<std::uint8_t> bytes_;
};

// The output cell (r, c) by the rules read one at a time, its samples taken
// from source. The fast loop makes the same bytes; this is the path for the
// first and last columns, for shrinking and for rows the file does not hold
// in full.
void neighbourhoodAverage(const SourceRows &source, double xs, double ys, std::int64_t c, std::int64_t r,
                          std::int64_t newCols, std::int64_t newRows, std::uint8_t *out) {
    std::uint32_t flagSum = 0, lowSum = 0, highSum = 0, weight = 0, negative = 0;
    auto sample = [&](std::int64_t col, std::int64_t row, bool centre) {
        std::uint8_t cell[3];
        source.cell(sourceIndex(row, ys), sourceIndex(col, xs), cell);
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

constexpr void (*kInterleave[])(const std::uint32_t *, std::int64_t, std::int64_t,
                                std::uint8_t *) = {interleave<1>, interleave<2>, interleave<3>, interleave<4>,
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
    UpsampledRows(std::int64_t stride, double xs, std::int64_t newCols)
        : stride_(stride), xs_(xs), newCols_(newCols),
          size_(static_cast<std::size_t>(std::min<std::int64_t>(newCols, kPieceCells) + 2)), at_(size_), middle_(size_),
          phases_(size_ + kMaxPeriod) {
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

    // The rows the samples are packed from. A source row's samples do not
    // depend on the band that holds it, so the packed rows stay valid.
    void setSource(const SourceRows *source) { source_ = source; }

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
        const std::uint8_t *cell = source_->row(sourceRow) + 3 * firstSource_;
        for (std::int64_t j = 0; j < sourceCount_; ++j)
            slot->samples[static_cast<std::size_t>(j)] = packSample(cell + 3 * j);
        slot->index = sourceRow;
        slot->used = ++clock_;
        return slot->samples.data();
    }

    const SourceRows *source_ = nullptr;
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

Outcome resampleOutcome(ResampleOutcome outcome, int err) {
    switch (outcome) {
    case ResampleOutcome::Done:
        return Outcome::success();
    case ResampleOutcome::NotApplicable:
    case ResampleOutcome::BadSize:
        return Outcome::refused(resampleOutcomeText(outcome));
    case ResampleOutcome::NoMemory:
        return Outcome::fileFailure(resampleOutcomeText(outcome));
    case ResampleOutcome::Cancelled:
        return Outcome::cancelled();
    case ResampleOutcome::Unreadable:
    case ResampleOutcome::Unwritable:
        break;
    }
    std::string reason = resampleOutcomeText(outcome);
    if (err)
        reason += std::string(": ") + std::strerror(err);
    return Outcome::fileFailure(std::move(reason));
}

ResampleResult resampleResult(ResampleOutcome outcome, int err) {
    ResampleResult result;
    static_cast<Outcome &>(result) = resampleOutcome(outcome, err);
    result.outcome = outcome;
    return result;
}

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
    case ResampleOutcome::Cancelled:
        return "cancelled";
    }
    return "";
}

namespace {

// The source raster open for reading: its header, as SourceRows reads cells
// (what the file does not hold of it reads as 0), and the bytes of cells
// the file holds.
struct SourceFile {
    File file;
    int fd = -1;
    RasterHeader header{};
    std::int64_t available = 0;
};

// False with errno set when the raster cannot be opened or its header read.
bool openSource(const std::string &path, const SourceRead &read, SourceFile &source) {
    source.file.reset(std::fopen(path.c_str(), "rb"));
    if (!source.file)
        return false;
    source.fd = ::fileno(source.file.get());
    const auto size = static_cast<std::int64_t>(source.header.size());
    if (!(read ? read(source.fd, 0, source.header.data(), size)
               : readZeroFilled(source.fd, 0, source.header.data(), size)))
        return false;
    // The cells are read as far as the file really holds them.
    struct stat st {};
    source.available = ::fstat(source.fd, &st) == 0 ? std::max<std::int64_t>(st.st_size - kRasterHeaderSize, 0) : 0;
    return true;
}

// What a resampling works out before it reads a cell: the sizes and their
// rows' bytes, the scales, and the bands of output rows with the threads
// that build them.
struct ResamplePlan {
    std::int64_t cols = 0, rows = 0, stride = 0;          // the source's, as its raster is read
    std::int64_t newCols = 0, newRows = 0, newStride = 0; // the output's
    std::int64_t available = 0;                           // the bytes of cells the source file holds
    double xs = 1, ys = 1;                                // source cells an output cell across and down
    // The fast loop serves upsampling (the program's doublings and its
    // 2.5), where a piece's columns draw on at most as many source columns
    // plus two; shrinking, the first and last columns and the rows whose
    // source rows the file does not hold in full go cell by cell.
    bool upsampling = false;
    std::int64_t bandRows = 1, bands = 0;
    unsigned workers = 1, slots = 1;
};

ResamplePlan planResample(const ResampleRequest &request, std::int64_t available) {
    ResamplePlan p;
    p.cols = std::max<std::int32_t>(request.from.cols, 0);
    p.rows = std::max<std::int32_t>(request.from.rows, 0);
    p.stride = rasterStride(p.cols);
    p.newCols = request.to.cols;
    p.newRows = request.to.rows;
    p.newStride = rasterStride(p.newCols);
    p.available = available;
    p.xs = static_cast<double>(p.cols) / static_cast<double>(p.newCols);
    p.ys = static_cast<double>(p.rows) / static_cast<double>(p.newRows);
    p.upsampling = p.xs <= 1.0;
    // Output rows are built in bands (sized by the output and the source
    // rows they draw on), a few for each thread; only a few bands are held
    // at once.
    const unsigned threads = request.threads == 0 ? workerThreads() : request.threads;
    const double sourcePerRow = std::min(p.ys, 3.0) * static_cast<double>(std::min(p.stride, available));
    p.bandRows = bandRows(p.newRows, p.newStride + static_cast<std::int64_t>(std::ceil(sourcePerRow)), threads);
    p.bands = (p.newRows + p.bandRows - 1) / p.bandRows;
    p.workers = static_cast<unsigned>(std::clamp<std::int64_t>(threads, 1, p.bands));
    p.slots = p.workers == 1 ? 1 : p.workers + 2;
    return p;
}

// The run's bands of output rows: each built on a worker from the source
// rows it draws on, read for it, and written in order on the calling
// thread. The first failure's error number is taken on the thread where it
// failed.
class BandResampler {
public:
    // Holds the run's slots and workers: std::bad_alloc when they do not
    // fit. Each worker's own state is made by its thread as it builds its
    // first band, so that the threads share the cost of first touching that
    // memory.
    BandResampler(const ResamplePlan &plan, const SourceFile &source, const ResampleRequest &request)
        : plan_(plan), source_(source), request_(request), progress_(request.progress), slots_(plan.slots),
          workers_(plan.workers) {}

    // Every band through `writer`, which holds the header already.
    ResampleResult run(BlockWriter &writer) {
        writer_ = &writer;
        bool ok = false;
        try {
            ok = runBands({plan_.bands, plan_.workers, plan_.slots,
                           [this](std::int64_t band, unsigned slot, unsigned worker) {
                               return build(band, slot, workers_[worker]);
                           },
                           [this](std::int64_t band, unsigned slot) { return take(band, slot); }});
        } catch (const std::bad_alloc &) {
            return resampleResult(ResampleOutcome::NoMemory);
        }
        if (!ok && cancelled_)
            return resampleResult(ResampleOutcome::Cancelled);
        if (!ok && readError_ != 0)
            return resampleResult(ResampleOutcome::Unreadable, readError_);
        if (!ok)
            return resampleResult(ResampleOutcome::Unwritable, writeError_);
        errno = 0;
        if (!writer.flush())
            return resampleResult(ResampleOutcome::Unwritable, errno != 0 ? errno : EIO);
        return resampleResult(ResampleOutcome::Done);
    }

private:
    struct Slot {
        std::vector<std::uint8_t> out;
    };
    struct Worker {
        std::optional<SourceRows> source;
        std::optional<UpsampledRows> fast;
        std::vector<std::int64_t> wanted;
    };

    std::int64_t firstRow(std::int64_t band) const { return band * plan_.bandRows; }
    std::int64_t endRow(std::int64_t band) const { return std::min(firstRow(band) + plan_.bandRows, plan_.newRows); }

    static void record(std::atomic<int> &error) {
        int none = 0;
        error.compare_exchange_strong(none, errno != 0 ? errno : EIO);
    }

    // A band's output rows into the slot, from its source rows loaded.
    bool build(std::int64_t band, unsigned slot, Worker &w) {
        if (progress_.cancelled()) {
            cancelled_ = true;
            return false;
        }
        if (!w.source) {
            w.source.emplace(source_.fd, plan_.stride, plan_.rows, plan_.available, request_.readSource);
            if (plan_.upsampling)
                w.fast.emplace(plan_.stride, plan_.xs, plan_.newCols);
        }
        const std::int64_t r0 = firstRow(band), r1 = endRow(band);
        wantSourceRows(w, r0, r1);
        errno = 0;
        if (!w.source->load(w.wanted)) {
            record(readError_);
            return false;
        }
        if (w.fast)
            w.fast->setSource(&*w.source);
        // Room for the 4-byte store of the band's last cell.
        std::vector<std::uint8_t> &bytes = slots_[slot].out;
        bytes.resize(static_cast<std::size_t>((r1 - r0) * plan_.newStride + 4));
        for (std::int64_t r = r0; r < r1; ++r)
            buildRow(w, r, bytes.data() + (r - r0) * plan_.newStride);
        return true;
    }

    // The source rows of output rows [r0, r1), ascending (the rows an
    // output row samples never go down as the output row goes up).
    void wantSourceRows(Worker &w, std::int64_t r0, std::int64_t r1) const {
        w.wanted.clear();
        auto want = [&](std::int64_t sr) {
            if (w.wanted.empty() || w.wanted.back() < sr)
                w.wanted.push_back(sr);
        };
        for (std::int64_t r = r0; r < r1; ++r) {
            if (r >= 1)
                want(sourceIndex(r - 1, plan_.ys));
            want(sourceIndex(r, plan_.ys));
            if (r < plan_.newRows - 1)
                want(sourceIndex(r + 1, plan_.ys));
        }
    }

    // Output row r into `line`, piece by piece: the fast loop where it
    // serves, cell by cell elsewhere; the row's filler 0.
    void buildRow(Worker &w, std::int64_t r, std::uint8_t *line) const {
        const ResamplePlan &p = plan_;
        const SourceRows &source = *w.source;
        const std::int64_t srCentre = sourceIndex(r, p.ys);
        const std::int64_t srPrev = r >= 1 ? sourceIndex(r - 1, p.ys) : -1;
        const std::int64_t srNext = r < p.newRows - 1 ? sourceIndex(r + 1, p.ys) : -1;
        const bool rowsHeld = p.upsampling && source.whole(srCentre) && (r < 1 || source.whole(srPrev)) &&
                              (r >= p.newRows - 1 || source.whole(srNext));
        for (std::int64_t c0 = 0; c0 < p.newCols; c0 += kPieceCells) {
            const std::int64_t c1 = std::min<std::int64_t>(c0 + kPieceCells, p.newCols);
            std::int64_t fastFrom = c1, fastTo = c1; // columns for the fast loop, if any
            if (rowsHeld && w.fast->prepare(c0, c1)) {
                fastFrom = std::max<std::int64_t>(c0, 1);
                fastTo = std::max(fastFrom, std::min<std::int64_t>(c1, p.newCols - 1));
            }
            for (std::int64_t c = c0; c < fastFrom; ++c)
                neighbourhoodAverage(source, p.xs, p.ys, c, r, p.newCols, p.newRows, line + 3 * c);
            if (fastTo > fastFrom)
                w.fast->cells(srPrev, srCentre, srNext, c0, fastFrom, fastTo, line + 3 * fastFrom);
            for (std::int64_t c = fastTo; c < c1; ++c)
                neighbourhoodAverage(source, p.xs, p.ys, c, r, p.newCols, p.newRows, line + 3 * c);
        }
        std::fill(line + 3 * p.newCols, line + p.newStride, std::uint8_t{0});
    }

    // A band built, reported row by row and written, unless a cancel came
    // while it was reported: then nothing more is written.
    bool take(std::int64_t band, unsigned slot) {
        const std::int64_t r0 = firstRow(band), r1 = endRow(band);
        if (progress_)
            for (std::int64_t r = r0; r < r1; ++r)
                progress_(r, plan_.newRows);
        if (progress_.cancelled()) {
            cancelled_ = true;
            return false;
        }
        errno = 0;
        if (writer_->write(slots_[slot].out.data(), static_cast<std::size_t>((r1 - r0) * plan_.newStride)))
            return true;
        record(writeError_);
        return false;
    }

    const ResamplePlan &plan_;
    const SourceFile &source_;
    const ResampleRequest &request_;
    const RowProgress &progress_;
    std::vector<Slot> slots_;
    std::vector<Worker> workers_;
    BlockWriter *writer_ = nullptr;
    std::atomic<int> readError_{0}, writeError_{0};
    std::atomic<bool> cancelled_{false};
};

// The resampling of the raster at `path` into the file openOutput opens
// (a descriptor at offset 0, or -1 when it cannot be made), called once
// the source is open and the run's memory is held.
ResampleResult resampleInto(const std::string &path, const ResampleRequest &request,
                            const std::function<int()> &openOutput) {
    const RasterSize to = request.to;
    // The header's size fields are 32 bits: a raster they cannot describe
    // is not written at all.
    if (to.cols <= 0 || to.rows <= 0 || rasterFileSize(to) > std::numeric_limits<std::uint32_t>::max())
        return resampleResult(ResampleOutcome::BadSize);
    SourceFile source;
    if (!openSource(path, request.readSource, source))
        return resampleResult(ResampleOutcome::Unreadable, errno);
    const ResamplePlan plan = planResample(request, source.available);
    std::optional<BandResampler> bands;
    try {
        bands.emplace(plan, source, request);
    } catch (const std::bad_alloc &) {
        return resampleResult(ResampleOutcome::NoMemory);
    }
    errno = 0;
    const int outFd = openOutput();
    if (outFd < 0)
        return resampleResult(ResampleOutcome::Unwritable, errno);
    BlockWriter writer(outFd);
    setRasterDimensions(source.header, to);
    errno = 0;
    if (!writer.write(source.header.data(), source.header.size()))
        return resampleResult(ResampleOutcome::Unwritable, errno);
    return bands->run(writer);
}

} // namespace

ResampleResult resampleRaster(const std::string &path, const ResampleRequest &request) {
    ReplacingFile out(path);
    const ResampleResult result = resampleInto(path, request, [&] { return out.open() ? ::fileno(out.file()) : -1; });
    if (!result.ok())
        return result;
    if (!out.commit())
        return resampleResult(ResampleOutcome::Unwritable, out.errorNumber());
    return result;
}

ResampleResult resampleRasterInto(const std::string &source, std::FILE *into, const ResampleRequest &request) {
    return resampleInto(source, request, [&] { return into && std::fflush(into) == 0 ? ::fileno(into) : -1; });
}

} // namespace orvanta
