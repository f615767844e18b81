// The graphics library: PPM and BMP go through the engine's exact,
// row-by-row code; every other format is decoded by Qt's image reader and
// written with the engine's bitmap writer. Needs QtGui only: no
// QGuiApplication, no platform plugin.
#include "zeveruveze/zeveruveze.h"

#include "terrain/bitmap/bitmap_codec.h"
#include "terrain/files/path_text.h"

#include <QFile>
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
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <new>
#include <string>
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

// A picture opened by its path's own bytes with the C library, for Qt's
// reader to read as a device: a name in any encoding opens as the system
// names it. The file's name is only its extension, which the reader looks
// at to pick among the decoders of one format; nothing is opened by it.
class PictureDevice {
public:
    explicit PictureDevice(const char *path) {
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            error_ = std::strerror(errno);
            return;
        }
        const char *name = std::strrchr(path, '/');
        const char *dot = std::strrchr(name ? name + 1 : path, '.');
        QString extension;
        for (const char *c = dot ? dot + 1 : ""; *c; ++c) {
            if (static_cast<unsigned char>(*c) >= 0x80) {
                extension.clear();
                break;
            }
            extension += QLatin1Char(*c);
        }
        if (!extension.isEmpty())
            file_.setFileName(QStringLiteral("picture.") + extension);
        if (!file_.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            error_ = file_.errorString().toStdString();
        }
    }
    bool isOpen() const { return file_.isOpen(); }
    QIODevice *device() { return &file_; }
    // The system's reason when the file could not be opened.
    const std::string &error() const { return error_; }

private:
    QFile file_;
    std::string error_;
};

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

// What the decoders print on standard error while a picture is read
// (libpng prints its errors there itself: Qt's PNG reader gives it no error
// routine of its own) is taken into a buffer instead: a script's standard
// error shows no lines of theirs, and the last one becomes part of the
// reason of a failed read.
//
// Only the decoding thread's output is taken. Decoders print through the C
// library's stream `stderr`; while a capture runs, that variable names a
// stream of ours (made once, never closed) that hands each write from a
// thread with a capture under way to that thread's buffer, and every other
// write straight to descriptor 2. Descriptor 2 itself is never touched, so
// what another thread writes meanwhile, through the stream or directly (a
// sanitizer's report, a crash message), reaches standard error as it is
// written.
thread_local std::string *capturedText = nullptr;

ssize_t routeWrite(void *, const char *data, size_t size) {
    if (capturedText) {
        capturedText->append(data, size);
        return static_cast<ssize_t>(size);
    }
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(STDERR_FILENO, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    return done > 0 || size == 0 ? static_cast<ssize_t>(done) : -1;
}

FILE *routedStderr() {
    static FILE *const stream = [] {
        cookie_io_functions_t io{};
        io.write = routeWrite;
        FILE *f = ::fopencookie(nullptr, "w", io);
        if (f)
            std::setvbuf(f, nullptr, _IONBF, 0);
        return f;
    }();
    return stream;
}

// The captures under way in the process: the first puts our stream in
// place of the C library's, the last puts that one back.
struct StderrSwap {
    std::mutex mutex;
    int active = 0;
    FILE *previous = nullptr;
};
StderrSwap &stderrSwap() {
    static StderrSwap swap;
    return swap;
}

class StderrCapture {
public:
    StderrCapture() {
        FILE *routed = routedStderr();
        if (!routed)
            return;
        StderrSwap &swap = stderrSwap();
        const std::lock_guard<std::mutex> lock(swap.mutex);
        if (swap.active++ == 0) {
            std::fflush(stderr);
            swap.previous = stderr;
            stderr = routed;
        }
        capturedText = &text_;
        active_ = true;
    }
    ~StderrCapture() { finish(); }
    StderrCapture(const StderrCapture &) = delete;
    StderrCapture &operator=(const StderrCapture &) = delete;

    // Ends the capture; returns the last line written meanwhile.
    std::string finish() {
        if (!active_)
            return {};
        active_ = false;
        capturedText = nullptr;
        {
            StderrSwap &swap = stderrSwap();
            const std::lock_guard<std::mutex> lock(swap.mutex);
            if (--swap.active == 0)
                stderr = swap.previous;
        }
        std::string text = std::move(text_);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        const std::size_t lastBreak = text.rfind('\n');
        return lastBreak == std::string::npos ? text : text.substr(lastBreak + 1);
    }

private:
    std::string text_;
    bool active_ = false;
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
bool isFile(const char *path, struct stat *seen = nullptr) {
    if (!path || !*path) {
        lastError = "no file named";
        return false;
    }
    struct stat own {};
    struct stat &st = seen ? *seen : own;
    if (::stat(path, &st) != 0) {
        lastError = "cannot open " + pathText(path) + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        lastError = "not a regular file: " + pathText(path);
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
        picInfoSetSize(*info, {.cols = ok ? width : 0, .rows = ok ? height : 0});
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
// not decoded either. *format, when given, gets the reader's name of the
// format ("png", "jpeg").
QImage decodeWithQt(const char *path, std::int32_t jpegScale, std::string *why, QSize *declared = nullptr,
                    QByteArray *format = nullptr) {
    liftAllocationLimit();
    decoderMessage.clear();
    PictureDevice file(path);
    if (!file.isOpen()) {
        if (why)
            *why = "cannot open it: " + file.error();
        return {};
    }
    StderrCapture capture;
    QImageReader reader(file.device());
    // Finding the format loads the decoder's plugin and its libraries.
    (void)reader.canRead();
    captureDecoderMessages();
    if (format)
        *format = reader.format();
    // What the decoder printed, once the capture has ended.
    const auto keepPrinted = [&] {
        if (const std::string printed = capture.finish(); !printed.empty() && decoderMessage.empty())
            decoderMessage = printed;
    };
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
        keepPrinted();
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
    keepPrinted();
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

// The picture _Pic_Valid decoded last on this thread, kept for the
// conversion that follows it: the picture control asks before every
// conversion, and one decode then serves both. A conversion takes it only
// for the same path and the file unchanged since (device, inode, size,
// modification and change times as _Pic_Valid saw them before decoding),
// and only when it would decode the picture the same way (a JPEG at full
// size). Every routine lets it go, so it is never kept past the next call.
struct KeptPicture {
    std::string path;
    struct stat seen {};
    QImage image;
    bool jpeg = false;
};
thread_local KeptPicture kept;

bool unchanged(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// The kept picture when it is the one a conversion of path at jpegScale
// would decode now; a null image otherwise.
QImage takeKeptPicture(const char *path, std::int32_t jpegScale) {
    KeptPicture k = std::move(kept);
    kept = KeptPicture{};
    struct stat now {};
    if (k.image.isNull() || !path || k.path != path || ::stat(path, &now) != 0 || !unchanged(k.seen, now))
        return {};
    if (k.jpeg && jpegScale >= 1 && jpegScale <= 3)
        return {};
    return std::move(k.image);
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
    QImage validated = takeKeptPicture(source, jpegScale);
    if (!isFile(source) || !destination || !*destination)
        return report(info, false, 0, 0);
    const RowProgress progress = progressOf(info);
    ConvertResult result;
    if (!validated.isNull()) {
        ImageRows rows(std::move(validated));
        result = writeBmp(rows, destination, output, progress);
    } else if (ourFormat(source)) {
        result = output == BmpOutput::Colour24 ? convertToBmp24(source, destination, progress)
                                               : convertToGrey(source, destination, progress);
    } else {
        QSize declared;
        std::string why;
        ImageRows rows(decodeWithQt(source, jpegScale, &why, &declared));
        if (!rows.isNull())
            result = writeBmp(rows, destination, output, progress);
        else
            static_cast<Outcome &>(result) = Outcome::refused(why);
        // A picture refused for its size fails with the size it declares,
        // so the caller can say why.
        if (declared.isValid()) {
            report(info, false, 0, 0, result.reason);
            if (info)
                picInfoSetSize(*info, {.cols = declared.width(), .rows = declared.height()});
            return 0;
        }
    }
    return report(info, result.ok(), result.width, result.height, result.reason);
}

// The whole picture, for the palette conversion that needs all of it. A PPM
// or BMP is read by the engine, which checks its header against the file.
QImage wholePicture(const char *source, std::int32_t jpegScale, std::string *why) {
    if (QImage validated = takeKeptPicture(source, jpegScale); !validated.isNull())
        return validated;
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
    if (!isFile(source) || !destination || !*destination) {
        kept = KeptPicture{};
        return report(info, false, 0, 0);
    }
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
    if (!writer.begin(destination, {.cols = w, .rows = h}, BmpPixels::Indexed8, palette.data()))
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

// A picture opened for its rows: decoded whole by Qt, or one of ours read
// row by row, one reader at a time.
struct OpenPicture {
    std::unique_ptr<ImageRows> image;
    std::unique_ptr<PictureReader> reader;
    std::mutex mutex;
};

OpenPicture *openPicture(const char *source, PicInfo *info, std::int32_t jpegScale) {
    QImage validated = takeKeptPicture(source, jpegScale);
    if (!isFile(source)) {
        report(info, false, 0, 0, lastError);
        return nullptr;
    }
    auto picture = std::make_unique<OpenPicture>();
    if (validated.isNull() && ourFormat(source)) {
        picture->reader = std::make_unique<PictureReader>();
        if (!picture->reader->open(source)) {
            report(info, false, 0, 0, picture->reader->error());
            return nullptr;
        }
        report(info, true, picture->reader->width(), picture->reader->height());
        return picture.release();
    }
    std::string why;
    QSize declared;
    if (validated.isNull())
        validated = decodeWithQt(source, jpegScale, &why, &declared);
    picture->image = std::make_unique<ImageRows>(std::move(validated));
    if (picture->image->isNull()) {
        report(info, false, 0, 0, why);
        // A picture refused for its size leaves the size it declares.
        if (declared.isValid() && info)
            picInfoSetSize(*info, {.cols = declared.width(), .rows = declared.height()});
        return nullptr;
    }
    report(info, true, picture->image->width(), picture->image->height());
    return picture.release();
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
        kept = KeptPicture{};
        struct stat seen {};
        if (!isFile(path, &seen))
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
        // must mean the conversion reads the picture, so it is decoded, and
        // kept for the conversion that follows.
        QByteArray format;
        QImage picture = decodeWithQt(path, 0, &why, nullptr, &format);
        const bool ok = !picture.isNull();
        if (ok)
            kept = KeptPicture{path, seen, std::move(picture), format == "jpeg"};
        return report(nullptr, ok, 0, 0, why);
    });
}

const char *_Pic_Error() { return lastError.c_str(); }

void *_Pic_Open(const char *source, PicInfo *info, std::int32_t jpegScale) {
    try {
        return openPicture(source, info, jpegScale);
    } catch (const std::bad_alloc &) {
        report(info, false, 0, 0, "not enough memory for the picture");
    } catch (const std::exception &e) {
        report(info, false, 0, 0, e.what());
    }
    return nullptr;
}

std::int32_t _Pic_Row(void *handle, std::int32_t y, std::uint8_t *rgb) {
    auto *picture = static_cast<OpenPicture *>(handle);
    if (!picture || !rgb)
        return 0;
    if (picture->image)
        return y >= 0 && y < picture->image->height() && picture->image->readRow(y, rgb) ? 1 : 0;
    const std::lock_guard<std::mutex> lock(picture->mutex);
    return picture->reader->readRow(y, rgb) ? 1 : 0;
}

void _Pic_Close(void *picture) { delete static_cast<OpenPicture *>(picture); }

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
