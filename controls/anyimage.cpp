#include "controls/anyimage.h"

#include <QFile>
#include <QImageReader>
#include <QLibrary>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>
#include <unistd.h>

#include "seams/dialogs.h"
#include "terrain/bitmap/bitmap_codec.h"
#include "terrain/control_layout/fit_proportional.h"
#include "terrain/files/file_util.h"
#include "terrain/files/install_layout.h"
#include "terrain/files/working_folder.h"

using namespace orvanta;

namespace {

// The graphics library stands in the program's private library folder and is
// opened there by its absolute path.
QString defaultLibrary() { return QFile::decodeName(privateLibraryPath("libzeveruveze.so").c_str()); }

QString &libraryNameSetting() {
    static QString name = defaultLibrary();
    return name;
}

Dialogs &defaultDialogs() {
    static QtDialogs dialogs;
    return dialogs;
}

// The file part of a path by the program's one rule: what follows the last
// "/" or "\" (names written on the other platform travel in project files);
// ":" is an ordinary character of a name here.
QString filePart(const QString &path) { return QString::fromStdString(orvanta::fileNameOf(path.toStdString())); }

// From the last dot of the file part, dot included, upper-cased.
QString upperExtension(const QString &path) {
    const QString file = filePart(path);
    const qsizetype dot = file.lastIndexOf('.');
    return dot < 0 ? QString() : file.mid(dot).toUpper();
}

QString baseName(const QString &path) {
    const QString file = filePart(path);
    const qsizetype dot = file.lastIndexOf('.');
    return dot < 0 ? file : file.left(dot);
}

// The temporary folder by the program's one rule (TMPDIR, then TEMP, then
// TMP, then the system's own; see temporaryRoot); always ending in "/".
QString temporaryFolder() {
    QString dir = QFile::decodeName(QByteArray::fromStdString(temporaryRoot()));
    if (!dir.endsWith('/'))
        dir += '/';
    return dir;
}

// Creates the empty temporary bitmap "x<base>-XXXXXX.bmp" in `dir` under a
// name no file had, without following a link planted in the shared folder
// (mkstemps opens with O_CREAT | O_EXCL, mode 0600). Empty when it cannot be
// created. The base is cut so that the name stays within the 255 bytes a
// file name may take.
QByteArray createTempBitmap(const QString &dir, const QString &base) {
    constexpr qsizetype kMaxBase = 60; // up to 180 bytes in UTF-8
    QString kept = base.left(kMaxBase);
    if (!kept.isEmpty() && kept.back().isHighSurrogate())
        kept.chop(1);
    QByteArray pattern = QFile::encodeName(dir + 'x' + kept + "-XXXXXX.bmp");
    const int fd = ::mkstemps(pattern.data(), 4);
    if (fd < 0)
        return {};
    ::close(fd);
    return pattern;
}

} // namespace

TAnyImage::TAnyImage(QWidget *parent) : QWidget(parent), dialogs_(&defaultDialogs()) {
    picInfoClear(info_);
    tempDir_ = temporaryFolder();
    setMouseTracking(true);
}

TAnyImage::~TAnyImage() { FlushLibrary(); }

void TAnyImage::setLibraryName(const QString &name) { libraryNameSetting() = name.isEmpty() ? defaultLibrary() : name; }

QString TAnyImage::libraryName() { return libraryNameSetting(); }

void TAnyImage::setDialogs(Dialogs *dialogs) { dialogs_ = dialogs ? dialogs : &defaultDialogs(); }

// ---------------------------------------------------------------- writers

void TAnyImage::setFileName(const QString &name) {
    if (name == fileName_)
        return;
    LoadPicture(name);
}

void TAnyImage::setJpegScale(int value) {
    if (value == jpegScale_)
        return;
    jpegScale_ = static_cast<Jpegscale>(std::clamp(value, 0, 2));
    if (extension_ == ".JPG")
        reload();
}

void TAnyImage::setPcdSize(int value) {
    if (value == pcdSize_)
        return;
    pcdSize_ = static_cast<Pcdsize>(std::clamp(value, 0, 2));
    if (extension_ == ".PCD")
        reload();
}

void TAnyImage::setTruColor(bool value) {
    if (value == truColor_)
        return;
    truColor_ = value;
    reload();
}

void TAnyImage::setAutoFlush(bool value) {
    autoFlush_ = value;
    FlushLibrary();
}

void TAnyImage::setProportional(bool value) {
    proportional_ = value;
    if (!value)
        return;
    setAutoSize(false);
    setStretch(true);
    FitProportional();
}

void TAnyImage::setCenterOnParent(bool value) {
    if (value == centerOnParent_)
        return;
    centerOnParent_ = value;
    if (value)
        reload();
}

void TAnyImage::setAutoSize(bool value) {
    autoSize_ = value;
    if (autoSize_ && !image_.isNull())
        resize(shownSize());
    updateGeometry();
}

void TAnyImage::setZoom(double zoom) {
    zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    if (zoom == zoom_)
        return;
    zoom_ = zoom;
    if (autoSize_ && !image_.isNull())
        resize(shownSize());
    updateGeometry();
    update();
}

// The picture's size on screen: at least a pixel a side, and never a pixel
// that would show no cell.
QSize TAnyImage::shownSize() const {
    if (image_.isNull())
        return {};
    const auto side = [this](int cells) { return std::max(1, static_cast<int>(std::floor(cells * zoom_))); };
    return QSize(side(image_.width()), side(image_.height()));
}

int TAnyImage::cellOfPixel(int pixel) const {
    if (zoom_ == 1.0)
        return pixel;
    return static_cast<int>(std::floor((pixel + 0.5) / zoom_));
}

QRect TAnyImage::pixelsOfCells(const QRect &cells) const {
    if (stretch_ && !image_.isNull() && image_.width() > 0 && image_.height() > 0) {
        const double sx = static_cast<double>(width()) / image_.width();
        const double sy = static_cast<double>(height()) / image_.height();
        return QRect(QPoint(static_cast<int>(std::floor(cells.left() * sx)) - 1,
                            static_cast<int>(std::floor(cells.top() * sy)) - 1),
                     QPoint(static_cast<int>(std::ceil((cells.right() + 1) * sx)),
                            static_cast<int>(std::ceil((cells.bottom() + 1) * sy))));
    }
    if (zoom_ == 1.0)
        return cells;
    return QRect(QPoint(static_cast<int>(std::floor(cells.left() * zoom_)) - 1,
                        static_cast<int>(std::floor(cells.top() * zoom_)) - 1),
                 QPoint(static_cast<int>(std::ceil((cells.right() + 1) * zoom_)),
                        static_cast<int>(std::ceil((cells.bottom() + 1) * zoom_))));
}

void TAnyImage::setLook(PictureLook *look) {
    look_ = look;
    lookChanged();
}

void TAnyImage::lookChanged() {
    if (look_)
        look_->pictureChanged(image_);
    update();
    emit lookUpdated();
}

void TAnyImage::setStretch(bool value) {
    if (value == stretch_)
        return;
    stretch_ = value;
    update();
}

// ---------------------------------------------------------------- loading

void TAnyImage::LoadPicture(const QString &name) {
    fileName_ = name;
    extension_ = upperExtension(name);
    lastLoadSucceeded_ = false;

    if (extension_ == ".ICO" || extension_ == ".WMF" || extension_ == ".EMF") {
        lastLoadSucceeded_ = loadDirectly(name);
        return;
    }

    picInfoSetProgress(info_, progressHook_);
    if (!library_) {
        library_ = std::make_unique<QLibrary>(libraryName());
        if (!library_->load()) {
            library_.reset();
            showError("Cannot find zeveruveze.dll", "AnyImage");
            return;
        }
    }
    convertProc_ = reinterpret_cast<PicConvertFn>(library_->resolve(truColor_ ? "_anytobmps" : "_anyto256"));
    validProc_ = reinterpret_cast<PicValidFn>(library_->resolve("_Pic_Valid"));
    if (!convertProc_ || !validProc_)
        showError("Cannot find Routine", "ZeveruvEze");
    else
        lastLoadSucceeded_ = convertAndRead(name);

    if (autoFlush_)
        FlushLibrary();
}

// Icons through Qt's reader. Metafiles have no reader here, so they fail
// like any unreadable file and the picture shown before stays.
bool TAnyImage::loadDirectly(const QString &name) {
    QImageReader reader(name);
    QImage picture;
    if (!reader.read(&picture))
        return false;
    image_ = std::move(picture);
    pictureChanged();
    return true;
}

// Converts through the library into a fresh temporary bitmap, shows it when
// the library accepted and converted the file, and deletes it either way.
bool TAnyImage::convertAndRead(const QString &name) {
    const QByteArray temp = createTempBitmap(tempDir_, baseName(name));
    tempBitmap_ = QFile::decodeName(temp);
    if (temp.isEmpty())
        return false; // no place to convert into: like a failed conversion
    const QByteArray source = QFile::encodeName(name);
    bool shown = false;
    if (picTrue(validProc_(source.constData())) &&
        picTrue(convertProc_(source.constData(), temp.constData(), &info_, pcdSize_ + 1, jpegScale_))) {
        shown = readBitmap(temp);
        if (shown && proportional_)
            FitProportional();
    }
    ::unlink(temp.constData());
    return shown;
}

// Reads the converted bitmap row by row straight into a 3-byte-per-pixel
// picture. The old picture is let go only once the new file has proved
// readable, and before the new one is allocated, so two large pictures are
// never held at once. Should a row fail after that, the control is left
// without a picture rather than with a part of one.
bool TAnyImage::readBitmap(const QByteArray &path) {
    PictureReader reader;
    if (!reader.open(path.toStdString()))
        return false;
    image_ = QImage();
    QImage picture(reader.width(), reader.height(), QImage::Format_RGB888);
    bool complete = !picture.isNull();
    for (int y = 0; complete && y < picture.height(); ++y)
        complete = reader.readRow(y, picture.scanLine(y));
    if (complete)
        image_ = std::move(picture);
    pictureChanged();
    return complete;
}

void TAnyImage::pictureChanged() {
    if (look_)
        look_->pictureChanged(image_);
    if (autoSize_ && !image_.isNull())
        resize(shownSize());
    updateGeometry();
    update();
    emit pictureReplaced();
}

void TAnyImage::clearPicture() {
    image_ = QImage();
    pictureChanged();
}

void TAnyImage::adoptPicture(QImage picture, const QString &name) {
    fileName_ = name;
    extension_ = upperExtension(name);
    image_ = std::move(picture);
    pictureChanged();
}

void TAnyImage::FlushLibrary() {
    if (library_)
        library_->unload();
    library_.reset();
    convertProc_ = nullptr;
    validProc_ = nullptr;
}

void TAnyImage::showError(const QString &text, const QString &title) {
    dialogs_->message(focusedWindow(), text, title, QMessageBox::Ok, QMessageBox::Critical);
}

void TAnyImage::FitProportional() {
    const auto fit =
        fitProportional({.width = image_.width(), .height = image_.height()}, {.width = width(), .height = height()});
    if (!fit)
        return;
    if (centerOnParent_ && parentWidget()) {
        const QRect client = parentWidget()->contentsRect();
        if (const auto left = centredOffset(client.width(), fit->width))
            move(client.left() + *left, y());
        if (const auto top = centredOffset(client.height(), fit->height))
            move(x(), client.top() + *top);
    }
    if (width() != fit->width)
        resize(fit->width, height());
    if (height() != fit->height)
        resize(width(), fit->height);
}

// ---------------------------------------------------------------- pixels

QRgb TAnyImage::pixel(int x, int y) const { return image_.valid(x, y) ? image_.pixel(x, y) : 0xffffffffu; }

void TAnyImage::setPixel(int x, int y, QRgb colour) {
    if (!image_.valid(x, y))
        return;
    if (image_.format() == QImage::Format_RGB888) {
        uchar *p = image_.scanLine(y) + 3 * x;
        p[0] = static_cast<uchar>(qRed(colour));
        p[1] = static_cast<uchar>(qGreen(colour));
        p[2] = static_cast<uchar>(qBlue(colour));
    } else {
        image_.setPixel(x, y, colour);
    }
    emit cellsPainted(QRect(x, y, 1, 1));
    QRect cells(x, y, 1, 1);
    if (look_ && look_->active())
        cells = look_->cellsChanged(image_, cells);
    if (stretch_)
        update();
    else
        update(pixelsOfCells(cells));
}

QSize TAnyImage::sizeHint() const { return image_.isNull() ? QWidget::sizeHint() : shownSize(); }

// ---------------------------------------------------------------- painting

void TAnyImage::paintEvent(QPaintEvent *event) {
    if (image_.isNull())
        return;
    QPainter painter(this);
    const QRect exposed = event->rect();
    if (stretch_) {
        if (width() <= 0 || height() <= 0)
            return;
        const double sx = static_cast<double>(image_.width()) / width();
        const double sy = static_cast<double>(image_.height()) / height();
        const QRectF source(exposed.x() * sx, exposed.y() * sy, exposed.width() * sx, exposed.height() * sy);
        painter.drawImage(QRectF(exposed), image_, source);
    } else if (zoom_ == 1.0 && !(look_ && look_->active())) {
        const QRect area = exposed & image_.rect();
        if (!area.isEmpty())
            painter.drawImage(area.topLeft(), image_, area);
    } else {
        paintZoomed(painter, exposed & QRect(QPoint(0, 0), shownSize()));
    }
}

// Each pixel shows the one cell cellOfPixel() gives, the cell the pointer
// over it acts on; only the exposed pixels are computed, so a zoomed-out
// view of a large terrain costs no more than its window.
void TAnyImage::paintZoomed(QPainter &painter, const QRect &area) {
    if (area.isEmpty())
        return;
    const int w = area.width();
    std::vector<int> columns(static_cast<std::size_t>(w));
    for (int i = 0; i < w; ++i)
        columns[static_cast<std::size_t>(i)] = std::min(cellOfPixel(area.left() + i), image_.width() - 1);
    QImage strip(w, area.height(), QImage::Format_RGB888);
    const bool looked = look_ && look_->active();
    const bool rgb888 = image_.format() == QImage::Format_RGB888;
    for (int j = 0; j < area.height(); ++j) {
        const int y = std::min(cellOfPixel(area.top() + j), image_.height() - 1);
        uchar *out = strip.scanLine(j);
        if (looked) {
            look_->drawRow(image_, y, columns.data(), w, out);
        } else if (rgb888) {
            const uchar *row = image_.constScanLine(y);
            for (int i = 0; i < w; ++i) {
                const uchar *c = row + 3 * columns[static_cast<std::size_t>(i)];
                out[3 * i] = c[0];
                out[3 * i + 1] = c[1];
                out[3 * i + 2] = c[2];
            }
        } else {
            for (int i = 0; i < w; ++i) {
                const QRgb c = image_.pixel(columns[static_cast<std::size_t>(i)], y);
                out[3 * i] = static_cast<uchar>(qRed(c));
                out[3 * i + 1] = static_cast<uchar>(qGreen(c));
                out[3 * i + 2] = static_cast<uchar>(qBlue(c));
            }
        }
    }
    painter.drawImage(area.topLeft(), strip);
}

// ---------------------------------------------------------------- mouse

QPoint TAnyImage::cellAt(const QPointF &position) const {
    double x = position.x();
    double y = position.y();
    if (stretch_ && !image_.isNull() && width() > 0 && height() > 0) {
        x = x * image_.width() / width();
        y = y * image_.height() / height();
        return QPoint(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)));
    }
    return QPoint(cellOfPixel(static_cast<int>(std::floor(x))), cellOfPixel(static_cast<int>(std::floor(y))));
}

void TAnyImage::wheelEvent(QWheelEvent *event) {
    if (!(event->modifiers() & Qt::ControlModifier)) {
        event->ignore(); // the scroll box scrolls
        return;
    }
    wheelRest_ += event->angleDelta().y();
    const int steps = wheelRest_ / 120;
    wheelRest_ -= steps * 120;
    if (steps != 0)
        emit zoomWheel(steps, event->position().toPoint());
    event->accept();
}

void TAnyImage::mousePressEvent(QMouseEvent *event) {
    const QPoint cell = cellAt(event->position());
    emit mouseDown(event->button(), cell.x(), cell.y());
    event->accept();
}

void TAnyImage::mouseMoveEvent(QMouseEvent *event) {
    const QPoint cell = cellAt(event->position());
    emit mouseMove(cell.x(), cell.y());
    event->accept();
}

void TAnyImage::mouseReleaseEvent(QMouseEvent *event) {
    const QPoint cell = cellAt(event->position());
    emit mouseUp(event->button(), cell.x(), cell.y());
    event->accept();
}
