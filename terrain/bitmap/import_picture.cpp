/*
 * Supplies two interchangeable sinks for an import's rows, given north first. One streams a P6
 * picture through a row buffer into a ReplacingFile, where commit() comes only in finish(). The
 * other hands rows to a BmpBandWriter over a stream the caller's function opens in begin(). Both
 * expect begin(), then row(y) and put(y) for each row in order, then finish(), and both turn a
 * failure into false plus a stored reason.
 */
#include "terrain/bitmap/import_picture.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "terrain/bitmap/bitmap_codec.h"
#include "terrain/files/file_util.h"
#include "terrain/files/path_text.h"

namespace orvanta {

std::string importPictureHeader(RasterSize size) {
    return "P6\n" + std::to_string(size.cols) + " " + std::to_string(size.rows) + "\n255\n";
}

namespace {

class PictureRows final : public ImportRows {
public:
    // file_ is built from path_, not from the moved-from parameter, so path_ must stay declared
    // before file_.
    explicit PictureRows(std::string path) : path_(std::move(path)), file_(path_) {}

    std::string name() const override { return "the import picture " + quotedPath(path_); }
    bool bitmapOrder() const override { return false; }

    bool begin(RasterSize size) override {
        if (!file_.open())
            return fail(reasonOf(file_.error()));
        const std::string header = importPictureHeader(size);
        const std::int32_t cols = size.cols;
        if (std::fwrite(header.data(), 1, header.size(), file_.file()) != header.size())
            return failErrno();
        // Widening cols before the multiplication keeps the byte count out of 32-bit arithmetic.
        row_.assign(3 * static_cast<std::size_t>(cols), 0);
        return true;
    }
    // Every row shares this one buffer and y is ignored, so the file's order is simply the order
    // of the put() calls.
    std::uint8_t *row(std::int32_t) override { return row_.data(); }
    bool put(std::int32_t) override {
        if (failed_)
            return false;
        return std::fwrite(row_.data(), 1, row_.size(), file_.file()) == row_.size() || failErrno();
    }
    // A failure in any earlier step skips the commit, so a picture with a missing row is never
    // committed.
    bool finish() override { return !failed_ && (file_.commit() || fail(reasonOf(file_.error()))); }
    const std::string &error() const override { return error_; }

private:
    bool fail(std::string why) {
        error_ = std::move(why);
        failed_ = true;
        return false;
    }
    // A short write may leave errno at 0, which then reads as a plain I/O error.
    bool failErrno() { return fail(std::strerror(errno ? errno : EIO)); }
    // The toolkit's reasons name the file; the caller names it already.
    static std::string reasonOf(const std::string &error) {
        // The last ": " is the one that counts, so a path that holds one itself does no harm: "'a:
        // b': No space left" gives "No space left".
        const std::size_t colon = error.rfind(": ");
        return colon == std::string::npos ? std::string(std::strerror(EIO)) : error.substr(colon + 2);
    }

    std::string path_;
    ReplacingFile file_;
    std::vector<std::uint8_t> row_;
    std::string error_;
    bool failed_ = false;
};

class BitmapRows final : public ImportRows {
public:
    BitmapRows(std::string name, std::function<std::FILE *(std::string &)> open)
        : name_(std::move(name)), open_(std::move(open)) {}

    std::string name() const override { return name_; }
    bool bitmapOrder() const override { return true; }

    bool begin(RasterSize size) override {
        const std::int32_t cols = size.cols, rows = size.rows;
        into_ = open_(error_);
        if (!into_)
            return false;
        // Nothing of the stream's own may stand between the positioned writes.
        if (std::fflush(into_) != 0) {
            error_ = std::strerror(errno);
            return false;
        }
        // Row filler counts too: 5 columns and 2 rows have a stride of 16, so the size is 54 + 32
        // = 86.
        size_ = kBmp24DataOffset + bmpStride(cols, 24) * rows;
        return writer_.begin(fileno(into_), size) || failed();
    }
    std::uint8_t *row(std::int32_t y) override { return writer_.row(y); }
    bool put(std::int32_t y) override { return writer_.put(y) || failed(); }
    bool finish() override {
        if (!writer_.finish())
            return failed();
        // The stream's position follows the bytes written past it, so that
        // whoever finishes the file sees all of it as written.
        if (fseeko(into_, static_cast<off_t>(size_), SEEK_SET) != 0) {
            error_ = std::strerror(errno);
            return false;
        }
        return true;
    }
    const std::string &error() const override { return error_; }

private:
    // Copies the writer's reason and returns false, so "step || failed()" passes success through
    // untouched.
    bool failed() {
        error_ = writer_.error();
        return false;
    }

    std::string name_;
    std::function<std::FILE *(std::string &)> open_;
    // Borrowed from open_'s caller: it is not closed here.
    std::FILE *into_ = nullptr;
    std::int64_t size_ = 0;
    BmpBandWriter writer_;
    std::string error_;
};

} // namespace

std::unique_ptr<ImportRows> importPictureRows(const std::string &path) { return std::make_unique<PictureRows>(path); }

std::unique_ptr<ImportRows> importBitmapRows(std::string name, std::function<std::FILE *(std::string &error)> open) {
    return std::make_unique<BitmapRows>(std::move(name), std::move(open));
}

} // namespace orvanta
