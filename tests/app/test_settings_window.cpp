// The settings as the main window reads them at its start and writes them
// at its close, through the platform's store in a private config folder.
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QComboBox>
#include <QLineEdit>
#include <QSettings>
#include <QTest>
#include <QStandardPaths>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <vector>

#include "app/main.h"
#include "seams/platform.h"
#include "controls/numedit.h"
#include "tests/support/main_window_fixture.h"
#include "tests/support/recording_settings.h"

using namespace orvanta;
namespace fs = std::filesystem;

namespace {

class SettingsWindowTest : public test::MainWindowFixture {
protected:
    SettingsWindowTest() { opensAtSetUp = false; }
    void SetUp() override { QSettings(QSettings::NativeFormat, QSettings::UserScope, "Brannoc", "Velko").clear(); }

    void store(const char *name, const char *value) {
        QSettings s(QSettings::NativeFormat, QSettings::UserScope, "Brannoc", "Velko");
        s.setValue(QString("Velko/") + name, value);
    }
};

} // namespace

TEST_F(SettingsWindowTest, FirstRunDefaults) {
    auto form = open();
    // 640 x 480, raised to what the panels need at the font in use.
    EXPECT_EQ(form->size(), QSize(640, 480).expandedTo(form->minimumSize()));
    EXPECT_EQ(form->pos(), QPoint(0, 0));
    EXPECT_EQ(form->ComboBox1->currentText(), "N");
    EXPECT_EQ(form->ComboBox2->currentText(), "E");
    EXPECT_EQ(form->ComboBox3->currentText(), "Auto");
    EXPECT_TRUE(form->CheckBox2->isChecked());
    EXPECT_EQ(form->NumEdit1->number(), 0);
    EXPECT_EQ(form->NumEdit4->number(), 0);
    EXPECT_EQ(form->NumEdit5->number(), 60);
    EXPECT_EQ(form->NumEdit6->number(), 60);
    EXPECT_EQ(form->state().demDir, homeFolder().toStdString());
    EXPECT_EQ(form->editor->fileName, defaultEditor());
    EXPECT_EQ(form->DEM->initialDir, dataFolder("dem"));
    EXPECT_EQ(form->INF->initialDir, dataFolder("inf"));
    EXPECT_EQ(form->TMF->initialDir, dataFolder("tmf"));
    EXPECT_EQ(form->loadp->initialDir, dataFolder("projects"));
    EXPECT_EQ(form->savep->initialDir, dataFolder("projects"));
    EXPECT_EQ(form->hdr->initialDir, dataFolder("projects"));
}

TEST_F(SettingsWindowTest, StoredValuesGoThroughTheFields) {
    struct Case {
        const char *name, *value;
    } stored[] = {{"NN", "0x1"},       {"EE", "$1"},     {"LOD", "-1"},        {"Width", "abc"},
                  {"Height", "600"},   {"ESIZE", "900"}, {"NSIZE", "0"},       {"NN1", "95"},
                  {"EE2", "-3"},       {"SDK", "0"},     {"Left", "99999999"}, {"Editor", "/usr/bin/mypaint"},
                  {"BGL", "/scenery/"}};
    for (const Case &c : stored)
        store(c.name, c.value);
    auto form = open();
    EXPECT_EQ(form->ComboBox1->currentText(), "S");
    EXPECT_EQ(form->ComboBox2->currentText(), "W");
    EXPECT_EQ(form->ComboBox3->currentIndex(), -1);
    EXPECT_EQ(form->width(), 640);
    EXPECT_EQ(form->height(), 600);
    EXPECT_EQ(form->NumEdit5->number(), 600); // clamped by the field
    EXPECT_EQ(form->NumEdit6->number(), 1);
    EXPECT_EQ(form->NumEdit1->number(), 89);
    EXPECT_EQ(form->NumEdit4->number(), -3); // the field's minimum is -1000
    EXPECT_FALSE(form->CheckBox2->isChecked());
    EXPECT_LE(form->x(), 16384); // a window far off every screen is brought back
    EXPECT_EQ(form->editor->fileName, "/usr/bin/mypaint");
    EXPECT_EQ(form->bgl->initialDir, "/scenery"); // held without its trailing "/"
}

TEST_F(SettingsWindowTest, WrittenAtCloseAndReadBackAtTheNextStart) {
    {
        auto form = open();
        form->ComboBox1->setCurrentIndex(1);
        form->ComboBox3->setCurrentIndex(-1); // no selection stores -1
        form->NumEdit2->setNumber(30.5);      // whole minutes only
        form->NumEdit5->setNumber(120);
        form->CheckBox2->trigger(); // "Correct SDK Errors" off
        form->CheckBox1->trigger(); // "Use Compression " is not kept
        form->state().demDir = "/gtopo/";
        form->DEM->initialDir = "/out/dem/";
        form->editor->fileName = "/usr/bin/pinta";
        form->resize(700, 700);
        form->show();
        form->close();
    }
    QSettings s(QSettings::NativeFormat, QSettings::UserScope, "Brannoc", "Velko");
    EXPECT_EQ(s.value("Velko/LOD").toString(), "-1");
    EXPECT_EQ(s.value("Velko/NN2").toString(), "30");
    EXPECT_EQ(s.value("Velko/SDK").toString(), "0");
    EXPECT_FALSE(s.contains("Velko/Use Compression "));

    auto form = open();
    EXPECT_EQ(form->ComboBox1->currentText(), "S");
    EXPECT_EQ(form->ComboBox3->currentIndex(), -1);
    EXPECT_EQ(form->NumEdit2->number(), 30);
    EXPECT_EQ(form->NumEdit5->number(), 120);
    EXPECT_FALSE(form->CheckBox2->isChecked());
    EXPECT_TRUE(form->CheckBox1->isChecked());
    EXPECT_EQ(form->state().demDir, "/gtopo/");
    EXPECT_EQ(form->DEM->initialDir, "/out/dem");
    EXPECT_EQ(form->editor->fileName, "/usr/bin/pinta");
    EXPECT_EQ(form->size(), QSize(700, 700));
}

// A stored size too small for the panels (as the font in use scales them)
// is raised, so that no control of the panels is cut off.
TEST_F(SettingsWindowTest, AStoredSizeTooSmallForThePanelsIsRaised) {
    store("Width", "640");
    store("Height", "300");
    auto form = open();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    EXPECT_EQ(form->width(), 640);
    EXPECT_GT(form->height(), 300);
    for (const char *panel : {"Panel1", "Panel2"}) {
        const auto *region = form->findChild<QWidget *>(panel);
        ASSERT_TRUE(region);
        for (const auto *control : region->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (control->isVisibleTo(region)) {
                EXPECT_LE(control->mapTo(form.get(), QPoint(0, control->height())).y(), form->height())
                    << panel << " " << control->objectName().toStdString();
            }
        }
    }
    form->close();
}

// Left and Top place the window's frame, title bar and all: at 0, 0 on a
// first start. Showing keeps the size the settings gave (raised to the
// panels' need before it is shown, not while), and what is stored at close
// is the frame's place again.
TEST_F(SettingsWindowTest, TheFrameIsShownWhereLeftAndTopSay) {
    const struct {
        const char *name;
        const char *left, *top, *height;
        QPoint frame;
    } cases[] = {
        {"first start", nullptr, nullptr, nullptr, QPoint(0, 0)},
        {"stored", "120", "80", "700", QPoint(120, 80)},
        {"stored, too low for the panels", "33", "5", "200", QPoint(33, 5)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QSettings(QSettings::NativeFormat, QSettings::UserScope, "Brannoc", "Velko").clear();
        if (c.left) {
            store("Left", c.left);
            store("Top", c.top);
            store("Height", c.height);
        }
        auto form = open();
        const QSize unshown = form->size();
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        EXPECT_EQ(form->size(), unshown);
        EXPECT_EQ(form->frameGeometry().topLeft(), c.frame);
        EXPECT_EQ(form->pos(), c.frame);
        // The client area lies inside the frame, below its top edge.
        EXPECT_GE(form->geometry().top(), c.frame.y());
        form->close();
        QSettings stored(QSettings::NativeFormat, QSettings::UserScope, "Brannoc", "Velko");
        EXPECT_EQ(stored.value("Velko/Left").toInt(), c.frame.x());
        EXPECT_EQ(stored.value("Velko/Top").toInt(), c.frame.y());
    }
}

TEST_F(SettingsWindowTest, OrderThroughTheStoreAndAStoreThatCannotBeWritten) {
    orvanta::test::RecordingSettings recording;
    recording.refuseWrites = true;
    auto form = open(&recording);
    ASSERT_EQ(recording.reads.size(), 22u);
    EXPECT_EQ(recording.reads.front(), "Width");
    EXPECT_EQ(recording.reads.back(), "Editor");
    form->show();
    EXPECT_TRUE(form->close()); // the window closes all the same
    EXPECT_EQ(recording.writes.size(), 22u);
    EXPECT_EQ(recording.writes[13], "SDK");
}

TEST_F(SettingsWindowTest, AGarbageSettingsFileStartsWithDefaults) {
    const QString file = QSettings(QSettings::NativeFormat, QSettings::UserScope, "Brannoc", "Velko").fileName();
    fs::create_directories(fs::path(file.toStdString()).parent_path());
    std::ofstream(file.toStdString()) << "\x01\x02[Velko\nWidth=\"\nNN=@Variant(\\0\\0)\n\xff\xfe garbage\n";
    auto form = open();
    EXPECT_EQ(form->width(), 640);
    EXPECT_EQ(form->ComboBox1->currentIndex(), 0);
}

TEST_F(SettingsWindowTest, TheDefaultStartFoldersAreMadePrivateOnFirstUse) {
    const QByteArray savedData = qgetenv("XDG_DATA_HOME");
    const fs::path data = root / "fresh data";
    qputenv("XDG_DATA_HOME", QFile::encodeName(QString::fromStdString(data.string())));
    auto form = open();
    EXPECT_FALSE(fs::exists(data)) << "made before any dialog was shown";

    // Three dialogs shown and cancelled: their folders are there, private,
    // and so is every folder made above them; the TMF folder, never shown,
    // is not made.
    dialogs.fileAnswers = {std::nullopt, std::nullopt, std::nullopt};
    form->expflatClick();
    form->createinfClick();
    form->loadClick();
    ASSERT_EQ(dialogs.fileRequests.size(), 3u);
    EXPECT_EQ(dialogs.fileRequests[0].initialDir, dataFolder("dem"));
    const fs::path velko =
        QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).toStdString();
    ASSERT_EQ(velko.string().rfind(data.string() + "/", 0), 0u);
    std::vector<fs::path> made{velko / "dem", velko / "inf", velko / "projects"};
    for (fs::path up = velko; up != data.parent_path(); up = up.parent_path())
        made.push_back(up);
    for (const fs::path &folder : made) {
        struct stat st {};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder;
        EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
    }
    EXPECT_FALSE(fs::exists(velko / "tmf"));

    // A start folder the user chose elsewhere is not made.
    form->bgl->initialDir = QString::fromStdString((root / "mine" / "bgl").string()) + "/";
    dialogs.fileAnswers = {std::nullopt};
    form->minusClick();
    EXPECT_FALSE(fs::exists(root / "mine"));
    form.reset();
    qputenv("XDG_DATA_HOME", savedData);
}

// The dialogs hold their start folders without a trailing separator unless
// the folder is the root, the first-run ones included: on a fresh store
// Export Inf File names the per-user tmf folder with no "/" at its end, and
// the store keeps what the dialogs hold. The GTOPO30 folder keeps its "/".
TEST_F(SettingsWindowTest, DialogFoldersAreHeldWithoutATrailingSeparator) {
    const std::string data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).toStdString();
    ASSERT_FALSE(data.empty());
    ASSERT_NE(data.back(), '/');
    fs::create_directories(root / "out");
    const fs::path inf = root / "out" / "area.inf";
    {
        auto form = open();
        EXPECT_EQ(form->TMF->initialDir.toStdString(), data + "/tmf");
        dialogs.fileAnswers = {QString::fromStdString(inf.string())};
        form->createinfClick();
        std::ifstream in(inf, std::ios::binary);
        std::string line;
        for (int i = 0; i < 3; ++i)
            std::getline(in, line);
        EXPECT_EQ(line, "  DestDir = \"" + data + "/tmf\" \r");
        EXPECT_EQ(form->INF->initialDir.toStdString(), (root / "out").string());

        // A project chosen in the root folder: "/" stays "/" (the file
        // cannot be opened, so nothing else happens).
        dialogs.fileAnswers = {QString("/orvanta-no-such-project.tpr")};
        form->loadClick();
        EXPECT_EQ(form->loadp->initialDir, "/");
        EXPECT_EQ(form->savep->initialDir, "/");
        form->show();
        form->close();
    }
    QSettings s(QSettings::NativeFormat, QSettings::UserScope, "Brannoc", "Velko");
    EXPECT_EQ(s.value("Velko/TMF1").toString().toStdString(), data + "/tmf");
    EXPECT_EQ(s.value("Velko/INF1").toString().toStdString(), (root / "out").string());
    EXPECT_EQ(s.value("Velko/DEM1").toString().toStdString(), data + "/dem");
    EXPECT_EQ(s.value("Velko/BGL").toString().toStdString(), data + "/projects");
    EXPECT_EQ(s.value("Velko/HDR").toString().toStdString(), data + "/projects");
    EXPECT_EQ(s.value("Velko/LOAD").toString(), "/");
    EXPECT_EQ(s.value("Velko/DEM").toString(), homeFolder()); // with its "/"
    EXPECT_TRUE(homeFolder().endsWith('/'));
}

// A level typed into the list leaves no level selected: the INF then asks
// for the automatic level, and the project and the store keep -1, which
// comes back as no selection with an empty edit field.
TEST_F(SettingsWindowTest, ATypedLevelIsNoSelectionInTheInfTheProjectAndTheStore) {
    orvanta::test::RecordingSettings recording;
    fs::create_directories(root / "out");
    const fs::path inf = root / "out" / "typed.inf";
    const fs::path project = root / "out" / "typed.tpr";
    {
        auto form = open(&recording);
        form->show();
        QLineEdit *edit = form->ComboBox3->lineEdit();
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, "7");
        ASSERT_EQ(form->ComboBox3->currentIndex(), -1);
        dialogs.fileAnswers = {QString::fromStdString(inf.string()), QString::fromStdString(project.string())};
        form->createinfClick();
        form->saveClick();
        form->close();
    }
    std::ifstream infIn(inf, std::ios::binary), projectIn(project, std::ios::binary);
    std::string line;
    std::getline(infIn, line);
    std::getline(infIn, line);
    EXPECT_EQ(line, "  LOD = Auto\r");
    for (int i = 0; i < 3; ++i)
        std::getline(projectIn, line);
    EXPECT_EQ(line, "-1\r");
    EXPECT_EQ(recording.values["Velko/LOD"], "-1");

    auto form = open(&recording);
    EXPECT_EQ(form->ComboBox3->currentIndex(), -1);
    EXPECT_EQ(form->ComboBox3->currentText(), "");
}
