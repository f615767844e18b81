/*
 * Reads PNM and BMP pictures a row at a time as R, G, B bytes, and writes uncompressed 24-bit and
 * 8-bit bitmaps. PictureReader checks the header against the file's size when it opens, so rows
 * can then be read in any order from computed offsets. BmpWriter appends rows in stored order,
 * bottom of the picture first, to a new file that takes the destination's place only at finish;
 * BmpBandWriter takes rows top first and has a second thread write them, band by band, into a
 * descriptor it is given. Both writers want begin, then exactly height rows, then finish, and a
 * failure ends the bitmap under way. The conversions join a PictureReader to a BmpWriter and pass
 * 24-bit rows on undecoded where they can.
 */
#include "terrain/bitmap/bitmap_codec.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "terrain/bitmap/bgr_swap.h"
#include "terrain/files/byte_order.h"
#include "terrain/files/file_util.h"
#include "terrain/files/path_text.h"

namespace orvanta {

namespace {

std::uint16_t le16(const std::uint8_t *p) { return getLe16(p); }
std::uint32_t le32(const std::uint8_t *p) { return getLe32(p); }
void put16(std::uint8_t *p, std::uint32_t v) { putLe16(p, static_cast<std::uint16_t>(v)); }
void put32(std::uint8_t *p, std::uint32_t v) { putLe32(p, v); }

// EOF is not among these, so the skipping loop in readPnmNumber ends at the end of the file
// instead of spinning.
bool isPnmSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Reads up to and including the end of a "#" comment line.
void skipComment(std::FILE *f) {
    // An int, not a char: EOF must stay distinct from a byte of 0xff. The end of the file ends a
    // comment too.
    int c;
    do
        c = std::getc(f);
    while (c != '\n' && c != '\r' && c != EOF);
}

// A header number of a PNM file: whitespace and comments before it skipped,
// digits up to `max`, and the character after it (a separator) consumed and
// returned in `after`.
bool readPnmNumber(std::FILE *f, std::int64_t max, std::int64_t &value, int &after) {
    int c = std::getc(f);
    for (;;) {
        if (c == '#')
            skipComment(f);
        else if (!isPnmSpace(c))
            break;
        c = std::getc(f);
    }
    // No sign is accepted, so a negative size is refused here and value is left as it was.
    if (c < '0' || c > '9')
        return false;
    std::int64_t v = 0;
    while (c >= '0' && c <= '9') {
        v = v * 10 + (c - '0');
        // Checked after each digit: v is at most max before the next one, and max is at most 2^31
        // - 1 here, so v * 10 + 9 cannot overflow 64 bits however many digits the file holds.
        if (v > max)
            return false;
        c = std::getc(f);
    }
    // A number must be followed by whitespace or a comment. A file that ends right after the
    // digits is refused, since EOF is neither. After a comment, `after` holds '#', and the stream
    // stands behind the comment's line end.
    if (c == '#')
        skipComment(f);
    else if (!isPnmSpace(c))
        return false;
    value = v;
    after = c;
    return true;
}

// A channel of a bit-field pixel scaled to 0..255.
std::uint8_t maskedChannel(std::uint32_t pixel, std::uint32_t mask) {
    // A channel without a mask reads as 0. This also keeps the division below from meeting top =
    // 0.
    if (mask == 0)
        return 0;
    const int shift = std::countr_zero(mask);
    const int bits = std::popcount(mask);
    const std::uint32_t v = (pixel & mask) >> shift;
    // Eight bits or more keep their top eight: a 10-bit value of 1023 gives 1023 >> 2 = 255.
    if (bits >= 8)
        return static_cast<std::uint8_t>(v >> (bits - 8));
    // Fewer bits are stretched with rounding, so that the largest value becomes 255. For 5 bits
    // top is 31, and 16 gives (4080 + 15) / 31 = 132.
    const std::uint32_t top = (1u << bits) - 1;
    return static_cast<std::uint8_t>((v * 255 + top / 2) / top);
}

// Tells whether the set bits form one run, which maskedChannel needs for its shift and bit count
// to describe the value. 0x03e0 shifts down to 0x1f, and 0x1f & 0x20 is 0, so it passes; 0x0505
// leaves 0x0504 and fails. With all 32 bits set, m + 1 wraps to 0 and the mask passes.
bool contiguousMask(std::uint32_t mask) {
    if (mask == 0)
        return true;
    const std::uint32_t m = mask >> std::countr_zero(mask);
    return (m & (m + 1)) == 0;
}

bool seekTo(std::FILE *f, std::int64_t offset) { return fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0; }

} // namespace

// Goes by the first two bytes alone, so a picture recognised here can still be refused by
// PictureReader::open. A file that cannot be opened or is shorter than two bytes counts as
// Unknown.
PictureFormat sniffPictureFormat(const std::string &path) {
    const File f(std::fopen(path.c_str(), "rb"));
    if (!f)
        return PictureFormat::Unknown;
    unsigned char magic[2] = {0, 0};
    if (std::fread(magic, 1, 2, f.get()) != 2)
        return PictureFormat::Unknown;
    if (magic[0] == 'P' && (magic[1] == '5' || magic[1] == '6'))
        return PictureFormat::Pnm;
    if (magic[0] == 'B' && magic[1] == 'M')
        return PictureFormat::Bmp;
    return PictureFormat::Unknown;
}

// ---------------------------------------------------------------- reading

PictureReader::~PictureReader() { close(); }

// Leaves error_ and failureKind_ alone, so the reason set by fail() outlives the closing. With
// height_ at 0, readStored refuses every row from here on. Calling it on a closed reader does no
// harm.
void PictureReader::close() {
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
    format_ = PictureFormat::Unknown;
    width_ = height_ = 0;
    row_.clear();
    row_.shrink_to_fit();
}

// The reason is stored before close(), and callers build their text before the call, so a later
// fclose cannot change the errno they quote.
bool PictureReader::fail(std::string why, OutcomeKind kind) {
    error_ = std::move(why);
    failureKind_ = kind;
    close();
    return false;
}

bool PictureReader::open(const std::string &path) {
    close();
    error_.clear();
    failureKind_ = OutcomeKind::Done;
    file_ = std::fopen(path.c_str(), "rb");
    if (!file_)
        return fail("cannot open " + pathText(path) + ": " + std::strerror(errno), OutcomeKind::FileFailure);
    struct stat st;
    // The size checks and row seeks need a file of known length, which a pipe or a device does not
    // give. A directory is turned away here too.
    if (fstat(fileno(file_), &st) != 0 || !S_ISREG(st.st_mode))
        return fail("not a regular file: " + pathText(path));
    fileSize_ = st.st_size;
    unsigned char magic[2] = {0, 0};
    if (std::fread(magic, 1, 2, file_) != 2)
        return fail("too short for a picture");
    // The format is chosen by content; the file's name plays no part. openPnm goes on reading from
    // behind these two bytes, while openBmp seeks back to the start.
    if (magic[0] == 'P' && (magic[1] == '5' || magic[1] == '6')) {
        channels_ = magic[1] == '6' ? 3 : 1;
        return openPnm();
    }
    if (magic[0] == 'B' && magic[1] == 'M')
        return openBmp();
    return fail("not a PPM, PGM or BMP file");
}

bool PictureReader::openPnm() {
    constexpr std::int64_t maxSide = std::numeric_limits<std::int32_t>::max();
    // Something must separate the magic from the width: "P6 4" and "P6#note" pass, "P64" does not.
    int after = std::getc(file_);
    if (after == '#')
        skipComment(file_);
    else if (!isPnmSpace(after))
        return fail("malformed PNM header");
    std::int64_t w, h, maxval;
    // The order is fixed by the format: width, height, maxval. Each call starts where the one
    // before stopped, so the short-circuit || also keeps the stream in step.
    if (!readPnmNumber(file_, maxSide, w, after) || !readPnmNumber(file_, maxSide, h, after) ||
        !readPnmNumber(file_, 65535, maxval, after))
        return fail("malformed PNM header");
    if (w < 1 || h < 1)
        return fail("PNM header gives an empty picture");
    if (maxval < 1)
        return fail("PNM maxval out of range");
    // A single whitespace character ends the header; readPnmNumber consumed it
    // (or the comment it started), so the raster begins here.
    const off_t here = ftello(file_);
    if (here < 0)
        return fail("cannot tell the PNM data offset");
    dataOffset_ = here;
    maxval_ = static_cast<int>(maxval);
    // Samples take two bytes once maxval passes 255. The product is taken in 64 bits: the widest
    // row allowed has about 12.9 thousand million bytes.
    rowBytes_ = w * channels_ * (maxval_ > 255 ? 2 : 1);
    stride_ = rowBytes_;
    const std::int64_t available = fileSize_ - dataOffset_;
    // Dividing instead of multiplying avoids an overflow: the largest sides with 6 bytes a pixel
    // would need about 2.8e19 bytes, more than 64 signed bits hold. The first test also covers a
    // raster shorter than one row. Bytes after the last row are allowed.
    if (available < rowBytes_ || h > available / rowBytes_)
        return fail("PNM header promises more pixels than the file holds");
    width_ = static_cast<std::int32_t>(w);
    height_ = static_cast<std::int32_t>(h);
    bottomUp_ = false;
    format_ = PictureFormat::Pnm;
    // A P6 of maxval 255 is read straight into the caller's row.
    if (!(channels_ == 3 && maxval_ == 255))
        row_.resize(static_cast<std::size_t>(rowBytes_));
    return true;
}

bool PictureReader::openBmp() {
    // Everything up to the largest information header and its bit fields.
    std::uint8_t hdr[14 + 124 + 12] = {};
    if (!seekTo(file_, 0))
        return fail("cannot read the bitmap header", OutcomeKind::FileFailure);
    const std::size_t got = std::fread(hdr, 1, sizeof hdr, file_);
    // 18 bytes reach to the end of the information header's size field, which decides how much
    // more must be there.
    if (got < 18)
        return fail("bitmap header cut short");
    const std::int64_t offBits = le32(hdr + 10);
    const std::uint32_t infoSize = le32(hdr + 14);
    if (infoSize != 40 && infoSize != 52 && infoSize != 56 && infoSize != 108 && infoSize != 124)
        return fail("unsupported bitmap information header");
    // From here the whole information header is known to be in hdr, so the fields up to offset 50
    // can be read without further checks.
    if (14 + static_cast<std::int64_t>(infoSize) > static_cast<std::int64_t>(got))
        return fail("bitmap header cut short");
    const std::int32_t w = static_cast<std::int32_t>(le32(hdr + 18));
    const std::int32_t h = static_cast<std::int32_t>(le32(hdr + 22));
    const int planes = le16(hdr + 26);
    const int bpp = le16(hdr + 28);
    const std::uint32_t compression = le32(hdr + 30);
    const std::uint32_t colours = le32(hdr + 46);
    // A negative height marks rows stored from the top down. The smallest 32-bit value is refused
    // because its positive counterpart does not fit into height_.
    if (w <= 0 || h == 0 || h == std::numeric_limits<std::int32_t>::min())
        return fail("bitmap dimensions out of range");
    if (planes != 1)
        return fail("bitmap planes not 1");
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return fail("unsupported bits per pixel");

    constexpr std::uint32_t kRgb = 0, kBitFields = 3;
    // The first byte after the information header, moved on below when masks follow it. The pixel
    // data may not begin before it.
    std::int64_t palettePos = 14 + infoSize;
    if (compression == kBitFields && (bpp == 16 || bpp == 32)) {
        // The three masks follow a 40-byte header, or are its next fields.
        if (infoSize == 40)
            palettePos += 12;
        // The masks end at byte 54 + 12 = 66. This matters for a 40-byte header, which has been
        // checked only up to byte 54; the longer headers already reach 66.
        if (got < 66)
            return fail("bitmap bit fields cut short");
        // Red, green, blue, in the order readRow fills its output.
        masks_ = {le32(hdr + 54), le32(hdr + 58), le32(hdr + 62)};
        for (std::uint32_t m : masks_)
            if (!contiguousMask(m) || (bpp == 16 && m > 0xffff))
                return fail("unsupported bitmap bit fields");
    } else if (compression == kRgb) {
        // Without masks of its own a 16-bit pixel has five bits a channel, with the top bit
        // unused, and a 32-bit pixel has one byte a channel, with the top byte unused.
        if (bpp == 16)
            masks_ = {0x7c00, 0x03e0, 0x001f};
        else if (bpp == 32)
            masks_ = {0xff0000, 0x00ff00, 0x0000ff};
    } else {
        return fail("unsupported bitmap compression");
    }
    if (offBits < palettePos || offBits >= fileSize_)
        return fail("bitmap pixel data offset out of range");

    paletteSize_ = 0;
    palette_.fill(0);
    if (bpp <= 8) {
        // The colour count only lowers the limit; 0 means the full table. The room before the
        // pixels lowers it further: an 8-bit file with a 40-byte header and pixels at 118 has (118
        // - 54) / 4 = 16 entries. This also keeps n within the 256 entries of the buffer.
        std::int64_t n = 1 << bpp;
        if (colours != 0 && colours < n)
            n = colours;
        // Only the entries that lie before the pixel data.
        n = std::min<std::int64_t>(n, (offBits - palettePos) / 4);
        std::uint8_t entries[256 * 4];
        if (n > 0) {
            if (!seekTo(file_, palettePos) ||
                std::fread(entries, 4, static_cast<std::size_t>(n), file_) != static_cast<std::size_t>(n))
                return fail("bitmap palette cut short");
        }
        // Entries lie as blue, green, red and a spare byte; palette_ keeps red, green, blue, so
        // that readRow can copy three bytes at once.
        for (std::int64_t i = 0; i < n; ++i) {
            palette_[3 * i] = entries[4 * i + 2];
            palette_[3 * i + 1] = entries[4 * i + 1];
            palette_[3 * i + 2] = entries[4 * i];
        }
        // May be 0. readRow shows indices from here up as black.
        paletteSize_ = static_cast<int>(n);
    }

    const std::int64_t rows = h < 0 ? -static_cast<std::int64_t>(h) : h;
    stride_ = bmpStride(w, bpp);
    // Rounded up to whole bytes, without the filler: 10 pixels of 1 bit take 17 / 8 = 2 bytes.
    rowBytes_ = (static_cast<std::int64_t>(w) * bpp + 7) / 8;
    // The last row may lack its filler; every pixel must be there.
    const std::int64_t available = fileSize_ - offBits - rowBytes_;
    // With the last row set aside, the others need a full stride each. Two 24-bit rows of 3 pixels
    // have 9 bytes in a stride of 12: with 21 bytes of data, available is 12 and 1 > 1 is false,
    // so they pass; with 20 bytes, 1 > 0 refuses them.
    if (available < 0 || rows - 1 > available / stride_)
        return fail("bitmap header promises more pixels than the file holds");

    dataOffset_ = offBits;
    bitsPerPixel_ = bpp;
    width_ = w;
    height_ = static_cast<std::int32_t>(rows);
    bottomUp_ = h > 0;
    format_ = PictureFormat::Bmp;
    row_.resize(static_cast<std::size_t>(rowBytes_));
    return true;
}

// The bytes of picture row y as the file stores them.
bool PictureReader::readStored(std::int32_t y, std::uint8_t *buffer) {
    // The file was checked to hold every row when it was opened: a row
    // that cannot be read now is a failure of the file.
    failureKind_ = OutcomeKind::FileFailure;
    // After close() or a failed open file_ is null, so such a call ends here with a reason instead
    // of touching the stream.
    if (!file_ || y < 0 || y >= height_) {
        error_ = "no such row";
        return false;
    }
    // In a bottom-up file of 10 rows, picture row 0 is stored row 9. The seek makes each read
    // independent of the one before, so rows may be asked for in any order.
    const std::int64_t stored = bottomUp_ ? height_ - 1 - y : y;
    if (!seekTo(file_, dataOffset_ + stored * stride_)) {
        error_ = "cannot seek to a row";
        return false;
    }
    if (std::fread(buffer, 1, static_cast<std::size_t>(rowBytes_), file_) != static_cast<std::size_t>(rowBytes_)) {
        error_ = "picture cut short";
        return false;
    }
    failureKind_ = OutcomeKind::Done;
    return true;
}

// The row comes in B, G, R order and without its filler; bgr must have room for 3 * width bytes.
bool PictureReader::readStoredRow(std::int32_t y, std::uint8_t *bgr) {
    if (!storedAsBgr24()) {
        error_ = "not a 24-bit bitmap";
        return false;
    }
    return readStored(y, bgr);
}

bool PictureReader::readRow(std::int32_t y, std::uint8_t *rgb) {
    // A P6 of maxval 255 holds the row as it is wanted: read straight into
    // the caller's row.
    const bool inPlace = format_ == PictureFormat::Pnm && channels_ == 3 && maxval_ == 255;
    // Rows that need decoding go through row_, which open() sized to rowBytes_. rgb must hold 3 *
    // width bytes either way, and its content is not to be used after a failure.
    if (!readStored(y, inPlace ? rgb : row_.data()))
        return false;
    if (inPlace)
        return true;

    const std::int64_t w = width_;
    const std::uint8_t *src = row_.data();
    if (format_ == PictureFormat::Pnm) {
        const std::int64_t samples = w * channels_;
        const bool wide = maxval_ > 255;
        const std::uint32_t top = static_cast<std::uint32_t>(maxval_);
        for (std::int64_t i = 0; i < samples; ++i) {
            // Two-byte samples have the high byte first, unlike the fields of a bitmap.
            std::uint32_t v = wide ? (static_cast<std::uint32_t>(src[2 * i]) << 8 | src[2 * i + 1]) : src[i];
            // A sample above maxval is cut to it; otherwise the result could pass 255 and wrap in
            // the cast to a byte.
            if (v > top)
                v = top;
            // Rounded to the nearest level: 512 of 1023 gives (130560 + 511) / 1023 = 128. The
            // largest product, 65535 * 255, stays well within 32 bits.
            const auto level = static_cast<std::uint8_t>((v * 255 + top / 2) / top);
            if (channels_ == 3)
                rgb[i] = level;
            else
                rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = level;
        }
        return true;
    }

    switch (bitsPerPixel_) {
    case 24:
        swapRedBlue(src, rgb, w);
        break;
    case 16:
    case 32:
        for (std::int64_t x = 0; x < w; ++x) {
            const std::uint32_t px = bitsPerPixel_ == 16 ? le16(src + 2 * x) : le32(src + 4 * x);
            rgb[3 * x] = maskedChannel(px, masks_[0]);
            rgb[3 * x + 1] = maskedChannel(px, masks_[1]);
            rgb[3 * x + 2] = maskedChannel(px, masks_[2]);
        }
        break;
    default: { // 1, 4, 8 bits: palette indices, leftmost pixel in the high bits
        const int bpp = bitsPerPixel_;
        const int perByte = 8 / bpp;
        const unsigned mask = (1u << bpp) - 1;
        for (std::int64_t x = 0; x < w; ++x) {
            // Counts down from the top of the byte: with 4 bits a pixel, x = 0 shifts by 4 and x =
            // 1 by 0; with 1 bit, x = 0 shifts by 7.
            const int shift = 8 - bpp * (1 + static_cast<int>(x % perByte));
            const unsigned index = (src[x / perByte] >> shift) & mask;
            if (static_cast<int>(index) < paletteSize_)
                std::memcpy(rgb + 3 * x, palette_.data() + 3 * index, 3);
            else
                std::memset(rgb + 3 * x, 0, 3); // an index past the palette shows black
        }
    }
    }
    return true;
}

// ---------------------------------------------------------------- writing

BmpWriter::~BmpWriter() { abandon(); }

// file_ is only borrowed from out_, so it is cleared and not closed here. Dropping out_ before its
// commit leaves the destination as it was.
void BmpWriter::abandon() {
    file_ = nullptr;
    out_.reset();
}

bool BmpWriter::fail(std::string why, OutcomeKind kind) {
    error_ = std::move(why);
    failureKind_ = kind;
    abandon();
    return false;
}

// A bitmap still under way is dropped first. The size is tested before any file is made, so a
// refused size leaves nothing on the disk.
bool BmpWriter::begin(const std::string &destination, RasterSize size, BmpPixels pixels, const std::uint32_t *palette) {
    abandon();
    error_.clear();
    failureKind_ = OutcomeKind::Done;
    if (!fits(size, pixels))
        return false;
    // A fresh name beside the destination, renamed over it at the end.
    out_ = std::make_unique<ReplacingFile>(destination);
    if (!out_->open())
        return fail(out_->error());
    return start(out_->file(), size, pixels, palette);
}

bool BmpWriter::fits(RasterSize size, BmpPixels pixels) {
    const std::int32_t width = size.cols, height = size.rows;
    if (width < 1 || height < 1)
        return fail("bitmap dimensions out of range", OutcomeKind::Refused);
    const int bpp = pixels == BmpPixels::Rgb24 ? 24 : 8;
    const std::int64_t dataOffset = pixels == BmpPixels::Rgb24 ? kBmp24DataOffset : kBmp8DataOffset;
    // The header keeps the file size in 32 bits.
    const std::int64_t imageSize = bmpStride(width, bpp) * height;
    if (imageSize > std::numeric_limits<std::uint32_t>::max() - dataOffset)
        return fail("picture too large for a bitmap", OutcomeKind::Refused);
    return true;
}

// Leaves the stream just behind the header, where the first row belongs.
bool BmpWriter::start(std::FILE *file, RasterSize size, BmpPixels pixels, const std::uint32_t *palette) {
    file_ = file;
    width_ = size.cols;
    height_ = size.rows;
    pixels_ = pixels;
    rowsWritten_ = 0;
    const std::vector<std::uint8_t> header = bmpHeader(size, pixels, palette);
    if (std::fwrite(header.data(), 1, header.size(), file_) != header.size())
        return fail("cannot write the bitmap header");
    dataOffset_ = static_cast<std::int64_t>(header.size());
    // Starts at 0, not at dataOffset_, so that the first write-back covers the header as well.
    startedTo_ = 0;
    behind_ = writesBack(fileno(file_));
    // One full stride with its filler zeroed. Its length is what the row methods write, and what
    // copyStoredRows compares with the bare pixels to find out whether there is filler.
    row_.assign(static_cast<std::size_t>(bmpStride(size.cols, pixels == BmpPixels::Rgb24 ? 24 : 8)), 0);
    return true;
}

// Rows are appended as they come, and the header says bottom-up, so the caller must start with the
// bottom row of the picture. A 24-bit row is given as R, G, B and an 8-bit row as palette indices.
bool BmpWriter::writeRow(const std::uint8_t *pixels) {
    if (!file_)
        return fail("bitmap not begun");
    if (rowsWritten_ >= height_)
        return fail("more rows than the bitmap holds");
    const std::int64_t w = width_;
    std::uint8_t *out = row_.data();
    if (pixels_ == BmpPixels::Rgb24) {
        swapRedBlue(pixels, out, w);
    } else {
        std::memcpy(out, pixels, static_cast<std::size_t>(w));
    }
    // The filler after the pixels was zeroed in begin() and is never written.
    if (std::fwrite(out, 1, row_.size(), file_) != row_.size())
        return fail(std::string("cannot write the bitmap: ") + std::strerror(errno));
    return rowsDone(1);
}

bool BmpWriter::writeStoredRow(const std::uint8_t *bgr) {
    if (!file_)
        return fail("bitmap not begun");
    if (pixels_ != BmpPixels::Rgb24)
        return fail("not a 24-bit bitmap");
    if (rowsWritten_ >= height_)
        return fail("more rows than the bitmap holds");
    // Only the pixels are copied in, so the filler written is zero whatever the source had in its
    // own.
    std::memcpy(row_.data(), bgr, static_cast<std::size_t>(3 * static_cast<std::int64_t>(width_)));
    if (std::fwrite(row_.data(), 1, row_.size(), file_) != row_.size())
        return fail(std::string("cannot write the bitmap: ") + std::strerror(errno));
    return rowsDone(1);
}

bool BmpWriter::copyStoredRows(int fd, std::int64_t offset, std::int32_t rows) {
    if (!file_)
        return fail("bitmap not begun");
    const std::int64_t rowBytes = 3 * static_cast<std::int64_t>(width_);
    // There is no filler when the width is a multiple of 4: 4 pixels take 12 bytes, a whole
    // stride, while 5 take 15 of 16. With filler, the source's own filler bytes would be carried
    // over.
    if (pixels_ != BmpPixels::Rgb24 || static_cast<std::int64_t>(row_.size()) != rowBytes)
        return fail("rows with filler cannot be copied whole");
    if (rows < 0 || rows > height_ - rowsWritten_)
        return fail("more rows than the bitmap holds");
    // The copy writes to the descriptor behind the stream's back. The header and rows still in the
    // stream's buffer must go out first, or they would land after the copied rows.
    if (std::fflush(file_) != 0)
        return fail(std::string("cannot write the bitmap: ") + std::strerror(errno));
    std::string why;
    if (!copyBytes({.from = fd, .offset = offset, .length = rows * rowBytes, .to = fileno(file_)}, &why))
        return fail(why == "cut short" ? std::string("picture cut short") : "cannot copy the bitmap rows: " + why);
    // The rows went past the stream: bring its position up to where they
    // end (not the file's end: a file written in place may be longer).
    const off_t end = ::lseek(fileno(file_), 0, SEEK_CUR);
    if (end < 0 || fseeko(file_, end, SEEK_SET) != 0)
        return fail(std::string("cannot write the bitmap: ") + std::strerror(errno));
    return rowsDone(rows);
}

bool BmpWriter::rowsDone(std::int32_t rows) {
    rowsWritten_ += rows;
    if (!behind_)
        return true;
    // The disk writing of what the rows added starts a few MiB at a time,
    // so that the sync at the end waits only for the last of it.
    constexpr std::int64_t kWriteBackStep = std::int64_t{8} << 20;
    // Where the rows so far end in the file. With a 54-byte header and rows of 36000 bytes, 233
    // rows end at 8388054, still short of 8 MiB, so the first step comes at row 234. The last row
    // starts the rest whatever its size.
    const std::int64_t end = dataOffset_ + rowsWritten_ * static_cast<std::int64_t>(row_.size());
    if (end - startedTo_ < kWriteBackStep && rowsWritten_ < height_)
        return true;
    // The system can only start writing what has left the stream's buffer.
    if (std::fflush(file_) != 0)
        return fail(std::string("cannot write the bitmap: ") + std::strerror(errno));
    startWriteBack(fileno(file_), startedTo_, end - startedTo_);
    startedTo_ = end;
    return true;
}

bool BmpWriter::finish() {
    if (!file_)
        return fail("bitmap not begun");
    // The header already promises height_ rows, so a shorter file must not replace the
    // destination.
    if (rowsWritten_ != height_)
        return fail("bitmap rows missing");
    file_ = nullptr;
    if (!out_->commit())
        return fail(out_->error());
    out_.reset();
    row_.clear();
    row_.shrink_to_fit();
    return true;
}

// The thread that writes one band while the next is filled.
struct BmpBandWriter::Writing {
    // Guards the fields below. While busy is set, the thread uses band, offset and length without
    // holding it, so the other side may touch them only once busy is false.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::uint8_t> band; // the band being written
    std::int64_t offset = 0, length = 0;
    bool busy = false, stop = false;
    std::string error; // of the last write, "" when it went well
    std::thread thread;

    // The thread starts in the body, after every member it uses has been built. fd is only used,
    // so it must stay open until the destructor has joined the thread.
    explicit Writing(int fd) {
        thread = std::thread([this, fd] {
            std::unique_lock lock(mutex);
            for (;;) {
                changed.wait(lock, [&] { return busy || stop; });
                // busy is looked at before stop, so a band handed over just before the destructor
                // runs is still written.
                if (!busy)
                    return;
                // The lock is let go for the slow write, so that the caller can fill its next band
                // meanwhile.
                lock.unlock();
                std::string why = writeAll(fd, band.data(), length, offset) ? "" : std::strerror(errno);
                if (why.empty())
                    startWriteBack(fd, offset, length);
                lock.lock();
                // Set under the lock together with busy, so that whoever sees busy false also sees
                // the outcome of that write.
                error = std::move(why);
                busy = false;
                changed.notify_all();
            }
        });
    }
    ~Writing() {
        {
            std::lock_guard lock(mutex);
            stop = true;
            changed.notify_all();
        }
        thread.join();
    }
};

// Defined here, below Writing, because destroying writing_ needs the complete type. The destructor
// thereby waits for a band still being written.
BmpBandWriter::BmpBandWriter() = default;
BmpBandWriter::~BmpBandWriter() = default;

// Resetting writing_ joins the thread, so nothing writes to the descriptor after this returns. The
// descriptor is forgotten, not closed. error_ stays, and later calls of put or finish report this
// first reason again.
bool BmpBandWriter::fail(std::string why) {
    error_ = std::move(why);
    fd_ = -1;
    writing_.reset();
    band_.clear();
    band_.shrink_to_fit();
    return false;
}

// Waits until the thread is idle and reports its last write. It must run before a new band is
// handed over, since the next write overwrites error.
bool BmpBandWriter::settle() {
    std::unique_lock lock(writing_->mutex);
    writing_->changed.wait(lock, [&] { return !writing_->busy; });
    if (writing_->error.empty())
        return true;
    std::string why = writing_->error;
    // Must come before fail(), which destroys writing_: its destructor takes this same mutex and
    // would wait forever. The text is copied out first for the same reason.
    lock.unlock();
    return fail(std::move(why));
}

bool BmpBandWriter::begin(int fd, RasterSize size) {
    const std::int32_t width = size.cols, height = size.rows;
    fd_ = fd;
    error_.clear();
    if (fd < 0)
        return fail("no file to write the bitmap into");
    if (width < 1 || height < 1)
        return fail("bitmap dimensions out of range");
    stride_ = bmpStride(width, 24);
    if (stride_ * height > std::numeric_limits<std::uint32_t>::max() - kBmp24DataOffset)
        return fail("picture too large for a bitmap");
    width_ = width;
    height_ = height;
    // At least one row, even when a row is larger than kBandBytes, and no more than the picture
    // has.
    bandRows_ = static_cast<std::int32_t>(std::clamp<std::int64_t>(kBandBytes / stride_, 1, height));
    bandStart_ = 0;
    next_ = 0;
    // Zeroed once: the filler after each row's pixels is never written over.
    band_.assign(static_cast<std::size_t>(stride_ * bandRows_), 0);
    const std::vector<std::uint8_t> header = bmpHeader(size, BmpPixels::Rgb24);
    // Written at offset 0 before the thread exists. The bands go to their own offsets behind it.
    if (!writeAll(fd, header.data(), static_cast<std::int64_t>(header.size()), 0))
        return fail(std::strerror(errno));
    try {
        writing_ = std::make_unique<Writing>(fd);
        // The same size as band_, since the two are swapped at every band, and zeroed as well, so
        // that the filler is right in both. The thread does not look at it before busy is set.
        writing_->band.assign(band_.size(), 0);
    } catch (const std::exception &) {
        return fail("cannot start the bitmap's writing");
    }
    return true;
}

// Gives the place for the next row, to be filled and then confirmed with put(y). The bytes go to
// the file as they stand, so they must be in B, G, R order. The pointer is good until that put,
// which may swap the buffers.
std::uint8_t *BmpBandWriter::row(std::int32_t y) {
    if (fd_ < 0 || y != next_)
        return nullptr;
    // The band's rows stand in stored order: its last picture row first.
    const std::int32_t bandEnd = std::min(bandStart_ + bandRows_, height_);
    // With bands of 4 in a picture of 10 rows, row 0 goes to slot 3 and row 3 to slot 0. The last
    // band has only rows 8 and 9, in slots 1 and 0.
    return band_.data() + static_cast<std::size_t>((bandEnd - 1 - y) * stride_);
}

bool BmpBandWriter::put(std::int32_t y) {
    if (fd_ < 0)
        return fail(error_.empty() ? "bitmap not begun" : error_);
    if (y != next_)
        return fail("bitmap rows out of order");
    ++next_;
    const std::int32_t bandEnd = std::min(bandStart_ + bandRows_, height_);
    if (next_ < bandEnd)
        return true;
    // The band holds stored rows height - bandEnd to height - 1 - bandStart,
    // from the start of the buffer (a short last band too, see row()). It
    // goes to the writing thread once that has written the band before.
    if (!settle())
        return false;
    {
        const std::lock_guard lock(writing_->mutex);
        // Swapping hands the filled band over without a copy and gets back the one already
        // written. Its old pixels stay in it until the next rows overwrite them.
        band_.swap(writing_->band);
        // For 10 rows in bands of 4, the first band starts 6 strides behind the header, the second
        // 2, and the last, of 2 rows, at 0. The file is thus filled from its end towards its
        // start.
        writing_->offset = kBmp24DataOffset + (height_ - bandEnd) * stride_;
        writing_->length = (bandEnd - bandStart_) * stride_;
        writing_->busy = true;
        writing_->changed.notify_all();
    }
    bandStart_ = bandEnd;
    return true;
}

bool BmpBandWriter::finish() {
    if (fd_ < 0)
        return fail(error_.empty() ? "bitmap not begun" : error_);
    if (next_ != height_)
        return fail("bitmap rows missing");
    // The last put handed over the last band; its outcome is known only after this wait.
    if (!settle())
        return false;
    // The thread has started the write-back of the bands; only the header is left. The descriptor
    // stays open for its owner.
    startWriteBack(fd_, 0, kBmp24DataOffset);
    fd_ = -1;
    writing_.reset();
    band_.clear();
    band_.shrink_to_fit();
    return true;
}

// Builds everything that stands before the pixels. It does not test the size: the caller must have
// made sure that the file size fits 32 bits, or the casts below would cut it. A palette is used
// only for Indexed8, with colours as 0xRRGGBB; null gives the grey ramp.
std::vector<std::uint8_t> bmpHeader(RasterSize size, BmpPixels pixels, const std::uint32_t *palette) {
    const std::int32_t width = size.cols, height = size.rows;
    const int bpp = pixels == BmpPixels::Rgb24 ? 24 : 8;
    const std::int64_t dataOffset = pixels == BmpPixels::Rgb24 ? kBmp24DataOffset : kBmp8DataOffset;
    const std::int64_t imageSize = bmpStride(width, bpp) * height;
    std::vector<std::uint8_t> h(static_cast<std::size_t>(dataOffset), 0);
    std::uint8_t *header = h.data();
    header[0] = 'B';
    header[1] = 'M';
    put32(header + 2, static_cast<std::uint32_t>(dataOffset + imageSize));
    put32(header + 10, static_cast<std::uint32_t>(dataOffset));
    put32(header + 14, 40);
    put32(header + 18, static_cast<std::uint32_t>(width));
    put32(header + 22, static_cast<std::uint32_t>(height)); // positive: rows stored bottom-up
    put16(header + 26, 1);
    put16(header + 28, static_cast<std::uint32_t>(bpp));
    put32(header + 30, 0);
    put32(header + 34, static_cast<std::uint32_t>(imageSize));
    put32(header + 38, 2835); // 72 dots per inch, for paint programs that show it
    put32(header + 42, 2835);
    put32(header + 46, pixels == BmpPixels::Indexed8 ? 256 : 0);
    put32(header + 50, 0);
    if (pixels == BmpPixels::Indexed8) {
        const std::array<std::uint32_t, 256> greys = greyPalette();
        const std::uint32_t *colours = palette ? palette : greys.data();
        for (int i = 0; i < 256; ++i) {
            // The table starts at 14 + 40 = 54 and takes 4 bytes an entry, 1024 in all.
            std::uint8_t *entry = header + 54 + 4 * i;
            entry[0] = static_cast<std::uint8_t>(colours[i]);       // blue
            entry[1] = static_cast<std::uint8_t>(colours[i] >> 8);  // green
            entry[2] = static_cast<std::uint8_t>(colours[i] >> 16); // red
            entry[3] = 0;
        }
    }
    return h;
}

// Entry i is the grey of level i, so a pixel's index is its brightness: entry 128 is 0x808080.
std::array<std::uint32_t, 256> greyPalette() {
    std::array<std::uint32_t, 256> p{};
    for (std::uint32_t i = 0; i < 256; ++i)
        p[i] = i << 16 | i << 8 | i;
    return p;
}

// ---------------------------------------------------------------- conversions

namespace {

// A conversion of a picture of this size that failed.
ConvertResult convertFailure(std::int32_t width, std::int32_t height, OutcomeKind kind, std::string why) {
    ConvertResult result;
    result.width = width;
    result.height = height;
    result.kind = kind;
    result.reason = std::move(why);
    return result;
}

ConvertResult writeBmpTo(RowSource &source, const std::string &destination, BmpOutput output,
                         const RowProgress &progress) {
    ConvertResult result;
    result.width = source.width();
    result.height = source.height();
    BmpWriter writer;
    const bool grey = output == BmpOutput::Grey8;
    // No palette is given, so the grey ramp applies and the levels computed below can be stored
    // directly as indices.
    if (!writer.begin(destination, {.cols = result.width, .rows = result.height},
                      grey ? BmpPixels::Indexed8 : BmpPixels::Rgb24)) {
        return convertFailure(result.width, result.height, writer.failureKind(), writer.error());
    }
    const std::size_t w = static_cast<std::size_t>(result.width);
    std::vector<std::uint8_t> rgb(3 * w);
    std::vector<std::uint8_t> levels(grey ? w : 0);
    // Stored row 0 is the bottom of the picture.
    for (std::int32_t r = 0; r < result.height; ++r) {
        if (!source.readRow(result.height - 1 - r, rgb.data())) {
            // The writer drops its temporary file.
            return convertFailure(result.width, result.height, OutcomeKind::FileFailure, "cannot read picture row");
        }
        if (grey) {
            for (std::size_t x = 0; x < w; ++x)
                levels[x] = greyLevel(rgb[3 * x], rgb[3 * x + 1], rgb[3 * x + 2]);
        }
        if (!writer.writeRow(grey ? levels.data() : rgb.data())) {
            return convertFailure(result.width, result.height, writer.failureKind(), writer.error());
        }
        // Called after the row is written, with 1 up to the height, and before finish: the last
        // call does not yet mean that the destination is in place.
        if (progress)
            progress(r + 1, result.height);
    }
    if (!writer.finish()) {
        return convertFailure(result.width, result.height, writer.failureKind(), writer.error());
    }
    return result;
}

} // namespace

ConvertResult writeBmp(RowSource &source, const std::string &destination, BmpOutput output,
                       const RowProgress &progress) {
    return writeBmpTo(source, destination, output, progress);
}

namespace {

// Rows copied by the kernel at a time, so that progress still follows the
// rows while the copy runs: about 8 MiB.
std::int32_t rowsAPiece(std::int64_t rowBytes) {
    // Rows of 36000 bytes give 233 a piece. A row longer than 8 MiB still gives 1, without which
    // the copying loop would not move on.
    return static_cast<std::int32_t>(std::max<std::int64_t>(1, (std::int64_t{8} << 20) / rowBytes));
}

// Whether the first bytes of the open file fd are header.
bool startsWith(int fd, const std::vector<std::uint8_t> &header) {
    std::vector<std::uint8_t> bytes(header.size());
    const auto n = static_cast<std::int64_t>(bytes.size());
    // A file shorter than the header gives fewer bytes and so counts as no match.
    return readUpTo(fd, 0, bytes.data(), n) == n && bytes == header;
}

// A 24-bit bitmap to a 24-bit bitmap: every stored row is what writing the
// decoded row gives, so the rows are handed on as they lie. With the very
// header the writer writes and no filler in the rows, the kernel copies
// them in pieces without their passing through this process.
ConvertResult handOnBgr24(PictureReader &reader, const std::string &destination, const RowProgress &progress) {
    ConvertResult result;
    result.width = reader.width();
    result.height = reader.height();
    const std::int32_t h = result.height;
    BmpWriter writer;
    if (!writer.begin(destination, {.cols = result.width, .rows = h}, BmpPixels::Rgb24)) {
        return convertFailure(result.width, result.height, writer.failureKind(), writer.error());
    }
    const std::int64_t rowBytes = 3 * static_cast<std::int64_t>(result.width);
    const std::int64_t stride = bmpStride(result.width, 24);
    // A source stored top-down, with filler, or with a header differing in any byte, such as
    // another resolution, goes row by row instead. Its pixels come out the same, under the
    // writer's own header.
    const bool whole = reader.bottomUp() && stride == rowBytes && reader.dataOffset() == kBmp24DataOffset &&
                       reader.fileSize() >= kBmp24DataOffset + stride * h &&
                       startsWith(reader.fd(), bmpHeader({.cols = result.width, .rows = h}, BmpPixels::Rgb24));
    if (whole) {
        const std::int32_t piece = rowsAPiece(rowBytes);
        for (std::int32_t r = 0; r < h; r += piece) {
            const std::int32_t n = std::min(piece, h - r);
            if (!writer.copyStoredRows(reader.fd(), kBmp24DataOffset + r * stride, n)) {
                return convertFailure(result.width, result.height, writer.failureKind(), writer.error());
            }
            // The rows of a piece are reported in one burst after the copy, so the caller sees the
            // same sequence of calls as on the other path.
            for (std::int32_t k = r; progress && k < r + n; ++k)
                progress(k + 1, h);
        }
    } else {
        std::vector<std::uint8_t> row(static_cast<std::size_t>(rowBytes));
        for (std::int32_t r = 0; r < h; ++r) {
            // Asking for picture rows from the bottom up suits both kinds of source: readStored
            // finds the row, so a top-down bitmap is turned over here.
            if (!reader.readStoredRow(h - 1 - r, row.data())) {
                return convertFailure(result.width, result.height, reader.failureKind(), reader.error());
            }
            if (!writer.writeStoredRow(row.data())) {
                return convertFailure(result.width, result.height, writer.failureKind(), writer.error());
            }
            if (progress)
                progress(r + 1, h);
        }
    }
    if (!writer.finish()) {
        return convertFailure(result.width, result.height, writer.failureKind(), writer.error());
    }
    return result;
}

ConvertResult convertFile(const std::string &source, const std::string &destination, BmpOutput output,
                          const RowProgress &progress) {
    PictureReader reader;
    if (!reader.open(source))
        return convertFailure(0, 0, reader.failureKind(), reader.error());
    // The shortcut holds only when both sides are 24-bit; a grey result needs the decoded colours.
    if (output == BmpOutput::Colour24 && reader.storedAsBgr24())
        return handOnBgr24(reader, destination, progress);
    ConvertResult result = writeBmpTo(reader, destination, output, progress);
    // A row the reader could not read says why in the reader's words.
    if (!result.ok() && !reader.error().empty()) {
        // open() cleared the reader's error, so text in it now comes from a failed row. When the
        // writer failed, it is empty and the writer's reason stands.
        result.kind = reader.failureKind();
        result.reason = reader.error();
    }
    return result;
}
} // namespace

ConvertResult convertToBmp24(const std::string &source, const std::string &destination, const RowProgress &progress) {
    return convertFile(source, destination, BmpOutput::Colour24, progress);
}

// Decodes and levels the rows of any source, even one that is already grey.
ConvertResult convertToGrey(const std::string &source, const std::string &destination, const RowProgress &progress) {
    return convertFile(source, destination, BmpOutput::Grey8, progress);
}

} // namespace orvanta
