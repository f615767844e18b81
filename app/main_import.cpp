// The main window's import commands: Load GTOPO30 DEM and Load 3 second DEM.
// Both hand the typed area to the import dialog, and after a Get Data turn
// the import picture into the working raster.
#include "app/main.h"

#include <cmath>

#include "app/shared_ops.h"
#include "controls/numedit.h"
#include "import/Unit5.h"

using namespace orvanta;

void TForm1::getdemClick() { importDem(2, 30, 30.0); }

void TForm1::get3Click() { importDem(20, 3, 3.0); }

void TForm1::setForms(TForm5 *importDialog, TAboutForm *aboutBox) {
    Form5 = importDialog;
    AboutForm = aboutBox;
}

void TForm1::importDem(int cellsPerMinute, int sourceResolution, double cellSize) {
    if (!Form5)
        return;
    // The width in minutes is always even.
    const auto width = static_cast<long long>(std::trunc(NumEdit5->number()));
    if (width % 2 != 0)
        NumEdit5->setNumber(static_cast<double>(width + 1));
    const double lat = GetLatitude();
    const double lon = GetLongitude();
    Form5->RegionCols = regionCells(NumEdit5->number(), cellsPerMinute);
    Form5->RegionRows = regionCells(NumEdit6->number(), cellsPerMinute);
    Form5->LayoutLat = lat;
    Form5->LayoutLon = lon;
    Form5->GetDem->initialDir = QString::fromStdString(state_.demDir);
    Form5->SourceResolution = sourceResolution;

    Form5->exec();
    if (!Form5->DataReady)
        return;

    const std::string picture = workingPath(WorkingFile::ImportPicture);
    const std::string raster = workingPath(WorkingFile::Raster);
    view().setFileName("");
    // A conversion that fails leaves the terrain as it was: the state must
    // keep describing the raster that is really on disk.
    const bool converted =
        graphics_.anytobmps && picTrue(graphics_.anytobmps(picture.c_str(), raster.c_str(), &picInfo_, 0, 0));
    view().setFileName(QString::fromStdString(raster));
    if (!converted)
        return;

    state_.rows = Form5->RegionRows;
    state_.cols = Form5->RegionCols;
    state_.cellSize = cellSize;
    state_.minAlt = Form5->RegionMin;
    state_.maxAlt = Form5->RegionMax;
    state_.altBand = Form5->RegionBand;
    state_.demDir = Form5->GetDem->initialDir.toStdString();
    ShowStatistics();
    ReloadImage();
}
