// TForm5, the import dialog "Import DEM Data": the user picks a GTOPO30 tile
// or a 3-second DEM, sees its extent and preview, and Get Data cuts the
// requested region out of it into its target (importDem): the caller's, or
// the import picture alone. Created once at program start; the chosen file
// and the folder stay from one showing to the next.
#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;
class TAnyImage;

namespace orvanta {
class BusyInput;
class ImportTarget;
class Dialogs;
class TFileDialog;
} // namespace orvanta

class TForm5 : public QDialog {
    Q_OBJECT
public:
    // importPicture: where Get Data writes the region.
    TForm5(orvanta::Dialogs &dialogs, std::string importPicture, QWidget *parent = nullptr);

    // Set by the caller before every showing.
    int SourceResolution = 30;
    double LayoutLat = 0;
    double LayoutLon = 0;
    int RegionRows = 120;
    int RegionCols = 120;
    // Where Get Data's rows go and how the terrain is put in place; none:
    // the import picture alone.
    orvanta::ImportTarget *Target = nullptr;
    // Worked out when a file is chosen.
    int TileSouth = 0;
    int TileWest = 0;
    QString PreviewName;
    // Filled by Get Data: the rows are in and the target put the terrain in
    // place.
    bool DataReady = false;
    // The last Get Data was cancelled (Cancel or Escape while it ran): the
    // dialog closed and the import picture is as it was.
    bool Cancelled = false;
    // Cells of the last Get Data that lay past the end of the file.
    std::int64_t CellsPastEnd = 0;
    int RegionMax = 0;
    int RegionMin = 0;
    int RegionRange = 0;
    int RegionBand = 0;

    TAnyImage *AnyImage1;
    QLabel *Label2;
    QLabel *Label3;
    QPushButton *Button1;
    QPushButton *Button2;
    QPushButton *Button3;
    QProgressBar *ProgressBar1;
    orvanta::TFileDialog *GetDem;

public slots:
    void FormShow();
    void Button1Click(); // "Select DEM File"
    void Button2Click(); // "Get Data"
    void Button3Click(); // "Cancel"

protected:
    void showEvent(QShowEvent *event) override;

private:
    orvanta::Dialogs &dialogs_;
    std::string importPicture_;
    // While Get Data runs: Cancel stops it rather than closing the dialog.
    orvanta::BusyInput *busy_ = nullptr;
};
