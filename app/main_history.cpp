// The main window's Edit menu: Undo and Redo over the history of the steps
// that changed the terrain (terrain/raster/edit_history.h). This file takes and
// puts back what a step changes: the raster, the view's picture, the
// terrain state and the fields an import or a load sets.
#include "app/main.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "app/status_line.h"
#include "controls/anyimage.h"
#include "terrain/bitmap/bitmap_codec.h"
#include "controls/numedit.h"
#include "terrain/files/file_util.h"

using namespace orvanta;

namespace {

// Red sits in the lowest byte of the history's colours and blue in the third, the reverse of QRgb:
// 0x00102030 becomes red 0x30, green 0x20, blue 0x10.
QRgb screenColour(std::uint32_t c) { return qRgb(c & 255, (c >> 8) & 255, (c >> 16) & 255); }

// Whether the picture holds exactly the cells of the raster file.
bool pictureIsRaster(const QImage &picture, const std::string &raster) {
    // The rows are compared as raw bytes, so a picture in another pixel format counts as different
    // and gets a file of its own.
    if (picture.format() != QImage::Format_RGB888)
        return false;
    PictureReader reader;
    if (!reader.open(raster) || reader.width() != picture.width() || reader.height() != picture.height())
        return false;
    // Three bytes a cell without the padding QImage adds to reach a multiple of four: at width 5,
    // 15 bytes are compared and the 16th is ignored.
    std::vector<std::uint8_t> row(static_cast<std::size_t>(3 * picture.width()));
    for (int y = 0; y < picture.height(); ++y)
        if (!reader.readRow(y, row.data()) || std::memcmp(row.data(), picture.constScanLine(y), row.size()) != 0)
            return false;
    return true;
}

// A picture of width x height, in the memory of `spare` where it has that
// size and nothing else holds it (the picture the view showed last, which
// is kept elsewhere by now): its pages are already the process's, so
// nothing is faulted in anew.
QImage pictureOf(int width, int height, QImage spare) {
    if (spare.width() == width && spare.height() == height && spare.format() == QImage::Format_RGB888 &&
        spare.isDetached())
        return spare;
    spare = QImage();
    return QImage(width, height, QImage::Format_RGB888);
}

QImage readPicture(const std::string &path, bool raw, int width, int height, QImage spare) {
    if (!raw) {
        PictureReader reader;
        if (!reader.open(path))
            return {};
        QImage picture = pictureOf(reader.width(), reader.height(), std::move(spare));
        for (int y = 0; y < picture.height(); ++y)
            if (picture.isNull() || !reader.readRow(y, picture.scanLine(y)))
                return {};
        return picture;
    }
    File in(std::fopen(path.c_str(), "rb"));
    QImage picture = pictureOf(width, height, std::move(spare));
    if (!in || picture.isNull())
        return {};
    const std::size_t n = static_cast<std::size_t>(3 * width);
    for (int y = 0; y < height; ++y)
        if (std::fread(picture.scanLine(y), 1, n, in.get()) != n)
            return {};
    return picture;
}

// Writes bare rows with no header or padding, so the width and height must be kept elsewhere for
// reading back. A failure can leave a partial file, which the caller removes.
bool writePicture(const QImage &picture, const std::string &path) {
    File out(std::fopen(path.c_str(), "wb"));
    if (!out)
        return false;
    const std::size_t n = static_cast<std::size_t>(3 * picture.width());
    for (int y = 0; y < picture.height(); ++y)
        if (std::fwrite(picture.constScanLine(y), 1, n, out.get()) != n)
            return false;
    // Buffered bytes may only reach the disk on closing, so a full disk can show up here; release
    // keeps the file from being closed a second time.
    return std::fclose(out.release()) == 0;
}

} // namespace

void TForm1::buildEditMenu() {
    QMenu *menu = menuBar()->addMenu("Edit");
    menu->setObjectName("Edit1");
    Undo1 = menu->addAction("Undo");
    Undo1->setObjectName("Undo1");
    Undo1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    Redo1 = menu->addAction("Redo");
    Redo1->setObjectName("Redo1");
    Redo1->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    connect(Undo1, &QAction::triggered, this, &TForm1::undoClick);
    connect(Redo1, &QAction::triggered, this, &TForm1::redoClick);
    updateEditMenu();
}

// Needed after every change to the history, or the menu offers steps that are gone.
void TForm1::updateEditMenu() {
    Undo1->setEnabled(history_.canUndo());
    Redo1->setEnabled(history_.canRedo());
}

void TForm1::cannotUndo() {
    // The steps before this one no longer lead back from here.
    history_.clear();
    updateEditMenu();
    SetStatus("This step cannot be undone");
}

TerrainFields TForm1::fieldsShown() const {
    TerrainFields f;
    f.latitudeHemisphere = ComboBox1->currentIndex();
    f.longitudeHemisphere = ComboBox2->currentIndex();
    f.latitudeDegrees = NumEdit1->number();
    f.latitudeMinutes = NumEdit2->number();
    f.longitudeDegrees = NumEdit3->number();
    f.longitudeMinutes = NumEdit4->number();
    f.widthMinutes = NumEdit5->number();
    f.heightMinutes = NumEdit6->number();
    return f;
}

void TForm1::showFields(const TerrainFields &f) {
    ComboBox1->setCurrentIndex(f.latitudeHemisphere);
    ComboBox2->setCurrentIndex(f.longitudeHemisphere);
    NumEdit1->setNumber(f.latitudeDegrees);
    NumEdit2->setNumber(f.latitudeMinutes);
    NumEdit3->setNumber(f.longitudeDegrees);
    NumEdit4->setNumber(f.longitudeMinutes);
    NumEdit5->setNumber(f.widthMinutes);
    NumEdit6->setNumber(f.heightMinutes);
}

LoadSettings TForm1::settingsShown() const {
    return LoadSettings{ComboBox3->currentIndex(), NumEdit7->number(), CheckBox1->isChecked()};
}

void TForm1::showSettings(const LoadSettings &s) {
    ComboBox3->setCurrentIndex(s.levelOfDetail);
    NumEdit7->setNumber(s.baseElevation);
    CheckBox1->setChecked(s.compression);
}

const TerrainFields &TForm1::terrainFields() {
    // Until a step has set them, the fields describe the terrain as they
    // stand when the first step begins.
    if (!terrainFields_)
        terrainFields_ = fieldsShown();
    return *terrainFields_;
}

// What a step will change, kept before it runs. With moveRaster the raster
// is moved into the history rather than copied: the undo that asks for it
// puts another raster in its place at once.
std::optional<Snapshot> TForm1::captureSnapshot(bool moveRaster) {
    Snapshot s;
    const std::string raster = workingPath(WorkingFile::Raster);
    const QImage &picture = AnyImage1->bitmap();
    if (picture.isNull()) {
        s.pictureKind = Snapshot::Picture::None;
    } else if (history_.pictureIs(picture.cacheKey(), raster)) {
        // Known since the picture was read from the raster: no reading it again.
        s.pictureKind = Snapshot::Picture::AsRaster;
    } else if (pictureIsRaster(picture, raster)) {
        s.pictureKind = Snapshot::Picture::AsRaster;
        history_.notePictureIs(picture.cacheKey(), raster);
    } else {
        s.pictureKind = Snapshot::Picture::Own;
        s.picture = history_.newFile("picture");
        s.pictureWidth = picture.width();
        s.pictureHeight = picture.height();
        if (s.picture.empty() || !writePicture(picture, s.picture)) {
            removeQuietly(s.picture);
            return std::nullopt;
        }
    }
    if (fileSize(raster) >= 0) {
        s.raster = history_.newFile("bmp");
        const bool kept = !s.raster.empty() && (moveRaster ? moveOver(raster, s.raster) : copyWhole(raster, s.raster));
        if (!kept) {
            removeQuietly(s.picture);
            return std::nullopt;
        }
    }
    s.state = KeptState::of(state_);
    s.fields = terrainFields();
    return s;
}

// The state and the fields first, so that the view draws the picture with
// the cell size and latitude of the terrain it shows.
void TForm1::restoreSnapshot(Snapshot &s) {
    s.state.restoreInto(state_);
    restoringFields_ = true;
    showFields(s.fields);
    if (s.settings)
        showSettings(*s.settings);
    restoringFields_ = false;
    terrainFields_ = s.fields;

    const std::string raster = workingPath(WorkingFile::Raster);
    if (s.raster.empty())
        removeQuietly(raster);
    else if (moveOver(s.raster, raster))
        s.raster.clear();
    // The picture shown until now is kept in the history (as its raster or
    // as a file of its own): its memory takes the restored one.
    QImage spare = AnyImage1->takePicture();
    QImage picture;
    if (s.pictureKind == Snapshot::Picture::AsRaster)
        picture = readPicture(raster, false, 0, 0, std::move(spare));
    else if (s.pictureKind == Snapshot::Picture::Own)
        picture = readPicture(s.picture, true, s.pictureWidth, s.pictureHeight, std::move(spare));
    spare = QImage();
    AnyImage1->adoptPicture(std::move(picture), QString::fromStdString(raster));
    if (s.pictureKind == Snapshot::Picture::AsRaster && !AnyImage1->bitmap().isNull())
        history_.notePictureIs(AnyImage1->bitmap().cacheKey(), raster);

    if (state_.rows > 0)
        ShowStatistics();
    else
        ClearStatistics();
}

void TForm1::notePictureIsRaster() {
    const QImage &picture = AnyImage1->bitmap();
    if (!picture.isNull() && picture.format() == QImage::Format_RGB888 && picture.width() == state_.cols &&
        picture.height() == state_.rows)
        history_.notePictureIs(picture.cacheKey(), workingPath(WorkingFile::Raster));
}

// Paints straight into the view rather than through recordPixel, so undoing a stroke does not
// record a new one. Each cell occurs once in a stroke, so the order of the changes does not
// matter.
void TForm1::applyStroke(const HistoryStep &step, bool after) {
    for (const PixelChange &c : step.changes)
        AnyImage1->setPixel(c.x, c.y, screenColour(after ? c.after : c.before));
    // The picture now differs from the raster, whichever way it went.
    state_.pictureEdited = true;
}

void TForm1::recordPixel(int x, int y, std::uint32_t before, std::uint32_t after) {
    // One number per cell: at width 100, x 7 and y 2 give 207. The 64-bit product cannot overflow
    // on a large picture.
    const std::int64_t key = static_cast<std::int64_t>(y) * AnyImage1->bitmap().width() + x;
    // The first colour before the stroke is kept and only the last one after it is updated: a cell
    // painted from A to B and then to C is recorded as A to C.
    auto [it, fresh] = stroke_.try_emplace(key, PixelChange{x, y, before, after});
    if (!fresh)
        it->second.after = after;
}

void TForm1::undoClick() { travel(false); }

void TForm1::redoClick() { travel(true); }

// One step back (or on): a stroke's cells are painted again, any other
// step's snapshot is put back, and the state it replaces is kept in its
// place for the way the other direction.
void TForm1::travel(bool forward) {
    if (!(forward ? history_.canRedo() : history_.canUndo()))
        return;
    HistoryStep step = forward ? history_.takeRedo() : history_.takeUndo();
    const auto keepFor = [&](HistoryStep kept, bool otherWay) {
        if (otherWay)
            forward ? history_.pushUndo(std::move(kept)) : history_.pushRedo(std::move(kept));
        else
            forward ? history_.pushRedo(std::move(kept)) : history_.pushUndo(std::move(kept));
    };
    if (step.stroke) {
        // The stroke lies on the terrain the fields describe; they may have
        // been typed over since (the next import's area).
        if (terrainFields_ && fieldsShown() != *terrainFields_) {
            restoringFields_ = true;
            showFields(*terrainFields_);
            restoringFields_ = false;
            if (look_.active())
                AnyImage1->lookChanged();
        }
        applyStroke(step, forward);
        keepFor(std::move(step), true);
    } else {
        std::optional<Snapshot> now = captureSnapshot(true);
        if (!now) {
            keepFor(std::move(step), false);
            showStatus(historyFullStatus(forward));
            return;
        }
        restoreSnapshot(step.snapshot);
        EditHistory::discard(step);
        keepFor(stepBack(step, std::move(*now)), true);
    }
    updateEditMenu();
}

// A step that cannot be kept clears the history before the command changes
// anything: no step kept on another terrain may apply to the one it makes.
TForm1::Step::Step(TForm1 &form, StepKind kind) : form_(form), kind_(kind), before_(form.captureSnapshot(false)) {
    if (before_ && !form_.history_.fits(EditHistory::snapshotBytes(*before_))) {
        HistoryStep dropped;
        dropped.snapshot = std::move(*before_);
        EditHistory::discard(dropped);
        before_.reset();
    }
    if (before_ && kind_ == StepKind::Load)
        before_->settings = form_.settingsShown();
    if (!before_) {
        form_.history_.clear();
        form_.updateEditMenu();
    }
}

void TForm1::Step::cancel() {
    cancelled_ = true;
    if (before_) {
        form_.restoreSnapshot(*before_);
        HistoryStep kept;
        kept.snapshot = std::move(*before_);
        EditHistory::discard(kept);
        before_.reset();
    }
    form_.updateEditMenu();
    form_.SetStatus("Cancelled");
}

void TForm1::Step::abandon() {
    cancelled_ = true;
    if (before_) {
        HistoryStep kept;
        kept.snapshot = std::move(*before_);
        EditHistory::discard(kept);
        before_.reset();
    }
    form_.updateEditMenu();
}

TForm1::Step::~Step() {
    if (cancelled_)
        return;
    if (done_ && kind_ != StepKind::Edit)
        form_.terrainFields_ = form_.fieldsShown();
    if (!before_) {
        // Said once the command has ended, after its own status texts.
        form_.SetStatus("This step cannot be undone");
        return;
    }
    HistoryStep step;
    step.snapshot = std::move(*before_);
    if (kind_ == StepKind::Load)
        step.snapshot.settingsOther = form_.settingsShown();
    step.bytes = EditHistory::snapshotBytes(step.snapshot);
    if (!form_.history_.record(std::move(step)))
        form_.cannotUndo();
    form_.updateEditMenu();
}
