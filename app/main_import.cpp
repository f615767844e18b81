// The main window's import commands: Load GTOPO30 DEM and Load 3 second DEM.
// Both hand the typed area to the import dialog, and after a Get Data turn
// the import picture into the working raster.
#include "app/main.h"

#include "app/status_line.h"
#include "terrain/raster/shared_ops.h"
#include "controls/numedit.h"
#include "import/ui/Unit5.h"
#include "import/dem_import.h"

using namespace orvanta;

void TForm1::getdemClick() {
    importDem(kGtopo30Source.cellsPerMinute, kGtopo30Source.sourceResolution, kGtopo30Source.cellSize);
}

void TForm1::get3Click() {
    importDem(kUsgs3Source.cellsPerMinute, kUsgs3Source.sourceResolution, kUsgs3Source.cellSize);
}

void TForm1::setForms(TForm5 *importDialog, TAboutForm *aboutBox) {
    Form5 = importDialog;
    AboutForm = aboutBox;
}

void TForm1::importDem(int cellsPerMinute, int sourceResolution, double cellSize) {
    if (!Form5)
        return;
    const DemSource source{sourceResolution, cellsPerMinute, cellSize};
    // The width in minutes is always even.
    if (const std::optional<double> even = evenImportWidth(NumEdit5->number()))
        NumEdit5->setNumber(*even);
    const double lat = GetLatitude();
    const double lon = GetLongitude();
    Form5->RegionCols = regionCells(NumEdit5->number(), source.cellsPerMinute);
    Form5->RegionRows = regionCells(NumEdit6->number(), source.cellsPerMinute);
    Form5->LayoutLat = lat;
    Form5->LayoutLon = lon;
    Form5->GetDem->initialDir = QString::fromStdString(state_.demDir);
    Form5->SourceResolution = source.sourceResolution;

    Form5->exec();
    if (Form5->Cancelled)
        SetStatus("Cancelled");
    if (!Form5->DataReady)
        return;
    Step step(*this, StepKind::Import);

    const std::string picture = workingPath(WorkingFile::ImportPicture);
    const std::string raster = workingPath(WorkingFile::Raster);
    view().setFileName("");
    // A conversion that fails leaves the terrain as it was: the state must
    // keep describing the raster that is really on disk.
    const bool converted = convertImportPicture(graphics_, picture, raster, picInfo_);
    view().setFileName(QString::fromStdString(raster));
    if (!converted)
        return;

    RegionStats stats;
    stats.max = Form5->RegionMax;
    stats.min = Form5->RegionMin;
    stats.range = Form5->RegionRange;
    stats.band = Form5->RegionBand;
    applyDemImport(state_, source, {.cols = Form5->RegionCols, .rows = Form5->RegionRows}, stats,
                   Form5->GetDem->initialDir.toStdString());
    step.done();
    ShowStatistics();
    // A short or empty file gives a terrain of zeros where it ends: say so
    // until the next status.
    if (Form5->CellsPastEnd > 0)
        showStatus(pastEndStatus(Form5->CellsPastEnd));
    ReloadImage();
}
