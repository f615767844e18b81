#include "import/ui/Unit5.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

#include "seams/busy_input.h"
#include "seams/dialogs.h"
#include "controls/anyimage.h"
#include "controls/font_fit.h"
#include "import/dem_import.h"
#include "import/region_extract.h"
#include "import/tile_name.h"

using namespace orvanta;

TForm5::TForm5(Dialogs &dialogs, std::string importPicture, QWidget *parent)
    : QDialog(parent), dialogs_(dialogs), importPicture_(std::move(importPicture)) {
    setObjectName("Form5");
    setWindowTitle("Import DEM Data");
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(432, 272);

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setGeometry(8, 8, 201, 16);

    Label2 = new QLabel(this);
    Label2->setObjectName("Label2");
    Label2->setGeometry(8, 40, 201, 16);

    Label3 = new QLabel(this);
    Label3->setObjectName("Label3");
    Label3->setGeometry(8, 72, 201, 81);
    Label3->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    AnyImage1 = new TAnyImage(this);
    AnyImage1->setObjectName("AnyImage1");
    AnyImage1->setDialogs(&dialogs_);
    AnyImage1->setGeometry(244, 8, 180, 225);
    AnyImage1->setStretch(true);
    AnyImage1->setCenterOnParent(false);

    Button1 = new QPushButton("Select DEM File", this);
    Button1->setObjectName("Button1");
    Button1->setGeometry(244, 240, 180, 25);
    Button2 = new QPushButton("Get Data", this);
    Button2->setObjectName("Button2");
    Button2->setGeometry(8, 240, 90, 25);
    Button3 = new QPushButton("Cancel", this);
    Button3->setObjectName("Button3");
    Button3->setGeometry(112, 240, 90, 25);
    // Return presses the button that has the focus, and Get Data when the
    // focus is on none of them.
    for (QPushButton *b : {Button1, Button2, Button3})
        b->setAutoDefault(true);
    Button2->setDefault(true);

    // Laid out for a small face: scaled so that the desktop's font fits, the
    // widest location and extent texts included. The preview keeps its size.
    const double scale = layoutScale({this}, {{Label2, "Layout Location : -89.999999 -179.999999"},
                                              {Label3, "DEM covers \n(N)   -90 to -30\n(E)   -180 to -140"}});
    scaleLayout(this, scale, {AnyImage1});

    GetDem = new TFileDialog("GetDem", TFileDialog::Open, "GTOPO30 Dem File|*.dem", "dem", false, dialogs_, this);

    connect(Button1, &QPushButton::clicked, this, &TForm5::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm5::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TForm5::Button3Click);
}

void TForm5::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    // A show event of the window system's own, such as restoring the dialog
    // from minimised, is no new showing: the user's place, the data and the
    // chosen file stay as they are.
    if (event->spontaneous())
        return;
    if (const QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    FormShow();
    // Each showing starts on Get Data, so that Return gets the data.
    Button2->setFocus(Qt::OtherFocusReason);
}

void TForm5::FormShow() {
    if (GetDem->fileName.isEmpty())
        Button1Click();
    DataReady = false;
    Cancelled = false;
    Label2->setText(QString::fromStdString(layoutLocationText(LayoutLat, LayoutLon)));
}

void TForm5::Button1Click() {
    const TileExtent extent = tileExtent(SourceResolution);
    // Cancelling leaves the tile position, preview and extent text of the previous choice in
    // force.
    if (!GetDem->Execute())
        return;
    const std::string chosen = GetDem->fileName.toStdString();
    // With its trailing separator, unlike the main window's dialogs: the
    // GTOPO30 folder is taken from here and kept that way.
    GetDem->initialDir = QString::fromStdString(folderOf(chosen));
    PreviewName = QString::fromStdString(previewPath(chosen));
    AnyImage1->setFileName("");
    AnyImage1->setFileName(PreviewName);
    // The folder must be stripped first, because the parser counts characters from the start of
    // the name.
    const TileCorner corner = parseTileName(fileNameOf(chosen));
    TileWest = corner.west;
    // The name gives the north edge, so the height is taken off. W020N40.DEM as a 1 x 1 degree
    // tile gives west -20, north 40 and south 39, shown as "39 to 40" and "-20 to -19".
    TileSouth = corner.north - extent.height;
    Label3->setText(QString::fromStdString(tileExtentText(TileSouth, TileWest, extent)));
}

void TForm5::Button2Click() {
    RegionRequest request;
    request.sourceResolution = SourceResolution;
    request.layoutLat = LayoutLat;
    request.layoutLon = LayoutLon;
    request.regionRows = RegionRows;
    request.regionCols = RegionCols;
    request.tileSouth = TileSouth;
    request.tileWest = TileWest;
    request.sourcePath = GetDem->fileName.toStdString();

    // Cancel and Escape stop Get Data while it runs; every other input
    // waits for its end.
    CancelRequest cancel;
    BusyInput busy(Button3, cancel);
    busy_ = &busy;
    PictureImport picture(importPicture_);
    const DemSource source = SourceResolution == kUsgs3Source.sourceResolution ? kUsgs3Source : kGtopo30Source;
    const DemImportResult result = importDem(request, source, Target ? *Target : picture,
                                             RowProgress(
                                                 [this, &busy](std::int64_t row, std::int64_t rows) {
                                                     if (rows > 0)
                                                         ProgressBar1->setValue(static_cast<int>(row * 100 / rows));
                                                     busy.handleEvents();
                                                 },
                                                 &cancel));
    busy_ = nullptr;
    Cancelled = result.outcome == DemImportOutcome::Cancelled;
    if (Cancelled) {
        DataReady = false;
        reject();
        return;
    }
    RegionMax = result.stats.max;
    RegionMin = result.stats.min;
    RegionRange = result.stats.range;
    RegionBand = result.stats.band;
    CellsPastEnd = result.cellsPastEnd;
    if (result.outcome == DemImportOutcome::OutsideTile) {
        dialogs_.message(focusedWindow(), "Location is outside the Area\nof this DEM File", "est", QMessageBox::Ok,
                         QMessageBox::Critical);
        return;
    }
    DataReady = result.ok();
    done(DataReady ? QDialog::Accepted : QDialog::Rejected);
}

void TForm5::Button3Click() {
    if (busy_)
        busy_->requestCancel();
    else
        reject();
}
