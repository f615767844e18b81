// The main window's work on the map: the readout and the brushes under the
// pointer, the pop-up menu, and the round trip through a paint program.
#include "app/main.h"

#include <QComboBox>
#include <QCheckBox>
#include <QLabel>

#include "seams/process_launcher.h"
#include "controls/anyimage.h"
#include "controls/numedit.h"
#include "terrain/raster/brushes.h"
#include "terrain/raster/editor_exchange.h"

using namespace orvanta;

namespace {

// The view's picture as the brushes see it: colours 0x00BBGGRR.
class ViewCanvas : public PixelCanvas {
public:
    // With a form, every cell painted is noted for the stroke's step.
    explicit ViewCanvas(TAnyImage &view, TForm1 *form = nullptr) : view_(view), form_(form) {}
    std::uint32_t pixel(int x, int y) const override {
        if (!view_.hasPixel(x, y))
            return 0xffffffffu;
        const QRgb c = view_.pixel(x, y);
        return static_cast<std::uint32_t>(qRed(c)) | (static_cast<std::uint32_t>(qGreen(c)) << 8) |
               (static_cast<std::uint32_t>(qBlue(c)) << 16);
    }
    void setPixel(int x, int y, std::uint32_t colour) override {
        const std::uint32_t before = form_ ? pixel(x, y) : 0;
        view_.setPixel(x, y, qRgb(colour & 255, (colour >> 8) & 255, (colour >> 16) & 255));
        if (form_ && view_.hasPixel(x, y)) {
            const std::uint32_t after = pixel(x, y);
            if (after != before)
                form_->recordPixel(x, y, before, after);
        }
    }

private:
    TAnyImage &view_;
    TForm1 *form_;
};

} // namespace

void TForm1::AnyImage1MouseDown(Qt::MouseButton button, int, int) {
    // The brush reads its fields at every step.
    validateFocusedField();
    if (button == Qt::LeftButton) {
        state_.brushDown = true;
        stroke_.clear();
    }
}

void TForm1::AnyImage1MouseUp(Qt::MouseButton, int, int) {
    state_.brushDown = false;
    // A stroke, press to release, is one step of the history.
    if (stroke_.empty())
        return;
    HistoryStep step;
    step.stroke = true;
    step.changes.reserve(stroke_.size());
    for (const auto &[key, change] : stroke_)
        step.changes.push_back(change);
    stroke_.clear();
    step.bytes = static_cast<std::int64_t>(step.changes.size() * sizeof(PixelChange));
    if (!history_.record(std::move(step)))
        cannotUndo();
    updateEditMenu();
}

void TForm1::AnyImage1MouseMove(int x, int y) {
    ViewCanvas canvas(*AnyImage1, this);
    if (!state_.brushDown) {
        const Readout r =
            readout(canvas.pixel(x, y),
                    {.lat0 = GetLatitude(), .lon0 = GetLongitude(), .x = x, .y = y, .cellSize = state_.cellSize});
        state_.cursorAlt = r.cursorAlt;
        Label10->setText(QString::fromStdString(r.status));
        // A command's note the line held is gone with its text.
        if (!Label10->toolTip().isEmpty())
            Label10->setToolTip({});
        Panel3->setText(QString::fromStdString(r.location));
        return;
    }
    switch (ComboBox5->currentIndex()) {
    case 1:
        state_.brushAmount = brushMetres(NumEdit9->number(), CheckBox3->isChecked());
        flattenBrush(canvas, random_, x, y, state_.brushAmount);
        state_.pictureEdited = true;
        break;
    case 2: {
        state_.brushAmount = brushMetres(NumEdit8->number(), CheckBox3->isChecked());
        std::int32_t step = state_.brushAmount;
        // An amount of 0 leaves no step range: nothing is painted.
        if (adjustBrush(canvas, random_, x, y, state_.brushAmount, &step)) {
            state_.brushAmount = step;
            state_.pictureEdited = true;
        }
        break;
    }
    default:
        ComboBox5->setCurrentIndex(0);
        break;
    }
}

void TForm1::storelClick() { NumEdit9->setNumber(state_.cursorAlt); }

// The flattening field's changes need nothing here: the brush reads the
// field at every step.
void TForm1::NumEdit9Change() {}

void TForm1::seleditClick() { editor->Execute(); }

void TForm1::editClick() {
    CommitPicture();
    const std::string exchange = workingPath(WorkingFile::ExchangeBitmap);
    exportForEditor(workingPath(WorkingFile::Raster), exchange, {.cols = state_.cols, .rows = state_.rows},
                    state_.maxAlt);
    // A paint program that does not start would leave the user waiting for
    // a window that never comes.
    if (!launcher_.startDetached(QString::fromStdString(editorCommandLine(editor->fileName.toStdString(), exchange))))
        dialogs_.message(focusedWindow(),
                         QString("The paint program %1 cannot be started. Choose one with \"Select Editor\" in the "
                                 "\"Prefs\" menu.")
                             .arg(editor->fileName),
                         "Orvanta", QMessageBox::Ok, QMessageBox::Warning);
}

void TForm1::updateClick() {
    const Step step(*this, StepKind::Edit);
    const ExchangeResult imported =
        importFromEditor(workingPath(WorkingFile::ExchangeBitmap), workingPath(WorkingFile::Raster),
                         {.cols = state_.cols, .rows = state_.rows}, state_.maxAlt);
    if (imported.outcome == ExchangeOutcome::WrongLayout) {
        dialogs_.message(focusedWindow(),
                         QString("The edited picture cannot be read back: save it as a 24-bit Windows bitmap "
                                 "(BMP) of %1 x %2 pixels, rows bottom-up, under the same name. The terrain "
                                 "was left as it was.")
                             .arg(state_.cols)
                             .arg(state_.rows),
                         "Orvanta", QMessageBox::Ok, QMessageBox::Warning);
        return;
    }
    ReloadImage();
}
