// orvanta-batch bgl with SDK tools that are Windows programs: through the
// stand-in wine (standins/wine) on the native stand-in tools, without any
// wine, and end to end under a real Wine on the MinGW-built Windows
// stand-ins (standins/windows_sdk_tool.c).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "sdk/bgl_bounds.h"
#include "sdk/wine.h"
#include "store/project_file.h"
#include "terrain/files/byte_order.h"
#include "terrain/raster/cell.h"
#include "terrain/raster/raster_layout.h"
#include "tests/standins/standin_log.h"
#include "tests/support/batch_run.h"
#include "tests/support/file_bytes.h"
#include "tests/support/project_builder.h"

using namespace orvanta;
using namespace orvanta::test;
namespace fs = std::filesystem;

namespace {

class WineBatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char *p = std::getenv("PATH"))
            oldPath = p;
        unsetenv("ORVANTA_WINE");
        setenv("XDG_DATA_HOME", box.path("data").c_str(), 1);
        sdk = box.root() / "S D K";
        fs::create_directories(sdk);
        fs::create_directories(box.root() / "out dir");
        bgl = (box.root() / "out dir" / "area one.bgl").string();
        writeProject();
    }
    void TearDown() override {
        setenv("PATH", oldPath.c_str(), 1);
        for (const char *v : {"ORVANTA_WINE", "ORVANTA_WINE_LOG", "ORVANTA_WINE_NATIVE", "ORVANTA_STANDIN_LOG"})
            unsetenv(v);
    }

    // N 50 30', W 5 15', 60 minutes wide; 4 x 3 cells of 30 arc-seconds.
    void writeProject() {
        ASSERT_TRUE(ProjectBuilder()
                        .north(50, 30)
                        .west(5, 15)
                        .size(60, 60)
                        .cells(4, 3, 30)
                        .compression(1)
                        .elevations([](int x, int y) { return 1000 + 10 * y + x; })
                        .write(project()));
    }
    // Windows programs in name only: the stand-in wine runs the native ones.
    void placeMzTools() {
        for (const char *tool : {"resample.exe", "tmfcompress.exe", "tmf2bgl.exe"})
            writeText(sdk / tool, std::string("MZ\x90\0", 4));
    }
    // A folder holding a wine that is the stand-in.
    std::string standinWineFolder() {
        const fs::path bin = box.root() / "bin";
        fs::create_directories(bin);
        fs::copy_file(ORVANTA_WINE_STANDIN, bin / "wine", fs::copy_options::overwrite_existing);
        return bin.string();
    }
    std::string project() const { return box.path("P.tpr"); }
    BatchResult runBgl(std::vector<std::string> options = {}) {
        std::vector<std::string> args = {"bgl", project(), bgl, "--sdk", sdk.string()};
        args.insert(args.end(), options.begin(), options.end());
        return box.run(args);
    }

public:
    BatchSandbox box;
    fs::path sdk;
    std::string bgl, oldPath;
};

} // namespace

TEST_F(WineBatchTest, WindowsToolsRunThroughWineOnWindowsNames) {
    placeMzTools();
    const std::string wineLog = box.path("wine.log");
    setenv("ORVANTA_WINE_LOG", wineLog.c_str(), 1);
    setenv("ORVANTA_WINE_NATIVE", ORVANTA_SDK_STANDIN_DIR, 1);
    setenv("ORVANTA_STANDIN_LOG", box.path("tools.log").c_str(), 1);
    const std::string bin = standinWineFolder();
    const std::string tmp = windowsPath(box.path("tmp")) + "\\";

    // Found first on PATH, and by ORVANTA_WINE with none on PATH.
    for (bool byVariable : {false, true}) {
        SCOPED_TRACE(byVariable ? "ORVANTA_WINE" : "PATH");
        fs::remove(wineLog);
        fs::remove(bgl);
        if (byVariable) {
            setenv("PATH", "/usr/bin:/bin", 1);
            setenv("ORVANTA_WINE", (bin + "/wine").c_str(), 1);
        } else {
            setenv("PATH", (bin + ":" + oldPath).c_str(), 1);
        }
        const BatchResult r = runBgl();
        ASSERT_EQ(r.status, 0) << r.err;

        const std::vector<StandinRun> runs = readStandinLog(wineLog);
        ASSERT_EQ(runs.size(), 3u);
        const std::string wine = bin + "/wine";
        auto inWork = [&](const std::string &arg, const std::string &name) {
            EXPECT_EQ(arg.rfind(tmp, 0), 0u) << arg;
            EXPECT_EQ(arg.substr(arg.size() - name.size() - 1), "\\" + name) << arg;
        };
        EXPECT_EQ(runs[0].size(), 3u);
        EXPECT_EQ(runs[0][0], wine);
        EXPECT_EQ(runs[0][1], windowsPath((sdk / "resample.exe").string()));
        inWork(runs[0].at(2), "temp.inf");
        ASSERT_EQ(runs[1].size(), 4u);
        EXPECT_EQ(runs[1][1], windowsPath((sdk / "tmfcompress.exe").string()));
        inWork(runs[1][2], "temp.tmf");
        inWork(runs[1][3], "temp1.tmf");
        EXPECT_EQ(runs[2],
                  (StandinRun{wine, windowsPath((sdk / "tmf2bgl.exe").string()), runs[1][3], windowsPath(bgl)}));

        // The INF the resampler was handed names our working folder by its
        // Windows name.
        const std::string workDir = runs[0][2].substr(0, runs[0][2].size() - std::string("temp.inf").size());
        const std::string inf = readText(wineLog + ".inf");
        EXPECT_NE(inf.find("  DestDir = \"" + workDir + "\" \r\n"), std::string::npos) << inf;
        EXPECT_NE(inf.find("   SourceDir = \"" + workDir + "\" \r\n"), std::string::npos) << inf;
        EXPECT_NE(inf.find("   SourceFile = \"temp.dem\" \r\n"), std::string::npos) << inf;

        // The BGL at the end, its bounds repaired.
        const std::string b = readText(bgl);
        ASSERT_GE(b.size(), 18u);
        EXPECT_EQ(b.substr(0, 10), "standinbgl");
        EXPECT_NE(getLe32(reinterpret_cast<const std::uint8_t *>(b.data()) + kBglMaxLonOffset), 0u);
        EXPECT_NE(b.find("from compressed tmf; size 4 3; place 50.500000 -5.250000 0.008333333333"), std::string::npos);
    }
}

TEST_F(WineBatchTest, WithoutWineItSaysWhatToInstallAndExits1) {
    placeMzTools();
    setenv("ORVANTA_STANDIN_LOG", box.path("tools.log").c_str(), 1);
    const std::string empty = box.path("empty");
    fs::create_directories(empty);
    setenv("PATH", empty.c_str(), 1);
    const BatchResult r = runBgl();
    EXPECT_EQ(r.status, 1);
    // The window's text, as a line of the program's: no full stop at its end.
    std::string text = wineMissingText((sdk / "resample.exe").string());
    ASSERT_EQ(text.back(), '.');
    text.pop_back();
    EXPECT_EQ(r.err, "orvanta-batch: bgl: " + text + "\n");
    EXPECT_TRUE(readStandinLog(box.path("tools.log")).empty());
    EXPECT_FALSE(fs::exists(bgl));

    // A named wine that is not there is not passed over for one on PATH.
    setenv("PATH", (standinWineFolder() + ":" + oldPath).c_str(), 1);
    setenv("ORVANTA_WINE", box.path("nowhere/wine").c_str(), 1);
    EXPECT_EQ(runBgl().status, 1);
    EXPECT_FALSE(fs::exists(bgl));
}

// ---- a real Wine -------------------------------------------------------------

TEST_F(WineBatchTest, RealWineRunsThe32BitWindowsTools) {
    const std::string windowsTools = ORVANTA_WINDOWS_STANDIN_DIR;
    if (windowsTools.empty() || !fs::exists(windowsTools + "/tmf2bgl.exe"))
        GTEST_SKIP() << "no MinGW cross compiler (i686-w64-mingw32-gcc): the Windows stand-in tools were not built";
    const std::optional<std::string> wine = findWine(nullptr, oldPath.c_str());
    if (!wine)
        GTEST_SKIP() << "no wine on PATH: install wine and wine32 (after dpkg --add-architecture i386)";
    const std::string wineserver = fs::path(*wine).parent_path() / "wineserver";
    const std::optional<std::string> server =
        fs::exists(wineserver) ? std::optional(wineserver) : findWine("wineserver", oldPath.c_str());
    for (const char *tool : {"resample.exe", "tmfcompress.exe", "tmf2bgl.exe"})
        fs::copy_file(fs::path(windowsTools) / tool, sdk / tool);

    // A prefix of its own, no Mono or Gecko installers, no debug output, and
    // every start of wine bounded in time.
    const std::string prefix = box.path("wine prefix");
    setenv("WINEPREFIX", prefix.c_str(), 1);
    setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
    setenv("WINEDEBUG", "-all", 1);
    const std::string bounded = box.path("bin/bounded-wine");
    fs::create_directories(box.path("bin"));
    writeText(bounded, "#!/bin/sh\nexec timeout 240 '" + *wine + "' \"$@\"\n");
    fs::permissions(bounded, fs::perms::owner_all);
    setenv("ORVANTA_WINE", bounded.c_str(), 1);
    const std::string log = box.path("tools.log");
    setenv("ORVANTA_STANDIN_LOG", windowsPath(log).c_str(), 1);

    const BatchResult r = runBgl({"--no-correct"});
    const BatchResult uncompressed = r.status == 0 ? runBgl({"--no-correct", "--no-compress"}) : r;
    // Winepath, in the same prefix, gives our names.
    const BatchResult named = box.runProgram("/usr/bin/env", {*wine, "winepath", "-w", bgl});

    if (server)
        box.runProgram(*server, {"-k"});
    unsetenv("WINEPREFIX");
    unsetenv("WINEDLLOVERRIDES");
    unsetenv("WINEDEBUG");

    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(uncompressed.status, 0) << uncompressed.err;
    const std::string b = readText(bgl);
    EXPECT_EQ(b.substr(0, 10), "standinbgl");
    EXPECT_NE(b.find("from tmf\n"), std::string::npos) << "the second build converted the resampled TMF";

    // What the tools saw: Windows command lines naming our files by their
    // Windows names (the BGL's blanks inside quotes).
    // The converter's BGL is the BGL's own name in a private folder beside
    // it (bglNameOf), here in its Windows form.
    const std::string seen =
        std::regex_replace(readText(log), std::regex(R"(([^\\"]+)\.part[0-9]+-[A-Za-z0-9]{6}\\\1")"), "$1\"");
    EXPECT_NE(seen.find("temp.inf"), std::string::npos) << seen;
    EXPECT_NE(seen.find("temp1.tmf"), std::string::npos) << seen;
    EXPECT_NE(seen.find("\"" + windowsPath(bgl) + "\""), std::string::npos) << seen;
    EXPECT_EQ(seen.find(" /"), std::string::npos) << "a native path reached a tool: " << seen;
    if (named.status == 0) {
        EXPECT_EQ(named.out, windowsPath(bgl) + "\n");
    }
}
