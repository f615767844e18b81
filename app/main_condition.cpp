// Tools > Condition Terrain...: the steps of the dialog run over the working
// raster as orvanta-batch condition runs them over a project's companion,
// as one step of the history.
#include "app/main.h"

#include <optional>

#include "app/status_line.h"
#include "import/condition.h"
#include "import/ui/condition_form.h"

using namespace orvanta;

namespace {

const QString kVectorFilter =
    QStringLiteral("Vector Files|*.geojson;*.json;*.shp;*.gpkg;*.kml;*.kmz;*.csv;*.osm;*.pbf;*.gml;*.sqlite|All "
                   "Files|*.*");

} // namespace

void TForm1::ConditionTerrain1Click() {
    TConditionForm options(
        [this] {
            FileDialogRequest request;
            request.filter = kVectorFilter;
            request.initialDir = QString::fromStdString(state_.demDir);
            const std::optional<QString> chosen = dialogs_.chooseFile(this, request);
            return chosen ? *chosen : QString();
        },
        this);
    if (dialogs_.execDialog(options) != QDialog::Accepted)
        return;
    ConditionRequest request;
    request.steps = options.steps();
    if (request.steps.empty() || state_.rows < 1 || state_.cols < 1)
        return;
    // The strokes under way are part of the terrain the steps read.
    CommitPicture();
    request.grid = TerrainGrid{GetLongitude(), GetLatitude(), state_.cellSize / 3600.0, state_.cols, state_.rows};
    showStatus(conditioningStatus());
    std::optional<Step> step;
    ConditionResult result;
    {
        // The progress bar and its Cancel button while the features are read;
        // a cancelled run has written nothing and leaves no undo step.
        const Operation operation(*this);
        InPlaceCondition target(workingPath(WorkingFile::Raster), [&] { step.emplace(*this, StepKind::Edit); });
        result = conditionRaster(request, target, operationProgress());
    }
    if (result.kind == OutcomeKind::Cancelled) {
        SetStatus("Cancelled");
        return;
    }
    if (!result.ok()) {
        SetStatus("...");
        dialogs_.message(focusedWindow(), QString::fromLocal8Bit(result.reason.c_str()), "Orvanta", QMessageBox::Ok,
                         QMessageBox::Warning);
        return;
    }
    if (step)
        ReloadImage();
    const StatusText status = conditionStatus(result);
    showStatus(status);
    // Features passed over are for the user to read, not to find in a
    // tooltip: they come in a box, after the counts.
    if (!status.notes.isEmpty())
        dialogs_.message(focusedWindow(), status.full + ".\n\n" + status.notes.join(".\n") + ".", "Orvanta",
                         QMessageBox::Ok, QMessageBox::Information);
}
