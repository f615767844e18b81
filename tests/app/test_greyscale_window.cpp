// Import Greyscale Data in the main window: the panel as a user meets it,
// and the import driven through the menu, the panel's fields and the file
// dialog, with the real graphics library on pictures the test writes.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <filesystem>
#include <fstream>

#include "app/main.h"
#include "controls/numedit.h"
#include "terrain/raster/cell.h"
#include "terrain/raster/raster_layout.h"
#include "tests/support/file_bytes.h"
#include "tests/support/import_limits.h"
#include "tests/support/main_window_fixture.h"
#include "zeveruveze/zeveruveze.h"

using namespace orvanta;
using orvanta::test::readAll;
namespace fs = std::filesystem;

namespace {

// A raster conversion that fails after scribbling over its destination.
std::int32_t failingBmps(const char *, const char *destination, PicInfo *info, std::int32_t, std::int32_t) {
    // Opening the stream truncates the destination before the failure is reported, so whatever the
    // file held is already lost. An import that let this routine write straight into the working
    // raster would fail the byte comparison in expectUnchanged.
    std::ofstream(destination, std::ios::binary) << "broken";
    picInfoSetSize(*info, {});
    return 0;
}

// Drives the greyscale import through the same controls a user would use and reads the outcome
// back from the terrain state, the labels and the raster file. Tests that expect no change take a
// Snapshot first and hand it to expectUnchanged afterwards.
class GreyscaleWindowTest : public test::MainWindowFixture {
protected:
    GreyscaleWindowTest() {
        // The library has to be chosen before the window is opened, because open() builds the form
        // with it; makeForm keeps the same order.
        graphics = test::graphicsLibrary();
        shown = true;
    }
    void SetUp() override {
        // QImage::save does not create directories, so the folder must exist before writePicture
        // is called.
        fs::create_directories(root / "pictures");
        MainWindowFixture::SetUp();
    }

    void makeForm(GraphicsRoutines library) {
        // The old window is destroyed before its successor is opened, so the two never exist side
        // by side over the same working files.
        form.reset();
        graphics = library;
        form = open();
    }

    // A picture of w x h whose pixel (x, y) has grey level (x + y) % 256.
    std::string writePicture(const char *name, int w, int h, const char *format) {
        QImage img(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // The level wraps at 256, so a picture 2500 wide runs through all levels several
                // times, while one of 101 x 3 only reaches 100 + 2 = 102.
                const int g = (x + y) % 256;
                img.setPixel(x, y, qRgb(g, g, g));
            }
        const std::string path = (root / "pictures" / name).string();
        EXPECT_TRUE(img.save(QString::fromStdString(path), format));
        return path;
    }

    // The menu item, then the panel's button, answering the file dialog.
    void importThroughPanel(std::optional<QString> answer) {
        // The menu item toggles the panel, so the panel must be hidden on entry or this would
        // close it. The import hides it again at its end, which is why calls can follow one
        // another.
        form->ImportGreyscaleData1->trigger();
        // A failed ASSERT only leaves this helper; the calling test goes on with its own checks.
        ASSERT_FALSE(form->GroupBox1->isHidden());
        // An answer of nullopt stands for a cancelled dialog. The queue must be empty after the
        // click, which shows that the dialog was really asked for.
        dialogs.fileAnswers = {std::move(answer)};
        form->impgrey->click();
        EXPECT_TRUE(dialogs.fileAnswers.empty());
        EXPECT_TRUE(form->GroupBox1->isHidden()); // hidden at the end in every case
    }

    // Takes a picture row, counted from the top, and converts it to the row order of the file. The
    // file is read anew on each call, so the value is what the import stored and not what the
    // window holds in memory.
    std::uint32_t rasterElevation(int x, int y) {
        const auto bytes = readAll(form->workingPath(WorkingFile::Raster));
        const TerrainState &s = form->state();
        return cellElevation(&bytes[static_cast<std::size_t>(cellOffset(storedRowOfPictureRow(y, s.rows), x, s.cols))]);
    }

    // What a failed import must leave as it was.
    struct Snapshot {
        // The raster is kept as its full bytes, but of the view only the size is kept, so a change
        // to the drawn pixels alone would not be noticed.
        std::int32_t rows, cols, minAlt, maxAlt;
        double cellSize, width, height;
        QString label1, label3, label4;
        std::vector<std::uint8_t> raster;
        QSize view;
    };
    Snapshot snapshot() {
        const TerrainState &s = form->state();
        // The values are matched to the members by position. The three label texts share one type,
        // so swapping two of them would still compile and make a failure name the wrong label.
        return {s.rows,
                s.cols,
                s.minAlt,
                s.maxAlt,
                s.cellSize,
                form->NumEdit5->number(),
                form->NumEdit6->number(),
                form->Label1->text(),
                form->Label3->text(),
                form->Label4->text(),
                readAll(form->workingPath(WorkingFile::Raster)),
                form->view().bitmap().size()};
    }
    // The doubles are compared exactly, since a failed import should not have recomputed them at
    // all.
    void expectUnchanged(const Snapshot &a) {
        const Snapshot b = snapshot();
        EXPECT_EQ(b.rows, a.rows);
        EXPECT_EQ(b.cols, a.cols);
        EXPECT_EQ(b.minAlt, a.minAlt);
        EXPECT_EQ(b.maxAlt, a.maxAlt);
        EXPECT_EQ(b.cellSize, a.cellSize);
        EXPECT_EQ(b.width, a.width);
        EXPECT_EQ(b.height, a.height);
        EXPECT_EQ(b.label1, a.label1);
        EXPECT_EQ(b.label3, a.label3);
        EXPECT_EQ(b.label4, a.label4);
        EXPECT_EQ(b.raster, a.raster);
        EXPECT_EQ(b.view, a.view);
    }
};

} // namespace

TEST_F(GreyscaleWindowTest, PanelControlsAndTheMenuToggle) {
    QGroupBox *panel = form->GroupBox1;
    // Its size for the small face it was laid out for, grown with the font
    // in the proportion of the window's panels.
    const double scale = form->findChild<QWidget *>("Panel1")->width() / 129.0;
    // The tolerance covers rounding to whole pixels: at a scale of 1.5, 129 becomes 193.5, and 194
    // / 129 is 1.504 and not exactly 1.5.
    EXPECT_NEAR(panel->width() / 225.0, scale, 0.02);
    EXPECT_NEAR(panel->height() / 249.0, scale, 0.02);
    EXPECT_TRUE(panel->isHidden());

    struct Field {
        const char *name;
        TNumEdit *edit;
        bool minus;
        double number, min, max;
    } fields[] = {
        {"NumEdit10", form->NumEdit10, false, 1000, 255, 10000},
        {"NumEdit11", form->NumEdit11, true, 0, -1000, 4500},
    };
    for (const Field &f : fields) {
        // The lookup by name within the panel shows that the field is a child of it and not merely
        // a member of the form.
        ASSERT_EQ(panel->findChild<TNumEdit *>(f.name), f.edit) << f.name;
        EXPECT_FALSE(f.edit->allowDecimal()) << f.name;
        EXPECT_EQ(f.edit->allowMinus(), f.minus) << f.name;
        EXPECT_EQ(f.edit->number(), f.number) << f.name;
        EXPECT_EQ(f.edit->min(), f.min) << f.name;
        EXPECT_EQ(f.edit->max(), f.max) << f.name;
    }

    ASSERT_EQ(panel->findChild<QComboBox *>("ComboBox4"), form->ComboBox4);
    QStringList items;
    for (int i = 0; i < form->ComboBox4->count(); ++i)
        items << form->ComboBox4->itemText(i);
    EXPECT_EQ(items, QStringList({"30.0", "15.0", "7.5", "3.75", "3.0"}));
    // No item is selected although a text is shown, so code that reads the resolution from the
    // index has to cope with -1 here.
    EXPECT_EQ(form->ComboBox4->currentIndex(), -1);
    EXPECT_EQ(form->ComboBox4->currentText(), "30.0");

    const std::pair<QLabel *, QString> labels[] = {
        {form->Label12, "Import Resolution (sec)"},
        {form->Label14, "Maximum Metres (White)"},
        {form->Label15, "Minimum Metres (Black)"},
        {form->Label13, "This will import any Image as a greyscale elevation map using the settings above. "
                        "Non-greyscale images will be converted to grey.Elevations will be calculated as a "
                        "proportional value between min and max"},
    };
    for (const auto &[label, text] : labels) {
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(panel->findChild<QLabel *>(label->objectName()), label);
        EXPECT_EQ(label->text(), text);
    }
    EXPECT_EQ(form->Label13->alignment(), Qt::AlignCenter);
    EXPECT_TRUE(form->Label13->wordWrap());
    EXPECT_EQ(form->impgrey->text(), "Import Greyscale");

    form->ImportGreyscaleData1->trigger();
    EXPECT_TRUE(panel->isVisible());
    form->ImportGreyscaleData1->trigger();
    EXPECT_TRUE(panel->isHidden());
}

TEST_F(GreyscaleWindowTest, ImportsSetTheTerrainAndTheMinutes) {
    struct Case {
        const char *name, *format;
        int w, h;
        int item; // -1: the start state, nothing selected
        double black, white;
        // The sizes are in minutes, cells times arc seconds over 60, rounded to the nearest whole:
        // 101 * 30 / 60 = 50.5 gives 51, and 100 * 3.75 / 60 = 6.25 gives 6. The upper limit is
        // 600.
        double cellSize, width, height;
        // Without a level of 255 the highest elevation is black plus the whole-metre step times
        // the highest level: (1000 - 0) / 256 = 3, and 3 * 102 = 306. In the last row black is
        // higher than white, and the extremes are still expected with the smaller first.
        std::int32_t minAlt, maxAlt;
    } cases[] = {
        {"wide.png", "PNG", 101, 3, -1, 0, 1000, 30.0, 51, 2, 0, 3 * 102}, // 50.5 and 1.5 round up
        {"square.bmp", "BMP", 100, 100, 4, 0, 1000, 3.0, 5, 5, 0, 3 * 198},
        {"square.png", "PNG", 100, 100, 3, -1000, 255, 3.75, 6, 6, -1000, -1000 + 4 * 198}, // 6.25
        {"huge.png", "PNG", 2500, 2, 0, 4500, 1000, 30.0, 600, 1, 1000, 4500},              // 1250 clamps
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string picture = writePicture(c.name, c.w, c.h, c.format);
        // The case with -1 comes first, while the box is still in its start state, so this call
        // leaves it as a new window shows it.
        form->ComboBox4->setCurrentIndex(c.item);
        form->NumEdit11->setNumber(c.black);
        form->NumEdit10->setNumber(c.white);
        importThroughPanel(QString::fromStdString(picture));

        const TerrainState &s = form->state();
        EXPECT_EQ(s.cols, c.w);
        EXPECT_EQ(s.rows, c.h);
        EXPECT_EQ(s.cellSize, c.cellSize);
        EXPECT_EQ(s.minAlt, c.minAlt);
        EXPECT_EQ(s.maxAlt, c.maxAlt);
        EXPECT_EQ(s.altBand, 0);
        // An import with nothing selected is taken as 30 arc seconds and leaves that first item
        // selected.
        EXPECT_EQ(form->ComboBox4->currentIndex(), c.item < 0 ? 0 : c.item);
        EXPECT_EQ(form->NumEdit5->number(), c.width);
        EXPECT_EQ(form->NumEdit6->number(), c.height);
        EXPECT_EQ(form->Label1->text(), QString("Image Width %1").arg(c.w));
        EXPECT_EQ(form->Label2->text(), QString("Image Height %1").arg(c.h));
        EXPECT_EQ(form->view().bitmap().size(), QSize(c.w, c.h));
        // The north-east cell's grey level is w - 1; its zero flag is 0.
        const std::int32_t step = (static_cast<std::int32_t>(c.white) - static_cast<std::int32_t>(c.black)) / 256;
        // Elevations come back as unsigned 16-bit values, so the expected one is masked as well:
        // -1000 + 4 * 99 = -604 is read as 64932.
        EXPECT_EQ(rasterElevation(c.w - 1, 0),
                  static_cast<std::uint32_t>((static_cast<std::int32_t>(c.black) + (c.w - 1) % 256 * step) & 0xffff));
        const auto raster = readAll(form->workingPath(WorkingFile::Raster));
        // The row given here is already a stored row, so it is not converted. Only the first byte
        // of the cell is compared, and it has to be 0 whatever elevation black stands for.
        EXPECT_EQ(raster[static_cast<std::size_t>(cellOffset(c.h - 1, 0, c.w))], 0); // elevation black, flag 0
    }
    // These texts belong to the last case. Feet are cut and not rounded: 4500 m is 14763.8 ft and
    // shows as 14763.
    EXPECT_EQ(form->Label3->text(), "Resolution 30 ArcSec");
    EXPECT_EQ(form->Label4->text(), "Max Alt. 4500 (14763 ft)");
    EXPECT_EQ(form->Label5->text(), "Min Alt. 1000 (3280 ft)");
    EXPECT_EQ(form->Label10->text(), "...");
    EXPECT_TRUE(fs::exists(form->workingPath(WorkingFile::ExchangeBitmap)));
}

TEST_F(GreyscaleWindowTest, TheDialogStartsInTheProjectFolderThenInTheLastOne) {
    const std::string picture = writePicture("p.png", 4, 4, "PNG");
    importThroughPanel(QString::fromStdString(picture));
    // Cancelling is enough here, as the request with its starting folder is recorded before the
    // answer matters.
    importThroughPanel(std::nullopt);
    ASSERT_EQ(dialogs.fileRequests.size(), 2u);
    EXPECT_FALSE(dialogs.fileRequests[0].save);
    EXPECT_EQ(dialogs.fileRequests[0].filter, "Windows Bitmap|*.bmp|Any File|*.*");
    EXPECT_EQ(dialogs.fileRequests[0].initialDir, form->loadp->initialDir);
    EXPECT_FALSE(form->loadp->initialDir.isEmpty());
    EXPECT_EQ(dialogs.fileRequests[1].initialDir.toStdString(), (root / "pictures").string());
}

TEST_F(GreyscaleWindowTest, CancelChangesNothing) {
    const Snapshot empty = snapshot();
    // The first cancel comes before any import, so the working files checked below cannot be left
    // over from an earlier one.
    importThroughPanel(std::nullopt);
    expectUnchanged(empty);
    EXPECT_FALSE(fs::exists(form->workingPath(WorkingFile::ImportPicture)));
    EXPECT_FALSE(fs::exists(form->workingPath(WorkingFile::ExchangeBitmap)));

    importThroughPanel(QString::fromStdString(writePicture("p.png", 8, 6, "PNG")));
    const Snapshot imported = snapshot();
    importThroughPanel(std::nullopt);
    expectUnchanged(imported);
}

TEST_F(GreyscaleWindowTest, AFileThatIsNoPictureChangesNothing) {
    importThroughPanel(QString::fromStdString(writePicture("p.bmp", 7, 5, "BMP")));
    const Snapshot before = snapshot();
    // Makes sure that a terrain was loaded; otherwise the comparisons below would only show that
    // an empty window stays empty.
    ASSERT_EQ(before.cols, 7);
    { std::ofstream(root / "pictures" / "notes.bmp") << "not a picture"; }
    { std::ofstream(root / "pictures" / "empty.png"); }
    for (const char *name : {"notes.bmp", "empty.png"}) {
        SCOPED_TRACE(name);
        importThroughPanel(QString::fromStdString((root / "pictures" / name).string()));
        expectUnchanged(before);
    }
}

// A picture larger than the largest terrain is refused in a message box
// with the reason orvanta-batch gives (its test has the same table), and
// nothing changes.
TEST_F(GreyscaleWindowTest, APictureLargerThanTheLargestTerrainIsRefusedAsTheBatchToolRefusesIt) {
    importThroughPanel(QString::fromStdString(writePicture("p.bmp", 7, 5, "BMP")));
    const Snapshot before = snapshot();
    for (const test::GreyPictureSize &k : test::kGreyTooLargeCases) {
        SCOPED_TRACE(std::to_string(k.cols) + " x " + std::to_string(k.rows));
        const std::string picture = (root / "pictures" / "big.ppm").string();
        test::writeFile(picture, test::blackPpm(k));
        // Messages accumulate over the cases, so they are cleared to let the count below speak for
        // this picture alone.
        dialogs.messages.clear();
        dialogs.messageAnswers = {QMessageBox::Ok};
        importThroughPanel(QString::fromStdString(picture));
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(dialogs.messages[0].text.toStdString(), test::greyTooLargeReason(picture, k));
        EXPECT_EQ(dialogs.messages[0].icon, QMessageBox::Warning);
        expectUnchanged(before);
    }
}

TEST_F(GreyscaleWindowTest, AFailedRasterConversionChangesNothing) {
    // Only the raster conversion is replaced; the grey conversion stays the real one. The window
    // is rebuilt first, since the raster and the state set below belong to the new form.
    makeForm({&failingBmps, &_anytogrey});
    ASSERT_TRUE(writeRaster(form->workingPath(WorkingFile::Raster), {.cols = 3, .rows = 2},
                            [](std::int32_t y, std::uint8_t *cells) {
                                // Each cell takes three bytes, and the elevations are 0, 1, 2 in
                                // the first stored row and 100, 101, 102 in the second.
                                for (int x = 0; x < 3; ++x)
                                    encodeCell(cells + 3 * x, 100 * y + x);
                            }));
    // Writing the file does not tell the window about it, so the dimensions are set by hand, and
    // before ReloadImage, which draws the picture from them.
    form->state().rows = 2;
    form->state().cols = 3;
    form->state().cellSize = 15.0;
    form->ReloadImage();
    const Snapshot before = snapshot();
    importThroughPanel(QString::fromStdString(writePicture("p.png", 9, 9, "PNG")));
    expectUnchanged(before);
    // Confirms that the small terrain was really on display before the import, so the view had
    // something to lose.
    EXPECT_EQ(before.view, QSize(3, 2));
}
