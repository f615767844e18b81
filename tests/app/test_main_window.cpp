// The main window: its controls, menus and dialogs as a user meets them, the
// shared operations, and closing.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QAbstractItemView>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTest>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "terrain/text/locale.h"
#include "app/main.h"
#include "seams/platform.h"
#include "controls/anyimage.h"
#include "controls/numedit.h"
#include "controls/updown.h"
#include "terrain/raster/cell.h"
#include "tests/support/file_bytes.h"
#include "terrain/raster/raster_layout.h"
#include "tests/support/locale_guard.h"
#include "tests/support/main_window_fixture.h"
#include "tests/support/project_builder.h"

using namespace orvanta;
using orvanta::test::readAll;
namespace fs = std::filesystem;

namespace {

class MainWindowTest : public test::MainWindowFixture {
protected:
    template <typename T> T *child(const char *name) {
        T *w = form->findChild<T *>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    // Writes a raster of cols x rows whose picture cell (x, y) has elevation
    // base + 10 y + x.
    void writeWorkingRaster(int cols, int rows, int base) {
        ASSERT_TRUE(test::writeElevations(form->workingPath(WorkingFile::Raster), cols, rows,
                                          [&](int x, int y) { return base + 10 * y + x; }));
    }
};

QStringList menuLayout(QMenu *menu) {
    QStringList items;
    for (QAction *a : menu->actions())
        items << (a->isSeparator() ? QString("-") : a->text());
    return items;
}

} // namespace

TEST_F(MainWindowTest, CaptionRegionsAndStartState) {
    EXPECT_EQ(form->windowTitle(), "Qel Terrain creator for FS2000 and GTOPO30");
    EXPECT_EQ(form->size(), QSize(640, 480).expandedTo(form->minimumSize()));
    // The panels' widths for the small face they were laid out for, grown in
    // one proportion with the font in use so that their texts fit.
    const double scale = child<QWidget>("Panel1")->width() / 129.0;
    EXPECT_GE(scale, 1.0);
    EXPECT_NEAR(child<QWidget>("Panel2")->width() / 76.0, scale, 0.02);
    EXPECT_GE(form->Panel3->height(), 19);
    EXPECT_EQ(form->Panel3->text(), "...");
    EXPECT_EQ(form->Label10->text(), "...");
    EXPECT_TRUE(form->ScrollBox1->isAncestorOf(form->AnyImage1));
    EXPECT_TRUE(form->ScrollBox1->isAncestorOf(form->GroupBox1));
    EXPECT_EQ(form->GroupBox1->title(), "Import Greyscale");
    EXPECT_TRUE(form->GroupBox1->isHidden());
    EXPECT_TRUE(form->get3->isHidden());
    EXPECT_FALSE(form->getdem->isHidden());

    // The statistics labels show their captions until the first statistics.
    EXPECT_EQ(form->Label1->text(), "Image Width");
    EXPECT_EQ(form->Label2->text(), "Image Height");
    EXPECT_EQ(form->Label3->text(), "Terrain Resolution");
    EXPECT_EQ(form->Label4->text(), "Max Alt");
    EXPECT_EQ(form->Label5->text(), "Min Alt");

    const TerrainState &s = form->state();
    EXPECT_EQ(s.rows, 0);
    EXPECT_EQ(s.cols, 0);
    EXPECT_EQ(s.cellSize, 0.0);
    EXPECT_FALSE(s.pictureEdited);
    EXPECT_EQ(s.brushAmount, 5);
    EXPECT_EQ(s.resampleExe, (programFolder() + "resample.exe").toStdString());
    EXPECT_EQ(s.tmfcompressExe, (programFolder() + "tmfcompress.exe").toStdString());
    EXPECT_EQ(s.tmf2bglExe, (programFolder() + "tmf2bgl.exe").toStdString());
    EXPECT_TRUE(QString::fromStdString(s.resampleExe).startsWith('/'));
    EXPECT_EQ(s.demDir, homeFolder().toStdString());
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(MainWindowTest, NumericFieldsHaveTheirRangesAndStartValues) {
    struct Case {
        const char *name;
        bool decimals, minus;
        double min, max, start;
    } cases[] = {
        {"NumEdit1", false, false, -1000, 89, 0},  {"NumEdit2", true, false, -1000, 59, 0},
        {"NumEdit3", false, false, -1000, 179, 0}, {"NumEdit4", true, false, -1000, 59, 0},
        {"NumEdit5", false, false, 1, 600, 60},    {"NumEdit6", false, false, 1, 600, 60},
        {"NumEdit7", false, true, -100, 100, 0},   {"NumEdit8", false, true, -2500, 2500, 5},
        {"NumEdit9", false, true, -250, 30000, 1}, {"NumEdit12", false, false, 50, 150, 100},
    };
    for (const Case &c : cases) {
        auto *e = child<TNumEdit>(c.name);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->allowDecimal(), c.decimals) << c.name;
        EXPECT_EQ(e->allowMinus(), c.minus) << c.name;
        EXPECT_EQ(e->min(), c.min) << c.name;
        EXPECT_EQ(e->max(), c.max) << c.name;
        EXPECT_EQ(e->number(), c.start) << c.name;
    }
}

TEST_F(MainWindowTest, ListsAndCheckBoxes) {
    EXPECT_EQ(form->ComboBox1->count(), 2);
    EXPECT_EQ(form->ComboBox1->itemText(1), "S");
    EXPECT_EQ(form->ComboBox1->currentIndex(), 0);
    EXPECT_EQ(form->ComboBox2->itemText(0), "E");
    EXPECT_EQ(form->ComboBox2->itemText(1), "W");
    EXPECT_EQ(form->ComboBox3->count(), 17);
    EXPECT_EQ(form->ComboBox3->itemText(0), "Auto");
    EXPECT_EQ(form->ComboBox3->itemText(16), "15");
    EXPECT_EQ(form->ComboBox3->maxVisibleItems(), 15);
    EXPECT_EQ(form->ComboBox3->currentText(), "Auto");
    EXPECT_EQ(form->ComboBox5->count(), 3);
    EXPECT_EQ(form->ComboBox5->itemText(2), "Adjust");
    EXPECT_EQ(form->ComboBox5->currentIndex(), -1);
    EXPECT_EQ(form->ComboBox5->currentText(), "None");
    EXPECT_EQ(form->CheckBox3->text(), "Use Feet");
    EXPECT_FALSE(form->CheckBox3->isChecked());
}

// The lists of levels, cell sizes and brush modes take typed text: their
// start texts are edit text like any other (not a greyed placeholder), and
// typed text leaves no item selected, Enter included; choosing an item
// selects it. The level list shows 15 lines and scrolls to the other two.
TEST_F(MainWindowTest, ListsOneCanTypeInto) {
    form->show();
    const struct {
        QComboBox *list;
        int index;
        const char *text;
    } starts[] = {{form->ComboBox3, 0, "Auto"}, {form->ComboBox4, -1, "30.0"}, {form->ComboBox5, -1, "None"}};
    for (const auto &s : starts) {
        SCOPED_TRACE(s.list->objectName().toStdString());
        ASSERT_TRUE(s.list->isEditable());
        EXPECT_EQ(s.list->currentIndex(), s.index);
        EXPECT_EQ(s.list->lineEdit()->text(), s.text);
        EXPECT_TRUE(s.list->placeholderText().isEmpty());

        QLineEdit *edit = s.list->lineEdit();
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, "15");
        EXPECT_EQ(s.list->currentIndex(), -1);
        EXPECT_EQ(edit->text(), "15");
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_EQ(s.list->currentIndex(), -1);
        EXPECT_EQ(edit->text(), "15");
        EXPECT_EQ(s.list->count(), s.list == form->ComboBox3 ? 17 : s.list == form->ComboBox4 ? 5 : 3);

        s.list->setCurrentIndex(1);
        EXPECT_EQ(edit->text(), s.list->itemText(1));
        // Typing into a selected item's text lets go of the item.
        edit->end(false);
        QTest::keyClick(edit, Qt::Key_Backspace);
        EXPECT_EQ(s.list->currentIndex(), -1);
        EXPECT_EQ(edit->text(), s.list->itemText(1).chopped(1));
    }

    form->ComboBox3->setCurrentIndex(0);
    form->ComboBox3->showPopup();
    QAbstractItemView *view = form->ComboBox3->view();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window()));
    EXPECT_EQ(view->viewport()->height() / view->sizeHintForRow(0), 15);
    EXPECT_GT(view->verticalScrollBar()->maximum(), 0);
    form->ComboBox3->hidePopup();
}

TEST_F(MainWindowTest, MenusInOrderWithSeparatorsAndCheckMarks) {
    const QList<QAction *> menus = form->menuBar()->actions();
    // The four menus of the program, then the View and Edit menus.
    ASSERT_EQ(menus.size(), 6);
    EXPECT_EQ(menus[4]->text(), "&View");
    EXPECT_EQ(menus[5]->text(), "&Edit");
    EXPECT_EQ(menuLayout(menus[5]->menu()), QStringList({"Undo", "Redo"}));
    EXPECT_EQ(menuLayout(menus[4]->menu()),
              QStringList({"Stored Colours", "Shaded Relief", "Elevation Colours", "-", "Zoom In", "Zoom Out",
                           "Fit to Window", "Actual Size", "-", "3D View"}));
    // Each caption's first letter is its mnemonic ("&"), and the caption as
    // shown is the rest, trailing blanks and all.
    EXPECT_EQ(menus[0]->text(), "&File     ");
    EXPECT_EQ(menus[1]->text(), "&DEM     ");
    EXPECT_EQ(menus[2]->text(), "&Prefs     ");
    EXPECT_EQ(menus[3]->text(), "&Tools");
    // The program's own export after the separator that follows the SDK's
    // three files, in a group of its own.
    EXPECT_EQ(menuLayout(menus[0]->menu()),
              QStringList({"Load Project", "Save Project", "-", "Import Greyscale Data", "-", "Export Inf File",
                           "Export DEM File", "Export Hdr File", "-", "Export GeoTIFF...", "-", "About"}));
    EXPECT_EQ(menuLayout(menus[1]->menu()),
              QStringList({"Load GTOPO30 DEM", "Double DEM Resolution", "Create 3 second Resolution", "-",
                           "Load 3 second DEM", "Import DEM Files...", "Import from Data Folders..."}));
    EXPECT_EQ(menuLayout(menus[2]->menu()), QStringList({"Select Editor", "Use Compression ", "Correct SDK Errors", "-",
                                                         "Elevation Data Folders..."}));
    EXPECT_EQ(menuLayout(menus[3]->menu()),
              QStringList({"Flatten all to Base Elevation", "Lower Terrain 5m", "Condition Terrain...", "-",
                           "Send to Editor", "Update Image after Edit", "-", "Create Terrain BGL"}));
    for (const char *name : {"load",
                             "save",
                             "ImportGreyscaleData1",
                             "expinf",
                             "expdem",
                             "ExportHdrFile1",
                             "About1",
                             "LoadGTOPO30DEM1",
                             "DoubleDEMResolution1",
                             "Create3secondResolution1",
                             "Load3secondDEM1",
                             "seledit",
                             "CheckBox1",
                             "CheckBox2",
                             "flatten",
                             "lower5",
                             "ConditionTerrain1",
                             "edit",
                             "update",
                             "makebgl",
                             "storel"})
        EXPECT_NE(form->findChild<QAction *>(name), nullptr) << name;
    EXPECT_EQ(menuLayout(form->PopupMenu1), QStringList({"Set this Elevation for Flattening"}));

    // Both preferences start ticked; each click inverts the clicked item only.
    EXPECT_TRUE(form->CheckBox1->isChecked());
    EXPECT_TRUE(form->CheckBox2->isChecked());
    form->CheckBox1->trigger();
    EXPECT_FALSE(form->CheckBox1->isChecked());
    EXPECT_TRUE(form->CheckBox2->isChecked());
    form->CheckBox1->trigger();
    EXPECT_TRUE(form->CheckBox1->isChecked());
    form->CheckBox2->trigger();
    EXPECT_FALSE(form->CheckBox2->isChecked());
    EXPECT_TRUE(form->CheckBox1->isChecked());
}

namespace {

// A key as the user types it: to the open menu if there is one, else to the
// widget that has the focus.
void typeKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget *to = QApplication::activePopupWidget();
    if (!to)
        to = QApplication::focusWidget();
    ASSERT_NE(to, nullptr);
    QTest::keyClick(to, key, modifiers);
}

// The items of a menu that the arrow keys stop at, in their order.
QList<QAction *> reachableItems(QMenu *menu) {
    QList<QAction *> items;
    for (QAction *a : menu->actions())
        if (!a->isSeparator() && a->isVisible() && a->isEnabled())
            items << a;
    return items;
}

} // namespace

TEST_F(MainWindowTest, EveryMenuAndItemIsReachedFromTheKeyboard) {
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->NumEdit1->setFocus();
    QMenuBar *bar = form->menuBar();
    const QList<QAction *> menus = bar->actions();
    ASSERT_EQ(menus.size(), 6);

    // Alt and the underlined letter open each menu with its first item
    // marked; Down goes through every item; Escape closes the menu, a second
    // Escape leaves the menu bar for the field the focus came from.
    const Qt::Key letters[] = {Qt::Key_F, Qt::Key_D, Qt::Key_P, Qt::Key_T, Qt::Key_V, Qt::Key_E};
    for (int i = 0; i < menus.size(); ++i) {
        SCOPED_TRACE(menus[i]->text().toStdString());
        QMenu *menu = menus[i]->menu();
        typeKey(letters[i], Qt::AltModifier);
        ASSERT_EQ(QApplication::activePopupWidget(), menu);
        const QList<QAction *> items = reachableItems(menu);
        EXPECT_EQ(menu->activeAction(), items.value(0));
        for (int n = 1; n < items.size(); ++n) {
            typeKey(Qt::Key_Down);
            EXPECT_EQ(menu->activeAction(), items[n]);
        }
        typeKey(Qt::Key_Escape);
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        typeKey(Qt::Key_Escape);
        EXPECT_TRUE(form->NumEdit1->hasFocus());
    }

    // Alt pressed and released alone, or F10, marks the first menu (so that
    // it shows), Right goes from menu to menu and Down opens the one marked;
    // Escape, a second Alt or a second F10 gives the focus back.
    const QRect fileRect = bar->actionGeometry(menus[0]);
    const QImage unmarked = bar->grab(fileRect).toImage();
    const struct {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        Qt::Key leave;
    } ways[] = {{"F10", Qt::Key_F10, Qt::NoModifier, Qt::Key_F10},
                {"Alt", Qt::Key_Alt, Qt::AltModifier, Qt::Key_Alt},
                {"F10 then Escape", Qt::Key_F10, Qt::NoModifier, Qt::Key_Escape}};
    for (const auto &way : ways) {
        SCOPED_TRACE(way.name);
        typeKey(way.key, way.modifiers);
        ASSERT_TRUE(bar->hasFocus());
        EXPECT_EQ(bar->activeAction(), menus[0]);
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        EXPECT_NE(bar->grab(fileRect).toImage(), unmarked);
        for (int i = 0; i < menus.size(); ++i) {
            if (i > 0)
                typeKey(Qt::Key_Right);
            EXPECT_EQ(bar->activeAction(), menus[i]);
            typeKey(Qt::Key_Down);
            EXPECT_EQ(QApplication::activePopupWidget(), menus[i]->menu());
            typeKey(Qt::Key_Escape);
            EXPECT_EQ(bar->activeAction(), menus[i]);
        }
        typeKey(way.leave, way.leave == Qt::Key_Alt ? Qt::AltModifier : Qt::NoModifier);
        EXPECT_TRUE(form->NumEdit1->hasFocus());
        EXPECT_EQ(bar->activeAction(), nullptr);
    }

    // Return chooses the item the arrows stand on.
    typeKey(Qt::Key_P, Qt::AltModifier);
    typeKey(Qt::Key_Down);
    ASSERT_EQ(menus[2]->menu()->activeAction(), form->CheckBox1);
    typeKey(Qt::Key_Return);
    EXPECT_FALSE(form->CheckBox1->isChecked());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    dialogs.fileAnswers = {std::nullopt};
    typeKey(Qt::Key_F10);
    typeKey(Qt::Key_Return);
    typeKey(Qt::Key_Return);
    ASSERT_EQ(dialogs.fileRequests.size(), 1u);
    EXPECT_EQ(dialogs.fileRequests[0].filter, "Terrain Project|*.tpr"); // Load Project
}

TEST_F(MainWindowTest, ButtonsAndTheirCaptions) {
    struct Case {
        const char *name, *caption;
    } cases[] = {{"getdem", "Get GTOPO30"},      {"dble", "Double Resolution"}, {"sec3", "Create 3 ArcSec"},
                 {"get3", "Get USGS 3 sec"},     {"adjustall", "Adjust All"},   {"Multiply", "Multiply"},
                 {"impgrey", "Import Greyscale"}};
    for (const Case &c : cases) {
        auto *b = child<QPushButton>(c.name);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->text(), c.caption);
    }
}

TEST_F(MainWindowTest, FileDialogsKeepTheirFilterExtensionAndPrompt) {
    struct Case {
        TFileDialog *dialog;
        TFileDialog::Kind kind;
        const char *filter, *ext;
        bool prompt;
    } cases[] = {
        {form->DEM, TFileDialog::Save, "DEM Elevation Data|*.dem", "dem", true},
        {form->INF, TFileDialog::Save, "SDK Information File|*.inf", "inf", true},
        {form->TMF, TFileDialog::Save, "SDK Tmf File|*.tmf", "tmf", true},
        {form->loadp, TFileDialog::Open, "Terrain Project|*.tpr", "tpr", false},
        {form->savep, TFileDialog::Save, "Terrain Project|*.tpr", "tpr", true},
        {form->bgl, TFileDialog::Save, "Scenery BGL File|*.bgl", "bgl", true},
        {form->editor, TFileDialog::Open, "Programs|*.exe", "", false},
        {form->grey, TFileDialog::Open, "Windows Bitmap|*.bmp|Any File|*.*", "", false},
        {form->hdr, TFileDialog::Open, "DEM Header File|*.hdr", "hdr", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.dialog->kind, c.kind) << c.filter;
        EXPECT_EQ(c.dialog->filter, c.filter);
        EXPECT_EQ(c.dialog->defaultExt, c.ext);
        EXPECT_EQ(c.dialog->overwritePrompt, c.prompt) << c.filter;
    }
    EXPECT_TRUE(form->hdr->acceptNewName);
    EXPECT_EQ(form->DEM->initialDir, dataFolder("dem"));
    EXPECT_EQ(form->savep->initialDir, form->loadp->initialDir);
    EXPECT_FALSE(form->editor->fileName.isEmpty());

    // Execute hands the dialog's settings over and takes the chosen name.
    dialogs.fileAnswers = {QString("/x/a.dem"), std::nullopt};
    EXPECT_TRUE(form->DEM->Execute());
    EXPECT_EQ(form->DEM->fileName, "/x/a.dem");
    EXPECT_FALSE(form->DEM->Execute());
    EXPECT_EQ(form->DEM->fileName, "/x/a.dem");
    ASSERT_EQ(dialogs.fileRequests.size(), 2u);
    EXPECT_TRUE(dialogs.fileRequests[0].save);
    EXPECT_TRUE(dialogs.fileRequests[0].overwritePrompt);
    EXPECT_EQ(dialogs.fileRequests[1].fileName, "/x/a.dem");
}

TEST(FileDialogFilters, BothLetterCasesAndAnyProgram) {
    EXPECT_EQ(qtNameFilters("DEM Elevation Data|*.dem"), QStringList({"DEM Elevation Data (*.dem *.DEM)"}));
    EXPECT_EQ(qtNameFilters("Windows Bitmap|*.bmp|Any File|*.*"),
              QStringList({"Windows Bitmap (*.bmp *.BMP)", "Any File (*)"}));
    EXPECT_EQ(qtNameFilters("Programs|*.exe"), QStringList({"Programs (*)"}));
}

TEST_F(MainWindowTest, StatisticsAndStatusLine) {
    TerrainState &s = form->state();
    s.cols = 240;
    s.rows = 120;
    s.cellSize = 7.5;
    s.maxAlt = 381;
    s.minAlt = 0;
    form->SetStatus("Creating DEM");
    EXPECT_EQ(form->Label10->text(), "Creating DEM");
    form->ShowStatistics();
    EXPECT_EQ(form->Label1->text(), "Image Width 240");
    EXPECT_EQ(form->Label2->text(), "Image Height 120");
    EXPECT_EQ(form->Label3->text(), "Resolution 7.5 ArcSec");
    EXPECT_EQ(form->Label4->text(), "Max Alt. 381 (1249 ft)");
    EXPECT_EQ(form->Label5->text(), "Min Alt. 0 (0 ft)");
    EXPECT_EQ(form->Label10->text(), "...");
}

TEST_F(MainWindowTest, ProgressFromTheWindowAndFromTheSharedPicInfo) {
    form->ShowProgress(1, 3);
    EXPECT_EQ(form->ProgressBar1->value(), 33);
    form->ShowProgress(7, 0); // a total of 0 leaves the bar alone
    EXPECT_EQ(form->ProgressBar1->value(), 33);
    form->ShowProgress(3, 3);
    EXPECT_EQ(form->ProgressBar1->value(), 100);

    PicProgressFn progress = picInfoProgress(form->sharedPicInfo());
    ASSERT_NE(progress, nullptr);
    progress(1, 4);
    EXPECT_EQ(form->ProgressBar1->value(), 25);
    EXPECT_EQ(picInfoWidth(form->sharedPicInfo()), 0);
}

TEST_F(MainWindowTest, LatitudeAndLongitudeOfTheNorthWestCorner) {
    struct Case {
        int hemisphere;
        const char *degrees, *minutes;
        double latitude;
    } cases[] = {{0, "51", "30", 51.5}, {1, "51", "30", -51.5}, {-1, "51", "30", -51.5}, {0, "0", "7.5", 0.125}};
    for (const Case &c : cases) {
        form->ComboBox1->setCurrentIndex(c.hemisphere);
        form->NumEdit1->setText(c.degrees);
        form->NumEdit2->setText(c.minutes);
        EXPECT_DOUBLE_EQ(form->GetLatitude(), c.latitude) << c.hemisphere << " " << c.minutes;
    }
    form->ComboBox2->setCurrentIndex(1);
    form->NumEdit3->setNumber(0);
    form->NumEdit4->setNumber(15);
    EXPECT_DOUBLE_EQ(form->GetLongitude(), -0.25);
    form->ComboBox2->setCurrentIndex(0);
    EXPECT_DOUBLE_EQ(form->GetLongitude(), 0.25);
}

TEST_F(MainWindowTest, UpDownButtonsWriteIntoTheirFields) {
    form->NumEdit8->setNumber(999);
    form->UpDown1->stepUp();
    EXPECT_EQ(form->NumEdit8->text(), "1000"); // no thousands separator
    form->NumEdit9->setNumber(999);
    form->UpDown2->stepUp();
    EXPECT_EQ(form->NumEdit9->text(), "1,000");
    form->NumEdit9->ValidateEntry(); // leaving the field keeps the thousand
    EXPECT_EQ(form->NumEdit9->text(), "1000");
    form->UpDown2->stepUp();
    EXPECT_EQ(form->NumEdit9->number(), 1001);
}

TEST_F(MainWindowTest, ReloadShowsTheRasterAgainAndCommitWritesTheViewOnlyWhenEdited) {
    writeWorkingRaster(5, 3, 100);
    const std::string raster = form->workingPath(WorkingFile::Raster);
    const auto original = readAll(raster);
    form->ReloadImage();
    EXPECT_EQ(form->view().fileName().toStdString(), raster);
    EXPECT_EQ(form->view().bitmap().size(), QSize(5, 3));
    EXPECT_EQ(form->AnyImage1->size(), QSize(5, 3)); // one screen pixel per cell

    // The file changes on disk; the view still holds the first picture.
    writeWorkingRaster(5, 3, 7000);
    const auto changed = readAll(raster);
    form->CommitPicture(); // nothing edited: the file stays as it is
    EXPECT_EQ(readAll(raster), changed);

    form->state().pictureEdited = true;
    form->CommitPicture();
    EXPECT_FALSE(form->state().pictureEdited);
    EXPECT_EQ(readAll(raster), original); // the view's bitmap, byte for byte

    // Reloading picks up the file as it is now.
    writeWorkingRaster(5, 3, 7000);
    form->ReloadImage();
    const QRgb nw = form->view().bitmap().pixel(0, 0);
    EXPECT_EQ(qGreen(nw) + 256 * qRed(nw), 7000);
}

TEST_F(MainWindowTest, CommitWithoutAPictureWritesNothing) {
    form->state().pictureEdited = true;
    form->CommitPicture();
    EXPECT_FALSE(form->state().pictureEdited);
    EXPECT_FALSE(fs::exists(form->workingPath(WorkingFile::Raster)));
}

TEST_F(MainWindowTest, ClosingDeletesTheWorkingFilesAndTheirFolderSilently) {
    for (WorkingFile f :
         {WorkingFile::Raster, WorkingFile::ImportPicture, WorkingFile::EditScratch, WorkingFile::ExchangeBitmap,
          WorkingFile::Inf, WorkingFile::Dem, WorkingFile::Tmf, WorkingFile::CompressedTmf})
        std::ofstream(form->workingPath(f)) << "x";
    form->show();
    EXPECT_TRUE(form->close());
    EXPECT_FALSE(fs::exists(dir));
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(MainWindowTest, ClosingWithNoWorkingFilesSaysNothing) {
    form->show();
    EXPECT_TRUE(form->close());
    EXPECT_FALSE(fs::exists(dir));
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_TRUE(launcher.calls().empty());
}

TEST_F(MainWindowTest, NumbersIgnoreACommaDecimalLocale) {
    const orvanta::test::LocaleGuard guard;
    ASSERT_NE(orvanta::test::useCommaDecimalLocale(), nullptr) << "the build makes this locale";
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", 7.5);
    EXPECT_STREQ(text, "7,5"); // the locale is really in force

    // Everything the window shows is written and read with a decimal point.
    form->state().cellSize = 7.5;
    form->ShowStatistics();
    EXPECT_EQ(form->Label3->text(), "Resolution 7.5 ArcSec");
    form->NumEdit2->setNumber(7.5);
    EXPECT_EQ(form->NumEdit2->text(), "7.5");
    form->NumEdit4->setText("12.25");
    EXPECT_DOUBLE_EQ(form->NumEdit4->number(), 12.25);
    EXPECT_DOUBLE_EQ(form->GetLongitude(), 12.25 / 60);

    // The program puts the C library's number format back after Qt set it.
    useCNumericLocale();
    std::snprintf(text, sizeof text, "%.1f", 7.5);
    EXPECT_STREQ(text, "7.5");
}

TEST_F(MainWindowTest, ALargeTerrainScrollsInTheCentre) {
    writeWorkingRaster(900, 700, 1);
    form->show();
    form->ReloadImage();
    QTest::qWait(20);
    EXPECT_EQ(form->AnyImage1->size(), QSize(900, 700));
    EXPECT_GT(form->ScrollBox1->horizontalScrollBar()->maximum(), 0);
    EXPECT_GT(form->ScrollBox1->verticalScrollBar()->maximum(), 0);
}

TEST_F(MainWindowTest, AFailedReloadNeverLeavesAPictureOfAnotherSize) {
    const std::string raster = form->workingPath(WorkingFile::Raster);
    writeWorkingRaster(5, 3, 100);
    form->ReloadImage();
    ASSERT_EQ(form->view().bitmap().size(), QSize(5, 3));

    // A raster of the same size that cannot be read: the picture stays.
    auto truncated = readAll(raster);
    truncated.resize(60);
    std::ofstream(raster, std::ios::binary).write(reinterpret_cast<const char *>(truncated.data()), 60);
    form->ReloadImage();
    EXPECT_EQ(form->view().bitmap().size(), QSize(5, 3));

    // Something that is no raster of that size: the old picture goes, and
    // a commit then writes nothing over the file.
    { std::ofstream(raster) << "not a bitmap"; }
    form->ReloadImage();
    EXPECT_TRUE(form->view().bitmap().isNull());
    form->state().pictureEdited = true;
    form->CommitPicture();
    EXPECT_EQ(readAll(raster).size(), 12u);
}
