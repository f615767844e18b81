/*
 * Changes every cell of a raster file on disk, by flattening or by mapping each elevation through
 * a table. flattenAll needs no old values and writes straight into the raster. editAll writes the
 * edited raster in full to the scratch file, and once that is committed copyOver puts it in place
 * of the raster; a failure before that step leaves the raster as it was. editedElevation and
 * editCell hold the rule for one cell and fill the table.
 */
#include "terrain/whole_edits.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#if defined(__linux__)
#include <sys/sendfile.h>
#endif

#include "terrain/block_writer.h"
#include "terrain/cell.h"
#include "terrain/file_util.h"
#include "terrain/raster_layout.h"

namespace orvanta {

namespace {

// Rows are streamed in pieces of at most this many cells, so no buffer
// follows a column count that the raster may not really have. Every terrain
// the program makes is one piece a row.
constexpr std::int64_t kPieceCells = 16384;

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};

// Copies `from` over `to` through a file beside `to` that is renamed over
// it when complete. The kernel copies the bytes where it can.
bool copyOver(const std::string &from, const std::string &to) {
    Fd in{::open(from.c_str(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0)
        return false;
    ReplacingFile out(to);
    if (!out.open())
        return false;
    const int outFd = ::fileno(out.file());
    bool kernelCopy = true;
    std::vector<char> buffer;
    for (;;) {
#if defined(__linux__)
        if (kernelCopy) {
            // With a null offset the call moves the descriptor's own position on, so a later fall
            // back to read continues at the first byte not yet copied. One call may copy less than
            // asked, hence the loop until it returns 0.
            const ssize_t n = ::sendfile(outFd, in.fd, nullptr, 1 << 30);
            if (n > 0)
                continue;
            if (n == 0)
                break;
            if (errno == EINTR)
                continue;
            if (errno != EINVAL && errno != ENOSYS)
                return false;
        }
#endif
        kernelCopy = false;
        if (buffer.empty())
            buffer.resize(1 << 20);
        const ssize_t n = ::read(in.fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(outFd, buffer.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return false;
            done += w;
        }
    }
    return out.commit();
}

using EditTable = std::vector<std::array<std::uint8_t, 4>>;

// A raster whose rows have no filler is one run of cells from byte 54 on,
// and 54 and the block size are multiples of 3: it streams in blocks at
// block boundaries of the file, each block's cells edited in place.
bool editContiguous(int in, int out, std::int64_t total, const EditTable &table) {
    // The four-byte store for the last cell of a full block runs one byte past the block, into
    // this spare room.
    std::vector<std::uint8_t> block(kFileBlock + 4);
    for (std::int64_t at = 0; at < total; at += static_cast<std::int64_t>(kFileBlock)) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(kFileBlock), total - at));
        const long long got = std::max(readFully(in, block.data(), n), 0LL);
        // If the read comes up short, the missing bytes count as zeros and go through the table
        // like the others.
        std::fill(block.begin() + got, block.begin() + static_cast<std::ptrdiff_t>(n), std::uint8_t{0});
        // The header is in the first block only and passes through unchanged. Cells must be taken
        // in rising order: each store spills onto the next cell's flag, which that cell's own
        // store then sets.
        for (std::size_t i = at == 0 ? static_cast<std::size_t>(kRasterHeaderSize) : 0; i + 3 <= n; i += 3)
            std::memcpy(&block[i], table[cellElevation(&block[i])].data(), 4);
        if (!writeFully(out, block.data(), n))
            return false;
    }
    return true;
}

} // namespace

const char *editOutcomeText(EditOutcome outcome) {
    switch (outcome) {
    case EditOutcome::Done:
        return "done";
    case EditOutcome::Unreadable:
        return "the working raster cannot be read";
    case EditOutcome::ScratchUnwritable:
        return "the edit scratch file cannot be written";
    case EditOutcome::Unwritable:
        return "the working raster cannot be written";
    }
    return "";
}

// Works in 64 bits, where a 32-bit amount times 65535 cannot overflow. Scaling 7 by 50 gives 350 /
// 100 = 3; lowering 3 by 5 gives -2, which becomes 0. There is no upper limit here.
std::int64_t editedElevation(WholeEdit edit, std::int32_t amount, std::uint32_t e) {
    const auto elevation = static_cast<std::int64_t>(e);
    std::int64_t n = 0;
    switch (edit) {
    case WholeEdit::Lower5:
        n = elevation - 5;
        break;
    case WholeEdit::Scale:
        n = static_cast<std::int64_t>(amount) * elevation / 100; // multiply first, truncate
        break;
    case WholeEdit::Adjust:
        n = elevation == 0 ? 0 : elevation + amount; // sea and flattened cells stay at 0
        break;
    }
    return std::max<std::int64_t>(n, 0);
}

// Stores the flag, the low byte and the high byte: 300 becomes 0, 44, 1. A negative number counts
// as 0, and of one above 65535 the low 16 bits are kept.
void editCell(std::uint8_t *cell, std::int64_t n) {
    const auto v = static_cast<std::uint64_t>(std::max<std::int64_t>(n, 0));
    cell[0] = v == 0 ? kZeroFlagSet : 0;
    cell[1] = static_cast<std::uint8_t>(v % 256);
    cell[2] = static_cast<std::uint8_t>((v / 256) % 256);
}

// Drops the fraction toward zero: -2.7 gives -2. Converting a double outside the integer's range
// is undefined, so it is clamped first, which also brings infinities to the nearest limit. NaN
// would pass the clamp and is handled before it.
std::int32_t fieldInteger(double number) {
    if (std::isnan(number))
        return 0;
    const double t = std::trunc(number);
    constexpr double lo = std::numeric_limits<std::int32_t>::min();
    constexpr double hi = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::clamp(t, lo, hi));
}

// The update mode keeps the header and fails if the file does not exist. After a failure part way,
// some rows may be flattened and others not.
EditOutcome flattenAll(const std::string &raster, std::int32_t rows, std::int32_t cols) {
    File f(std::fopen(raster.c_str(), "rb+"));
    if (!f)
        return EditOutcome::Unreadable;
    if (std::fseek(f.get(), static_cast<long>(kRasterHeaderSize), SEEK_SET) != 0)
        return EditOutcome::Unwritable;
    const std::int64_t width = std::max<std::int32_t>(cols, 0);
    const auto filler = static_cast<std::size_t>(rasterStride(width) - 3 * width);
    // One piece of flattened cells serves for all writes, the last of a row using just its front:
    // 20000 columns go out as 16384 cells and then 3616.
    std::vector<std::uint8_t> pattern(static_cast<std::size_t>(3 * std::min(width, kPieceCells)), 0);
    for (std::size_t i = 0; i < pattern.size(); i += 3)
        pattern[i] = kZeroFlagSet;
    // The filler of a row is written from here, so it must not exceed four bytes.
    const std::uint8_t zeros[4] = {0, 0, 0, 0};
    bool ok = true;
    for (std::int32_t r = 0; r < rows && ok; ++r) {
        for (std::int64_t c0 = 0; c0 < width && ok; c0 += kPieceCells) {
            const auto length = static_cast<std::size_t>(3 * std::min(kPieceCells, width - c0));
            ok = std::fwrite(pattern.data(), 1, length, f.get()) == length;
        }
        if (ok && filler > 0)
            ok = std::fwrite(zeros, 1, filler, f.get()) == filler;
    }
    // Buffered bytes may fail to reach the file as late as the flush or the close, so both count.
    // release keeps the File from closing the stream a second time.
    ok = ok && std::fflush(f.get()) == 0;
    const bool closed = std::fclose(f.release()) == 0;
    return ok && closed ? EditOutcome::Done : EditOutcome::Unwritable;
}

EditOutcome editAll(WholeEdit edit, std::int32_t amount, const std::string &raster, const std::string &scratch,
                    std::int32_t rows, std::int32_t cols) {
    // A cell's new bytes depend on its elevation alone: one table entry per
    // elevation, four bytes so that each cell is one store (the fourth byte
    // lands on the next cell's zero flag, which is never read).
    EditTable table(65536);
    // cellElevation's result indexes this table unchecked, so it has to stay below 65536.
    for (std::uint32_t e = 0; e < table.size(); ++e) {
        editCell(table[e].data(), editedElevation(edit, amount, e));
        table[e][3] = 0;
    }

    File in(std::fopen(raster.c_str(), "rb"));
    if (!in)
        return EditOutcome::Unreadable;
    {
        ReplacingFile out(scratch);
        if (!out.open())
            return EditOutcome::ScratchUnwritable;
        const std::int64_t width = std::max<std::int32_t>(cols, 0);
        const std::int64_t filler = rasterStride(width) - 3 * width;
        if (filler == 0) {
            const std::int64_t total = kRasterHeaderSize + 3 * width * std::max<std::int32_t>(rows, 0);
            // Nothing has been read through the stdio stream yet, so its descriptor still stands
            // at byte 0. The commit is tried only when each block was written.
            if (!editContiguous(::fileno(in.get()), ::fileno(out.file()), total, table) || !out.commit())
                return EditOutcome::ScratchUnwritable;
            in.reset();
            return copyOver(scratch, raster) ? EditOutcome::Done : EditOutcome::Unwritable;
        }
        RasterHeader header{};
        readPadded(in.get(), header.data(), header.size());
        if (std::fwrite(header.data(), 1, header.size(), out.file()) != header.size())
            return EditOutcome::ScratchUnwritable;

        // Four bytes beyond the cells of one piece take the row's filler and the byte that the
        // last cell's store spills.
        std::vector<std::uint8_t> piece(static_cast<std::size_t>(3 * std::min(width, kPieceCells) + 4));
        for (std::int32_t r = 0; r < rows; ++r) {
            for (std::int64_t c0 = 0; c0 < width; c0 += kPieceCells) {
                const std::int64_t count = std::min(kPieceCells, width - c0);
                const bool last = c0 + count == width;
                const auto length = static_cast<std::size_t>(3 * count + (last ? filler : 0));
                std::uint8_t *cells = piece.data();
                readPadded(in.get(), cells, length);
                for (std::int64_t i = 0; i < count; ++i) {
                    std::uint8_t *cell = cells + 3 * i;
                    std::memcpy(cell, table[cellElevation(cell)].data(), 4);
                }
                std::fill(cells + 3 * count, cells + length, std::uint8_t{0});
                if (std::fwrite(cells, 1, length, out.file()) != length)
                    return EditOutcome::ScratchUnwritable;
            }
        }
        if (!out.commit())
            return EditOutcome::ScratchUnwritable;
    }
    in.reset();
    return copyOver(scratch, raster) ? EditOutcome::Done : EditOutcome::Unwritable;
}

} // namespace orvanta
