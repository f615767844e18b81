// The main window's processing commands: Double Resolution, Create 3 ArcSec
// and the whole-terrain edits. The engine does the work; these handlers ask
// the confirmations, show the progress and the status line, and reload the
// view.
#include "app/main.h"

#include <optional>

#include "controls/numedit.h"
#include "terrain/raster/interpolate3.h"
#include "terrain/raster/resample.h"
#include "terrain/raster/whole_edits.h"

using namespace orvanta;

namespace {

// The window around a resolution change: the change is a step of the
// history once its plan is accepted, strokes are committed before a
// doubling only, the view is cleared while the raster is rewritten and
// reloaded after it, and the statistics show the new sizes.
class WindowSteps : public InPlaceSteps {
public:
    WindowSteps(TForm1 &form, std::optional<TForm1::Step> &step)
        : InPlaceSteps(form.workingPath(WorkingFile::Raster)), form_(form), step_(step) {}
    void begin() override { step_.emplace(form_, TForm1::StepKind::Edit); }
    void beforeDoubling() override {
        form_.CommitPicture();
        form_.SetStatus("Interpolating x2");
        form_.view().setFileName("");
    }
    void afterDoubling(ResampleOutcome) override { reloadAndShow(); }
    void beforeThreeSeconds() override {
        form_.SetStatus("Interpolating 3 Sec");
        form_.view().setFileName("");
    }
    void afterThreeSeconds(ResampleOutcome) override { reloadAndShow(); }
    void progress(std::int64_t done, std::int64_t total) override {
        form_.ShowProgress(static_cast<int>(done), static_cast<int>(total));
    }
    const CancelRequest *cancelRequest() const override { return &form_.cancelRequest(); }

private:
    void reloadAndShow() {
        form_.ReloadImage();
        form_.ShowStatistics();
    }
    TForm1 &form_;
    std::optional<TForm1::Step> &step_;
};

// Runs a resolution change. Its plan's refusal of a size no raster holds is
// shown as orvanta-batch reports it, before anything changed; 3 arc-seconds
// from 3.75 has the window's own message, and a doubling at 3.75 or 3
// arc-seconds already are silent. A cancel in a later step also takes back
// the doublings before it, and the strokes committed before them.
void changeResolutionOf(TForm1 &form, ResolutionChange change) {
    std::optional<TForm1::Step> step;
    ResolutionResult result;
    {
        const TForm1::Operation operation(form);
        WindowSteps steps(form, step);
        result = changeResolution(change, form.state(), steps);
        if (result.kind == OutcomeKind::Cancelled)
            step->cancel();
    }
    // Said once the operation's busy input is gone, so that the box takes
    // the user's answer.
    if (result.outcome == ResolutionOutcome::From375)
        form.dialogs().message(focusedWindow(), kThreeSecondsFrom375Text, "Orvanta", QMessageBox::Ok,
                               QMessageBox::NoIcon);
    else if (result.outcome == ResolutionOutcome::Failed && result.resample == ResampleOutcome::BadSize)
        form.dialogs().message(focusedWindow(), QString::fromLocal8Bit(result.reason.c_str()), "Orvanta",
                               QMessageBox::Ok, QMessageBox::Warning);
}

bool confirmed(TForm1 &form, const QString &text, const QString &title) {
    return form.dialogs().message(focusedWindow(), text, title, QMessageBox::Ok | QMessageBox::Cancel,
                                  QMessageBox::Information) == QMessageBox::Ok;
}

} // namespace

void TForm1::dbleClick() { changeResolutionOf(*this, ResolutionChange::Double); }

void TForm1::sec3Click() { changeResolutionOf(*this, ResolutionChange::ThreeSeconds); }

namespace {

// The window around a whole-terrain edit: the edit is a step of the history
// once it is accepted, and the view is reloaded after it. A write that
// failed part of the way has still changed the raster, so the view shows
// it; a cancelled one is put back. Flatten writes in place, so it offers
// the cancel only when its step keeps the raster to put back (the history
// could take it); the other edits leave the raster as it was when
// cancelled.
class WindowEdit final : public InPlaceEdit {
public:
    WindowEdit(TForm1 &form, WholeEdit edit, std::optional<TForm1::Step> &step)
        : InPlaceEdit(form.workingPath(WorkingFile::Raster), form.workingPath(WorkingFile::EditScratch)), form_(form),
          edit_(edit), step_(step) {}
    void begin() override { step_.emplace(form_, TForm1::StepKind::Edit); }
    void progress(std::int64_t done, std::int64_t total) override {
        form_.ShowProgress(static_cast<int>(done), static_cast<int>(total));
    }
    const CancelRequest *cancelRequest() const override {
        return edit_ != WholeEdit::Flatten || step_->kept() ? &form_.cancelRequest() : nullptr;
    }

private:
    TForm1 &form_;
    WholeEdit edit_;
    std::optional<TForm1::Step> &step_;
};

// Runs a whole-terrain edit. A terrain no raster holds is refused as
// orvanta-batch reports it, before anything changed; a raster that cannot
// be read is silent and changes nothing.
void runWholeEdit(TForm1 &form, WholeEdit edit, std::int32_t amount) {
    std::optional<TForm1::Step> step;
    EditResult result;
    {
        const TForm1::Operation operation(form);
        WindowEdit target(form, edit, step);
        result = editWholeTerrain(edit, amount, form.state(), target);
        // A flatten that failed part of the way has changed the raster.
        const bool written = result.outcome == EditOutcome::Done ||
                             (edit == WholeEdit::Flatten && result.outcome != EditOutcome::Unreadable &&
                              result.outcome != EditOutcome::BadSize);
        if (result.outcome == EditOutcome::Cancelled)
            step->cancel();
        else if (written)
            form.ReloadImage();
    }
    // Said once the operation's busy input is gone, so that the box takes
    // the user's answer.
    if (result.outcome == EditOutcome::BadSize)
        form.dialogs().message(focusedWindow(), QString::fromLocal8Bit(result.reason.c_str()), "Orvanta",
                               QMessageBox::Ok, QMessageBox::Warning);
}

} // namespace

void TForm1::flattenClick() {
    if (!confirmed(*this,
                   "This will clear the whole Image to\nBlue which will create a Flatten data\nset to create a BGL to "
                   "flatten the \nterrain to the selected Base Elevation\n\nThis change will not be permanent "
                   "until\nyou save the project\n",
                   "Velko"))
        return;
    runWholeEdit(*this, WholeEdit::Flatten, 0);
}

void TForm1::lower5Click() { runWholeEdit(*this, WholeEdit::Lower5, 0); }

void TForm1::MultiplyClick() {
    if (!confirmed(*this,
                   "This will scale every elevation in the current\nTerrain by the factor in the Scale % Box\n\n100 "
                   "= No change. Less than 100 will reduce the\nelevations and over 100 will increase them",
                   "Orvanta"))
        return;
    runWholeEdit(*this, WholeEdit::Scale, fieldInteger(NumEdit12->number()));
}

void TForm1::adjustallClick() {
    if (!confirmed(*this,
                   "This will adjust every elevation in the current\nTerrain by the amount in the Adjust "
                   "Box\n\nNegative numbers will reduce the elevations andPositive will increase them",
                   "Orvanta"))
        return;
    runWholeEdit(*this, WholeEdit::Adjust, fieldInteger(NumEdit8->number()));
}
