// Save Project and Load Project through the main window: the controls and
// the terrain state that go into a project and come back from it, the
// companion bitmap, the dialogs' folders, and the failures that change
// nothing or only part.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

#include "app/main.h"
#include "controls/numedit.h"
#include "store/project_file.h"
#include "terrain/files/file_util.h"
#include "terrain/raster/cell.h"
#include "terrain/raster/raster_layout.h"
#include "tests/support/export_refusals.h"
#include "tests/support/file_bytes.h"
#include "tests/support/main_window_fixture.h"
#include "tests/support/project_builder.h"
#include "tests/support/project_load_refusals.h"
#include "tests/support/project_save_refusals.h"

using namespace orvanta;
using orvanta::test::readAll;
using orvanta::test::readText;
using orvanta::test::writeText;
namespace fs = std::filesystem;

namespace {

// The elevation shown at a pixel of the view: red is the high byte, green
// the low byte.
int elevationAt(const QImage &picture, int x, int y) {
    const QRgb p = picture.pixel(x, y);
    return qGreen(p) + 256 * qRed(p);
}

class ProjectWindowTest : public test::MainWindowFixture {
protected:
    void SetUp() override {
        fs::create_directories(root / "projects");
        MainWindowFixture::SetUp();
        raster = form->workingPath(WorkingFile::Raster);
        project = root / "projects" / "area.tpr";
        companion = root / "projects" / "area.bmp";
    }

    // A working raster of cols x rows whose picture cell (x, y) has
    // elevation base + 10 y + x, shown in the view.
    void showRaster(int cols, int rows, int base) {
        ASSERT_TRUE(test::writeElevations(raster, cols, rows, [&](int x, int y) { return base + 10 * y + x; }));
        form->ReloadImage();
    }

    void save(const fs::path &path) {
        dialogs.fileAnswers.push_back(QString::fromStdString(path.string()));
        form->saveClick();
    }
    void load(const fs::path &path) {
        dialogs.fileAnswers.push_back(QString::fromStdString(path.string()));
        form->loadClick();
    }

public:
    fs::path project, companion;
    std::string raster;
};

} // namespace

TEST_F(ProjectWindowTest, SaveThenLoadRestoresEveryControlAndField) {
    form->ComboBox1->setCurrentIndex(1);
    form->ComboBox2->setCurrentIndex(0);
    form->ComboBox3->setCurrentIndex(6);
    form->NumEdit1->setNumber(51);
    form->NumEdit2->setNumber(30.5);
    form->NumEdit3->setNumber(12);
    form->NumEdit4->setNumber(15.25);
    form->NumEdit5->setNumber(120);
    form->NumEdit6->setNumber(90);
    form->NumEdit7->setNumber(-20);
    form->CheckBox1->setChecked(false);
    TerrainState &s = form->state();
    s.rows = 3;
    s.cols = 5;
    s.minAlt = 100;
    s.maxAlt = 124;
    s.altBand = 2;
    s.cellSize = 3.75;
    showRaster(5, 3, 100);
    const auto saved = readAll(raster);

    save(project);
    EXPECT_EQ(readText(project), "1\r\n0\r\n6\r\n51.000000\r\n30.500000\r\n12.000000\r\n15.250000\r\n120.000000\r\n"
                                 "90.000000\r\n3\r\n5\r\n100\r\n124\r\n2\r\n3.750000\r\n0\r\n-20.000000\r\n");
    EXPECT_EQ(readAll(companion.string()), saved);

    // Everything changes, the terrain too.
    form->ComboBox1->setCurrentIndex(0);
    form->ComboBox2->setCurrentIndex(1);
    form->ComboBox3->setCurrentIndex(0);
    for (TNumEdit *e : {form->NumEdit1, form->NumEdit2, form->NumEdit3, form->NumEdit4, form->NumEdit5, form->NumEdit6,
                        form->NumEdit7})
        e->setNumber(1);
    form->CheckBox1->setChecked(true);
    s.rows = s.cols = s.minAlt = s.maxAlt = s.altBand = 0;
    s.cellSize = 30;
    s.demDir = "/somewhere/";
    showRaster(4, 2, 7000);
    form->SetStatus("Creating DEM");

    load(project);
    EXPECT_EQ(form->ComboBox1->currentIndex(), 1);
    EXPECT_EQ(form->ComboBox2->currentIndex(), 0);
    EXPECT_EQ(form->ComboBox3->currentIndex(), 6);
    EXPECT_EQ(form->NumEdit1->number(), 51);
    EXPECT_EQ(form->NumEdit2->text(), "30.5"); // minutes keep their fraction
    EXPECT_EQ(form->NumEdit3->number(), 12);
    EXPECT_EQ(form->NumEdit4->text(), "15.25");
    EXPECT_EQ(form->NumEdit5->number(), 120);
    EXPECT_EQ(form->NumEdit6->number(), 90);
    EXPECT_EQ(form->NumEdit7->number(), -20);
    EXPECT_FALSE(form->CheckBox1->isChecked());
    EXPECT_EQ(s.rows, 3);
    EXPECT_EQ(s.cols, 5);
    EXPECT_EQ(s.minAlt, 100);
    EXPECT_EQ(s.maxAlt, 124);
    EXPECT_EQ(s.altBand, 2);
    EXPECT_EQ(s.cellSize, 3.75);
    EXPECT_EQ(s.demDir, "/somewhere/"); // not part of a project

    // The companion is the working raster again, and the view shows it.
    EXPECT_EQ(readAll(raster), saved);
    EXPECT_EQ(form->view().fileName().toStdString(), raster);
    ASSERT_EQ(form->view().bitmap().size(), QSize(5, 3));
    EXPECT_EQ(elevationAt(form->view().bitmap(), 4, 2), 124);
    EXPECT_EQ(form->Label1->text(), "Image Width 5");
    EXPECT_EQ(form->Label3->text(), "Resolution 3.75 ArcSec");
    EXPECT_EQ(form->Label4->text(), "Max Alt. 124 (406 ft)");
    EXPECT_EQ(form->Label10->text(), "...");
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(ProjectWindowTest, LoadedValuesGoThroughTheFieldsAndLists) {
    // Written by hand with LF line ends: out-of-range numbers, a fraction in
    // a whole-number field, list indexes beyond their lists, and a
    // compression flag of 5.
    writeText(project, "7\n-3\n17\n30.7\n75\n-2000\n12.5\n700\n0\n9\n8\n1\n2\n3\n15\n5\n250\n");
    ASSERT_TRUE(test::writeElevations(companion.string(), 8, 9, [](int, int) { return 1; }));
    form->CheckBox1->setChecked(false);
    load(project);
    EXPECT_EQ(form->ComboBox1->currentIndex(), -1); // no selection: the latitude counts as south
    EXPECT_EQ(form->ComboBox2->currentIndex(), -1);
    EXPECT_EQ(form->ComboBox3->currentIndex(), -1);
    EXPECT_EQ(form->NumEdit1->text(), "31");
    EXPECT_EQ(form->NumEdit2->text(), "59");
    EXPECT_EQ(form->NumEdit3->text(), "-1000");
    EXPECT_EQ(form->NumEdit4->text(), "12.5");
    EXPECT_EQ(form->NumEdit5->text(), "600");
    EXPECT_EQ(form->NumEdit6->text(), "1");
    EXPECT_EQ(form->NumEdit7->text(), "100");
    EXPECT_TRUE(form->CheckBox1->isChecked());
    EXPECT_DOUBLE_EQ(form->GetLatitude(), -(31 + 59 / 60.0));

    // What the controls now hold is what a save writes.
    save(root / "projects" / "again.tpr");
    EXPECT_EQ(readText(root / "projects" / "again.tpr"),
              "-1\r\n-1\r\n-1\r\n31.000000\r\n59.000000\r\n-1000.000000\r\n12.500000\r\n600.000000\r\n"
              "1.000000\r\n9\r\n8\r\n1\r\n2\r\n3\r\n15.000000\r\n1\r\n100.000000\r\n");

    writeText(project, "0\n0\n0\n0\n0\n0\n0\n60\n60\n9\n8\n0\n0\n0\n30\n0\n0\n");
    load(project);
    EXPECT_FALSE(form->CheckBox1->isChecked());
    EXPECT_EQ(form->ComboBox1->currentIndex(), 0);
}

// What a refused load must leave as it was: the raster, the picture, the
// fields and lists, the terrain state, the statistics and the history.
struct WindowState {
    std::vector<std::uint8_t> raster;
    QImage picture;
    QStringList texts;
    std::vector<int> lists;
    bool compression, undo, redo;
    TerrainState terrain;

    static WindowState of(TForm1 &form, const std::string &raster) {
        WindowState w{readAll(raster),         form.view().bitmap(),    {},          {}, form.CheckBox1->isChecked(),
                      form.Undo1->isEnabled(), form.Redo1->isEnabled(), form.state()};
        for (TNumEdit *e :
             {form.NumEdit1, form.NumEdit2, form.NumEdit3, form.NumEdit4, form.NumEdit5, form.NumEdit6, form.NumEdit7})
            w.texts << e->text();
        for (QLabel *l : {form.Label1, form.Label2, form.Label3, form.Label4, form.Label5, form.Label10})
            w.texts << l->text();
        w.lists = {form.ComboBox1->currentIndex(), form.ComboBox2->currentIndex(), form.ComboBox3->currentIndex()};
        return w;
    }
    void expectSame(const WindowState &o) const {
        EXPECT_EQ(raster, o.raster);
        EXPECT_EQ(picture, o.picture);
        EXPECT_EQ(texts, o.texts);
        EXPECT_EQ(lists, o.lists);
        EXPECT_EQ(compression, o.compression);
        EXPECT_EQ(undo, o.undo);
        EXPECT_EQ(redo, o.redo);
        EXPECT_EQ(terrain.rows, o.terrain.rows);
        EXPECT_EQ(terrain.cols, o.terrain.cols);
        EXPECT_EQ(terrain.minAlt, o.terrain.minAlt);
        EXPECT_EQ(terrain.maxAlt, o.terrain.maxAlt);
        EXPECT_EQ(terrain.altBand, o.terrain.altBand);
        EXPECT_EQ(terrain.cellSize, o.terrain.cellSize);
        EXPECT_EQ(terrain.pictureEdited, o.terrain.pictureEdited);
    }
};

TEST_F(ProjectWindowTest, AFileThatCannotBeLoadedWhollyChangesNothingButTheDialogs) {
    // A loaded project in the window, its fields then changed by hand.
    ASSERT_TRUE(test::ProjectBuilder()
                    .north(51, 30)
                    .west(0, 15)
                    .size(60, 60)
                    .cells(5, 3, 30)
                    .elevations([](int x, int y) { return 100 + 10 * y + x; })
                    .write(project.string()));
    load(project);
    ASSERT_TRUE(dialogs.messages.empty());
    ASSERT_EQ(form->state().cols, 5);
    form->NumEdit5->setNumber(77);
    form->ComboBox3->setCurrentIndex(4);
    const WindowState before = WindowState::of(*form, raster);
    ASSERT_TRUE(before.undo);

    // Each file below, if its numbers were taken, would set every field
    // and the terrain state to other values; orvanta-batch refuses the same
    // files (BatchTest.ProjectsThatCannotBeLoadedAreRefusedAsTheWindowRefusesThem).
    const fs::path folder = root / "elsewhere";
    fs::create_directories(folder);
    for (const test::LoadRefusalCase &c : test::kLoadRefusalCases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder / c.name;
        ASSERT_TRUE(test::makeLoadRefusal(c.make, file));
        dialogs.messages.clear();
        dialogs.messageAnswers = {QMessageBox::Ok};
        load(file);
        if (!c.window) {
            EXPECT_TRUE(dialogs.messages.empty());
        } else {
            ASSERT_EQ(dialogs.messages.size(), 1u);
            const QString text = dialogs.messages[0].text;
            EXPECT_TRUE(text.startsWith("The project was not loaded: ")) << text.toStdString();
            EXPECT_NE(text.indexOf(c.window), -1) << text.toStdString();
            EXPECT_EQ(dialogs.messages[0].title, "Orvanta");
        }
        WindowState::of(*form, raster).expectSame(before);
        // The dialogs were told of the choice before the file was read.
        EXPECT_EQ(form->loadp->initialDir.toStdString(), folder.string());
        EXPECT_EQ(form->savep->initialDir.toStdString(), folder.string());
        EXPECT_EQ(form->savep->fileName.toStdString(), file.string());
    }

    // The next save writes the terrain on screen with its own numbers.
    save(root / "projects" / "after.tpr");
    EXPECT_EQ(readAll((root / "projects" / "after.bmp").string()), before.raster);
    EXPECT_EQ(readText(root / "projects" / "after.tpr").substr(0, 9), "0\r\n1\r\n4\r\n");
}

TEST_F(ProjectWindowTest, CancelChangesNothing) {
    showRaster(5, 3, 100);
    form->NumEdit2->setNumber(12.5);
    form->state().pictureEdited = true;
    const QString loadDir = form->loadp->initialDir, saveDir = form->savep->initialDir;
    dialogs.fileAnswers = {std::nullopt, std::nullopt};
    form->saveClick();
    form->loadClick();

    ASSERT_EQ(dialogs.fileRequests.size(), 2u);
    EXPECT_TRUE(dialogs.fileRequests[0].save);
    EXPECT_TRUE(dialogs.fileRequests[0].overwritePrompt);
    EXPECT_EQ(dialogs.fileRequests[0].filter, "Terrain Project|*.tpr");
    EXPECT_EQ(dialogs.fileRequests[0].defaultExt, "tpr");
    EXPECT_FALSE(dialogs.fileRequests[1].save);
    EXPECT_EQ(dialogs.fileRequests[1].filter, "Terrain Project|*.tpr");

    EXPECT_TRUE(fs::is_empty(root / "projects"));
    EXPECT_EQ(form->loadp->initialDir, loadDir);
    EXPECT_EQ(form->savep->initialDir, saveDir);
    EXPECT_TRUE(form->loadp->fileName.isEmpty());
    EXPECT_TRUE(form->savep->fileName.isEmpty());
    EXPECT_EQ(form->NumEdit2->text(), "12.5");
    EXPECT_TRUE(form->state().pictureEdited); // no commit either
}

TEST_F(ProjectWindowTest, EachDialogHandsItsChoiceToTheOther) {
    showRaster(5, 3, 100);
    fs::create_directories(root / "a");
    const fs::path saved = root / "a" / "x.tpr";
    const QString savedDir = QString::fromStdString((root / "a").string());
    save(saved);
    EXPECT_EQ(form->savep->initialDir, savedDir);
    EXPECT_EQ(form->loadp->initialDir, savedDir);
    EXPECT_EQ(form->loadp->fileName.toStdString(), saved.string());

    // The next Load Project starts there; one that names a file that cannot
    // be opened still moves both dialogs, and loads nothing.
    const fs::path other = root / "b" / "y.tpr";
    form->NumEdit1->setNumber(44);
    load(other);
    ASSERT_EQ(dialogs.fileRequests.size(), 2u);
    EXPECT_EQ(dialogs.fileRequests[1].initialDir, savedDir);
    EXPECT_EQ(dialogs.fileRequests[1].fileName.toStdString(), saved.string());
    const QString otherDir = QString::fromStdString((root / "b").string());
    EXPECT_EQ(form->loadp->initialDir, otherDir);
    EXPECT_EQ(form->savep->initialDir, otherDir);
    EXPECT_EQ(form->savep->fileName.toStdString(), other.string());
    EXPECT_EQ(form->NumEdit1->number(), 44);

    // And the next Save Project proposes that project.
    dialogs.fileAnswers.push_back(std::nullopt);
    form->saveClick();
    EXPECT_EQ(dialogs.fileRequests[2].initialDir, otherDir);
    EXPECT_EQ(dialogs.fileRequests[2].fileName.toStdString(), other.string());
}

TEST_F(ProjectWindowTest, SaveCommitsBrushStrokesOnlyOnceTheFileCanBeCreated) {
    // The view holds strokes not yet in the raster: the file on disk has
    // since changed under it.
    showRaster(5, 3, 100);
    const auto painted = readAll(raster);
    ASSERT_TRUE(writeRaster(raster, {.cols = 5, .rows = 3}, [](std::int32_t, std::uint8_t *cells) {
        for (int x = 0; x < 5; ++x)
            encodeCell(cells + 3 * x, 3000);
    }));
    const auto onDisk = readAll(raster);
    form->state().pictureEdited = true;

    fs::create_directory(project); // the project file cannot be created
    save(project);
    EXPECT_TRUE(form->state().pictureEdited);
    EXPECT_EQ(readAll(raster), onDisk);
    EXPECT_FALSE(fs::exists(companion));

    fs::remove(project);
    save(project);
    EXPECT_FALSE(form->state().pictureEdited);
    EXPECT_EQ(readAll(raster), painted);
    EXPECT_EQ(readAll(companion.string()), painted);
}

TEST_F(ProjectWindowTest, WithoutAWorkingRasterTheProjectTextIsStillSaved) {
    writeText(companion, "older bitmap");
    form->state().cellSize = 7.5;
    // A bitmap of the companion's name that no project owns: asked first.
    dialogs.messageAnswers.push_back(QMessageBox::Yes);
    save(project);
    EXPECT_EQ(dialogs.messages.size(), 1u);
    EXPECT_NE(readText(project).find("\r\n7.500000\r\n1\r\n0.000000\r\n"), std::string::npos);
    EXPECT_EQ(readText(companion), "older bitmap");
}

TEST_F(ProjectWindowTest, GarbageAndSizesNoFileBacksDoNotCrash) {
    showRaster(5, 3, 100);
    // A companion of 5 x 3 cells with rows and columns far beyond it.
    fs::copy_file(raster, companion);
    writeText(project, "0\n0\n0\n1\n1\n1\n1\n60\n60\n2000000000\n2147483647\n-5\n99999999999\n3\n0.001\n1\n0\n");
    showRaster(2, 2, 500);
    // The companion disagrees with the project: refused, nothing changes.
    dialogs.messageAnswers.push_back(QMessageBox::Ok);
    load(project);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_NE(dialogs.messages[0].text.indexOf("its header says 5 columns and 3 rows"), -1);
    EXPECT_EQ(form->state().rows, 0);
    EXPECT_EQ(form->state().cols, 0);
    EXPECT_EQ(form->view().bitmap().size(), QSize(2, 2));

    // A project of binary garbage whose companion is no bitmap: refused as
    // well, and the window goes on working.
    std::string garbage(5000, '\0');
    for (std::size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<char>((i * 2654435761u) >> 13);
    writeText(project, garbage);
    writeText(companion, "not a bitmap at all");
    dialogs.messageAnswers.push_back(QMessageBox::Ok);
    load(project);
    EXPECT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(form->view().fileName().toStdString(), raster);
    save(root / "projects" / "after.tpr");
    EXPECT_TRUE(fs::exists(root / "projects" / "after.tpr"));
    EXPECT_EQ(readAll((root / "projects" / "after.bmp").string()), readAll(raster));
}

TEST_F(ProjectWindowTest, SaveAsksBeforeReplacingABitmapThatIsNoProjects) {
    TerrainState &s = form->state();
    s.rows = 3;
    s.cols = 5;
    s.cellSize = 30;
    showRaster(5, 3, 100);
    const fs::path mountainTpr = root / "projects" / "mountain.tpr", mountainBmp = root / "projects" / "mountain.bmp";
    writeText(mountainBmp, "the source picture");

    // No: nothing is written, the brush strokes not even committed.
    dialogs.messageAnswers.push_back(QMessageBox::No);
    save(mountainTpr);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "mountain.bmp already exists.\nDo you want to replace it?");
    EXPECT_EQ(dialogs.messages[0].title, "Orvanta");
    EXPECT_EQ(dialogs.messages[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_FALSE(fs::exists(mountainTpr));
    EXPECT_EQ(readText(mountainBmp), "the source picture");

    // Yes replaces it; from then on it is the project's own and nobody asks.
    dialogs.messageAnswers.push_back(QMessageBox::Yes);
    save(mountainTpr);
    EXPECT_EQ(readAll(mountainBmp.string()), readAll(raster));
    EXPECT_TRUE(fs::exists(mountainTpr));
    save(mountainTpr);
    EXPECT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(fs::directory_iterator(root / "projects") == fs::directory_iterator(), false);
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(root / "projects"))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"mountain.bmp", "mountain.tpr"})) << "no journal, lock or temporary";
}

// orvanta-batch refuses the same names on the same table
// (BatchTest.NewProjectsAreRefusedTheNamesTheWindowRefuses).
TEST_F(ProjectWindowTest, SaveRefusesNamesWhoseCompanionIsNotTheirOwn) {
    showRaster(5, 3, 100);
    for (const test::SaveNameCase &c : test::kSaveNameCases) {
        SCOPED_TRACE(c.name);
        const fs::path path = root / "projects" / c.name;
        if (c.companionLink)
            fs::create_symlink(c.name, companionBitmapName(path.string()));
        dialogs.messages.clear();
        dialogs.messageAnswers.push_back(QMessageBox::Ok);
        save(path);
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(dialogs.messages[0].title, "Orvanta");
        const std::string text = dialogs.messages[0].text.toStdString();
        EXPECT_EQ(text.rfind("The project cannot be saved: ", 0), 0u) << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        EXPECT_FALSE(fs::exists(path));
    }
    EXPECT_FALSE(fs::exists(root / "bmp"));
}

TEST_F(ProjectWindowTest, LoadRefusesACompanionThatIsNotTheProjectsTerrain) {
    TerrainState &s = form->state();
    s.rows = 3;
    s.cols = 5;
    s.cellSize = 30;
    form->NumEdit5->setNumber(120);
    showRaster(5, 3, 100);
    save(project);
    const auto before = readAll(raster);

    // Another terrain in the window; the project's companion then changes
    // under it to a bitmap of other rows and columns, or none at all.
    showRaster(4, 2, 500);
    s.rows = 2;
    s.cols = 4;
    form->NumEdit5->setNumber(60);
    const auto shown = readAll(raster);
    for (const bool empty : {false, true}) {
        SCOPED_TRACE(empty);
        if (empty)
            writeText(companion, "");
        else
            ASSERT_TRUE(writeRaster(companion.string(), {.cols = 6, .rows = 3},
                                    [](std::int32_t, std::uint8_t *c) { std::fill(c, c + 18, 1); }));
        dialogs.messages.clear();
        dialogs.messageAnswers.push_back(QMessageBox::Ok);
        load(project);
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_TRUE(dialogs.messages[0].text.startsWith("The project was not loaded"))
            << dialogs.messages[0].text.toStdString();
        EXPECT_EQ(readAll(raster), shown);
        EXPECT_EQ(s.rows, 2);
        EXPECT_EQ(s.cols, 4);
        EXPECT_EQ(form->NumEdit5->number(), 60);
    }
    (void)before;
}

TEST_F(ProjectWindowTest, AStopAtAnyStepOfSaveProjectLeavesTheOldOrTheNewPair) {
    TerrainState &s = form->state();
    s.rows = 3;
    s.cols = 5;
    s.cellSize = 30;
    showRaster(5, 3, 100);
    save(project);
    const std::string oldText = readText(project);
    const auto oldBitmap = readAll(companion.string());
    showRaster(5, 3, 900);
    form->NumEdit7->setNumber(42);
    const auto newBitmap = readAll(raster);

    int oldSeen = 0, newSeen = 0;
    for (int stopAt = 1;; ++stopAt) {
        SCOPED_TRACE(stopAt);
        writeText(project, oldText);
        test::writeFile(companion.string(), oldBitmap);
        // The save runs in a child that dies at its stopAt-th step, as a
        // crash or a kill would stop it: nothing of it runs on.
        const pid_t child = ::fork();
        if (child == 0) {
            int steps = 0;
            setFileStepHook([&](FileStep, const std::string &) {
                if (++steps == stopAt)
                    ::_exit(9);
            });
            save(project);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        // What Load Project then finds.
        ASSERT_TRUE(completePendingSave(project.string()));
        const bool isOld = readText(project) == oldText && readAll(companion.string()) == oldBitmap;
        const bool isNew = readText(project) != oldText && readAll(companion.string()) == newBitmap;
        EXPECT_TRUE(isOld || isNew);
        if (WEXITSTATUS(status) == 0) {
            EXPECT_TRUE(isNew);
            break;
        }
        ASSERT_EQ(WEXITSTATUS(status), 9);
        (isNew ? newSeen : oldSeen) += 1;
        ASSERT_LT(stopAt, 50);
    }
    EXPECT_GT(oldSeen, 0);
    EXPECT_GT(newSeen, 0);
}

// Once both renames are done the project is saved: a folder sync that fails
// after them (here the folder is moved away just before it is synced) is a
// warning naming the reason, and the pair is the new one.
TEST_F(ProjectWindowTest, AFolderSyncThatFailsAfterTheRenamesIsAWarning) {
    TerrainState &s = form->state();
    s.rows = 3;
    s.cols = 5;
    s.cellSize = 30;
    showRaster(5, 3, 100);
    save(project);
    ASSERT_TRUE(dialogs.messages.empty());
    showRaster(5, 3, 900);
    form->NumEdit7->setNumber(42);
    const auto newBitmap = readAll(raster);

    const fs::path folder = project.parent_path(), away = root / "away";
    bool renamed = false, moved = false;
    setFileStepHook([&](FileStep step, const std::string &path) {
        if (step == FileStep::Rename && path.ends_with(".tpr"))
            renamed = true;
        else if (step == FileStep::SyncFolder && renamed && !moved) {
            fs::rename(folder, away);
            moved = true;
        }
    });
    dialogs.messageAnswers.push_back(QMessageBox::Ok);
    save(project);
    setFileStepHook({});
    ASSERT_TRUE(moved);
    fs::rename(away, folder);

    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text.toStdString(),
              "The project '" + project.string() + "' is written; syncing its folder failed: " + std::strerror(ENOENT) +
                  "; a crash now may lose it.");
    ASSERT_TRUE(completePendingSave(project.string()));
    EXPECT_EQ(readAll(companion.string()), newBitmap);
    EXPECT_EQ(parseProjectText(readText(project)).baseElevation, 42);
}

TEST_F(ProjectWindowTest, AProjectInUseIsNeitherSavedNorLoaded) {
    showRaster(5, 3, 100);
    form->state().rows = 3;
    form->state().cols = 5;
    save(project);
    const std::string text = readText(project);
    // Another program holds the project past the wait.
    std::optional<ProjectLock> held = ProjectLock::acquire(project.string());
    ASSERT_TRUE(held);
    form->NumEdit7->setNumber(50);
    for (const bool saving : {true, false}) {
        SCOPED_TRACE(saving ? "save" : "load");
        dialogs.messages.clear();
        dialogs.messageAnswers.push_back(QMessageBox::Ok);
        if (saving)
            save(project);
        else
            load(project);
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_NE(dialogs.messages[0].text.indexOf("is in use by another program"), -1)
            << dialogs.messages[0].text.toStdString();
        EXPECT_EQ(readText(project), text);
        EXPECT_EQ(form->NumEdit7->number(), 50);
    }
}

TEST_F(ProjectWindowTest, NoExportWritesOverTheCurrentProjectsFiles) {
    TerrainState &s = form->state();
    s.rows = 3;
    s.cols = 5;
    s.cellSize = 30;
    showRaster(5, 3, 100);
    const fs::path other = root / "projects" / "other.tpr";
    save(project);
    save(other);
    // Loading makes a project the current one as saving does.
    load(project);
    ASSERT_TRUE(dialogs.messages.empty());
    const auto projectBytes = readAll(project.string()), companionBytes = readAll(companion.string());
    const fs::path link = root / "link.bmp";
    fs::create_symlink(companion, link);

    // The window's words for each export, by orvanta-batch's command.
    const std::map<std::string, std::pair<const char *, void (TForm1::*)()>> exports = {
        {"export-inf", {"The INF file was not written", &TForm1::createinfClick}},
        {"export-dem", {"The DEM file was not written", &TForm1::expflatClick}},
        {"export-hdr", {"The HDR file was not written", &TForm1::ExportHdrFile1Click}},
        {"bgl", {"The BGL was not built", &TForm1::minusClick}},
        {"export-geotiff", {"The GeoTIFF was not written", &TForm1::ExportGeoTIFF1Click}},
    };
    for (const test::ExportCommand &e : test::kExportCommands)
        for (const test::ProjectTargetCase &t : test::kProjectTargetCases) {
            const auto &[refused, click] = exports.at(e.command);
            const fs::path target = std::string(t.target) == "project"     ? project
                                    : std::string(t.target) == "companion" ? companion
                                                                           : link;
            SCOPED_TRACE(std::string(e.command) + " / " + target.string());
            dialogs.messages.clear();
            dialogs.messageAnswers = {QMessageBox::Ok};
            dialogs.fileAnswers = {QString::fromStdString(target.string())};
            (form.get()->*click)();
            ASSERT_EQ(dialogs.messages.size(), 1u);
            EXPECT_EQ(dialogs.messages[0].title, "Orvanta");
            EXPECT_EQ(dialogs.messages[0].text.toStdString(),
                      std::string(refused) + ": '" + target.string() + "' " +
                          (t.project ? "is the project file" : "is the companion bitmap of the project") + " '" +
                          project.string() + "'; choose another name.");
            EXPECT_EQ(readAll(project.string()), projectBytes);
            EXPECT_EQ(readAll(companion.string()), companionBytes);
            EXPECT_TRUE(launcher.calls().empty());
        }

    // Any other name is written as before, the other project's too.
    dialogs.messages.clear();
    for (const fs::path &target : {root / "out.dem", other}) {
        dialogs.fileAnswers = {QString::fromStdString(target.string())};
        form->expflatClick();
        EXPECT_EQ(fs::file_size(target), 5u * 3u * 2u) << target;
    }
    EXPECT_TRUE(dialogs.messages.empty());
}
