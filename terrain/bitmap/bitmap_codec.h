// Exact, streaming PPM and BMP code: reads binary PPM/PGM and Windows
// bitmaps one row at a time and writes 24-bit and 8-bit Windows bitmaps one
// row at a time. Memory stays at a row or two whatever the picture size.
//
// Every size taken from a file is checked against the size of the file before
// anything is allocated, and a bitmap is written to a temporary file beside
// its destination that replaces the destination only once it is complete.
// Engine code: no Qt.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "terrain/files/file_util.h"
#include "terrain/operation/outcome.h"
#include "terrain/operation/progress.h"
#include "terrain/raster/raster_layout.h"

namespace orvanta {

// The picture conversions report progress(rows done, rows in all) after
// each row.

// Grey level of a colour: ITU-R BT.601 luma weights in 8-bit fixed point,
// (77 R + 150 G + 29 B + 128) >> 8. The weights add up to 256, so white is
// 255 and a grey (v, v, v) keeps its level v.
inline std::uint8_t greyLevel(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return static_cast<std::uint8_t>((77u * r + 150u * g + 29u * b + 128u) >> 8);
}

// Row stride of an uncompressed bitmap: bits rounded up to whole 32-bit words.
inline std::int64_t bmpStride(std::int64_t width, int bitsPerPixel) { return (width * bitsPerPixel + 31) / 32 * 4; }

inline constexpr std::int64_t kBmp24DataOffset = 54;          // file + info header
inline constexpr std::int64_t kBmp8DataOffset = 54 + 256 * 4; // 1078: headers + palette

// What a conversion did, and why not when it did not: a source that is no
// picture these readers take, or a size no bitmap holds, is refused; a file
// that cannot be opened, read or written is a file failure. Width and
// height are the picture's when its header was read (also on a later
// failure), else 0.
struct ConvertResult : Outcome {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// A picture that hands out its rows, top row first or in any order:
// each row is `width` pixels of R, G, B.
class RowSource {
public:
    virtual ~RowSource() = default;
    virtual std::int32_t width() const = 0;
    virtual std::int32_t height() const = 0;
    // Fills `rgb` (3 * width bytes) with picture row y, 0 = top.
    virtual bool readRow(std::int32_t y, std::uint8_t *rgb) = 0;
};

enum class PictureFormat { Unknown, Pnm, Bmp };

// The format of a file by its first bytes: "P5"/"P6" is a binary PGM/PPM,
// "BM" a Windows bitmap. Unknown for anything else, or an unreadable file.
PictureFormat sniffPictureFormat(const std::string &path);

// Reads a binary PPM ("P6") or PGM ("P5"), maxval 1 to 65535, or an
// uncompressed Windows bitmap (1, 4, 8 bits paletted; 16, 24, 32 bits; bit
// fields for 16 and 32; bottom-up or top-down) one row at a time.
//
// A P6 file of maxval 255 is carried byte for byte; other maxvals are scaled
// to 0..255. open() checks that the file holds every row its header promises,
// so a reader never allocates more than the file backs.
class PictureReader final : public RowSource {
public:
    PictureReader() = default;
    ~PictureReader() override;
    PictureReader(const PictureReader &) = delete;
    PictureReader &operator=(const PictureReader &) = delete;

    bool open(const std::string &path);
    void close();

    PictureFormat format() const { return format_; }
    std::int32_t width() const override { return width_; }
    std::int32_t height() const override { return height_; }
    bool readRow(std::int32_t y, std::uint8_t *rgb) override;
    // Why open() or readRow() failed, and what kind of failure it is: a
    // file that is no picture is refused, one that cannot be opened or read
    // is a file failure.
    const std::string &error() const { return error_; }
    OutcomeKind failureKind() const { return failureKind_; }

    // A 24-bit bitmap keeps each row as B, G, R: the very bytes a 24-bit
    // bitmap of the same picture is written with, so such a file can be
    // handed on without decoding it (convertToBmp24 does).
    bool storedAsBgr24() const { return format_ == PictureFormat::Bmp && bitsPerPixel_ == 24; }
    // Picture row y (0 = top) of such a file as it is stored, B, G, R:
    // 3 * width bytes, the filler left out.
    bool readStoredRow(std::int32_t y, std::uint8_t *bgr);
    // Where the stored rows of such a file lie: the first at dataOffset(),
    // each stride() bytes after the one before, the bottom row of the
    // picture first when bottomUp().
    int fd() const { return file_ ? fileno(file_) : -1; }
    std::int64_t dataOffset() const { return dataOffset_; }
    std::int64_t stride() const { return stride_; }
    bool bottomUp() const { return bottomUp_; }
    std::int64_t fileSize() const { return fileSize_; }

private:
    bool fail(std::string why, OutcomeKind kind = OutcomeKind::Refused);
    bool openPnm();
    bool openBmp();
    bool readStored(std::int32_t y, std::uint8_t *buffer);

    std::FILE *file_ = nullptr;
    std::string error_;
    OutcomeKind failureKind_ = OutcomeKind::Done;
    PictureFormat format_ = PictureFormat::Unknown;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    std::int64_t fileSize_ = 0;
    std::int64_t dataOffset_ = 0; // first stored row
    std::int64_t stride_ = 0;     // distance between stored rows
    std::int64_t rowBytes_ = 0;   // bytes of one stored row that carry pixels
    bool bottomUp_ = false;
    std::vector<std::uint8_t> row_; // one stored row, when it cannot be read in place

    // PNM
    int channels_ = 3;
    int maxval_ = 255;
    // BMP
    int bitsPerPixel_ = 24;
    std::array<std::uint8_t, 256 * 3> palette_{}; // R, G, B
    int paletteSize_ = 0;
    std::array<std::uint32_t, 3> masks_{}; // R, G, B bit fields
};

// Which bitmap a BmpWriter writes.
enum class BmpPixels {
    Rgb24,    // 24 bits: rows of R, G, B given, stored as B, G, R; 54-byte header
    Indexed8, // 8 bits: rows of palette indices; 256-entry palette, pixels from 1078
};

// Writes an uncompressed bottom-up Windows bitmap row by row into a
// temporary file beside the destination; finish() renames it over the
// destination. Until then, and whenever anything fails, the destination is
// untouched and the temporary file is removed.
class BmpWriter {
public:
    BmpWriter() = default;
    ~BmpWriter();
    BmpWriter(const BmpWriter &) = delete;
    BmpWriter &operator=(const BmpWriter &) = delete;

    // palette: 256 colours as 0x00RRGGBB, for Indexed8 only (null: greys).
    // size: the picture's columns (its width) and rows (its height).
    bool begin(const std::string &destination, RasterSize size, BmpPixels pixels,
               const std::uint32_t *palette = nullptr);
    // The next stored row: the bottom row of the picture first.
    bool writeRow(const std::uint8_t *pixels);
    // The next stored row of a 24-bit bitmap given as it is stored: B, G, R
    // (3 * width bytes; the filler is added).
    bool writeStoredRow(const std::uint8_t *bgr);
    // The next `rows` stored rows of a 24-bit bitmap without filler (its
    // width a multiple of 4), copied by the kernel from `rows` x 3 x width
    // bytes of the open file fd at offset, in the order they are to be
    // stored.
    bool copyStoredRows(int fd, std::int64_t offset, std::int32_t rows);
    bool finish();
    // Drops the temporary file; the destination stays as it was.
    void abandon();
    // Why a step failed: a size no bitmap holds is refused, anything else
    // (the file) is a file failure.
    const std::string &error() const { return error_; }
    OutcomeKind failureKind() const { return failureKind_; }

private:
    bool fail(std::string why, OutcomeKind kind = OutcomeKind::FileFailure);
    bool fits(RasterSize size, BmpPixels pixels);
    bool start(std::FILE *file, RasterSize size, BmpPixels pixels, const std::uint32_t *palette);
    bool rowsDone(std::int32_t rows);

    std::unique_ptr<ReplacingFile> out_;
    std::FILE *file_ = nullptr; // out_'s stream
    std::string error_;
    OutcomeKind failureKind_ = OutcomeKind::Done;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    std::int32_t rowsWritten_ = 0;
    BmpPixels pixels_ = BmpPixels::Rgb24;
    std::vector<std::uint8_t> row_; // one stored row with its zero filler
    std::int64_t dataOffset_ = 0;   // where the rows start
    std::int64_t startedTo_ = 0;    // the bytes whose disk writing has started
    bool behind_ = false;           // the file is synced once written: its writing starts early
};

// Writes a 24-bit bitmap whose rows come top (north) first, the order
// opposite to the one it stores them in, into a regular file open for
// writing: the header at its start, then each band of rows, filled in
// memory in stored order, by one positioned write at the band's place, so
// the file is written once, band by band from its end to its start, and
// memory stays at two bands (kBandBytes each) whatever the picture's size.
// The bytes are those BmpWriter writes of the same rows.
//
// A band is written on a thread of the writer's own while the next band is
// filled, so the caller's work and the copy into the file run side by side;
// a failed write is reported by the next put() or by finish(). The file's
// disk writing starts band by band where it is synced once written
// (startWriteBack).
class BmpBandWriter {
public:
    static constexpr std::int64_t kBandBytes = std::int64_t{2} << 20;

    BmpBandWriter();
    ~BmpBandWriter(); // waits for the band being written
    BmpBandWriter(const BmpBandWriter &) = delete;
    BmpBandWriter &operator=(const BmpBandWriter &) = delete;

    // fd stays the caller's: it is neither closed nor synced here.
    bool begin(int fd, RasterSize size);
    // Picture row y (0 = top), 3 x width bytes of B, G, R to fill; rows in
    // order, each followed by put(y). Null out of order or after a failure.
    std::uint8_t *row(std::int32_t y);
    bool put(std::int32_t y);
    // Every row put and written: the file holds the whole bitmap.
    bool finish();
    // Why a step failed: the system's words for a write.
    const std::string &error() const { return error_; }

private:
    struct Writing;
    bool fail(std::string why);
    bool settle(); // waits for the band being written; false when its write failed

    int fd_ = -1;
    std::string error_;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    std::int64_t stride_ = 0;
    std::int32_t bandRows_ = 0;
    std::int32_t bandStart_ = 0;     // the band's first picture row
    std::int32_t next_ = 0;          // the next row to be put
    std::vector<std::uint8_t> band_; // the band being filled
    std::unique_ptr<Writing> writing_;
};

// The header (and for Indexed8 the palette) BmpWriter writes for a bitmap
// of this size: kBmp24DataOffset or kBmp8DataOffset bytes. palette as for
// BmpWriter::begin.
std::vector<std::uint8_t> bmpHeader(RasterSize size, BmpPixels pixels, const std::uint32_t *palette = nullptr);

// The 256-entry grey palette (i, i, i) as 0x00RRGGBB.
std::array<std::uint32_t, 256> greyPalette();

// Writes a picture from `source` as a 24-bit bitmap (every pixel's R, G, B
// stored as B, G, R) or as an 8-bit greyscale bitmap (grey palette, each
// byte the greyLevel() of the pixel).
enum class BmpOutput { Colour24, Grey8 };
ConvertResult writeBmp(RowSource &source, const std::string &destination, BmpOutput output,
                       const RowProgress &progress = {});

// A PPM/PGM or BMP file converted to a 24-bit bitmap (a P6 of maxval 255
// becomes the bitmap with the same bytes in every pixel) or to the 8-bit
// greyscale bitmap.
//
// A 24-bit bitmap is handed on as it is stored rather than decoded and
// encoded again: its rows are copied, with zero filler, and when its header
// is the one the writer would write and its rows have no filler, the kernel
// copies the rows whole. The result is byte for byte the one decoding
// gives.
ConvertResult convertToBmp24(const std::string &source, const std::string &destination,
                             const RowProgress &progress = {});
ConvertResult convertToGrey(const std::string &source, const std::string &destination,
                            const RowProgress &progress = {});

} // namespace orvanta
