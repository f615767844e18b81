// The main window's processing commands: Double Resolution, Create 3 ArcSec
// and the whole-terrain edits. The engine does the work; these handlers ask
// the confirmations, show the progress and the status line, and reload the
// view.
#include "app/main.h"

#include <optional>

#include "controls/numedit.h"
#include "terrain/interpolate3.h"
#include "terrain/resample.h"
#include "terrain/whole_edits.h"

using namespace orvanta;

namespace {

// The window around each resolution step: strokes are committed before a
// doubling only, the view is cleared while the raster is rewritten and
// reloaded after it, and the statistics show the new sizes.
class WindowSteps : public ResolutionSteps {
public:
    explicit WindowSteps(TForm1 &form) : form_(form) {}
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
};

bool confirmed(TForm1 &form, const QString &text, const QString &title) {
    return form.dialogs().message(focusedWindow(), text, title, QMessageBox::Ok | QMessageBox::Cancel,
                                  QMessageBox::Information) == QMessageBox::Ok;
}

} // namespace

void TForm1::dbleClick() {
    // A doubling that will not run is no step.
    std::optional<Step> step;
    if (state().cellSize > 3.75)
        step.emplace(*this, StepKind::Edit);
    const Operation operation(*this);
    WindowSteps steps(*this);
    // The stroke committed before the doubling goes back with the raster.
    if (doubleResolution(state(), workingPath(WorkingFile::Raster), steps) == ResampleOutcome::Cancelled)
        step->cancel();
}

void TForm1::sec3Click() {
    std::optional<Step> step;
    if (state().cellSize != 3.75 && state().cellSize != 3.0)
        step.emplace(*this, StepKind::Edit);
    const Operation operation(*this);
    WindowSteps steps(*this);
    const ThreeSecondsResult result = createThreeSeconds(state(), workingPath(WorkingFile::Raster), steps);
    // A cancel in a later step also takes back the doublings before it.
    if (result.kind == OutcomeKind::Cancelled)
        step->cancel();
    if (result.outcome == ThreeSecondsOutcome::From375)
        dialogs().message(focusedWindow(), kThreeSecondsFrom375Text, "Orvanta", QMessageBox::Ok, QMessageBox::NoIcon);
}

void TForm1::flattenClick() {
    if (!confirmed(*this,
                   "This will clear the whole Image to\nBlue which will create a Flatten data\nset to create a BGL to "
                   "flatten the \nterrain to the selected Base Elevation\n\nThis change will not be permanent "
                   "until\nyou save the project\n",
                   "Velko"))
        return;
    Step step(*this, StepKind::Edit);
    const Operation operation(*this);
    // A write that failed part of the way has still changed the file; one
    // cancelled part of the way is put back.
    const EditOutcome outcome =
        flattenAll(workingPath(WorkingFile::Raster), state().rows, state().cols, operationProgress());
    if (outcome == EditOutcome::Cancelled)
        step.cancel();
    else if (outcome != EditOutcome::Unreadable)
        ReloadImage();
}

namespace {

void editWholeTerrain(TForm1 &form, WholeEdit edit, std::int32_t amount) {
    TForm1::Step step(form, TForm1::StepKind::Edit);
    const TForm1::Operation operation(form);
    const TerrainState &s = form.state();
    const EditOutcome outcome =
        editAll(edit, amount, form.workingPath(WorkingFile::Raster), form.workingPath(WorkingFile::EditScratch), s.rows,
                s.cols, 0, form.operationProgress());
    if (outcome == EditOutcome::Done)
        form.ReloadImage();
    else if (outcome == EditOutcome::Cancelled)
        step.cancel();
}

} // namespace

void TForm1::lower5Click() { editWholeTerrain(*this, WholeEdit::Lower5, 0); }

void TForm1::MultiplyClick() {
    if (!confirmed(*this,
                   "This will scale every elevation in the current\nTerrain by the factor in the Scale % Box\n\n100 "
                   "= No change. Less than 100 will reduce the\nelevations and over 100 will increase them",
                   "Orvanta"))
        return;
    editWholeTerrain(*this, WholeEdit::Scale, fieldInteger(NumEdit12->number()));
}

void TForm1::adjustallClick() {
    if (!confirmed(*this,
                   "This will adjust every elevation in the current\nTerrain by the amount in the Adjust "
                   "Box\n\nNegative numbers will reduce the elevations andPositive will increase them",
                   "Orvanta"))
        return;
    editWholeTerrain(*this, WholeEdit::Adjust, fieldInteger(NumEdit8->number()));
}
