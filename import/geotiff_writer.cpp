/*
 * Writes a tiled, compressed GeoTIFF in one forward pass, followed by two small corrections. The
 * header and directory are built in memory with zeros for the tiles' offsets and sizes, and
 * written first. Worker threads then read, difference and compress bands of tiles into slots,
 * while the calling thread appends the finished bands in order and notes where each tile fell.
 * Once the last tile is out, the two tables of offsets and sizes are written over their zeros.
 * Until then the file is incomplete, so a result other than Done leaves one that cannot be used.
 */
#include "import/geotiff_writer.h"

#include <libdeflate.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include <unistd.h>

#include "terrain/files/file_util.h"
#include "terrain/operation/worker_threads.h"

namespace orvanta {

namespace {

static_assert(std::endian::native == std::endian::little, "the tiles are written in the file's byte order as they lie");

constexpr std::int32_t kSide = kGeoTiffTileSide;
constexpr std::size_t kTileCells = static_cast<std::size_t>(kSide) * kSide;
// 256 x 256 cells of 2 bytes: 131072 bytes a tile before compression.
constexpr std::size_t kTileBytes = kTileCells * sizeof(std::uint16_t);
// The tiles of a band, cut and compressed on one worker.
constexpr std::int32_t kTilesPerBand = 4;

// TIFF's codes for the types of values, 16 bits wide because they are written into the entries as
// they are. kLong8 belongs to BigTIFF.
enum : std::uint16_t { kAscii = 2, kShort = 3, kLong = 4, kDouble = 12, kLong8 = 16 };

// One directory entry and the bytes of its values.
struct Entry {
    std::uint16_t tag = 0, type = 0;
    // The number of values, not of bytes: three doubles have count 3 and 24 bytes.
    std::uint64_t count = 0;
    std::vector<std::uint8_t> bytes;
    std::uint64_t at = 0; // where its values lie in the file, once laid out
};

// Bytes onto the end of `to` (resized and copied: GCC 12 warns wrongly of
// an overflow in vector::insert here).
void appendBytes(std::vector<std::uint8_t> &to, const void *from, std::size_t n) {
    const std::size_t at = to.size();
    to.resize(at + n);
    std::memcpy(to.data() + at, from, n);
}

// The type decides how many bytes are written, so calls with a literal must name it: append(head,
// 43) would write a 4-byte int where the header has room for 2.
template <typename T> void append(std::vector<std::uint8_t> &to, T v) { appendBytes(to, &v, sizeof(T)); }

Entry shorts(std::uint16_t tag, std::initializer_list<std::uint16_t> values) {
    Entry e{tag, kShort, values.size(), {}};
    for (std::uint16_t v : values)
        append(e.bytes, v);
    return e;
}

Entry longs(std::uint16_t tag, std::uint32_t value) {
    Entry e{tag, kLong, 1, {}};
    append(e.bytes, value);
    return e;
}

Entry doubles(std::uint16_t tag, std::initializer_list<double> values) {
    Entry e{tag, kDouble, values.size(), {}};
    for (double v : values)
        append(e.bytes, v);
    return e;
}

// Frees its compressor on each way out of the writer, early returns included. A libdeflate
// compressor may not be used by two threads at once, so each worker has its own.
struct Compressor {
    libdeflate_compressor *c = nullptr;
    ~Compressor() {
        if (c)
            libdeflate_free_compressor(c);
    }
};

} // namespace

bool geoTiffNeedsBigTiff(RasterSize size) {
    const std::int32_t cols = size.cols, rows = size.rows;
    // Widened before the rounding up, so a width near the 32-bit limit cannot overflow. A size of
    // 0 counts as one tile. At 132096 bytes a tile plus 1 MiB, 32506 tiles still fit 32-bit
    // offsets and 32507 do not.
    const std::uint64_t across = (static_cast<std::uint64_t>(std::max(cols, 1)) + kSide - 1) / kSide;
    const std::uint64_t down = (static_cast<std::uint64_t>(std::max(rows, 1)) + kSide - 1) / kSide;
    // DEFLATE adds a few bytes a block where it cannot compress: 1 KiB a
    // tile is far more than that, and the directory is far less than 1 MiB.
    return across * down * (kTileBytes + 1024) + (1 << 20) > std::numeric_limits<std::uint32_t>::max();
}

GeoTiffWritten writeGeoTiff(int fd, const GeoTiffLayout &layout, const GeoTiffSource &source, unsigned threads,
                            int *error) {
    *error = 0;
    // Rounded up, so 1000 columns make 4 tiles, the last with 232 cells of terrain. Both sizes
    // must be at least 1, since perBand, a divisor below, comes from across.
    const std::int32_t across = (layout.cols + kSide - 1) / kSide, down = (layout.rows + kSide - 1) / kSide;
    const std::uint64_t tiles = static_cast<std::uint64_t>(across) * static_cast<std::uint64_t>(down);
    const bool big = layout.bigTiff;
    try {
        // The directory: baseline TIFF tags in their order, then the
        // GeoTIFF ones (the cells' size and corner, and the keys of WGS 84
        // by its EPSG code, the cells' values standing for their areas).
        std::vector<Entry> entries;
        entries.push_back(longs(256, static_cast<std::uint32_t>(layout.cols)));
        entries.push_back(longs(257, static_cast<std::uint32_t>(layout.rows)));
        entries.push_back(shorts(258, {16}));    // bits per sample
        entries.push_back(shorts(259, {8}));     // DEFLATE (with zlib's framing)
        entries.push_back(shorts(262, {1}));     // black is zero
        entries.push_back(shorts(277, {1}));     // samples per pixel
        entries.push_back(shorts(284, {1}));     // one plane
        entries.push_back(shorts(317, {2}));     // horizontal differencing
        entries.push_back(shorts(322, {kSide})); // tile width
        entries.push_back(shorts(323, {kSide})); // tile length
        const std::uint16_t offsetType = big ? kLong8 : kLong;
        const std::size_t offsetSize = big ? 8 : 4;
        // Filled with zeros at full size now, so that the layout is final before the first tile is
        // compressed.
        Entry offsets{324, offsetType, tiles, std::vector<std::uint8_t>(tiles * offsetSize)};
        Entry counts{325, offsetType, tiles, std::vector<std::uint8_t>(tiles * offsetSize)};
        entries.push_back(std::move(offsets));
        entries.push_back(std::move(counts));
        entries.push_back(shorts(339, {2})); // signed integers
        entries.push_back(doubles(33550, {layout.cellDegrees, layout.cellDegrees, 0}));
        // Ties raster position (0, 0) to the north-west corner. The scale above is positive in
        // both directions, and GeoTIFF counts rows southward from this point.
        entries.push_back(doubles(33922, {0, 0, 0, layout.west, layout.north, 0}));
        // After the first four numbers, each row is a key: its id, the tag its value lies in, the
        // count, and the value or its index there. Tag 0 means the value stands in the row itself.
        // The 7 in the first row must match the number of rows that follow.
        entries.push_back(shorts(34735, {1,    1,     0, 7,    // version 1.1.0, seven keys
                                         1024, 0,     1, 2,    // geographic
                                         1025, 0,     1, 1,    // a value stands for its cell's area
                                         2048, 0,     1, 4326, // WGS 84
                                         2049, 34737, 7, 0,    // its name
                                         2054, 0,     1, 9102, // degrees
                                         2057, 34736, 1, 0,    // the ellipsoid's semi-major axis
                                         2059, 34736, 1, 1})); // and its inverse flattening
        entries.push_back(doubles(34736, {6378137.0, 298.257223563}));
        // Seven characters and the ending zero make 8; the name's key above counts 7, without the
        // zero. The bar ends a string in this tag.
        Entry ascii{34737, kAscii, 8, {}};
        for (char ch : std::string("WGS 84|"))
            ascii.bytes.push_back(static_cast<std::uint8_t>(ch));
        ascii.bytes.push_back(0);
        entries.push_back(std::move(ascii));

        // Laid out: the header, the directory, the values too long to lie
        // in their entries, then the tiles.
        const std::size_t inlineBytes = big ? 8 : 4;
        const std::uint64_t header = big ? 16 : 8;
        // The number of entries, the entries, and the offset of a next directory. With the 18
        // entries here, classic TIFF comes to 8 + 2 + 216 + 4 = 230 bytes, so the first value
        // outside its entry starts at 232.
        const std::uint64_t directory = (big ? 8 : 2) + entries.size() * (big ? 20 : 12) + (big ? 8 : 4);
        std::uint64_t end = header + directory;
        for (Entry &e : entries) {
            // This test is repeated in the two loops that write the head; all three must agree, or
            // the offsets in the entries would not match where the values are put.
            if (e.bytes.size() <= inlineBytes)
                continue;
            end = (end + 7) / 8 * 8;
            e.at = end;
            end += e.bytes.size();
        }
        const std::uint64_t firstTile = (end + 7) / 8 * 8;
        std::vector<std::uint8_t> head;
        head.reserve(firstTile);
        head.push_back('I');
        head.push_back('I');
        // BigTIFF has version 43, then the size of an offset (8) and a zero; classic TIFF has 42.
        // In both, the offset of the directory follows, which starts right after the header.
        if (big) {
            append<std::uint16_t>(head, 43);
            append<std::uint16_t>(head, 8);
            append<std::uint16_t>(head, 0);
            append<std::uint64_t>(head, header);
            append<std::uint64_t>(head, entries.size());
        } else {
            append<std::uint16_t>(head, 42);
            append<std::uint32_t>(head, static_cast<std::uint32_t>(header));
            append<std::uint16_t>(head, static_cast<std::uint16_t>(entries.size()));
        }
        for (Entry &e : entries) {
            append(head, e.tag);
            append(head, e.type);
            if (big)
                append<std::uint64_t>(head, e.count);
            else
                append<std::uint32_t>(head, static_cast<std::uint32_t>(e.count));
            if (e.bytes.size() <= inlineBytes) {
                // Values that fit lie in the entry itself, from its left, with zeros after them.
                // Their place is noted as well: with a single tile the offset and size tables are
                // this short, and they are overwritten here at the end.
                e.at = head.size();
                appendBytes(head, e.bytes.data(), e.bytes.size());
                head.resize(head.size() + inlineBytes - e.bytes.size(), 0);
            } else if (big) {
                append<std::uint64_t>(head, e.at);
            } else {
                append<std::uint32_t>(head, static_cast<std::uint32_t>(e.at));
            }
        }
        // A next-directory offset of zero: this is the last one.
        if (big)
            append<std::uint64_t>(head, 0);
        else
            append<std::uint32_t>(head, 0);
        for (const Entry &e : entries) {
            if (e.bytes.size() <= inlineBytes)
                continue;
            // Fills the gap left by the rounding to 8 bytes. The entries come in the order they
            // were laid out, so this only ever lengthens head.
            head.resize(e.at, 0);
            appendBytes(head, e.bytes.data(), e.bytes.size());
        }
        head.resize(firstTile, 0);
        // The tiles' offsets and sizes are written over their zeros at the end.
        if (!writeAll(fd, head.data(), static_cast<std::int64_t>(head.size()))) {
            *error = errno;
            return GeoTiffWritten::WriteFailed;
        }
        // Entries 10 and 11 are tags 324 and 325. The references stay good because nothing is
        // added to entries from here on.
        const std::uint64_t offsetsAt = entries[10].at, countsAt = entries[11].at;
        std::vector<std::uint8_t> &offsetBytes = entries[10].bytes, &countBytes = entries[11].bytes;

        // Bands of up to kTilesPerBand tiles of one strip, built on the
        // workers into the slot's buffers, written in order here.
        const std::int32_t perBand = std::min(kTilesPerBand, across);
        // With 10 tiles across, a strip has 3 bands, of 4, 4 and 2 tiles. A band does not run on
        // into the next strip.
        const std::int32_t bandsAcross = (across + perBand - 1) / perBand;
        const std::int64_t bands = static_cast<std::int64_t>(bandsAcross) * down;
        // At least one worker, and no more than there are bands, threads asked for or
        // kMaxWorkerThreads allows.
        const unsigned workers = std::max(
            1u, std::min<unsigned>(threads, static_cast<unsigned>(std::min<std::int64_t>(bands, kMaxWorkerThreads))));
        const unsigned window = workers + 1;
        // Sized once and not grown: moving the elements would copy the bare pointers and free them
        // twice.
        std::vector<Compressor> compressors(workers);
        for (Compressor &c : compressors)
            if (!(c.c = libdeflate_alloc_compressor(1)))
                return GeoTiffWritten::OutOfMemory;
        // The most a compressed tile can take. Each tile gets this much room in its slot, so tile
        // t starts at bound * t before any size is known.
        const std::size_t bound = libdeflate_zlib_compress_bound(compressors.front().c, kTileBytes);
        struct Slot {
            std::vector<std::uint8_t> out; // perBand tiles of `bound` bytes
            std::size_t sizes[kTilesPerBand] = {};
            std::int32_t count = 0;
        };
        std::vector<Slot> slots(window);
        for (Slot &s : slots)
            s.out.resize(bound * static_cast<std::size_t>(perBand));
        // Scratch space that belongs to a worker and is reused band after band, while a Slot
        // carries a band's result over to the calling thread.
        struct Work {
            std::vector<std::int16_t> cells; // the band's rows, perBand tiles across
            std::vector<std::uint16_t> tile;
        };
        std::vector<Work> work(workers);
        for (Work &w : work) {
            w.cells.resize(kTileCells * static_cast<std::size_t>(perBand));
            w.tile.resize(kTileCells);
        }
        // Set by the workers and read after runBands returns, to tell which failure ended the run.
        std::atomic<int> readErrno{0};
        std::atomic<bool> readFailed{false}, compressFailed{false}, cancelled{false};

        orvanta::BandPipeline p;
        p.bands = bands;
        p.threads = workers;
        p.window = window;
        // Runs on the workers: reads one band's cells and leaves its tiles compressed in the slot.
        // It writes only to its own slot and work space, apart from the atomics.
        p.build = [&](std::int64_t band, unsigned slotIndex, unsigned worker) {
            Slot &slot = slots[slotIndex];
            Work &w = work[worker];
            // With 10 tiles across, band 5 is strip 1 and starts at tile 8; it ends at tile 10, so
            // it holds 2 tiles.
            const std::int32_t strip = static_cast<std::int32_t>(band / bandsAcross);
            const std::int32_t first = static_cast<std::int32_t>(band % bandsAcross) * perBand;
            const std::int32_t last = std::min(across, first + perBand);
            // The last strip may be short: of 1000 rows, strip 3 starts at 768 and has 232.
            const std::int32_t row0 = strip * kSide, n = std::min(kSide, layout.rows - row0);
            const std::int32_t col0 = first * kSide, width = std::min(last * kSide, layout.cols) - col0;
            const std::size_t stride = static_cast<std::size_t>(perBand) * kSide;
            if (!source.read(row0, n, col0, width, w.cells.data(), stride)) {
                int expected = 0;
                // The first failure's errno is kept and later ones are dropped. It is stored
                // before readFailed is set, and EIO stands in where the source left errno at 0.
                readErrno.compare_exchange_strong(expected, errno != 0 ? errno : EIO);
                readFailed = true;
                return false;
            }
            slot.count = last - first;
            for (std::int32_t t = 0; t < slot.count; ++t) {
                // The tile, 0 past the terrain's edges, each row differenced
                // from its end back (modulo 2^16, as the predictor is).
                const std::int32_t x0 = t * kSide, w0 = std::clamp(width - x0, 0, kSide);
                std::uint16_t *tile = w.tile.data();
                // The buffer still holds the tile before, so a tile not fully covered by terrain
                // must be cleared first.
                if (w0 < kSide || n < kSide)
                    std::fill(w.tile.begin(), w.tile.end(), std::uint16_t{0});
                for (std::int32_t r = 0; r < n; ++r) {
                    const std::int16_t *from = w.cells.data() + static_cast<std::size_t>(r) * stride + x0;
                    std::uint16_t *line = tile + static_cast<std::size_t>(r) * kSide;
                    for (std::int32_t c = 0; c < w0; ++c)
                        line[c] = static_cast<std::uint16_t>(from[c]);
                    // Going backwards, line[c - 1] is still the cell's own value when it is
                    // subtracted: 100, 103, 101 becomes 100, 3, 65534. The padding is included, so
                    // after a last cell of 50 comes 65486, which a reader adds up to 0 again.
                    for (std::int32_t c = kSide - 1; c > 0; --c)
                        line[c] = static_cast<std::uint16_t>(line[c] - line[c - 1]);
                }
                const std::size_t size = libdeflate_zlib_compress(compressors[worker].c, tile, kTileBytes,
                                                                  slot.out.data() + bound * t, bound);
                if (size == 0) {
                    compressFailed = true;
                    return false;
                }
                slot.sizes[t] = size;
            }
            return true;
        };
        // Where the next tile begins in the file. It has to keep step with the position of fd, so
        // it grows by exactly the bytes written.
        std::uint64_t at = firstTile;
        int writeErrno = 0;
        // Called for the bands in their order on the calling thread, so at and the two tables need
        // no lock.
        p.take = [&](std::int64_t band, unsigned slotIndex) {
            const Slot &slot = slots[slotIndex];
            const std::int32_t strip = static_cast<std::int32_t>(band / bandsAcross);
            const std::int32_t first = static_cast<std::int32_t>(band % bandsAcross) * perBand;
            for (std::int32_t t = 0; t < slot.count; ++t) {
                const std::size_t size = slot.sizes[t];
                // A classic TIFF cannot hold an offset past 4294967295, so the writing stops with
                // EFBIG before one would wrap around.
                if (!big && at + size > std::numeric_limits<std::uint32_t>::max()) {
                    writeErrno = EFBIG;
                    return false;
                }
                if (!writeAll(fd, slot.out.data() + bound * t, static_cast<std::int64_t>(size))) {
                    writeErrno = errno;
                    return false;
                }
                // TIFF numbers tiles row by row over the whole image: with 10 across, the second
                // tile of band 5 is 1 * 10 + 8 + 1 = 19.
                const std::uint64_t index = static_cast<std::uint64_t>(strip) * across + first + t;
                if (big) {
                    std::memcpy(offsetBytes.data() + index * 8, &at, 8);
                    const std::uint64_t s = size;
                    std::memcpy(countBytes.data() + index * 8, &s, 8);
                } else {
                    const auto o = static_cast<std::uint32_t>(at), s = static_cast<std::uint32_t>(size);
                    std::memcpy(offsetBytes.data() + index * 4, &o, 4);
                    std::memcpy(countBytes.data() + index * 4, &s, 4);
                }
                at += size;
            }
            // True for the last band of a strip only. The count is held to the real number of
            // rows: after strip 3 of a 1000-row terrain it is 1000, not 1024.
            if (first + slot.count == across && source.progress) {
                const std::int64_t done = std::min<std::int64_t>(layout.rows, (strip + 1) * std::int64_t{kSide});
                if (!source.progress(done, layout.rows)) {
                    cancelled = true;
                    return false;
                }
            }
            return true;
        };
        // The flags say why the run ended. With none of them set, the writing itself failed, and
        // EIO is given if no errno was noted.
        if (!orvanta::runBands(p)) {
            if (cancelled)
                return GeoTiffWritten::Cancelled;
            if (readFailed) {
                *error = readErrno.load();
                return GeoTiffWritten::ReadFailed;
            }
            if (compressFailed)
                return GeoTiffWritten::OutOfMemory;
            *error = writeErrno != 0 ? writeErrno : EIO;
            return GeoTiffWritten::WriteFailed;
        }
        // Written at the given positions rather than at the end of the file, over the zeros put
        // there with the head.
        if (!writeAll(fd, offsetBytes.data(), static_cast<std::int64_t>(offsetBytes.size()),
                      static_cast<std::int64_t>(offsetsAt)) ||
            !writeAll(fd, countBytes.data(), static_cast<std::int64_t>(countBytes.size()),
                      static_cast<std::int64_t>(countsAt))) {
            *error = errno;
            return GeoTiffWritten::WriteFailed;
        }
        return GeoTiffWritten::Done;
    } catch (const std::bad_alloc &) {
        return GeoTiffWritten::OutOfMemory;
    }
}

} // namespace orvanta
