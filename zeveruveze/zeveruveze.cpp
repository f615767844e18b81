// The graphics library: PPM and BMP go through the engine's exact,
// row-by-row code; every other format is decoded by Qt's image reader and
// written with the engine's bitmap writer. Needs QtGui only: no
// QGuiApplication, no platform plugin.
#include "zeveruveze/zeveruveze.h"

#include "terrain/bitmap_codec.h"

#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QString>

#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace orvanta;

// Qt refuses to decode a picture that needs more than 128 MB. 2048 MB lets a
// 12000 x 12000 picture decode even at 8 bytes per pixel (16-bit RGBA,
// 1.15 GB), and still stops a damaged header that claims gigapixels.
constexpr int kAllocationLimitMb = 2048;

void liftAllocationLimit() {
    const int current = QImageReader::allocationLimit();
    if (current != 0 && current < kAllocationLimitMb)
        QImageReader::setAllocationLimit(kAllocationLimitMb);
}

QString qtPath(const char *path) { return QString::fromLocal8Bit(path); }

// The last message of a decoder library during this thread's decode.
thread_local std::string decoderMessage;

// The TIFF library writes its errors and warnings to standard error unless
// it is given handlers; Qt's TIFF reader sets none. Ours keep the message as
// the reason of a failed read and write nothing. The library is the one
// Qt's plugin loaded (looked up by its name once loaded, never loaded here).
using TiffHandler = void (*)(const char *module, const char *format, va_list args);
using TiffSetHandler = TiffHandler (*)(TiffHandler);

extern "C" void keepTiffMessage(const char *module, const char *format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    decoderMessage = module && *module ? std::string(module) + ": " + text : std::string(text);
}

// What the decoders print on standard error while a picture is read (libpng
// prints its errors there itself) is taken into a buffer instead: a script's
// standard error shows no lines of theirs, and the last one becomes part of
// the reason of a failed read.
class StderrCapture {
public:
    StderrCapture() {
        std::fflush(stderr);
        buffer_ = ::memfd_create("zeveruveze-messages", MFD_CLOEXEC);
        saved_ = buffer_ >= 0 ? ::dup(STDERR_FILENO) : -1;
        if (saved_ < 0 || ::dup2(buffer_, STDERR_FILENO) < 0)
            release();
    }
    ~StderrCapture() { finish(); }
    StderrCapture(const StderrCapture &) = delete;
    StderrCapture &operator=(const StderrCapture &) = delete;

    // Puts standard error back; returns the last line written meanwhile.
    std::string finish() {
        if (saved_ < 0) {
            release();
            return {};
        }
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        std::string text;
        char chunk[4096];
        for (off_t at = 0;;) {
            const ssize_t n = ::pread(buffer_, chunk, sizeof chunk, at);
            if (n <= 0)
                break;
            text.append(chunk, static_cast<std::size_t>(n));
            at += n;
            if (text.size() > 65536)
                text.erase(0, text.size() - 4096);
        }
        release();
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        return text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
    }

private:
    void release() {
        if (saved_ >= 0)
            ::close(saved_);
        if (buffer_ >= 0)
            ::close(buffer_);
        saved_ = buffer_ = -1;
    }
    int buffer_ = -1, saved_ = -1;
};

void captureDecoderMessages() {
    static std::once_flag done;
    void *tiff = ::dlopen("libtiff.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!tiff)
        return; // not loaded yet: the next decode looks again
    std::call_once(done, [tiff] {
        for (const char *name : {"TIFFSetErrorHandler", "TIFFSetWarningHandler"})
            if (auto set = reinterpret_cast<TiffSetHandler>(::dlsym(tiff, name)))
                set(&keepTiffMessage);
    });
    ::dlclose(tiff);
}

// Why the last routine on this thread said no.
thread_local std::string lastError;

// Only regular files: a pipe or a device would never end. Sets lastError
// when it is not one.
bool isFile(const char *path) {
    if (!path || !*path) {
        lastError = "no file named";
        return false;
    }
    struct stat st {};
    if (::stat(path, &st) != 0) {
        lastError = std::string("cannot open ") + path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        lastError = std::string("not a regular file: ") + path;
        return false;
    }
    return true;
}

RowProgress progressOf(const PicInfo *info) {
    const PicProgressFn fn = info ? picInfoProgress(*info) : nullptr;
    if (!fn)
        return {};
    return [fn](std::int32_t done, std::int32_t total) { fn(done, total); };
}

std::int32_t report(PicInfo *info, bool ok, std::int32_t width, std::int32_t height, std::string why = {}) {
    if (info)
        picInfoSetSize(*info, ok ? width : 0, ok ? height : 0);
    lastError = ok ? std::string() : why.empty() ? std::string("the conversion failed") : std::move(why);
    return ok ? 1 : 0;
}

bool ourFormat(const char *path) { return sniffPictureFormat(path) != PictureFormat::Unknown; }

// A whole picture decoded by Qt; JPEGs can be decoded at 1/2, 1/4 or 1/8.
// A null image when it cannot be, with the reader's reason in *why.
// The size a picture declares is read first, and a picture larger than the
// largest terrain is not decoded (declared holds its size then): a few
// bytes can declare a picture of gigabytes. A format whose reader cannot
// tell the size first, or does not keep to the allocation limit (ICNS), is
// not decoded either.
QImage decodeWithQt(const char *path, std::int32_t jpegScale, std::string *why, QSize *declared = nullptr) {
    liftAllocationLimit();
    decoderMessage.clear();
    StderrCapture capture;
    QImageReader reader(qtPath(path));
    // Finding the format loads the decoder's plugin and its libraries.
    (void)reader.canRead();
    captureDecoderMessages();
    reader.setAutoTransform(true); // photos upright, as other viewers show them
    auto refuse = [&](std::string reason) {
        if (why)
            *why = std::move(reason);
        return QImage();
    };
    if (reader.format() == "icns")
        return refuse("ICNS pictures are not read: their reader does not keep to the memory limit");
    // No format at all: the read below fails with the reader's own words.
    const bool known = !reader.format().isEmpty();
    const QSize size = known && reader.supportsOption(QImageIOHandler::Size) ? reader.size() : QSize();
    if (known && !reader.supportsOption(QImageIOHandler::Size))
        return refuse("the picture's reader cannot tell its size before decoding it");
    if (known && !size.isValid()) {
        // A header that cannot be read: the decoder's own words say why.
        std::string reason = "its size cannot be read: " + reader.errorString().toStdString();
        if (const std::string printed = capture.finish(); !printed.empty() && decoderMessage.empty())
            decoderMessage = printed;
        if (!decoderMessage.empty())
            reason += " (" + decoderMessage + ")";
        return refuse(reason);
    }
    if (size.width() > kLargestPictureSide || size.height() > kLargestPictureSide) {
        if (declared)
            *declared = size;
        return refuse("the picture declares " + std::to_string(size.width()) + " x " + std::to_string(size.height()) +
                      " pixels, more than the largest terrain");
    }
    if (jpegScale >= 1 && jpegScale <= 3 && reader.format() == "jpeg") {
        const QSize full = size;
        const int d = 1 << jpegScale;
        if (full.isValid())
            reader.setScaledSize(QSize(qMax(1, (full.width() + d - 1) / d), qMax(1, (full.height() + d - 1) / d)));
    }
    QImage image;
    const bool read = reader.read(&image);
    if (const std::string printed = capture.finish(); !printed.empty() && decoderMessage.empty())
        decoderMessage = printed;
    if (!read) {
        // The decoder's own words say more than Qt's summary of them.
        std::string reason = reader.errorString().toStdString();
        if (!decoderMessage.empty())
            reason += " (" + decoderMessage + ")";
        if (why)
            *why = reason;
        return {};
    }
    return image;
}

// Rows of a decoded picture for the engine's writer; alpha is ignored.
class ImageRows final : public RowSource {
public:
    explicit ImageRows(QImage image) : image_(std::move(image)) {
        if (image_.format() != QImage::Format_RGB32 && image_.format() != QImage::Format_ARGB32)
            image_ = image_.convertToFormat(QImage::Format_ARGB32);
    }
    bool isNull() const { return image_.isNull(); }
    std::int32_t width() const override { return image_.width(); }
    std::int32_t height() const override { return image_.height(); }
    bool readRow(std::int32_t y, std::uint8_t *rgb) override {
        const auto *line = reinterpret_cast<const QRgb *>(image_.constScanLine(y));
        for (int x = 0; x < image_.width(); ++x) {
            rgb[3 * x] = static_cast<std::uint8_t>(qRed(line[x]));
            rgb[3 * x + 1] = static_cast<std::uint8_t>(qGreen(line[x]));
            rgb[3 * x + 2] = static_cast<std::uint8_t>(qBlue(line[x]));
        }
        return true;
    }

private:
    QImage image_;
};

std::int32_t convert(const char *source, const char *destination, PicInfo *info, std::int32_t jpegScale,
                     BmpOutput output) {
    if (!isFile(source) || !destination || !*destination)
        return report(info, false, 0, 0);
    const RowProgress progress = progressOf(info);
    ConvertResult result;
    if (ourFormat(source)) {
        result = output == BmpOutput::Colour24 ? convertToBmp24(source, destination, progress)
                                               : convertToGrey(source, destination, progress);
    } else {
        QSize declared;
        ImageRows rows(decodeWithQt(source, jpegScale, &result.error, &declared));
        if (!rows.isNull())
            result = writeBmp(rows, destination, output, progress);
        // A picture refused for its size fails with the size it declares,
        // so the caller can say why.
        if (declared.isValid()) {
            report(info, false, 0, 0, result.error);
            if (info)
                picInfoSetSize(*info, declared.width(), declared.height());
            return 0;
        }
    }
    return report(info, result.ok, result.width, result.height, result.error);
}

// The whole picture, for the palette conversion that needs all of it. A PPM
// or BMP is read by the engine, which checks its header against the file.
QImage wholePicture(const char *source, std::int32_t jpegScale, std::string *why) {
    if (!ourFormat(source))
        return decodeWithQt(source, jpegScale, why);
    PictureReader reader;
    if (!reader.open(source)) {
        *why = reader.error();
        return {};
    }
    QImage image(reader.width(), reader.height(), QImage::Format_RGB888);
    if (image.isNull()) {
        *why = "not enough memory for the picture";
        return {};
    }
    for (int y = 0; y < image.height(); ++y)
        if (!reader.readRow(y, image.scanLine(y))) {
            *why = reader.error();
            return {};
        }
    return image;
}

std::int32_t convertTo256(const char *source, const char *destination, PicInfo *info, std::int32_t jpegScale) {
    if (!isFile(source) || !destination || !*destination)
        return report(info, false, 0, 0);
    std::string why;
    const QImage picture = wholePicture(source, jpegScale, &why);
    if (picture.isNull())
        return report(info, false, 0, 0, why);
    // Qt keeps up to 256 colours exactly and dithers a picture with more.
    const QImage indexed = picture.convertToFormat(QImage::Format_Indexed8);
    if (indexed.isNull())
        return report(info, false, 0, 0);
    std::array<std::uint32_t, 256> palette{};
    const QList<QRgb> table = indexed.colorTable();
    for (qsizetype i = 0; i < table.size() && i < 256; ++i)
        palette[static_cast<std::size_t>(i)] = table[i] & 0xffffff;

    const std::int32_t w = indexed.width(), h = indexed.height();
    const RowProgress progress = progressOf(info);
    BmpWriter writer;
    if (!writer.begin(destination, w, h, BmpPixels::Indexed8, palette.data()))
        return report(info, false, 0, 0, writer.error());
    for (std::int32_t r = 0; r < h; ++r) {
        if (!writer.writeRow(indexed.constScanLine(h - 1 - r)))
            return report(info, false, 0, 0, writer.error());
        if (progress)
            progress(r + 1, h);
    }
    const bool finished = writer.finish();
    return report(info, finished, w, h, writer.error());
}

// No exception may cross the C boundary: an allocation that fails is a
// conversion that fails.
template <typename F> std::int32_t guarded(PicInfo *info, F &&f) {
    try {
        return f();
    } catch (const std::bad_alloc &) {
        return report(info, false, 0, 0, "not enough memory for the picture");
    } catch (const std::exception &e) {
        return report(info, false, 0, 0, e.what());
    }
}

} // namespace

extern "C" {

std::int32_t _Pic_Valid(const char *path) {
    return guarded(nullptr, [&]() -> std::int32_t {
        if (!isFile(path))
            return 0;
        std::string why;
        // Ours: the header is checked against the file's size, so a picture
        // cut short is refused here as by the conversion.
        if (ourFormat(path)) {
            PictureReader reader;
            const bool ok = reader.open(path);
            return report(nullptr, ok, 0, 0, reader.error());
        }
        // Qt's reader tells a format by its first bytes only; a yes here
        // must mean the conversion reads the picture, so it is decoded.
        const bool ok = !decodeWithQt(path, 0, &why).isNull();
        return report(nullptr, ok, 0, 0, why);
    });
}

const char *_Pic_Error() { return lastError.c_str(); }

std::int32_t _anytobmps(const char *source, const char *destination, PicInfo *info, std::int32_t,
                        std::int32_t jpegScale) {
    return guarded(info, [&] { return convert(source, destination, info, jpegScale, BmpOutput::Colour24); });
}

std::int32_t _anyto256(const char *source, const char *destination, PicInfo *info, std::int32_t,
                       std::int32_t jpegScale) {
    return guarded(info, [&] { return convertTo256(source, destination, info, jpegScale); });
}

std::int32_t _anytogrey(const char *source, const char *destination, PicInfo *info, std::int32_t,
                        std::int32_t jpegScale) {
    return guarded(info, [&] { return convert(source, destination, info, jpegScale, BmpOutput::Grey8); });
}

} // extern "C"
