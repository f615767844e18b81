// The main window's commands over GDAL's formats: Import DEM Files (one or
// more elevation rasters resampled onto the typed area), Import from Data
// Folders (the same from the folders of Prefs > Elevation Data Folders...)
// and Export GeoTIFF.
#include "app/main.h"

#include <QProgressBar>
#include <algorithm>
#include <optional>

#include "app/status_line.h"
#include "controls/numedit.h"
#include "import/dem_import.h"
#include "import/data_folder.h"
#include "import/raster_import.h"
#include "import/ui/data_folders_form.h"
#include "import/ui/dem_files_form.h"
#include "store/data_folders.h"
#include "terrain/raster/shared_ops.h"

using namespace orvanta;

namespace {

// Captions and their patterns alternate between the bars; the second pair lets through files with
// any other extension.
const QString kDemFilesFilter = QStringLiteral(
    "Elevation Files|*.tif;*.tiff;*.hgt;*.dem;*.asc;*.bil;*.flt;*.img;*.vrt;*.dt0;*.dt1;*.dt2|All Files|*.*");

// The window's import target with its history step begun just before the
// rows are first asked for, that is once the import has passed its
// refusals and before it writes anything.
class StepOnRows final : public ImportTarget {
public:
    StepOnRows(ImportTarget &target, std::function<void()> begin) : target_(target), begin_(std::move(begin)) {}
    ImportRows &rows() override {
        begin_();
        return target_.rows();
    }
    Outcome conclude(const std::function<void(TerrainState &)> &apply) override { return target_.conclude(apply); }

private:
    ImportTarget &target_;
    std::function<void()> begin_;
};

} // namespace

void TForm1::ImportDEMFiles1Click() {
    FileDialogRequest files;
    files.filter = kDemFilesFilter;
    files.initialDir = QString::fromStdString(state_.demDir);
    // A folder of tiles stands for the rasters below it that the area needs.
    files.orFolder = true;
    const std::optional<QStringList> chosen = dialogs_.chooseFiles(this, files);
    if (!chosen || chosen->isEmpty())
        return;
    std::vector<std::string> sources;
    for (const QString &path : *chosen)
        sources.push_back(path.toLocal8Bit().toStdString());
    importRasterSources(sources, false);
}

void TForm1::importRasterSources(const std::vector<std::string> &sources, bool tilesAsked) {
    TDemFilesForm options(demFilesChoices_, this);
    if (dialogs_.execDialog(options) != QDialog::Accepted)
        return;
    const DemFilesChoices choices = options.choices();
    demFilesChoices_ = choices;
    // The width in minutes is always even, as for the other imports; it is
    // shown so once the import goes ahead, and a declined import leaves it
    // as typed.
    const double width = evenImportWidth(NumEdit5->number()).value_or(NumEdit5->number());

    RasterImportRequest request;
    request.sources = sources;
    request.latitude = GetLatitude();
    request.longitude = GetLongitude();
    request.widthMinutes = width;
    request.heightMinutes = NumEdit6->number();
    request.cellSize = choices.cellSize;
    request.resampling = choices.resampling;
    request.fillVoids = choices.fillVoids;
    request.fillDistance = choices.fillDistance;
    request.scratchDir = folder_.dir();

    SetStatus("Importing DEM");
    view().setFileName("");
    // The history step begins once the import has passed what it refuses
    // before anything is written, when it asks its target for rows: a
    // refused import records no step.
    std::optional<Step> step;
    std::optional<Operation> operation;
    const auto run = [&] {
        operation.emplace(*this);
        WorkingImport working(state_, workingPath(WorkingFile::ImportPicture), workingPath(WorkingFile::Raster),
                              graphics_, picInfo_);
        StepOnRows target(working, [&] {
            if (!step)
                step.emplace(*this, StepKind::Import);
        });
        RasterImportResult r = importRasters(request, target, operationProgress());
        operation.reset();
        return r;
    };
    RasterImportResult result = run();
    // A source refused for what reading it would cost: the user may read it
    // all the same; No leaves everything as it was.
    if (result.overReadLimit &&
        dialogs_.message(focusedWindow(), QString::fromLocal8Bit(result.reason.c_str()) + ".\n\nRead it anyway?",
                         "Orvanta", QMessageBox::Yes | QMessageBox::No, QMessageBox::Question) == QMessageBox::Yes) {
        request.readLimit = false;
        result = run();
    }
    view().setFileName(QString::fromStdString(workingPath(WorkingFile::Raster)));
    ShowStatistics();
    if (result.kind == OutcomeKind::Cancelled) {
        if (step)
            step->cancel();
        else
            SetStatus("Cancelled");
        return;
    }
    if (result.overReadLimit) {
        if (step)
            step->abandon();
        return;
    }
    NumEdit5->setNumber(width);
    if (!result.ok()) {
        dialogs_.message(focusedWindow(), QString::fromLocal8Bit(result.reason.c_str()), "Orvanta", QMessageBox::Ok,
                         QMessageBox::Warning);
        return;
    }
    if (step)
        step->done();
    ReloadImage();
    // What a folder's import passed over, and (unless asked before) the
    // tiles no source covers, said once the terrain is in.
    QStringList told;
    for (const std::string &note : result.notes)
        told << QString::fromLocal8Bit(note.c_str());
    const bool folder =
        std::any_of(sources.begin(), sources.end(), [](const std::string &s) { return isSourceFolder(s); });
    if (folder && !tilesAsked && !result.missingTiles.empty()) {
        QStringList names;
        for (const SchemeTile &t : result.missingTiles)
            names << QString::fromStdString(t.name);
        told << "No source covers " + names.join(", ") + ": their cells are 0.";
    }
    if (!told.isEmpty())
        dialogs_.message(focusedWindow(), "The terrain is imported.\n\n" + told.join("\n"), "Orvanta", QMessageBox::Ok,
                         QMessageBox::Information);
}

void TForm1::ElevationDataFolders1Click() {
    QStringList folders;
    for (const std::string &f : readDataFolders(*settings_))
        folders << QString::fromLocal8Bit(f.c_str());
    TDataFoldersForm form(folders, dialogs_, this);
    if (dialogs_.execDialog(form) != QDialog::Accepted)
        return;
    std::vector<std::string> chosen;
    for (const QString &f : form.folders())
        chosen.push_back(f.toLocal8Bit().toStdString());
    if (!writeDataFolders(*settings_, chosen))
        dialogs_.message(focusedWindow(), "The folders could not be stored.", "Orvanta", QMessageBox::Ok,
                         QMessageBox::Warning);
}

void TForm1::ImportFromDataFolders1Click() {
    const std::vector<std::string> folders = readDataFolders(*settings_);
    if (folders.empty()) {
        dialogs_.message(focusedWindow(),
                         "No elevation data folders are set: Prefs > Elevation Data Folders... names them.", "Orvanta",
                         QMessageBox::Ok, QMessageBox::Information);
        return;
    }
    // The tiles of the area as the import makes it (its width even).
    double width = NumEdit5->number();
    if (const std::optional<double> even = evenImportWidth(width))
        width = *even;
    // The bar follows each folder's index being read, or built from the
    // files below it.
    showStatus(readingFoldersStatus());
    ProgressBar1->setValue(0);
    const TileListing listing = listNeededTiles(
        TileScheme::Srtm,
        {.north = GetLatitude(), .west = GetLongitude(), .widthMinutes = width, .heightMinutes = NumEdit6->number()},
        folders, true, [this](std::int64_t done, std::int64_t total) {
            ShowProgress(static_cast<int>(done), static_cast<int>(total));
        });
    SetStatus("");
    if (!listing.ok()) {
        dialogs_.message(focusedWindow(), QString::fromLocal8Bit(listing.reason.c_str()), "Orvanta", QMessageBox::Ok,
                         QMessageBox::Warning);
        return;
    }
    QStringList missing;
    for (const NeededTile &t : listing.tiles)
        if (!t.present)
            missing << QString::fromStdString(t.tile.name);
    if (!missing.isEmpty()) {
        const QString text = QString("None of the data folders holds %1 of the tiles the area needs:\n\n%2\n\n"
                                     "Their cells will be 0. Import all the same?")
                                 .arg(missing.size() == 1 ? QString("one") : QString::number(missing.size()))
                                 .arg(missing.join("\n"));
        if (dialogs_.message(focusedWindow(), text, "Orvanta", QMessageBox::Yes | QMessageBox::No,
                             QMessageBox::Question) != QMessageBox::Yes)
            return;
    }
    importRasterSources(folders, true);
}

void TForm1::ExportGeoTIFF1Click() {
    CommitPicture();
    if (!geotiff)
        geotiff = new TFileDialog("geotiff", TFileDialog::Save, "GeoTIFF|*.tif", "tif", true, dialogs_, this);
    geotiff->initialDir = QString::fromStdString(state_.demDir);
    if (!geotiff->Execute())
        return;
    if (refuseProjectTarget(geotiff->fileName, "The GeoTIFF was not written"))
        return;
    GeoTiffExportRequest request;
    request.rasterPath = workingPath(WorkingFile::Raster);
    request.outPath = geotiff->fileName.toLocal8Bit().toStdString();
    request.scratchDir = folder_.dir();
    request.latitude = GetLatitude();
    request.longitude = GetLongitude();
    SetStatus("Writing GeoTIFF");
    Outcome result;
    {
        const Operation operation(*this);
        result = exportGeoTiff(state_, request, operationProgress());
    }
    ShowStatistics();
    // The GeoTIFF of that name, if any, is as it was.
    if (result.kind == OutcomeKind::Cancelled)
        SetStatus("Cancelled");
    else if (!result.ok() || !result.warning.empty())
        dialogs_.message(focusedWindow(),
                         QString::fromLocal8Bit((result.ok() ? result.warning : result.reason).c_str()), "Orvanta",
                         QMessageBox::Ok, QMessageBox::Warning);
}
