// The main window's terrain SDK commands as a user meets them: Export Inf
// File, Export DEM File, Export Hdr File, and Create Terrain BGL run on the
// stand-in SDK tools (standins/sdk_tool.cpp) through the real process
// launcher, checked by the argv they received and the files they left.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <fstream>
#include <csignal>
#include <unistd.h>

#include "app/main.h"
#include "seams/process_launcher.h"
#include "controls/numedit.h"
#include "sdk/bgl_bounds.h"
#include "sdk/hdr_file.h"
#include "sdk/inf_file.h"
#include "terrain/raster/cell.h"
#include "terrain/raster/raster_layout.h"
#include "tests/standins/standin_log.h"
#include "tests/support/cancel_half_way.h"
#include "tests/support/export_refusals.h"
#include "tests/support/file_bytes.h"
#include "tests/support/main_window_fixture.h"
#include "tests/support/project_builder.h"
#include "tests/support/queued_input.h"

using namespace orvanta;
using orvanta::test::readAll;
using orvanta::test::readText;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Hands every call on, after telling `before` about a tool about to run.
class ProbeLauncher final : public ProcessLauncher {
public:
    explicit ProbeLauncher(ProcessLauncher &next) : next_(next) {}
    int runAndWait(const QString &commandLine) override {
        if (before)
            before();
        return next_.runAndWait(commandLine);
    }
    bool startDetached(const QString &commandLine) override { return next_.startDetached(commandLine); }
    std::function<void()> before;

private:
    ProcessLauncher &next_;
};

// Counts the paint events a widget gets.
class PaintCounter final : public QObject {
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
    int count = 0;
};

QString q(const fs::path &p) { return QString::fromStdString(p.string()); }

class SdkWindowTest : public test::MainWindowFixture {
protected:
    SdkWindowTest() { launcher.forwardTo(&probe); }
    void SetUp() override {
        fs::create_directories(root / "out");
        MainWindowFixture::SetUp();

        // The tools beside the "program", copied so a test can take one away.
        sdk = root / "sdk";
        fs::create_directories(sdk);
        for (const char *tool : {"resample.exe", "tmfcompress.exe", "tmf2bgl.exe"})
            fs::copy_file(fs::path(ORVANTA_SDK_STANDIN_DIR) / tool, sdk / tool);
        setToolPaths(form->state(), sdk.string() + "/");
        log = root / "tools.log";
        qputenv("ORVANTA_STANDIN_LOG", QByteArray::fromStdString(log.string()));

        // N 50 30.5', W 5 15', 60 minutes wide, a 4 x 3 terrain of 30 arc-seconds.
        form->NumEdit1->setNumber(50);
        form->NumEdit2->setNumber(30.5);
        form->NumEdit3->setNumber(5);
        form->NumEdit4->setNumber(15);
        form->ComboBox2->setCurrentIndex(1);
        form->NumEdit5->setNumber(60);
        TerrainState &s = form->state();
        s.rows = 3;
        s.cols = 4;
        s.cellSize = 30;
        showRaster(1000);
    }
    void TearDown() override {
        qunsetenv("ORVANTA_STANDIN_LOG");
        qunsetenv("ORVANTA_SDK_STANDIN_FAIL");
        qunsetenv("ORVANTA_SDK_STANDIN_HOLD");
        MainWindowFixture::TearDown();
    }

    // The working raster, shown: picture cell (x, y) holds base + 10 y + x,
    // except the south-east cell, which is sea.
    void showRaster(int base) {
        ASSERT_TRUE(test::writeElevations(raster(), 4, 3,
                                          [&](int x, int y) { return y == 2 && x == 3 ? 0 : base + 10 * y + x; }));
        form->ReloadImage();
    }

    std::string raster() const { return work + "/temp.bmp"; }
    std::string working(const char *name) const { return work + "/" + name; }
    std::vector<StandinRun> runs() const { return readStandinLog(log.string()); }
    std::vector<QStringList> argvs() const {
        std::vector<QStringList> out;
        for (const auto &call : launcher.calls())
            out.push_back(call.argv);
        return out;
    }
    QString tool(const char *name) const { return q(sdk / name); }

    // Create Terrain BGL, answering the file dialog with bgl (nothing:
    // Cancel) and each question with the buttons given.
    void buildBgl(const std::optional<fs::path> &bgl, std::deque<QMessageBox::StandardButton> answers = {}) {
        dialogs.fileAnswers.push_back(bgl ? std::optional<QString>(q(*bgl)) : std::nullopt);
        dialogs.messageAnswers = std::move(answers);
        form->minusClick();
        EXPECT_TRUE(dialogs.fileAnswers.empty());
        EXPECT_TRUE(dialogs.messageAnswers.empty()) << "a question that was expected was not asked";
    }

    // The terrain as the exports must describe it.
    SdkTerrain expectedTerrain() const {
        SdkTerrain t;
        t.latitude = 50 + 30.5 / 60;
        t.longitude = -5.25;
        t.rows = 3;
        t.cols = 4;
        t.cellSize = 30;
        t.baseElevation = form->NumEdit7->number();
        t.lodIndex = form->ComboBox3->currentIndex();
        return t;
    }

public:
    fs::path sdk, log;
    const std::string &work = dir;
    QtProcessLauncher realLauncher;
    ProbeLauncher probe{realLauncher};
};

} // namespace

// ---- Export Inf File ------------------------------------------------------

TEST_F(SdkWindowTest, ExportInfFileDescribesTheTerrainAndTheLastExportedDem) {
    form->state().pictureEdited = true;
    const QString infStart = form->INF->initialDir;
    dialogs.fileAnswers = {std::nullopt};
    form->createinfClick();
    ASSERT_EQ(dialogs.fileRequests.size(), 1u);
    const FileDialogRequest &r = dialogs.fileRequests[0];
    EXPECT_TRUE(r.save);
    EXPECT_TRUE(r.overwritePrompt);
    EXPECT_EQ(r.filter, "SDK Information File|*.inf");
    EXPECT_EQ(r.defaultExt, "inf");
    EXPECT_EQ(form->INF->initialDir, infStart);
    EXPECT_TRUE(fs::is_empty(root / "out"));

    // Before any Export DEM File the INF names no DEM; the output goes to
    // the TMF dialog's folder.
    const fs::path inf = root / "out" / "area.inf";
    dialogs.fileAnswers = {q(inf)};
    form->createinfClick();
    EXPECT_EQ(readText(inf), infText("", form->TMF->initialDir.toStdString(), expectedTerrain()));
    const std::string text = readText(inf);
    EXPECT_NE(text.find("   SourceDir = \"\" \r\n   SourceFile = \"\" \r\n"), std::string::npos);
    EXPECT_NE(text.find("   Lat = 50.508333 \r\n   Lon = -5.250000 \r\n"), std::string::npos) << text;
    EXPECT_EQ(form->INF->initialDir, q(root / "out"));
    EXPECT_TRUE(form->state().pictureEdited) << "Export Inf File commits nothing";

    // After one, the DEM chosen there; the level as the list says, and Auto
    // when text typed into the list leaves no entry selected.
    const fs::path dem = root / "out" / "my area.dem";
    dialogs.fileAnswers = {q(dem), q(inf)};
    form->expflatClick();
    form->ComboBox3->setCurrentIndex(16);
    form->createinfClick();
    EXPECT_EQ(readText(inf), infText(dem.string(), form->TMF->initialDir.toStdString(), expectedTerrain()));
    EXPECT_NE(readText(inf).find("  LOD = 15\r\n"), std::string::npos);
    EXPECT_NE(readText(inf).find("   SourceFile = \"my area.dem\" \r\n"), std::string::npos);

    form->ComboBox3->setCurrentIndex(-1);
    dialogs.fileAnswers = {q(inf)};
    form->createinfClick();
    EXPECT_NE(readText(inf).find("[Destination]\r\n  LOD = Auto\r\n"), std::string::npos);
}

// ---- Export DEM File ------------------------------------------------------

TEST_F(SdkWindowTest, ExportDemFileCommitsStrokesEvenWhenCancelled) {
    // The view holds strokes that are not on disk: the file has changed
    // under it since.
    const Bytes painted = readAll(raster());
    ASSERT_TRUE(writeRaster(raster(), {.cols = 4, .rows = 3}, [](std::int32_t, std::uint8_t *cells) {
        for (int x = 0; x < 4; ++x)
            encodeCell(cells + 3 * x, 3000 + x);
    }));
    form->state().pictureEdited = true;

    dialogs.fileAnswers = {std::nullopt};
    form->expflatClick();
    ASSERT_EQ(dialogs.fileRequests.size(), 1u);
    EXPECT_TRUE(dialogs.fileRequests[0].save);
    EXPECT_TRUE(dialogs.fileRequests[0].overwritePrompt);
    EXPECT_EQ(dialogs.fileRequests[0].filter, "DEM Elevation Data|*.dem");
    EXPECT_EQ(dialogs.fileRequests[0].defaultExt, "dem");
    EXPECT_FALSE(form->state().pictureEdited);
    EXPECT_EQ(readAll(raster()), painted) << "the view's picture was written over the raster";
    EXPECT_TRUE(form->DEM->fileName.isEmpty());
    EXPECT_TRUE(fs::is_empty(root / "out"));
}

TEST_F(SdkWindowTest, ExportDemFileShowsItsStatusAndProgressAndLiftsSeaToTheBase) {
    std::vector<std::pair<int, QString>> shown;
    QObject::connect(form->ProgressBar1, &QProgressBar::valueChanged,
                     [&](int v) { shown.emplace_back(v, form->Label10->text()); });
    form->NumEdit7->setNumber(-5);
    const fs::path dem = root / "out" / "flat.dem";
    dialogs.fileAnswers = {q(dem)};
    form->expflatClick();

    EXPECT_EQ(shown, (std::vector<std::pair<int, QString>>{
                         {33, "Creating DEM"}, {66, "Creating DEM"}, {100, "Creating DEM"}}));
    EXPECT_EQ(form->Label10->text(), "...");
    EXPECT_EQ(form->Label1->text(), "Image Width 4");
    EXPECT_EQ(form->DEM->initialDir, q(root / "out"));
    // North row first; the sea cell in the south-east corner takes -5.
    Bytes expected;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            const int e = y == 2 && x == 3 ? 0xFFFB : 1000 + 10 * y + x;
            expected.push_back(static_cast<std::uint8_t>(e & 0xff));
            expected.push_back(static_cast<std::uint8_t>(e >> 8));
        }
    EXPECT_EQ(readAll(dem.string()), expected);
}

// ---- Export Hdr File --------------------------------------------------------

TEST_F(SdkWindowTest, ExportHdrFileNamesANewFileOrReplacesOneWithoutAsking) {
    dialogs.fileAnswers = {std::nullopt};
    form->ExportHdrFile1Click();
    ASSERT_EQ(dialogs.fileRequests.size(), 1u);
    const FileDialogRequest &r = dialogs.fileRequests[0];
    EXPECT_FALSE(r.save);
    EXPECT_TRUE(r.acceptNewName);
    EXPECT_FALSE(r.overwritePrompt);
    EXPECT_EQ(r.filter, "DEM Header File|*.hdr");
    EXPECT_EQ(r.defaultExt, "hdr");
    EXPECT_TRUE(fs::is_empty(root / "out"));

    const fs::path hdr = root / "out" / "area.hdr";
    std::ofstream(hdr) << "an older header";
    form->state().pictureEdited = true;
    dialogs.fileAnswers = {q(hdr)};
    form->ExportHdrFile1Click();
    EXPECT_EQ(readText(hdr), hdrText(expectedTerrain()));
    EXPECT_NE(readText(hdr).find("ULYMAP        50.508333333333\r\n"), std::string::npos);
    EXPECT_EQ(form->hdr->initialDir, q(root / "out"));
    EXPECT_TRUE(form->state().pictureEdited) << "Export Hdr File commits nothing";
    EXPECT_FALSE(fs::exists(root / "out" / "area.dem"));
}

// ---- Refusals both front ends share ---------------------------------------

// A terrain no raster holds is refused by every export with orvanta-batch's
// reason, before anything is written or run: no output, no tool, the
// working raster as it was.
TEST_F(SdkWindowTest, ExportsOfATerrainNoRasterHoldsAreRefusedFirst) {
    const std::map<std::string, void (TForm1::*)()> handlers = {
        {"export-dem", &TForm1::expflatClick},
        {"export-inf", &TForm1::createinfClick},
        {"export-hdr", &TForm1::ExportHdrFile1Click},
        {"export-geotiff", &TForm1::ExportGeoTIFF1Click},
        {"bgl", &TForm1::minusClick},
    };
    const Bytes bytes = readAll(raster());
    for (const test::TerrainLimitCase &k : test::kTerrainLimitCases)
        for (const test::ExportCommand &e : test::kExportCommands) {
            SCOPED_TRACE(std::string(e.command) + ": " + k.why);
            TerrainState &s = form->state();
            s.cols = k.cols;
            s.rows = k.rows;
            const fs::path out = root / "out" / e.output;
            dialogs.messages.clear();
            dialogs.fileAnswers = {q(out)};
            dialogs.messageAnswers = {QMessageBox::Ok};
            (form.get()->*handlers.at(e.command))();
            ASSERT_EQ(dialogs.messages.size(), 1u);
            EXPECT_EQ(dialogs.messages[0].text, test::kTerrainLimitReason);
            EXPECT_EQ(dialogs.messages[0].title, std::string(e.command) == "bgl" ? "SDK Error" : "Orvanta");
            EXPECT_EQ(dialogs.messages[0].icon, QMessageBox::Warning);
            EXPECT_FALSE(dialogs.messages[0].busy) << "shown where the user cannot answer it";
            EXPECT_TRUE(fs::is_empty(root / "out"));
            EXPECT_TRUE(launcher.calls().empty());
            EXPECT_EQ(readAll(raster()), bytes);
        }
}

// Export Inf File refuses a DEM or a destination folder the INF cannot name
// with orvanta-batch's reason, and writes nothing.
TEST_F(SdkWindowTest, ExportInfFileRefusesPathsTheInfCannotName) {
    const fs::path inf = root / "out" / "area.inf";
    for (const test::InfPathCase &k : test::kInfPathCases) {
        SCOPED_TRACE(std::string(k.dem) + " | " + k.dest);
        form->DEM->fileName = QString::fromUtf8(k.dem);
        form->TMF->initialDir = QString::fromUtf8(k.dest);
        dialogs.messages.clear();
        dialogs.fileAnswers = {q(inf)};
        dialogs.messageAnswers = {QMessageBox::Ok};
        form->createinfClick();
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_NE(dialogs.messages[0].text.indexOf(test::kInfPathReason), -1) << dialogs.messages[0].text.toStdString();
        EXPECT_EQ(dialogs.messages[0].title, "Orvanta");
        EXPECT_FALSE(fs::exists(inf));
    }
}

// ---- Create Terrain BGL -----------------------------------------------------

TEST_F(SdkWindowTest, BuildWithCompressionRunsThreeToolsAndRepairsTheBglOnOk) {
    const fs::path bgl = root / "out" / "area.bgl";
    buildBgl(bgl, {QMessageBox::Ok});

    const QStringList resample = {tool("resample.exe"), QString::fromStdString(working("temp.inf"))};
    const QStringList compress = {tool("tmfcompress.exe"), QString::fromStdString(working("temp.tmf")),
                                  QString::fromStdString(working("temp1.tmf"))};
    const QStringList convert = {tool("tmf2bgl.exe"), QString::fromStdString(working("temp1.tmf")), q(bgl)};
    EXPECT_EQ(argvs(), (std::vector<QStringList>{resample, compress, convert}));
    ASSERT_EQ(launcher.calls().size(), 3u);
    EXPECT_EQ(launcher.calls()[1].commandLine,
              "\"" + compress[0] + "\" \"" + compress[1] + "\" \"" + compress[2] + "\" ");
    EXPECT_EQ(runs(), (std::vector<StandinRun>{
                          {resample[0].toStdString(), resample[1].toStdString()},
                          {compress[0].toStdString(), compress[1].toStdString(), compress[2].toStdString()},
                          {convert[0].toStdString(), convert[1].toStdString(), bgl.string()},
                      }));

    // The working INF and DEM stay behind, naming each other.
    EXPECT_EQ(readText(working("temp.inf")), infText(working("temp.dem"), work + "/", expectedTerrain()));
    EXPECT_EQ(fs::file_size(working("temp.dem")), 24u);
    EXPECT_EQ(form->bgl->initialDir, q(root / "out"));
    EXPECT_EQ(form->Label10->text(), "...");

    // The stand-in converter left a zero maximum; the question shows the
    // bounds and the repair is written on OK.
    ASSERT_EQ(dialogs.messages.size(), 1u);
    const RecordedMessage &m = dialogs.messages[0];
    EXPECT_EQ(m.title, "SDK Error");
    EXPECT_EQ(m.buttons, QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(m.icon, QMessageBox::NoIcon);
    EXPECT_EQ(m.text, "BGL contains incorrect Dat\n\nMax Lon=0.000000\nMin Lon=-5.250000\n\n"
                      "Max Lon should be -4.250000\n\nCorrect BGL?");
    const Bytes b = readAll(bgl.string());
    ASSERT_GE(b.size(), 18u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 10), "standinbgl");
    const std::uint32_t minUnits = b[14] | b[15] << 8 | b[16] << 16 | static_cast<std::uint32_t>(b[17]) << 24;
    const std::uint32_t maxUnits = b[10] | b[11] << 8 | b[12] << 16 | static_cast<std::uint32_t>(b[13]) << 24;
    EXPECT_EQ(maxUnits, degreesToBglUnits(bglUnitsToDegrees(minUnits) + 1.0));
    EXPECT_EQ(formatFixed(bglUnitsToDegrees(maxUnits), 6), "-4.250000");
    EXPECT_NE(readText(bgl).find("from compressed tmf; size 4 3; place 50.508333 -5.250000 0.008333333333; lod Auto"),
              std::string::npos);
}

TEST_F(SdkWindowTest, BuildWithoutCompressionConvertsTheResampledTmfAndCancelKeepsTheBgl) {
    form->CheckBox1->setChecked(false);
    const fs::path bgl = root / "out" / "area.bgl";
    buildBgl(bgl, {QMessageBox::Cancel});

    EXPECT_EQ(argvs(), (std::vector<QStringList>{
                           {tool("resample.exe"), QString::fromStdString(working("temp.inf"))},
                           {tool("tmf2bgl.exe"), QString::fromStdString(working("temp.tmf")), q(bgl)},
                       }));
    EXPECT_FALSE(fs::exists(working("temp1.tmf")));
    EXPECT_EQ(dialogs.messages.size(), 1u);
    const Bytes b = readAll(bgl.string());
    ASSERT_GE(b.size(), 18u);
    EXPECT_EQ(Bytes(b.begin() + 10, b.begin() + 14), (Bytes{0, 0, 0, 0}));
    EXPECT_NE(readText(bgl).find("from tmf;"), std::string::npos);
}

TEST_F(SdkWindowTest, CancelStartsNothingButCommitsAndStillChecksTheLastBgl) {
    // No name chosen yet in this run: the check has nothing to open.
    ASSERT_TRUE(writeRaster(raster(), {.cols = 4, .rows = 3}, [](std::int32_t, std::uint8_t *) {}));
    form->state().pictureEdited = true;
    buildBgl(std::nullopt);
    EXPECT_FALSE(form->state().pictureEdited);
    EXPECT_EQ(readAll(raster())[54 + 2 * 12 + 1], 1000 % 256) << "the view's picture was committed";
    EXPECT_TRUE(launcher.calls().empty());
    EXPECT_FALSE(fs::exists(working("temp.inf")));
    EXPECT_FALSE(fs::exists(working("temp.dem")));
    EXPECT_TRUE(dialogs.messages.empty());

    // A build whose repair is declined; the next cancelled run asks again
    // about that same file, and OK repairs it.
    const fs::path bgl = root / "out" / "area.bgl";
    buildBgl(bgl, {QMessageBox::Cancel});
    launcher.clear();
    buildBgl(std::nullopt, {QMessageBox::Ok});
    EXPECT_TRUE(launcher.calls().empty());
    EXPECT_EQ(dialogs.messages.size(), 2u);
    const Bytes b = readAll(bgl.string());
    EXPECT_NE(Bytes(b.begin() + 10, b.begin() + 14), (Bytes{0, 0, 0, 0}));

    // With Correct SDK Errors unticked nothing is checked, neither after a
    // build nor after a cancel.
    form->CheckBox2->trigger();
    ASSERT_FALSE(form->CheckBox2->isChecked());
    buildBgl(bgl);
    buildBgl(std::nullopt);
    EXPECT_EQ(dialogs.messages.size(), 2u);
    const Bytes rebuilt = readAll(bgl.string());
    EXPECT_EQ(Bytes(rebuilt.begin() + 10, rebuilt.begin() + 14), (Bytes{0, 0, 0, 0}));
}

TEST_F(SdkWindowTest, AMissingToolIsNamedOnceAndNothingIsWritten) {
    // An older BGL of that name with the fault the check repairs: it is not
    // this build's, so it is not checked.
    const fs::path bgl = root / "out" / "area.bgl";
    buildBgl(bgl, {QMessageBox::Cancel});
    Bytes older = readAll(bgl.string());
    for (const bool compress : {true, false})
        for (const char *name : {"resample.exe", "tmfcompress.exe", "tmf2bgl.exe"}) {
            SCOPED_TRACE(std::string(name) + (compress ? " with compression" : " without"));
            form->CheckBox1->setChecked(compress);
            fs::remove(working("temp.inf"));
            fs::remove(working("temp.dem"));
            fs::remove(log);
            launcher.clear();
            dialogs.messages.clear();
            fs::rename(sdk / name, root / "away");
            const bool needed = compress || std::string(name) != "tmfcompress.exe";
            if (needed) {
                buildBgl(bgl, {QMessageBox::Ok});
                ASSERT_EQ(dialogs.messages.size(), 1u);
                EXPECT_EQ(dialogs.messages[0].title, "SDK Error");
                EXPECT_EQ(dialogs.messages[0].text,
                          QString("The terrain SDK tool ") + name + " is not in " + q(sdk) + "/");
                EXPECT_TRUE(launcher.calls().empty());
                EXPECT_FALSE(fs::exists(working("temp.inf")));
                EXPECT_FALSE(fs::exists(working("temp.dem")));
                EXPECT_EQ(readAll(bgl.string()), older);
            } else {
                // Not run without compression, so not looked for.
                buildBgl(bgl, {QMessageBox::Cancel});
                EXPECT_EQ(launcher.calls().size(), 2u);
                EXPECT_EQ(dialogs.messages.size(), 1u);
                EXPECT_EQ(dialogs.messages[0].text.left(26), "BGL contains incorrect Dat");
                older = readAll(bgl.string());
            }
            EXPECT_EQ(form->Label10->text(), "...");
            fs::rename(root / "away", sdk / name);
        }
}

TEST_F(SdkWindowTest, AFailingToolLetsTheNextRunAndNoNewBglIsAFailure) {
    // The resampler exits non-zero and writes nothing; the compressor and
    // the converter still run, find no TMF, and no BGL is made. The older
    // BGL of that name stays, and the message says so with the cause.
    const fs::path bgl = root / "out" / "area.bgl";
    std::ofstream(bgl) << "an older BGL";
    qputenv("ORVANTA_SDK_STANDIN_FAIL", "resample");
    buildBgl(bgl, {QMessageBox::Ok});
    EXPECT_EQ(runs().size(), 3u);
    ASSERT_EQ(dialogs.messages.size(), 1u) << "one message, and no repair question about the older file";
    EXPECT_EQ(dialogs.messages[0].title, "SDK Error");
    EXPECT_EQ(dialogs.messages[0].text, "tmf2bgl.exe wrote no new BGL at " + q(bgl) +
                                            " (resample: " + tool("resample.exe") + " exited with status 1)");
    EXPECT_EQ(readText(bgl), "an older BGL");
}

TEST_F(SdkWindowTest, AConvertersStatusDecidesNothingItsFileDoes) {
    // A converter that writes its whole BGL and exits 1 made the BGL: it
    // replaces the older one, no message, and the check asks as after any
    // build.
    const fs::path bgl = root / "out" / "area.bgl";
    std::ofstream(bgl) << "an older BGL";
    qputenv("ORVANTA_SDK_STANDIN_EXIT", "tmf2bgl:1");
    buildBgl(bgl, {QMessageBox::Ok});
    qunsetenv("ORVANTA_SDK_STANDIN_EXIT");
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text.left(26), "BGL contains incorrect Dat");
    EXPECT_EQ(readText(bgl).substr(0, 10), "standinbgl");
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "out"), fs::directory_iterator()), 1)
        << "nothing is left beside the BGL";
}

TEST_F(SdkWindowTest, TheStatusNamesEachStepWhileItRuns) {
    std::vector<QString> shown;
    QObject::connect(form->ProgressBar1, &QProgressBar::valueChanged,
                     [&](int) { shown.push_back(form->Label10->text()); });
    probe.before = [&] { shown.push_back(form->Label10->text()); };
    buildBgl(root / "out" / "area.bgl", {QMessageBox::Cancel});
    EXPECT_EQ(shown, (std::vector<QString>{"Creating DEM", "Creating DEM", "Creating DEM", "Resampling", "Compressing",
                                           "Creating BGL"}));
    EXPECT_EQ(form->Label10->text(), "...");

    shown.clear();
    form->CheckBox1->setChecked(false);
    buildBgl(root / "out" / "area.bgl", {QMessageBox::Cancel});
    EXPECT_EQ(shown,
              (std::vector<QString>{"Creating DEM", "Creating DEM", "Creating DEM", "Resampling", "Creating BGL"}));
}

TEST_F(SdkWindowTest, TheWindowGoesOnWhileAToolRunsAndACloseWaitsForTheEnd) {
    // Every stand-in waits for the hold file; the timer below runs only if
    // the window handles its events while the resampler runs.
    const fs::path hold = root / "hold";
    qputenv("ORVANTA_SDK_STANDIN_HOLD", QByteArray::fromStdString(hold.string()));
    form->CheckBox2->setChecked(false);
    form->show();
    bool closeAsked = false, folderKept = false, stillShown = false;
    QString status;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (closeAsked || !fs::exists(hold.string() + ".running"))
            return;
        closeAsked = true;
        status = form->Label10->text();
        form->close();
        folderKept = fs::exists(working("temp.dem"));
        stillShown = form->isVisible();
        std::ofstream(hold) << "";
    });
    timer.start(5);
    const fs::path bgl = root / "out" / "area.bgl";
    buildBgl(bgl);
    timer.stop();

    EXPECT_TRUE(closeAsked);
    EXPECT_EQ(status, "Resampling");
    EXPECT_TRUE(folderKept) << "the working folder was removed under a running tool";
    EXPECT_TRUE(stillShown);
    // The build ran to its end, then the window closed and took its
    // working folder with it.
    EXPECT_EQ(runs().size(), 3u);
    EXPECT_TRUE(fs::exists(bgl));
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(fs::exists(work));
}

TEST_F(SdkWindowTest, ABglPathWithBlanksReachesTheConverterWhole) {
    // Long enough that a 256-byte command line would have cut it.
    const fs::path folder = root / "My Scenery Projects" / std::string(150, 'a') / "South West";
    fs::create_directories(folder);
    const fs::path bgl = folder / "Area one.bgl";
    form->CheckBox2->setChecked(false);
    buildBgl(bgl);

    ASSERT_EQ(runs().size(), 3u);
    EXPECT_EQ(runs()[2], (StandinRun{(sdk / "tmf2bgl.exe").string(), working("temp1.tmf"), bgl.string()}));
    EXPECT_GT(launcher.calls()[2].commandLine.size(), 255);
    EXPECT_TRUE(fs::exists(bgl));
}

TEST_F(SdkWindowTest, ABglNameWithADoubleQuoteIsRefused) {
    const fs::path bgl = root / "out" / "the \"best\" area.bgl";
    buildBgl(bgl, {QMessageBox::Ok});

    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].title, "SDK Error");
    EXPECT_TRUE(dialogs.messages[0].text.contains(q(bgl)));
    EXPECT_TRUE(launcher.calls().empty());
    EXPECT_FALSE(fs::exists(working("temp.inf")));
    EXPECT_FALSE(fs::exists(working("temp.dem")));
    EXPECT_FALSE(fs::exists(bgl));
}

TEST_F(SdkWindowTest, TheMissingToolsBoxNamesTheFolderOrvantaSdkNames) {
    const fs::path elsewhere = root / "elsewhere sdk";
    fs::create_directories(elsewhere);
    qputenv("ORVANTA_SDK", QByteArray::fromStdString(elsewhere.string()));
    TForm1 other(seams());
    const std::string otherWork = other.workingFolder().dir();
    qunsetenv("ORVANTA_SDK");
    other.CheckBox1->setChecked(false);
    dialogs.fileAnswers = {q(root / "out" / "area.bgl")};
    dialogs.messageAnswers = {QMessageBox::Ok};
    other.minusClick();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text,
              "The terrain SDK tools resample.exe and tmf2bgl.exe are not in " + q(elsewhere) + "/");
    EXPECT_TRUE(fs::is_empty(otherWork));
    EXPECT_TRUE(launcher.calls().empty());
}

TEST_F(SdkWindowTest, InputGivenWhileAToolRunsDoesNothingThenOrAfter) {
    const fs::path hold = root / "hold";
    qputenv("ORVANTA_SDK_STANDIN_HOLD", QByteArray::fromStdString(hold.string()));
    form->CheckBox2->setChecked(false);
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->NumEdit1->setFocus();
    const std::string latitude = form->NumEdit1->text().toStdString();
    const bool feet = form->CheckBox3->isChecked();
    QMenuBar *bar = form->menuBar();
    const QPoint fileMenu = bar->actionGeometry(bar->actions().at(0)).center();

    PaintCounter paints(form->Label1);
    // While the resampler runs: a key for the focused field, a click on a
    // check box and one on the menu bar, the mouse over the terrain view
    // (whose readout would write the status line), all through the window
    // system's queue as a user's would come; and a repaint asked for. Once
    // the window has handled that input and painted (or after ten seconds
    // without), what they did, and the tool may end.
    bool given = false, released = false;
    int ticks = 0, paintsBefore = 0;
    struct {
        std::string latitude, status;
        bool feet = false, menuOpen = false, repainted = false, waitCursor = false;
    } during;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (released || !fs::exists(hold.string() + ".running"))
            return;
        if (!given) {
            given = true;
            test::queueKey(form.get(), Qt::Key_7, "7");
            test::queueClick(form->CheckBox3);
            test::queueClick(bar, fileMenu);
            test::queueMove(form->AnyImage1);
            paintsBefore = paints.count;
            form->Label1->update();
            return;
        }
        if (!(test::queuedInputHandled() && paints.count > paintsBefore) && ++ticks < 2000)
            return;
        released = true;
        const QCursor *cursor = QGuiApplication::overrideCursor();
        during = {form->NumEdit1->text().toStdString(), form->Label10->text().toStdString(),
                  form->CheckBox3->isChecked(),         QApplication::activePopupWidget() != nullptr,
                  paints.count > paintsBefore,          cursor && cursor->shape() == Qt::WaitCursor};
        std::ofstream(hold) << "";
    });
    timer.start(5);
    buildBgl(root / "out" / "area.bgl");
    timer.stop();
    const std::string status = form->Label10->text().toStdString();

    ASSERT_TRUE(released) << "the tool was not seen running";
    EXPECT_EQ(during.latitude, latitude);
    EXPECT_EQ(during.status, "Resampling");
    EXPECT_EQ(during.feet, feet);
    EXPECT_FALSE(during.menuOpen);
    EXPECT_TRUE(during.repainted) << "the window did not repaint while the tool ran";
    EXPECT_TRUE(during.waitCursor);
    EXPECT_EQ(runs().size(), 3u);

    // Nor once the build has ended: the input is gone, not held back.
    ASSERT_TRUE(QTest::qWaitFor(test::queuedInputHandled));
    EXPECT_EQ(form->NumEdit1->text().toStdString(), latitude);
    EXPECT_EQ(form->Label10->text().toStdString(), status);
    EXPECT_EQ(form->CheckBox3->isChecked(), feet);
    if (QWidget *menu = QApplication::activePopupWidget()) {
        ADD_FAILURE() << "a menu opened after the build";
        menu->close();
    }
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // Input given now works again.
    test::queueClick(form->CheckBox3);
    ASSERT_TRUE(QTest::qWaitFor(test::queuedInputHandled));
    EXPECT_NE(form->CheckBox3->isChecked(), feet);
}

namespace {

// Whether the process is gone: no such process, or one that has ended and
// waits only to be reaped by whoever inherited it.
bool ended(pid_t pid) {
    if (::kill(pid, 0) != 0)
        return errno == ESRCH;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

} // namespace

TEST_F(SdkWindowTest, CancelWhileAToolRunsEndsItsProcessGroupAndLeavesTheOldBgl) {
    // The resampler holds, with a child of its own, until the test lets it
    // go, which it never does: only the cancel ends them.
    const fs::path hold = root / "hold", pids = root / "pids";
    qputenv("ORVANTA_SDK_STANDIN_HOLD", QByteArray::fromStdString(hold.string()));
    qputenv("ORVANTA_SDK_STANDIN_HOLD_TOOL", "resample");
    qputenv("ORVANTA_SDK_STANDIN_PIDS", QByteArray::fromStdString(pids.string()));
    form->CheckBox2->setChecked(false);
    form->show();
    const fs::path bgl = root / "out" / "area.bgl";
    test::writeText(bgl, "the old BGL");
    form->lower5Click(); // a step in the history
    const std::size_t undo = form->history().undoCount();
    const test::FileTree out = test::fileTree(root / "out");
    const Bytes rasterBefore = readAll(raster());
    const test::FileTree history = test::fileTree(form->history().folder());

    pid_t tool = 0, child = 0;
    bool pressed = false, shown = false;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (pressed || !fs::exists(hold.string() + ".running"))
            return;
        std::ifstream(pids) >> tool >> child;
        pressed = true;
        shown = form->Cancel1->isVisible();
        QTest::mouseClick(form->Cancel1, Qt::LeftButton);
    });
    timer.start(5);
    buildBgl(bgl);
    timer.stop();
    qunsetenv("ORVANTA_SDK_STANDIN_HOLD_TOOL");
    qunsetenv("ORVANTA_SDK_STANDIN_PIDS");

    ASSERT_TRUE(pressed);
    EXPECT_TRUE(shown);
    ASSERT_GT(tool, 0);
    ASSERT_GT(child, 0);
    // The tool and its child, its process group, are ended: the child
    // would otherwise wait a minute for the hold.
    QDeadlineTimer deadline(10000);
    while (!(ended(tool) && ended(child)) && !deadline.hasExpired())
        QThread::msleep(10);
    EXPECT_TRUE(ended(tool));
    EXPECT_TRUE(ended(child)) << "the tool's child outlived the cancel";
    EXPECT_EQ(runs().size(), 1u) << "a tool ran after the cancel";
    EXPECT_EQ(form->Label10->text(), "Cancelled");
    EXPECT_FALSE(form->Cancel1->isVisible());
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_TRUE(test::fileTree(root / "out") == out) << test::fileTreeNames(test::fileTree(root / "out"));
    EXPECT_EQ(readAll(raster()), rasterBefore);
    EXPECT_TRUE(test::fileTree(form->history().folder()) == history);
    EXPECT_EQ(form->history().undoCount(), undo);

    // The next build runs as ever.
    qunsetenv("ORVANTA_SDK_STANDIN_HOLD");
    buildBgl(bgl);
    EXPECT_EQ(runs().size(), 4u);
    EXPECT_NE(readText(bgl), "the old BGL");
}

TEST_F(SdkWindowTest, CancelWhileTheDemIsWrittenRunsNoToolAndLeavesTheOldBgl) {
    form->CheckBox2->setChecked(false);
    form->show();
    const fs::path bgl = root / "out" / "area.bgl";
    test::writeText(bgl, "the old BGL");
    const test::FileTree out = test::fileTree(root / "out");
    const Bytes rasterBefore = readAll(raster());
    test::CancelHalfWay cancel(*form, test::Press::Escape);
    buildBgl(bgl);
    ASSERT_TRUE(cancel.pressed());
    EXPECT_TRUE(cancel.shownWhileBusy);
    EXPECT_TRUE(runs().empty()) << "a tool ran after the cancel";
    EXPECT_TRUE(test::fileTree(root / "out") == out);
    EXPECT_EQ(readAll(raster()), rasterBefore);
    EXPECT_EQ(form->Label10->text(), "Cancelled");
    EXPECT_TRUE(dialogs.messages.empty());
}
