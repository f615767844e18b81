// Create Terrain BGL in the main window with SDK tools that are Windows
// programs: through the stand-in wine (standins/wine) the tools get Windows
// names; without wine one message says what to install, the build stops,
// and the bounds check still looks at the chosen BGL.
#include <gtest/gtest.h>

#include <QAction>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "app/main.h"
#include "seams/process_launcher.h"
#include "controls/numedit.h"
#include "sdk/wine.h"
#include "terrain/raster/cell.h"
#include "terrain/raster/raster_layout.h"
#include "tests/standins/standin_log.h"
#include "tests/support/file_bytes.h"
#include "tests/support/main_window_fixture.h"
#include "tests/support/project_builder.h"

using namespace orvanta;
namespace fs = std::filesystem;

namespace {

QString q(const fs::path &p) { return QString::fromStdString(p.string()); }

// The folder and file names used here ("S D K", "out dir", "area one.bgl") hold spaces, so a path
// that is split at blanks on its way to a tool makes the comparisons below fail.
class WineWindowTest : public test::MainWindowFixture {
protected:
    WineWindowTest() { launcher.forwardTo(&realLauncher); }
    void SetUp() override {
        fs::create_directories(root / "out dir");
        MainWindowFixture::SetUp();
        sdk = root / "S D K";
        fs::create_directories(sdk);
        // The explicit length of 4 keeps the closing zero byte, which a plain C string would lose.
        // MZ is the signature that Windows programs begin with.
        for (const char *tool : {"resample.exe", "tmfcompress.exe", "tmf2bgl.exe"})
            std::ofstream(sdk / tool, std::ios::binary) << std::string("MZ\x90\0", 4);
        setToolPaths(form->state(), sdk.string() + "/");
        // PATH is saved before a test changes it, because TearDown puts this value back. An
        // ORVANTA_WINE inherited from the caller is dropped so that it cannot influence the tests.
        oldPath = qgetenv("PATH");
        qunsetenv("ORVANTA_WINE");

        form->NumEdit1->setNumber(50);
        form->NumEdit5->setNumber(60);
        TerrainState &s = form->state();
        // Rows and columns must match the 4 x 3 picture written below, whose elevations run from
        // 1000 to 1023 with no value twice.
        s.rows = 3;
        s.cols = 4;
        s.cellSize = 30;
        ASSERT_TRUE(test::writeElevations(work + "/temp.bmp", 4, 3, [](int x, int y) { return 1000 + 10 * y + x; }));
        form->ReloadImage();
    }
    // The environment belongs to the whole process, so what a test sets here would reach the tests
    // that run after it.
    void TearDown() override {
        qputenv("PATH", oldPath);
        for (const char *v : {"ORVANTA_WINE_LOG", "ORVANTA_WINE_NATIVE", "ORVANTA_STANDIN_LOG"})
            qunsetenv(v);
        MainWindowFixture::TearDown();
    }
    // Answers are queued before the click, since the build asks for them while minusClick runs.
    // One left over means that an expected message did not come; messages beyond the expected ones
    // are caught by the callers' count of dialogs.messages.
    void buildBgl(const fs::path &bgl, std::deque<QMessageBox::StandardButton> answers) {
        dialogs.fileAnswers.push_back(q(bgl));
        dialogs.messageAnswers = std::move(answers);
        form->minusClick();
        EXPECT_TRUE(dialogs.messageAnswers.empty()) << "a message that was expected was not shown";
    }

public:
    fs::path sdk;
    // A reference and not a copy, so it also sees a value given to dir after construction.
    const std::string &work = dir;
    QByteArray oldPath;
    QtProcessLauncher realLauncher;
};

} // namespace

TEST_F(WineWindowTest, TheToolsRunThroughWineOnWindowsNames) {
    const fs::path bin = root / "bin";
    fs::create_directories(bin);
    fs::copy_file(ORVANTA_WINE_STANDIN, bin / "wine");
    qputenv("PATH", QByteArray::fromStdString(bin.string() + ":") + oldPath);
    const fs::path wineLog = root / "wine.log";
    qputenv("ORVANTA_WINE_LOG", QByteArray::fromStdString(wineLog.string()));
    qputenv("ORVANTA_WINE_NATIVE", ORVANTA_SDK_STANDIN_DIR);

    const fs::path bgl = root / "out dir" / "area one.bgl";
    buildBgl(bgl, {QMessageBox::Ok}); // the repair question only
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_FALSE(dialogs.messages[0].text.contains("Wine"));

    const std::vector<StandinRun> runs = readStandinLog(wineLog.string());
    // The order matters as well as the count: temp.tmf from the first tool is the second one's
    // input, and its temp1.tmf is the third one's.
    ASSERT_EQ(runs.size(), 3u);
    const std::string w = windowsPath(work);
    EXPECT_EQ(runs[0],
              (StandinRun{(bin / "wine").string(), windowsPath((sdk / "resample.exe").string()), w + "\\temp.inf"}));
    EXPECT_EQ(runs[1], (StandinRun{(bin / "wine").string(), windowsPath((sdk / "tmfcompress.exe").string()),
                                   w + "\\temp.tmf", w + "\\temp1.tmf"}));
    EXPECT_EQ(runs[2], (StandinRun{(bin / "wine").string(), windowsPath((sdk / "tmf2bgl.exe").string()),
                                   w + "\\temp1.tmf", windowsPath(bgl.string())}));
    const auto b = test::readAll(bgl.string());
    // Bytes 10 to 13 are read next, so the file must hold at least 14.
    ASSERT_GE(b.size(), 14u);
    EXPECT_NE(std::vector<std::uint8_t>(b.begin() + 10, b.begin() + 14), (std::vector<std::uint8_t>{0, 0, 0, 0}))
        << "built and repaired";
}

TEST_F(WineWindowTest, WithoutWineOneMessageAndTheCheckStillRuns) {
    const fs::path empty = root / "empty";
    fs::create_directories(empty);
    // PATH is replaced, not extended, so an installed wine cannot be found either.
    qputenv("PATH", QByteArray::fromStdString(empty.string()));

    // A BGL left from before, with the fault the check repairs.
    const fs::path bgl = root / "out dir" / "area one.bgl";
    // Ten letters put the four zero bytes at offsets 10 to 13; the length of 18 is given because a
    // C string would end at the first zero.
    std::ofstream(bgl, std::ios::binary) << std::string("standinbgl\0\0\0\0\1\2\3\4", 18);
    buildBgl(bgl, {QMessageBox::Ok, QMessageBox::Ok});
    EXPECT_TRUE(launcher.calls().empty()) << "no tool started";
    ASSERT_EQ(dialogs.messages.size(), 2u);
    // The message names the first tool, resample.exe. The build stops there, so the other two add
    // no messages of their own.
    EXPECT_EQ(dialogs.messages[0].text, QString::fromStdString(wineMissingText((sdk / "resample.exe").string())));
    EXPECT_TRUE(fs::exists(work + "/temp.inf"));
    EXPECT_TRUE(fs::exists(work + "/temp.dem"));
    // Then the repair question on the chosen name, answered OK.
    const auto b = test::readAll(bgl.string());
    // No tool ran, so the non-zero bytes can come only from the check's repair of the old file.
    EXPECT_NE(std::vector<std::uint8_t>(b.begin() + 10, b.begin() + 14), (std::vector<std::uint8_t>{0, 0, 0, 0}));
}
