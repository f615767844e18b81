// The main window's import commands: Load GTOPO30 DEM and Load 3 second DEM.
// Both hand the typed area to the import dialog, whose Get Data is the one
// import call with the window's target: the import picture, turned into the
// working raster with the history step.
#include "app/main.h"

#include <optional>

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

    // Get Data cuts the region into the import picture and has it turned
    // into the working raster; the history step begins just before the
    // raster changes. A conversion that fails leaves the terrain as it was:
    // the state keeps describing the raster that is really on disk.
    const std::string raster = workingPath(WorkingFile::Raster);
    std::optional<Step> step;
    WorkingImport target(state_, workingPath(WorkingFile::ImportPicture), raster, graphics_, picInfo_, [&] {
        step.emplace(*this, StepKind::Import);
        view().setFileName("");
    });
    Form5->Target = &target;
    Form5->exec();
    Form5->Target = nullptr;
    if (Form5->Cancelled)
        SetStatus("Cancelled");
    if (step)
        view().setFileName(QString::fromStdString(raster));
    if (!Form5->DataReady)
        return;
    step->done();
    ShowStatistics();
    // A short or empty file gives a terrain of zeros where it ends: say so
    // until the next status.
    if (Form5->CellsPastEnd > 0)
        showStatus(pastEndStatus(Form5->CellsPastEnd));
    ReloadImage();
}
