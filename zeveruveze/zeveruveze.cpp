// The graphics library: PPM and BMP go through the engine's exact,
// row-by-row code; every other format is decoded by Qt's image reader and
// written with the engine's bitmap writer. Needs QtGui only: no
// QGuiApplication, no platform plugin.
#include "zeveruveze/zeveruveze.h"

#include "controls/bitmap_codec.h"

#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QString>

#include <array>
#include <exception>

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

// Only regular files: a pipe or a device would never end.
bool isFile(const char *path) { return path && *path && QFileInfo(qtPath(path)).isFile(); }

RowProgress progressOf(const PicInfo *info) {
    const PicProgressFn fn = info ? picInfoProgress(*info) : nullptr;
    if (!fn)
        return {};
    return [fn](std::int32_t done, std::int32_t total) { fn(done, total); };
}

std::int32_t report(PicInfo *info, bool ok, std::int32_t width, std::int32_t height) {
    if (info)
        picInfoSetSize(*info, ok ? width : 0, ok ? height : 0);
    return ok ? 1 : 0;
}

bool ourFormat(const char *path) { return sniffPictureFormat(path) != PictureFormat::Unknown; }

// A whole picture decoded by Qt; JPEGs can be decoded at 1/2, 1/4 or 1/8.
QImage decodeWithQt(const char *path, std::int32_t jpegScale) {
    liftAllocationLimit();
    QImageReader reader(qtPath(path));
    reader.setAutoTransform(true); // photos upright, as other viewers show them
    if (jpegScale >= 1 && jpegScale <= 3 && reader.format() == "jpeg") {
        const QSize full = reader.size();
        const int d = 1 << jpegScale;
        if (full.isValid())
            reader.setScaledSize(QSize(qMax(1, (full.width() + d - 1) / d), qMax(1, (full.height() + d - 1) / d)));
    }
    QImage image;
    if (!reader.read(&image))
        return {};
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
        ImageRows rows(decodeWithQt(source, jpegScale));
        if (!rows.isNull())
            result = writeBmp(rows, destination, output, progress);
    }
    return report(info, result.ok, result.width, result.height);
}

// The whole picture, for the palette conversion that needs all of it. A PPM
// or BMP is read by the engine, which checks its header against the file.
QImage wholePicture(const char *source, std::int32_t jpegScale) {
    if (!ourFormat(source))
        return decodeWithQt(source, jpegScale);
    PictureReader reader;
    if (!reader.open(source))
        return {};
    QImage image(reader.width(), reader.height(), QImage::Format_RGB888);
    if (image.isNull())
        return {};
    for (int y = 0; y < image.height(); ++y)
        if (!reader.readRow(y, image.scanLine(y)))
            return {};
    return image;
}

std::int32_t convertTo256(const char *source, const char *destination, PicInfo *info, std::int32_t jpegScale) {
    if (!isFile(source) || !destination || !*destination)
        return report(info, false, 0, 0);
    const QImage picture = wholePicture(source, jpegScale);
    if (picture.isNull())
        return report(info, false, 0, 0);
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
        return report(info, false, 0, 0);
    for (std::int32_t r = 0; r < h; ++r) {
        if (!writer.writeRow(indexed.constScanLine(h - 1 - r)))
            return report(info, false, 0, 0);
        if (progress)
            progress(r + 1, h);
    }
    return report(info, writer.finish(), w, h);
}

// No exception may cross the C boundary: an allocation that fails is a
// conversion that fails.
template <typename F> std::int32_t guarded(PicInfo *info, F &&f) {
    try {
        return f();
    } catch (const std::exception &) {
        return report(info, false, 0, 0);
    }
}

} // namespace

extern "C" {

std::int32_t _Pic_Valid(const char *path) {
    return guarded(nullptr, [&]() -> std::int32_t {
        if (!isFile(path))
            return 0;
        if (ourFormat(path)) {
            PictureReader reader;
            return reader.open(path) ? 1 : 0;
        }
        liftAllocationLimit();
        QImageReader reader(qtPath(path));
        return reader.canRead() ? 1 : 0;
    });
}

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
