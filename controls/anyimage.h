// TAnyImage, the picture control: shows the picture file named by FileName,
// whatever its format. Icons are read directly; every other file, Windows
// bitmaps included, is converted by the graphics library "zeveruveze" into a
// temporary Windows bitmap that the control reads and deletes. After a load
// the control can take the picture's proportions within its current size
// and centre itself in its parent.
//
// The picture is held as a QImage that the brushes read and paint: a
// converted picture in Format_RGB888 (3 bytes a pixel, so the largest
// terrain, 12000 x 12000 cells, takes 432 MB), read row by row from the
// temporary bitmap. Only the exposed part of the picture is painted.
//
// The graphics library is loaded with QLibrary at the first load that needs
// it, by its absolute path in the program's private library folder (the same
// file the program links, where it links it); with AutoFlush on (the
// default) the control lets go of it after every load.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>
#include <memory>
#include <utility>

#include "terrain/bitmap/picinfo.h"

class QLibrary;

namespace orvanta {
class Dialogs;

// What a control draws in place of its picture's own colours. The picture
// stays as it is; the look only answers for the screen.
class PictureLook {
public:
    virtual ~PictureLook() = default;
    // False: the picture is drawn as it is.
    virtual bool active() const = 0;
    // The picture is new (loaded, emptied): the look computes itself anew.
    virtual void pictureChanged(const QImage &picture) = 0;
    // The cells of `cells` were painted: the look brings itself up to date
    // and gives the cells whose drawing changed.
    virtual QRect cellsChanged(const QImage &picture, const QRect &cells) = 0;
    // Red, green and blue of the cells (columns[i], y), i < count.
    virtual void drawRow(const QImage &picture, int y, const int *columns, int count, uchar *rgb) const = 0;
};
} // namespace orvanta

class TAnyImage : public QWidget {
    Q_OBJECT
    Q_PROPERTY(Jpegscale JpegScale READ jpegScale WRITE setJpegScale)
    Q_PROPERTY(Pcdsize PCDSize READ pcdSize WRITE setPcdSize)
    Q_PROPERTY(QString FileName READ fileName WRITE setFileName)
    Q_PROPERTY(bool TruColor READ truColor WRITE setTruColor)
    Q_PROPERTY(bool AutoFlush READ autoFlush WRITE setAutoFlush)
    Q_PROPERTY(bool CenterOnParent READ centerOnParent WRITE setCenterOnParent)
    Q_PROPERTY(bool Proportional READ proportional WRITE setProportional)
    Q_PROPERTY(bool AutoSize READ autoSize WRITE setAutoSize)
    Q_PROPERTY(bool Stretch READ stretch WRITE setStretch)

public:
    // Scale at which the library decodes JPEG files.
    enum Jpegscale : int { jsFull = 0, jsHalf = 1, jsQuarter = 2 };
    Q_ENUM(Jpegscale)
    // Image size the library takes from Photo CD files.
    enum Pcdsize : int { p192x128 = 0, p384x256 = 1, p768x512 = 2 };
    Q_ENUM(Pcdsize)

    // An empty control: no picture, JpegScale jsFull, PCDSize p768x512,
    // TruColor, AutoFlush, CenterOnParent and Proportional on (set without
    // their writers, so AutoSize and Stretch stay off), and the temporary
    // folder taken from the environment (see tempDir()).
    explicit TAnyImage(QWidget *parent = nullptr);
    ~TAnyImage() override;

    // Writing a name that differs from the current one (exact, case-sensitive
    // comparison) stores it and loads the picture; the same name does
    // nothing. Writing "" and then the name again reloads a changed file.
    QString fileName() const { return fileName_; }
    void setFileName(const QString &name);

    // The picture shown; empty before the first successful load.
    const QImage &bitmap() const { return image_; }

    // A new value is stored clamped to 0..2 and reloads the picture when it
    // is a JPEG (".JPG" in any letter case); the current value does nothing.
    // The comparison is with the value as written, before clamping.
    Jpegscale jpegScale() const { return jpegScale_; }
    void setJpegScale(int value);
    // The same, reloading a Photo CD picture (".PCD" in any letter case).
    Pcdsize pcdSize() const { return pcdSize_; }
    void setPcdSize(int value);
    // True colour converts with "_anytobmps", else with "_anyto256"; a change
    // reloads the picture.
    bool truColor() const { return truColor_; }
    void setTruColor(bool value);
    // Stored; the library is let go (FlushLibrary) whatever the value.
    bool autoFlush() const { return autoFlush_; }
    void setAutoFlush(bool value);
    // A change is stored; turning it on reloads the picture.
    bool centerOnParent() const { return centerOnParent_; }
    void setCenterOnParent(bool value);
    // Stored; turning it on sets AutoSize off and Stretch on and fits the
    // control to the picture (FitProportional).
    bool proportional() const { return proportional_; }
    void setProportional(bool value);
    // The control takes the picture's size at every new picture.
    bool autoSize() const { return autoSize_; }
    void setAutoSize(bool value);
    // The picture is scaled to the control's size.
    bool stretch() const { return stretch_; }
    void setStretch(bool value);

    // Loads `name` and makes it FileName: icons (".ICO") with Qt's reader;
    // Windows metafiles (".WMF", ".EMF") would be read directly as well, but
    // no reader for them exists here, so the picture stays as it was;
    // everything else through the graphics library. A file that cannot be
    // read or converted leaves the picture shown before. A missing library
    // or routine is reported in a message box.
    void LoadPicture(const QString &name);
    // Lets go of the graphics library if the control holds it.
    void FlushLibrary();
    // Gives the control the picture's proportions within its current size
    // (orvanta::fitProportional) and, with CenterOnParent, centres it in its
    // parent where it is smaller than the parent. Nothing without a picture.
    void FitProportional();

    // Whether the last LoadPicture put a new picture in place. False after
    // a file that could not be read or converted, a missing library or
    // routine, and a metafile.
    bool lastLoadSucceeded() const { return lastLoadSucceeded_; }
    // Empties the picture. The size, AutoSize, Stretch and FileName stay, so
    // writing "" and the name again loads the file anew.
    void clearPicture();
    // Shows `picture` (an empty one empties the control) as if it had been
    // loaded from `name`, which becomes FileName without a load: for a
    // picture kept elsewhere and put back.
    void adoptPicture(QImage picture, const QString &name);
    // Takes the picture out, leaving the control empty without drawing or
    // telling the look: for a caller that puts a picture back at once with
    // adoptPicture and may reuse this one's memory for it.
    QImage takePicture() { return std::exchange(image_, QImage()); }

    // The temporary folder with its trailing "/": TMPDIR, else TEMP, else
    // TMP, else the system's temporary folder, as for the working folder. A
    // variable set to an empty text counts as unset.
    QString tempDir() const { return tempDir_; }
    // The upper-cased extension of FileName, dot included; empty if none.
    QString extension() const { return extension_; }
    // The temporary bitmap of the last conversion; it is deleted by the end
    // of every load. Created as TempDir + "x" + base name + "-XXXXXX.bmp",
    // with six random characters and without following an existing name.
    QString tempBitmap() const { return tempBitmap_; }
    // Whether the control holds the graphics library now.
    bool libraryLoaded() const { return library_ != nullptr; }
    // The control's own PicInfo, passed to every conversion; its Progress is
    // set from the progress hook (null unless set) before each one.
    const orvanta::PicInfo &info() const { return info_; }
    orvanta::PicProgressFn progressHook() const { return progressHook_; }
    void setProgressHook(orvanta::PicProgressFn hook) { progressHook_ = hook; }

    // Where the messages of a missing library or routine go; null restores
    // the default, real message boxes.
    void setDialogs(orvanta::Dialogs *dialogs);

    // Pixels of the picture for the brushes and readouts. pixel() gives
    // 0xffffffff (every bit set) outside the picture, as a canvas answers
    // outside its bitmap; setPixel() ignores positions outside the picture
    // and repaints the cell it changed.
    bool hasPixel(int x, int y) const { return image_.valid(x, y); }
    QRgb pixel(int x, int y) const;
    void setPixel(int x, int y, QRgb colour);

    QSize sizeHint() const override;

    // Screen pixels per cell for a control that is not stretched: the
    // control takes the picture's size times the zoom (AutoSize), and the
    // mouse events still give cells. Kept within kMinZoom..kMaxZoom.
    static constexpr double kMinZoom = 1.0 / 64;
    static constexpr double kMaxZoom = 64;
    double zoom() const { return zoom_; }
    void setZoom(double zoom);
    // The cell a pixel of the control shows (or the pointer over it
    // points at); outside the picture for pixels beyond it.
    int cellOfPixel(int pixel) const;
    // The control's pixels that show the cells of `cells`.
    QRect pixelsOfCells(const QRect &cells) const;

    // The look drawn in place of the picture's colours; null draws the
    // picture as it is. The control does not own it.
    void setLook(orvanta::PictureLook *look);
    orvanta::PictureLook *look() const { return look_; }
    // The look changed its mind (another mode): compute it and draw anew.
    void lookChanged();

    // The name the graphics library is loaded by, "zeveruveze" by default.
    // For tests: a name that does not exist makes every conversion report
    // the missing library, a path of a library without the routines reports
    // the missing routine. An empty name restores the default. It applies
    // from the next load of the library on.
    static void setLibraryName(const QString &name);
    static QString libraryName();

signals:
    // Mouse events at the position in cells of the picture: for a control
    // that is not stretched (the main view takes the picture's size) a
    // widget pixel is a cell; a stretched one maps the position onto the
    // picture.
    void mouseDown(Qt::MouseButton button, int x, int y);
    void mouseMove(int x, int y);
    void mouseUp(Qt::MouseButton button, int x, int y);
    // The wheel turned with Ctrl held over the control: steps up (positive)
    // or down, at the position in the control's pixels.
    void zoomWheel(int steps, QPoint position);
    // The picture was replaced (loaded, adopted, emptied), cells of it were
    // painted, or the look changed: for views that draw the same picture
    // another way.
    void pictureReplaced();
    void cellsPainted(const QRect &cells);
    void lookUpdated();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void reload() { LoadPicture(fileName_); }
    bool loadDirectly(const QString &name);
    bool convertAndRead(const QString &name);
    bool readBitmap(const QByteArray &path);
    void pictureChanged();
    void showError(const QString &text, const QString &title);
    QPoint cellAt(const QPointF &position) const;
    QSize shownSize() const;
    void paintZoomed(QPainter &painter, const QRect &exposed);

    // The graphics library, the picture and the properties.
    std::unique_ptr<QLibrary> library_; // LibHandle: null when none
    orvanta::PicConvertFn convertProc_ = nullptr;
    orvanta::PicValidFn validProc_ = nullptr;
    QString tempBitmap_;
    QString fileName_;
    QString extension_;
    orvanta::PicInfo info_{};
    Jpegscale jpegScale_ = jsFull;
    Pcdsize pcdSize_ = p768x512;
    bool truColor_ = true;
    bool autoFlush_ = true;
    bool proportional_ = true;
    bool centerOnParent_ = true;
    QString tempDir_;
    orvanta::PicProgressFn progressHook_ = nullptr;

    // What the control inherits from an image control.
    bool autoSize_ = false;
    bool stretch_ = false;
    QImage image_;

    bool lastLoadSucceeded_ = false;
    double zoom_ = 1.0;
    orvanta::PictureLook *look_ = nullptr;
    int wheelRest_ = 0; // eighths of a degree not yet a step
    orvanta::Dialogs *dialogs_;
};
