// orvanta-batch's SDK commands run as a process on real projects:
// export-dem, export-inf, export-hdr, and bgl on the stand-in SDK tools
// (standins/sdk_tool.cpp), checked by the argv they received, the files they
// left, the exit status and the one line of a failure.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "sdk/bgl_bounds.h"
#include "sdk/hdr_file.h"
#include "sdk/inf_file.h"
#include "store/project_file.h"
#include "terrain/files/byte_order.h"
#include "terrain/raster/cell.h"
#include "terrain/raster/raster_layout.h"
#include "tests/standins/standin_log.h"
#include "tests/support/batch_run.h"
#include "tests/support/export_refusals.h"
#include "tests/support/file_bytes.h"
#include "tests/support/project_builder.h"

using namespace orvanta;
using namespace orvanta::test;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

void expectOneLine(const BatchResult &r, const std::string &command, const std::string &part) {
    EXPECT_EQ(r.err.rfind("orvanta-batch: " + command + ": ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(part), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
}

class BatchSdkTest : public ::testing::Test {
protected:
    void SetUp() override {
        sdk = box.root() / "sdk";
        fs::create_directories(sdk);
        for (const char *tool : {"resample.exe", "tmfcompress.exe", "tmf2bgl.exe"})
            fs::copy_file(fs::path(ORVANTA_SDK_STANDIN_DIR) / tool, sdk / tool);
        log = box.root() / "tools.log";
        setenv("ORVANTA_STANDIN_LOG", log.c_str(), 1);
        setenv("XDG_DATA_HOME", box.path("data").c_str(), 1);
        unsetenv("ORVANTA_SDK_STANDIN_FAIL");
        writeProject();
    }
    void TearDown() override {
        unsetenv("ORVANTA_STANDIN_LOG");
        unsetenv("ORVANTA_SDK_STANDIN_FAIL");
    }

    // N 50 30.5', W 5 15', 60 minutes wide, level 2, base -5, compression
    // on; 4 x 3 cells of 15 arc-seconds, picture cell (x, y) 1000 + 10 y + x
    // but sea in the south-east corner. rowsOnDisk: the companion holds
    // fewer rows than the project (and its own header) says.
    void writeProject(int rowsOnDisk = 3, int compression = 1) {
        ASSERT_TRUE(ProjectBuilder()
                        .north(50, 30.5)
                        .west(5, 15)
                        .size(60, 60)
                        .levelOfDetail(3)
                        .cells(4, 3, 15)
                        .compression(compression)
                        .baseElevation(-5)
                        .elevations([](int x, int y) { return y == 2 && x == 3 ? 0 : 1000 + 10 * y + x; })
                        .companionCutAfter(rowsOnDisk)
                        .write(project()));
    }

    std::string project() const { return box.path("P.tpr"); }
    SdkTerrain terrain() const {
        SdkTerrain t;
        t.latitude = 50 + 30.5 / 60;
        t.longitude = -5.25;
        t.lodIndex = 3;
        t.rows = 3;
        t.cols = 4;
        t.cellSize = 15;
        t.baseElevation = -5;
        return t;
    }
    std::vector<StandinRun> runs() const { return readStandinLog(log.string()); }
    std::vector<std::string> programs() const {
        std::vector<std::string> names;
        for (const StandinRun &run : runs())
            names.push_back(fs::path(run.at(0)).filename().string());
        return names;
    }
    BatchResult bgl(const std::string &out, std::vector<std::string> options = {}) {
        std::vector<std::string> args = {"bgl", project(), out, "--sdk", sdk.string()};
        args.insert(args.end(), options.begin(), options.end());
        return box.run(args);
    }
    static std::uint32_t maxLonUnits(const std::string &bglPath) {
        const Bytes b = readAll(bglPath);
        return b.size() >= 18 ? getLe32(b.data() + kBglMaxLonOffset) : 0xDEADBEEF;
    }

public:
    BatchSandbox box;
    fs::path sdk, log;
};

} // namespace

TEST_F(BatchSdkTest, ExportsDescribeTheProject) {
    const BatchResult inf = box.run({"export-inf", project(), box.path("out.inf")});
    ASSERT_EQ(inf.status, 0) << inf.err;
    EXPECT_TRUE(inf.out.empty() && inf.err.empty());
    // No DEM named, as before any Export DEM File; the desktop program's
    // TMF folder as the destination.
    EXPECT_EQ(readText(box.path("out.inf")), infText("", box.path("data") + "/Brannoc/Velko/tmf", terrain()));
    EXPECT_NE(readText(box.path("out.inf")).find("  LOD = 2\r\n"), std::string::npos);

    const BatchResult named =
        box.run({"export-inf", project(), box.path("named.inf"), "--dem", "/data/my dems/area.dem", "--dest", "/out"});
    ASSERT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(readText(box.path("named.inf")), infText("/data/my dems/area.dem", "/out", terrain()));

    const BatchResult hdr = box.run({"export-hdr", project(), box.path("out.hdr")});
    ASSERT_EQ(hdr.status, 0) << hdr.err;
    EXPECT_EQ(readText(box.path("out.hdr")), hdrText(terrain()));

    const BatchResult dem = box.run({"export-dem", project(), box.path("out.dem")});
    ASSERT_EQ(dem.status, 0) << dem.err;
    Bytes expected;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            const int e = y == 2 && x == 3 ? 0xFFFB : 1000 + 10 * y + x; // the sea takes -5
            expected.push_back(static_cast<std::uint8_t>(e & 0xff));
            expected.push_back(static_cast<std::uint8_t>(e >> 8));
        }
    EXPECT_EQ(readAll(box.path("out.dem")), expected);
}

TEST_F(BatchSdkTest, ExportsThatFailWriteNothing) {
    const BatchResult inf = box.run({"export-inf", project(), box.path("missing/out.inf")});
    EXPECT_EQ(inf.status, 1);
    expectOneLine(inf, "export-inf", "cannot create " + box.path("missing/out.inf"));
    const BatchResult hdr = box.run({"export-hdr", project(), box.path("missing/out.hdr")});
    EXPECT_EQ(hdr.status, 1);
    expectOneLine(hdr, "export-hdr", "missing/out.hdr");

    // A companion that holds two of the three rows: no DEM, and an old one stays.
    writeProject(2);
    writeText(box.path("old.dem"), "older DEM");
    const BatchResult dem = box.run({"export-dem", project(), box.path("old.dem")});
    EXPECT_EQ(dem.status, 1);
    expectOneLine(dem, "export-dem", "the companion bitmap '" + box.path("P.bmp") + "' is not the terrain of");
    EXPECT_NE(dem.err.find("holds 78 bytes, fewer than the 90 that 4 x 3 cells take"), std::string::npos) << dem.err;
    EXPECT_EQ(readText(box.path("old.dem")), "older DEM");

    const BatchResult noProject = box.run({"export-hdr", box.path("none.tpr"), box.path("x.hdr")});
    EXPECT_EQ(noProject.status, 1);
    EXPECT_FALSE(fs::exists(box.path("x.hdr")));
    EXPECT_FALSE(fs::exists(box.path("missing")));
}

// A project whose terrain no raster holds is refused by every export as the
// main window refuses it, from the project file alone: no output, no tool,
// the project and its companion as they were.
TEST_F(BatchSdkTest, ExportsOfATerrainNoRasterHoldsAreRefusedFirst) {
    const std::string original = readText(project());
    const Bytes companion = readAll(box.path("P.bmp"));
    for (const TerrainLimitCase &k : kTerrainLimitCases)
        for (const ExportCommand &e : kExportCommands) {
            SCOPED_TRACE(std::string(e.command) + ": " + k.why);
            ProjectValues v = parseProjectText(original);
            v.cols = k.cols;
            v.rows = k.rows;
            writeText(project(), projectText(v));
            const std::string text = readText(project());
            std::vector<std::string> args = {e.command, project(), box.path(e.output)};
            if (std::string(e.command) == "bgl")
                args.insert(args.end(), {"--sdk", sdk.string()});
            const BatchResult r = box.run(args);
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.err, std::string("orvanta-batch: ") + e.command + ": " + kTerrainLimitReason + "\n");
            EXPECT_FALSE(fs::exists(box.path(e.output)));
            EXPECT_TRUE(runs().empty());
            EXPECT_EQ(readText(project()), text);
            EXPECT_EQ(readAll(box.path("P.bmp")), companion);
        }
}

// No export writes over the project's own files, whatever name reaches
// them, as the main window refuses them: nothing is written, no tool runs.
TEST_F(BatchSdkTest, NoExportWritesOverTheProjectsFiles) {
    fs::create_symlink("P.bmp", box.path("link.bmp"));
    const std::string text = readText(project());
    const Bytes companion = readAll(box.path("P.bmp"));
    for (const ExportCommand &e : kExportCommands)
        for (const ProjectTargetCase &t : kProjectTargetCases) {
            const std::string target = std::string(t.target) == "project"     ? project()
                                       : std::string(t.target) == "companion" ? box.path("P.bmp")
                                                                              : box.path("link.bmp");
            SCOPED_TRACE(std::string(e.command) + " / " + target);
            std::vector<std::string> args = {e.command, project(), target};
            if (std::string(e.command) == "bgl")
                args.insert(args.end(), {"--sdk", sdk.string()});
            const BatchResult r = box.run(args);
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.err,
                      "orvanta-batch: " + std::string(e.command) + ": '" + target + "' is the same file as " +
                          (t.project ? "the project '" + project() : "the companion bitmap '" + box.path("P.bmp")) +
                          "'; an output never replaces an input\n");
            EXPECT_TRUE(runs().empty());
            EXPECT_EQ(readText(project()), text);
            EXPECT_EQ(readAll(box.path("P.bmp")), companion);
        }
}

TEST_F(BatchSdkTest, BglRunsTheToolsAndRepairsTheBounds) {
    const std::string out = box.path("My Area.bgl");
    const BatchResult r = bgl(out);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.empty()) << "the tools' output stays off standard output: " << r.out;
    ASSERT_EQ(programs(), (std::vector<std::string>{"resample.exe", "tmfcompress.exe", "tmf2bgl.exe"}));
    // The converter got the BGL name whole, and a TMF of the run's own
    // working folder, which is gone now.
    const StandinRun convert = runs()[2];
    ASSERT_EQ(convert.size(), 3u);
    EXPECT_EQ(convert[2], out);
    EXPECT_EQ(fs::path(convert[1]).filename(), "temp1.tmf");
    EXPECT_EQ(fs::path(convert[1]).parent_path().parent_path(), box.root() / "tmp");
    EXPECT_NE(readText(out).find("from compressed tmf; size 4 3; place 50.508333 -5.250000 0.004166666667; lod 2"),
              std::string::npos);

    // The window's question is answered OK; a note says what changed.
    EXPECT_EQ(r.err, "orvanta-batch: bgl: the BGL's maximum longitude was 0.000000 (minimum -5.250000); corrected "
                     "to -4.250000\n");
    EXPECT_EQ(formatFixed(bglUnitsToDegrees(maxLonUnits(out)), 6), "-4.250000");

    // The tools' own output comes on standard error; a quiet run shows
    // neither it nor the note when the build succeeds.
    setenv("ORVANTA_SDK_STANDIN_SAY", "working", 1);
    const BatchResult talking = bgl(box.path("talking.bgl"));
    ASSERT_EQ(talking.status, 0) << talking.err;
    EXPECT_TRUE(talking.out.empty()) << talking.out;
    for (const char *line : {"resample.exe: working\n", "tmf2bgl.exe: working (on standard error)\n",
                             "orvanta-batch: bgl: the BGL's maximum longitude was"})
        EXPECT_NE(talking.err.find(line), std::string::npos) << line << "\n" << talking.err;
    const BatchResult quiet = bgl(box.path("quiet.bgl"), {"--quiet"});
    unsetenv("ORVANTA_SDK_STANDIN_SAY");
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
    EXPECT_TRUE(quiet.out.empty()) << quiet.out;
    EXPECT_EQ(formatFixed(bglUnitsToDegrees(maxLonUnits(box.path("quiet.bgl"))), 6), "-4.250000");
}

TEST_F(BatchSdkTest, BglCompressionAndCorrectionSwitches) {
    struct Case {
        int projectCompression;
        std::vector<std::string> options;
        bool compressed, corrected;
    };
    const Case cases[] = {
        {1, {"--no-compress"}, false, true},
        {0, {}, false, true},
        {0, {"--compress", "--no-correct"}, true, false},
        {1, {"--correct"}, true, true},
    };
    for (const Case &c : cases) {
        writeProject(3, c.projectCompression);
        fs::remove(log);
        const std::string out = box.path("area.bgl");
        const BatchResult r = bgl(out, c.options);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(programs().size(), c.compressed ? 3u : 2u) << c.options.size();
        EXPECT_NE(readText(out).find(c.compressed ? "from compressed tmf" : "from tmf;"), std::string::npos);
        EXPECT_EQ(maxLonUnits(out) != 0, c.corrected);
        EXPECT_EQ(r.err.empty(), !c.corrected) << r.err;
    }

    fs::remove(log);
    const BatchResult both = bgl(box.path("x.bgl"), {"--compress", "--no-compress"});
    EXPECT_EQ(both.status, 2);
    expectOneLine(both, "bgl", "--compress and --no-compress exclude each other");
    EXPECT_TRUE(runs().empty());
}

TEST_F(BatchSdkTest, BglStopsAtTheFirstStepThatFails) {
    const std::string out = box.path("area.bgl");
    writeText(out, "an older BGL");

    // A tool's status decides nothing: the converter's file does. A
    // compressor that fails and writes nothing leaves the converter nothing
    // to convert; the old BGL stays and the statuses are told.
    setenv("ORVANTA_SDK_STANDIN_FAIL", "tmfcompress", 1);
    const BatchResult failing = bgl(out);
    EXPECT_EQ(failing.status, 1);
    EXPECT_NE(failing.err.find("orvanta-batch: bgl: tmfcompress: " + (sdk / "tmfcompress.exe").string() +
                               " exited with status 1\n"),
              std::string::npos)
        << failing.err;
    EXPECT_NE(failing.err.find("orvanta-batch: bgl: tmf2bgl: tmf2bgl.exe wrote no new BGL at " + out +
                               " (tmfcompress: " + (sdk / "tmfcompress.exe").string() + " exited with status 1)\n"),
              std::string::npos)
        << failing.err;
    EXPECT_EQ(programs(), (std::vector<std::string>{"resample.exe", "tmfcompress.exe", "tmf2bgl.exe"}));
    EXPECT_EQ(readText(out), "an older BGL");
    // A quiet run keeps a tool's output to itself unless the tool fails:
    // then it comes before the failure, as its reason. The resampler's,
    // which succeeded, is not shown, nor are the statuses' notes.
    setenv("ORVANTA_SDK_STANDIN_SAY", "no luck", 1);
    const BatchResult quiet = bgl(out, {"--quiet"});
    unsetenv("ORVANTA_SDK_STANDIN_SAY");
    EXPECT_EQ(quiet.status, 1);
    EXPECT_EQ(quiet.err.rfind("tmfcompress.exe: no luck\ntmfcompress.exe: no luck (on standard error)\n"
                              "tmf2bgl.exe: no luck\ntmf2bgl.exe: no luck (on standard error)\n",
                              0),
              0u)
        << quiet.err;
    const std::string failure = "orvanta-batch: bgl: tmf2bgl: tmf2bgl.exe wrote no new BGL at " + out +
                                " (tmfcompress: " + (sdk / "tmfcompress.exe").string() + " exited with status 1)\n";
    EXPECT_EQ(quiet.err.find("orvanta-batch: "), quiet.err.size() - failure.size()) << quiet.err;
    EXPECT_EQ(quiet.err.substr(quiet.err.size() - failure.size()), failure);
    EXPECT_EQ(readText(out), "an older BGL");
    unsetenv("ORVANTA_SDK_STANDIN_FAIL");

    // A converter that writes its whole BGL and exits 1 made the BGL.
    fs::remove(log);
    setenv("ORVANTA_SDK_STANDIN_EXIT", "tmf2bgl:1", 1);
    const BatchResult noted = bgl(out);
    unsetenv("ORVANTA_SDK_STANDIN_EXIT");
    EXPECT_EQ(noted.status, 0) << noted.err;
    EXPECT_NE(
        noted.err.find("orvanta-batch: bgl: tmf2bgl: " + (sdk / "tmf2bgl.exe").string() + " exited with status 1\n"),
        std::string::npos)
        << noted.err;
    EXPECT_EQ(readText(out).substr(0, 10), "standinbgl");
    EXPECT_NE(maxLonUnits(out), 0u) << "and its bounds are corrected as after any build";
    writeText(out, "an older BGL");

    // A missing tool, looked for before anything runs; by default the tools
    // are looked for beside the program. The compressor only when it runs.
    fs::remove(log);
    fs::remove(sdk / "resample.exe");
    const BatchResult missing = bgl(out);
    EXPECT_EQ(missing.status, 1);
    expectOneLine(missing, "bgl", "the terrain SDK tool resample.exe is not in " + sdk.string() + "/");
    const BatchResult beside = box.run({"bgl", project(), out});
    EXPECT_EQ(beside.status, 1);
    expectOneLine(beside, "bgl",
                  "tools resample.exe, tmfcompress.exe and tmf2bgl.exe are not in " ORVANTA_PROGRAM_DIR "/");
    fs::copy_file(fs::path(ORVANTA_SDK_STANDIN_DIR) / "resample.exe", sdk / "resample.exe");
    fs::remove(sdk / "tmfcompress.exe");
    const BatchResult noCompressor = bgl(out);
    EXPECT_EQ(noCompressor.status, 1);
    expectOneLine(noCompressor, "bgl", "the terrain SDK tool tmfcompress.exe is not in " + sdk.string() + "/");
    EXPECT_TRUE(runs().empty());
    EXPECT_EQ(bgl(out, {"--no-compress", "--no-correct"}).status, 0);
    EXPECT_EQ(programs(), (std::vector<std::string>{"resample.exe", "tmf2bgl.exe"}));
    fs::copy_file(fs::path(ORVANTA_SDK_STANDIN_DIR) / "tmfcompress.exe", sdk / "tmfcompress.exe");
    writeText(out, "an older BGL");

    // A tool that is there but cannot be run: no execute bit at all, which
    // stops root too.
    fs::permissions(sdk / "resample.exe", fs::perms::owner_read | fs::perms::owner_write);
    const BatchResult notRunnable = bgl(out);
    EXPECT_EQ(notRunnable.status, 1);
    expectOneLine(notRunnable, "bgl", "resample: " + (sdk / "resample.exe").string() + " could not be started");

    // A companion shorter than the project says: no tool runs.
    fs::permissions(sdk / "resample.exe", fs::perms::owner_all);
    writeProject(2);
    fs::remove(log);
    const BatchResult shortRaster = bgl(out);
    EXPECT_EQ(shortRaster.status, 1);
    expectOneLine(shortRaster, "bgl", "fewer than the 90 that 4 x 3 cells take");
    EXPECT_TRUE(runs().empty());
    EXPECT_EQ(readText(out), "an older BGL");
}

TEST_F(BatchSdkTest, APathThatCannotBeQuotedWholeIsAUsageError) {
    for (const std::string name : {"say \"hi\".bgl", "ends in\\"}) {
        const BatchResult r = bgl(box.path(name));
        EXPECT_EQ(r.status, 2) << name;
        expectOneLine(r, "bgl", "cannot be passed whole to the SDK tools");
        EXPECT_FALSE(fs::exists(box.path(name)));
    }
    // The SDK folder and the temporary folder, which every working file's
    // path starts with.
    const fs::path quoted = box.root() / "a \"b\"";
    fs::create_directories(quoted);
    for (const char *tool : {"resample.exe", "tmfcompress.exe", "tmf2bgl.exe"})
        fs::copy_file(sdk / tool, quoted / tool);
    const BatchResult sdkRefused = box.run({"bgl", project(), box.path("area.bgl"), "--sdk", quoted.string()});
    EXPECT_EQ(sdkRefused.status, 2);
    expectOneLine(sdkRefused, "bgl", "the SDK tool " + (quoted / "resample.exe").string() + " cannot be passed whole");
    box.environment = {"TEMP=" + quoted.string()};
    const BatchResult tempRefused = bgl(box.path("area.bgl"));
    EXPECT_EQ(tempRefused.status, 2);
    expectOneLine(tempRefused, "bgl", "the working file " + quoted.string() + "/orvanta-");
    EXPECT_EQ(tempRefused.err.find("cannot be passed whole"), tempRefused.err.find("temp.inf") + 9) << tempRefused.err;
    EXPECT_TRUE(fs::is_empty(quoted / ".." / "tmp"));
    EXPECT_EQ(std::distance(fs::directory_iterator(quoted), fs::directory_iterator()), 3)
        << "a working folder was left";
    EXPECT_FALSE(fs::exists(box.path("area.bgl")));
    EXPECT_TRUE(runs().empty());
}
