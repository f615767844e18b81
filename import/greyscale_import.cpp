/*
 * Turns a picture into terrain elevations by grey level, along two routes that share greyScaleOf,
 * greyElevation and encodeGreyPixel and so give a level the same bytes. importGreyscale goes
 * through files: the library writes a grey bitmap, writeGreyImportPicture checks it and encodes
 * its rows, and a second library conversion makes the raster, which replaces the old one only
 * after its header and size have been checked. The other route makes no working files:
 * openGreyscalePicture yields a RowSource, and writeGreyscaleRows turns its rows into cells in
 * bands on worker threads. The shared PicInfo carries the picture's size out of the library calls,
 * so it has to be read before the next conversion reuses it. The terrain state is written in
 * applyGreyscaleImport alone, as the last step of a successful import.
 */
#include "import/greyscale_import.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <limits>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "terrain/files/byte_order.h"
#include "terrain/files/file_util.h"
#include "terrain/bitmap/import_picture.h"
#include "terrain/raster/raster_layout.h"
#include "terrain/operation/worker_threads.h"
#include "terrain/files/path_text.h"

namespace orvanta {

namespace {

// Indexed by the resolution item, so the order must stay that of the items. All five values are
// exact in binary, which is what lets greyCellSizeIndex compare with ==.
constexpr std::array<double, kGreyCellSizeItems> kCellSizes{30.0, 15.0, 7.5, 3.75, 3.0};

// The grey bitmap's fixed layout: 14 + 40 header bytes and 256 palette
// entries of 4 bytes before the pixels.
constexpr std::int64_t kGreyDataOffset = 1078;
constexpr std::int64_t kBitmapHeaderSize = 54;

// The range is tested before the cast because converting a double outside the 32-bit range is
// undefined in C++. So -3.9 gives -3, 1e12 gives 2147483647, and NaN, which would fail both
// comparisons, is caught first.
std::int32_t truncatedLevel(double number) {
    if (std::isnan(number))
        return 0;
    const double t = std::trunc(number);
    if (t <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (t >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(t);
}

// Elevations are carried in 64 bits and narrowed only here. A scale from greyScaleOf keeps every
// elevation between its two levels, because the step is rounded toward zero; the clamp matters for
// a GreyScale filled in some other way.
std::int32_t saturated(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

GreyscaleResult failure(GreyscaleOutcome outcome, std::string why) {
    return withDetail(GreyscaleResult{}, outcome, std::move(why));
}

// An import of width x height whose elevations ran from lowest to highest.
GreyscaleResult imported(std::int32_t width, std::int32_t height, std::int64_t lowest, std::int64_t highest) {
    GreyscaleResult result;
    result.outcome = GreyscaleOutcome::Imported;
    result.cols = width;
    result.rows = height;
    result.minAlt = saturated(lowest);
    result.maxAlt = saturated(highest);
    return result;
}

GreyscaleResult tooLarge(const std::string &source, std::int32_t w, std::int32_t h) {
    return failure(GreyscaleOutcome::TooLarge, "the picture " + source + " is " + std::to_string(w) + " x " +
                                                   std::to_string(h) + " pixels, larger than the largest terrain (" +
                                                   std::to_string(kLargestPictureSide) + " x " +
                                                   std::to_string(kLargestPictureSide) + " cells)");
}

GreyscaleResult notAPicture(const std::string &source, const std::string &why) {
    return failure(GreyscaleOutcome::NotAPicture,
                   quotedPath(source) + " is not a picture the graphics library reads: " + why);
}

// The size of an open regular file, or -1 (a pipe or a device has none).
long long openFileSize(std::FILE *f) {
    struct stat st {};
    // The -1 is below the header size the caller asks for, so such a file is refused as no bitmap
    // by the same test that catches a file that is too short.
    if (::fstat(::fileno(f), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return static_cast<long long>(st.st_size);
}

// Checks the raster conversion's output before it may replace the terrain:
// a 24-bit uncompressed bottom-up bitmap of cols x rows with all its cells.
bool isRasterOf(const std::string &path, std::int32_t cols, std::int32_t rows) {
    const std::optional<RasterHeaderFields> h = readRasterHeaderFile(path);
    // The header must have been read before its fields are looked at, hence h first. The file may
    // be longer than the cells need but not shorter, so a conversion that stopped partway through
    // the rows fails here.
    return h && h->bitsPerPixel == 24 && h->compression == 0 && h->width == cols && h->height == rows &&
           h->pixelOffset == kRasterHeaderSize && fileSize(path) >= rasterFileSize({.cols = cols, .rows = rows});
}

} // namespace

// With black 0 and white 1000 the step is 1000 / 256 = 3, and level 255 lands on 765. The
// difference is taken in 64 bits because two saturated levels can lie almost 2^32 apart; divided
// by 256 it fits 32 bits again.
GreyScale greyScaleOf(double blackNumber, double whiteNumber) {
    GreyScale s;
    s.black = truncatedLevel(blackNumber);
    s.white = truncatedLevel(whiteNumber);
    // C++ division truncates toward zero: -3500 / 256 is -13.
    s.step = static_cast<std::int32_t>((static_cast<std::int64_t>(s.white) - s.black) / 256);
    return s;
}

double greyCellSize(int itemIndex) {
    if (itemIndex < 0 || itemIndex >= kGreyCellSizeItems)
        return 30.0;
    return kCellSizes[static_cast<std::size_t>(itemIndex)];
}

// The whole text must be one number: "7.5 m" stops from_chars before the end and gives nothing,
// and so do an empty text and a leading blank. The value is compared, not the spelling, so "30"
// and "30.0" both give index 0. from_chars ignores the locale, so the decimal sign is always a
// point.
std::optional<int> greyCellSizeIndex(std::string_view text) {
    double v = 0;
    const char *end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, v);
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    for (int i = 0; i < kGreyCellSizeItems; ++i)
        if (kCellSizes[static_cast<std::size_t>(i)] == v)
            return i;
    return std::nullopt;
}

OutcomeKind outcomeKind(GreyscaleOutcome outcome) {
    switch (outcome) {
    case GreyscaleOutcome::Imported:
        return OutcomeKind::Done;
    case GreyscaleOutcome::Cancelled:
        return OutcomeKind::Cancelled;
    case GreyscaleOutcome::NotAPicture:
    case GreyscaleOutcome::TooLarge:
        return OutcomeKind::Refused;
    // These are listed instead of being left to a default label, so that a compiler can warn when
    // a new outcome has no case. A value outside the enumeration also ends as a file failure.
    case GreyscaleOutcome::NoRoutines:
    case GreyscaleOutcome::BadGreyBitmap:
    case GreyscaleOutcome::PictureUnwritable:
    case GreyscaleOutcome::RasterUnwritable:
        break;
    }
    return OutcomeKind::FileFailure;
}

// Everything about the exchange bitmap is checked before the output is opened, and the output
// takes its final name only at the commit. Each early return in between therefore leaves an
// existing import picture alone.
GreyscaleResult writeGreyImportPicture(const std::string &exchangeBitmap, RasterSize picture, const GreyScale &scale,
                                       const std::string &importPicture, const RowProgress &progress) {
    using O = GreyscaleOutcome;
    const std::int32_t width = picture.cols, height = picture.rows;
    if (width <= 0 || height <= 0)
        return failure(O::BadGreyBitmap, "the grey picture has no pixels");
    File in(std::fopen(exchangeBitmap.c_str(), "rb"));
    if (!in.get())
        return failure(O::BadGreyBitmap, "cannot open the grey picture " + pathText(exchangeBitmap));
    const long long size = openFileSize(in.get());
    std::array<std::uint8_t, kBitmapHeaderSize> h{};
    if (size < kBitmapHeaderSize || std::fread(h.data(), 1, h.size(), in.get()) != h.size() || h[0] != 'B' ||
        h[1] != 'M')
        return failure(O::BadGreyBitmap, "the grey picture is not a bitmap");
    // Read as signed numbers: a bitmap stored top-down has a negative height and so fails the
    // comparison with the positive height below. The row loop relies on this, as it takes the last
    // stored row for the northernmost.
    const auto headerWidth = static_cast<std::int32_t>(getLe32(&h[18]));
    const auto headerHeight = static_cast<std::int32_t>(getLe32(&h[22]));
    // In order: the info header's size, the bits per pixel, the compression and the offset of the
    // pixels. The offset must be exactly kGreyDataOffset because the reads below use that constant
    // and not the header's value.
    if (getLe32(&h[14]) < 40 || getLe16(&h[28]) != 8 || getLe32(&h[30]) != 0 || getLe32(&h[10]) != kGreyDataOffset)
        return failure(O::BadGreyBitmap, "the grey picture is not an uncompressed 8-bit bitmap");
    if (headerWidth != width || headerHeight != height)
        return failure(O::BadGreyBitmap, "the grey picture is not of the size the conversion reported");
    // Rows of width bytes, each padded to a multiple of 4; the file must hold
    // them all before a row buffer of that width is made.
    const std::int64_t stride = (static_cast<std::int64_t>(width) + 3) / 4 * 4;
    // For 5 x 3 pixels the stride is 8 and the file needs 1078 + 8 * 3 = 1102 bytes. The stride is
    // 64-bit, so the product cannot overflow for large sides.
    if (size < kGreyDataOffset + stride * height)
        return failure(O::BadGreyBitmap, "the grey picture is shorter than its header says");

    ReplacingFile out(importPicture);
    // The system's reason goes with every failure to write the picture.
    const std::string cannot = "cannot write the import picture " + importPicture + ": ";
    // errno is copied first, since building the message may change it. Where the failing call left
    // it 0, EIO stands in, so that the message does not report success as the reason.
    auto writeFailed = [&] {
        const int err = errno ? errno : EIO;
        return failure(O::PictureUnwritable, cannot + std::strerror(err));
    };
    if (!out.open())
        return failure(O::PictureUnwritable, out.error());
    const std::string header = importPictureHeader(picture);
    if (std::fwrite(header.data(), 1, header.size(), out.file()) != header.size())
        return writeFailed();

    std::vector<std::uint8_t> grey(static_cast<std::size_t>(width));
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * 3);
    // The running extremes start at the opposite levels, as the statistics
    // of this import always have.
    std::int64_t lowest = scale.white, highest = scale.black;
    // Stored rows run from south to north and the import picture from north to south, so the file
    // is read backwards. With 5 x 3 pixels the rows come from bytes 1094, 1086 and 1078. Seeking
    // for each row also skips the padding, which is never read.
    for (std::int64_t r = height - 1; r >= 0; --r) {
        if (progress.cancelled())
            return failure(O::Cancelled, "cancelled");
        if (::fseeko(in.get(), static_cast<off_t>(kGreyDataOffset + r * stride), SEEK_SET) != 0 ||
            std::fread(grey.data(), 1, grey.size(), in.get()) != grey.size())
            return failure(O::BadGreyBitmap, "cannot read the grey picture " + exchangeBitmap);
        for (std::size_t x = 0; x < grey.size(); ++x) {
            const std::int64_t e = greyElevation(scale, grey[x]);
            // With inverted levels the starting values can outlast every pixel: black 1000 and
            // white 0 give step -3, so level 255 is 235, yet lowest stays at 0.
            lowest = std::min(lowest, e);
            highest = std::max(highest, e);
            encodeGreyPixel(&rgb[3 * x], e);
        }
        if (std::fwrite(rgb.data(), 1, rgb.size(), out.file()) != rgb.size())
            return writeFailed();
    }
    if (!out.commit())
        return failure(O::PictureUnwritable, out.error());

    return imported(width, height, lowest, highest);
}

GreyscaleResult writeGreyscaleImportPicture(const GreyscaleRequest &request, const GraphicsRoutines &graphics,
                                            PicInfo &picInfo, const RowProgress &progress) {
    using O = GreyscaleOutcome;
    // Only anytogrey is called here, but importGreyscale needs anytobmps afterwards. Asking for
    // both now refuses the import before any file has been written.
    if (!graphics.anytogrey || !graphics.anytobmps)
        return failure(O::NoRoutines, "the graphics library's conversions are missing");
    const GreyScale scale = greyScaleOf(request.black, request.white);

    // The size is looked at even though the conversion failed: the library may have reported it
    // before refusing the picture, and that is how a picture that is too large is told from one
    // that cannot be read.
    if (!picTrue(graphics.anytogrey(request.source.c_str(), request.exchangeBitmap.c_str(), &picInfo, 0, 0))) {
        const std::int32_t w = picInfoWidth(picInfo), h = picInfoHeight(picInfo);
        if (w > kLargestPictureSide || h > kLargestPictureSide)
            return tooLarge(request.source, w, h);
        return notAPicture(request.source, graphicsError(graphics));
    }
    const std::int32_t width = picInfoWidth(picInfo);
    const std::int32_t height = picInfoHeight(picInfo);
    // A picture the library converts is still no terrain beyond the
    // largest: refused as openGreyscalePicture refuses it.
    if (width > kLargestPictureSide || height > kLargestPictureSide)
        return tooLarge(request.source, width, height);

    // The size the library reported is passed on as the size to expect, and the bitmap's own
    // header has to agree with it.
    return writeGreyImportPicture(request.exchangeBitmap, {.cols = width, .rows = height}, scale, request.importPicture,
                                  progress);
}

namespace {

// A PPM or BMP for the raster's rows, read from several threads: a 24-bit
// bitmap's stored rows by positioned reads of their own, every other
// layout through the reader one row at a time.
class EnginePicture final : public RowSource {
public:
    bool open(const std::string &source) { return reader_.open(source); }
    const std::string &error() const { return reader_.error(); }
    std::int32_t width() const override { return reader_.width(); }
    std::int32_t height() const override { return reader_.height(); }
    // Rows are counted from the north and come back as RGB whichever way they are stored. Only the
    // path through the reader takes the lock; the direct path changes no member, so workers can
    // read different rows at the same time.
    bool readRow(std::int32_t y, std::uint8_t *rgb) override {
        if (!reader_.storedAsBgr24()) {
            const std::lock_guard<std::mutex> lock(mutex_);
            return reader_.readRow(y, rgb);
        }
        // The direct path works out a file offset from y, so a row outside the picture must be
        // refused before that.
        if (y < 0 || y >= height())
            return false;
        // In a bottom-up bitmap of 4 rows, row 0 is stored row 3. The offset uses the full stride,
        // but only the 3 * width pixel bytes are read, without the padding.
        const std::int64_t stored = reader_.bottomUp() ? height() - 1 - y : y;
        const std::int64_t n = 3 * static_cast<std::int64_t>(width());
        const std::int64_t offset = reader_.dataOffset() + stored * reader_.stride();
        if (readUpTo(reader_.fd(), offset, rgb, n) != n)
            return false;
        // The file keeps blue, green, red; exchanging the outer bytes of each pixel gives the red,
        // green, blue order that callers of readRow expect.
        for (std::int64_t i = 0; i < n; i += 3)
            std::swap(rgb[i], rgb[i + 2]);
        return true;
    }

private:
    PictureReader reader_;
    std::mutex mutex_;
};

// A picture the library decoded, until it is let go.
class LibraryPicture final : public RowSource {
public:
    // Takes over the decoded picture: the destructor closes it, which is why copying is deleted,
    // as two copies would close it twice.
    LibraryPicture(const GraphicsRoutines &library, void *picture, std::int32_t width, std::int32_t height)
        : library_(library), picture_(picture), width_(width), height_(height) {}
    ~LibraryPicture() override { library_.close(picture_); }
    LibraryPicture(const LibraryPicture &) = delete;
    LibraryPicture &operator=(const LibraryPicture &) = delete;
    std::int32_t width() const override { return width_; }
    std::int32_t height() const override { return height_; }
    // No lock is taken here, so the workers of writeGreyscaleRows may call the library's row
    // routine on one picture at the same time.
    bool readRow(std::int32_t y, std::uint8_t *rgb) override { return picTrue(library_.row(picture_, y, rgb)); }

private:
    // Held by value, so the caller's GraphicsRoutines may go away before the picture does.
    GraphicsRoutines library_;
    void *picture_;
    std::int32_t width_, height_;
};

} // namespace

bool isEnginePicture(const std::string &source) { return sniffPictureFormat(source) != PictureFormat::Unknown; }

GreyscaleResult openGreyscalePicture(const std::string &source, const GraphicsRoutines &library, PicInfo &picInfo,
                                     std::unique_ptr<RowSource> &picture) {
    // The size is cleared along with the old picture because it is read back even when the
    // library's open fails. A size left from an earlier picture could otherwise turn an unreadable
    // file into one that is too large.
    picture.reset();
    picInfoSetSize(picInfo, {});
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0)
        return notAPicture(source, "cannot open " + pathText(source) + ": " + std::strerror(errno));
    // Only regular files: a pipe or a device would never end.
    if (!S_ISREG(st.st_mode))
        return notAPicture(source, "not a regular file: " + pathText(source));
    GreyscaleResult opened;
    opened.outcome = GreyscaleOutcome::Imported;
    if (isEnginePicture(source)) {
        auto engine = std::make_unique<EnginePicture>();
        if (!engine->open(source))
            return notAPicture(source, engine->error());
        // The largest terrain, as the graphics library refuses a larger
        // picture when the desktop import converts it.
        if (engine->width() > kLargestPictureSide || engine->height() > kLargestPictureSide)
            return tooLarge(source, engine->width(), engine->height());
        opened.cols = engine->width();
        opened.rows = engine->height();
        picture = std::move(engine);
    } else {
        // Asked for only on this branch, so a PPM or BMP can be opened without any library
        // routines.
        if (!library.open || !library.row || !library.close)
            return failure(GreyscaleOutcome::NoRoutines, "the graphics library's picture rows are missing");
        void *decoded = library.open(source.c_str(), &picInfo, 0);
        const std::int32_t w = picInfoWidth(picInfo), h = picInfoHeight(picInfo);
        if (!decoded) {
            if (w > kLargestPictureSide || h > kLargestPictureSide)
                return tooLarge(source, w, h);
            return notAPicture(source, graphicsError(library));
        }
        opened.cols = w;
        opened.rows = h;
        picture = std::make_unique<LibraryPicture>(library, decoded, w, h);
    }
    picInfoSetSize(picInfo, {.cols = opened.cols, .rows = opened.rows});
    return opened;
}

// Workers read and convert whole bands into slot buffers, and the take step copies them to the
// output in band order. The workers share no writable memory except the atomic flag: each has its
// own RGB row and its own table of levels met, and builds into the slot it was given.
GreyscaleResult writeGreyscaleRows(RowSource &picture, const GreyScale &scale, ImportRows &out, unsigned threads,
                                   const RowProgress &progress) {
    using O = GreyscaleOutcome;
    const std::int32_t width = picture.width(), height = picture.height();
    if (width <= 0 || height <= 0)
        return failure(O::BadGreyBitmap, "the picture has no pixels");
    const bool bitmapOrder = out.bitmapOrder();
    const GreyscaleOutcome unwritable = bitmapOrder ? O::RasterUnwritable : O::PictureUnwritable;
    auto writeFailed = [&] { return failure(unwritable, "cannot write " + out.name() + ": " + out.error()); };

    // The cell of each grey level: the import picture's pixel (high byte,
    // low byte, zero flag 0), or as the bitmap it converts to keeps it.
    std::array<std::array<std::uint8_t, 3>, 256> cells{};
    // Elevation depends on the grey level alone, so 256 encoded cells replace the arithmetic for
    // every pixel. With black 0 and white 1000, level 200 is 600 = 0x0258, stored as 02 58 00 in
    // the import picture and as 00 58 02 in bitmap order.
    for (int g = 0; g < 256; ++g) {
        std::uint8_t rgb[3];
        encodeGreyPixel(rgb, greyElevation(scale, static_cast<std::uint8_t>(g)));
        cells[static_cast<std::size_t>(g)] = bitmapOrder ? std::array<std::uint8_t, 3>{rgb[2], rgb[1], rgb[0]}
                                                         : std::array<std::uint8_t, 3>{rgb[0], rgb[1], rgb[2]};
    }

    const std::int64_t rowBytes = 3 * static_cast<std::int64_t>(width);
    // The function needs its namespace here because the variable being declared already hides its
    // name. The result must be at least 1, as the next line divides by it.
    const std::int64_t bandRows = orvanta::bandRows(height, rowBytes, threads);
    // Rounded up so that a remainder gets a band of its own: 1000 rows in bands of 300 make 4
    // bands, and rowsOf gives the last one 100 rows.
    const std::int64_t bands = (height + bandRows - 1) / bandRows;
    // A thread count of 0 becomes 1, and there are never more workers than bands, so a small
    // picture does not get RGB rows that nobody uses.
    const auto workers = static_cast<unsigned>(std::clamp<std::int64_t>(threads, 1, bands));
    const unsigned slots = workers == 1 ? 1 : workers + 2;
    // Each slot's memory is first touched by the worker that builds into it,
    // so that the threads share that cost.
    std::vector<std::vector<std::uint8_t>> buffers(slots);
    std::vector<std::vector<std::uint8_t>> rgbRows(workers,
                                                   std::vector<std::uint8_t>(static_cast<std::size_t>(rowBytes)));
    // The grey levels each worker met, for the extremes.
    std::vector<std::array<bool, 256>> seen(workers, std::array<bool, 256>{});
    auto rowsOf = [&](std::int64_t band) { return std::min(bandRows, height - band * bandRows); };

    if (!out.begin({.cols = width, .rows = height}))
        return writeFailed();
    // Atomic because any worker may set it. The plain flag after it is set only in take, which
    // runs on the calling thread.
    std::atomic<bool> unreadable{false};
    bool failed = false;
    // Bands of picture rows, the north band first, as the rows go out.
    auto build = [&](std::int64_t band, unsigned slot, unsigned worker) {
        if (buffers[slot].empty())
            buffers[slot].resize(static_cast<std::size_t>(bandRows * rowBytes));
        std::uint8_t *rgb = rgbRows[worker].data();
        std::array<bool, 256> &met = seen[worker];
        for (std::int64_t r = 0; r < rowsOf(band); ++r) {
            if (!picture.readRow(static_cast<std::int32_t>(band * bandRows + r), rgb)) {
                unreadable = true;
                return false;
            }
            std::uint8_t *row = buffers[slot].data() + r * rowBytes;
            for (std::int64_t x = 0; x < width; ++x) {
                const std::uint8_t g = greyLevel(rgb[3 * x], rgb[3 * x + 1], rgb[3 * x + 2]);
                met[g] = true;
                std::memcpy(row + 3 * x, cells[g].data(), 3);
            }
        }
        return true;
    };
    auto take = [&](std::int64_t band, unsigned slot) {
        for (std::int64_t r = 0; r < rowsOf(band); ++r) {
            const auto y = static_cast<std::int32_t>(band * bandRows + r);
            // A null row counts as a failed write just as a refused put does. The cells must be in
            // place before put is called for that row.
            std::uint8_t *row = out.row(y);
            if (row)
                std::memcpy(row, buffers[slot].data() + r * rowBytes, static_cast<std::size_t>(rowBytes));
            if (!row || !out.put(y)) {
                failed = true;
                return false;
            }
        }
        if (progress)
            progress(band * bandRows + rowsOf(band), height);
        return true;
    };
    const bool written = runBands({bands, workers, slots, build, take});
    // Looked at before the write flags, since a band that could not be read stops the run too and
    // would otherwise be blamed on the output.
    if (unreadable)
        return failure(O::BadGreyBitmap, "cannot read the picture's rows");
    // The order matters: finish is reached only when every band has been handed on, so an
    // incomplete output is not finished.
    if (failed || !written || !out.finish())
        return writeFailed();

    // The running extremes start at the opposite levels, as the statistics
    // of this import always have.
    std::int64_t lowest = scale.white, highest = scale.black;
    // The levels met give the same extremes as going through every pixel. If level 100 is the only
    // one in a picture with black 0 and white 1000, both extremes become 300.
    for (std::size_t g = 0; g < 256; ++g) {
        bool met = false;
        for (const auto &s : seen)
            met = met || s[g];
        if (!met)
            continue;
        const std::int64_t e = greyElevation(scale, static_cast<std::uint8_t>(g));
        lowest = std::min(lowest, e);
        highest = std::max(highest, e);
    }
    return imported(width, height, lowest, highest);
}

// Copies without checking, so it must be given a successful result: a failed one would put its
// default sizes and altitudes into the state.
void applyGreyscaleImport(TerrainState &state, const GreyscaleRequest &request, const GreyscaleResult &result) {
    state.cols = result.cols;
    state.rows = result.rows;
    state.minAlt = result.minAlt;
    state.maxAlt = result.maxAlt;
    state.cellSize = greyCellSize(request.cellSizeIndex);
}

GreyscaleResult importGreyscale(const GreyscaleRequest &request, const GraphicsRoutines &graphics, PicInfo &picInfo,
                                TerrainState &state, const RowProgress &progress) {
    using O = GreyscaleOutcome;
    GreyscaleResult result = writeGreyscaleImportPicture(request, graphics, picInfo, progress);
    if (!result.ok())
        return result;
    const std::int32_t width = result.cols;
    const std::int32_t height = result.rows;

    // The raster goes to a name of its own first: a conversion that fails
    // halfway, or writes something else, must not leave the terrain broken.
    std::string why;
    const std::string converted = temporaryNameBeside(request.raster, &why);
    if (converted.empty())
        return failure(O::RasterUnwritable, "cannot write the working raster: " + why);
    // This conversion reuses picInfo. The width and height compared below come from the first
    // result, so the two conversions are really checked against each other.
    const bool convertedOk =
        picTrue(graphics.anytobmps(request.importPicture.c_str(), converted.c_str(), &picInfo, 0, 0));
    // The library's reason is fetched only if the conversion itself failed. If a later size or
    // header check fails, why stays empty and the message ends without a reason.
    if (!convertedOk)
        why = graphicsError(graphics);
    // Replacing the raster stands last in the chain, so it runs only when every check before it
    // has held. It is the one step that touches the existing raster.
    const bool ok = convertedOk && picInfoWidth(picInfo) == width && picInfoHeight(picInfo) == height &&
                    isRasterOf(converted, width, height) && replaceWithFile(converted, request.raster, &why);
    if (!ok) {
        removeQuietly(converted);
        return failure(O::RasterUnwritable, "cannot convert the import picture into the working raster" +
                                                (why.empty() ? std::string() : ": " + why));
    }

    applyGreyscaleImport(state, request, result);
    return result;
}

} // namespace orvanta
