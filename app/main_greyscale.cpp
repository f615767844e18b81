// The main window's greyscale import: the panel "Import Greyscale" over the
// view and the import of any picture by its grey levels. The import itself
// is the engine's; the panel only gathers its inputs and shows the outcome.
#include "app/main.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "controls/numedit.h"
#include "controls/typable_list.h"
#include "import/greyscale_import.h"
#include "terrain/files/file_util.h"
#include "terrain/raster/raster_layout.h"

using namespace orvanta;

namespace {

QLabel *panelLabel(QWidget *parent, const char *name, const QString &text, QRect geometry) {
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setGeometry(geometry);
    return l;
}

} // namespace

void TForm1::buildGreyscalePanel() {
    GroupBox1->setGeometry(0, 0, 225, 249);
    QWidget *p = GroupBox1;
    Label14 = panelLabel(p, "Label14", "Maximum Metres (White)", QRect(8, 18, 150, 14));
    NumEdit10 = newNumEdit(p, "NumEdit10", fields::whiteLevel, kGreyWhiteStart, QRect(8, 33, 73, 22));
    Label15 = panelLabel(p, "Label15", "Minimum Metres (Black)", QRect(8, 60, 150, 14));
    NumEdit11 = newNumEdit(p, "NumEdit11", fields::blackLevel, kGreyBlackStart, QRect(8, 75, 73, 22));
    Label12 = panelLabel(p, "Label12", "Import Resolution (sec)", QRect(8, 102, 150, 14));
    ComboBox4 = new QComboBox(p);
    ComboBox4->setObjectName("ComboBox4");
    ComboBox4->addItems({"30.0", "15.0", "7.5", "3.75", "3.0"});
    // Starts with the text "30.0" and no item selected, until the first
    // import picks one.
    makeTypableList(*ComboBox4, "30.0");
    ComboBox4->setGeometry(8, 117, 73, 22);
    Label13 = panelLabel(p, "Label13",
                         "This will import any Image as a greyscale elevation map using the settings above. "
                         "Non-greyscale images will be converted to grey.Elevations will be calculated as a "
                         "proportional value between min and max",
                         QRect(8, 144, 209, 68));
    Label13->setAlignment(Qt::AlignCenter);
    Label13->setWordWrap(true);
    impgrey = new QPushButton("Import Greyscale", GroupBox1);
    impgrey->setObjectName("impgrey");
    impgrey->setGeometry(8, 216, 209, 25);
}

// isHidden, not isVisible: the panel's own flag, whether or not the window
// is on screen yet.
void TForm1::ImportGreyscaleData1Click() { GroupBox1->setVisible(GroupBox1->isHidden()); }

void TForm1::impgreyClick() {
    GreyscaleRequest request;
    request.black = NumEdit11->number();
    request.white = NumEdit10->number();
    if (ComboBox4->currentIndex() < 0)
        ComboBox4->setCurrentIndex(0);
    request.cellSizeIndex = ComboBox4->currentIndex();

    if (grey->initialDir.isEmpty())
        grey->initialDir = loadp->initialDir;
    if (grey->Execute()) {
        Step step(*this, StepKind::Import);
        const std::string chosen = grey->fileName.toStdString();
        grey->startInChosenFolder();
        request.source = chosen;
        request.exchangeBitmap = workingPath(WorkingFile::ExchangeBitmap);
        request.importPicture = workingPath(WorkingFile::ImportPicture);
        request.raster = workingPath(WorkingFile::Raster);
        GreyscaleResult result;
        {
            // The library reports the grey conversion's progress through
            // the shared PicInfo; the cancel is seen as the picture is written.
            const Operation operation(*this);
            result = importGreyscale(request, graphics_, picInfo_, state_, operationProgress());
        }
        if (result.outcome == GreyscaleOutcome::Cancelled)
            step.cancel();
        if (result.outcome == GreyscaleOutcome::TooLarge)
            dialogs().message(focusedWindow(), QString::fromLocal8Bit(result.reason.c_str()), "Orvanta",
                              QMessageBox::Ok, QMessageBox::Warning);
        if (result.ok()) {
            step.done();
            ReloadImage();
            ShowStatistics();
            // The field clamps the minutes to its limits and rounds them.
            NumEdit5->setNumber(coverageMinutes(state_.cols, state_.cellSize));
            NumEdit6->setNumber(coverageMinutes(state_.rows, state_.cellSize));
        }
    }
    GroupBox1->hide();
}
