// The Wine pieces of the engine: which programs need Wine, where wine is
// found, the Windows names of our paths, and the BGL build handing a
// Windows tool those names (run on a runner that records the command lines
// it is given, so no process starts).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "sdk/bgl_build.h"
#include "sdk/inf_file.h"
#include "sdk/wine.h"
#include "terrain/raster/raster_layout.h"
#include "tests/support/temp_dir.h"

using namespace orvanta;
namespace fs = std::filesystem;

namespace {

// Gives a test a folder of its own. path() only joins names and creates nothing, so a test can
// also use it to name something absent; path("") names the folder itself, with a slash at the end.
// file() creates the parent folders it needs and returns the full path.
class Box {
public:
    std::string path(const std::string &name) const { return (folder_.dir() / name).string(); }
    // A file of the given bytes, executable or not.
    std::string file(const std::string &name, const std::string &bytes, bool executable = false) const {
        const std::string p = path(name);
        fs::create_directories(fs::path(p).parent_path());
        // The stream is a temporary, closed at the end of this statement, so the bytes are in the
        // file before its mode is set and before anything reads it.
        std::ofstream(p, std::ios::binary) << bytes;
        ::chmod(p.c_str(), executable ? 0700 : 0600);
        return p;
    }

private:
    test::TempDir folder_;
};

// Restores an environment variable at the end of a test.
class EnvGuard {
public:
    // The value is copied because a later setenv may invalidate the pointer getenv returned. The
    // name is kept as a pointer only, so it must outlive the guard, as a string literal does.
    explicit EnvGuard(const char *name) : name_(name) {
        if (const char *v = std::getenv(name))
            old_ = v;
    }
    ~EnvGuard() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char *name_;
    // Empty optional means the variable was not set at all, which differs from being set to an
    // empty string: the destructor then removes it instead of leaving it empty.
    std::optional<std::string> old_;
};

} // namespace

TEST(WindowsPath, IsTheNameUnderDriveZ) {
    const struct {
        std::string path, windows;
    } cases[] = {
        {"/tmp/a b/x.inf", "Z:\\tmp\\a b\\x.inf"},
        {"/tmp/w/", "Z:\\tmp\\w\\"},
        {"/", "Z:\\"},
        {"//tmp//w///temp.dem", "Z:\\tmp\\w\\temp.dem"},
        {"/home/ü/area one.bgl", "Z:\\home\\ü\\area one.bgl"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(windowsPath(c.path), c.windows) << c.path;

    // A relative path is taken from the current folder.
    EXPECT_EQ(windowsPath("out/x.bgl"), windowsPath(fs::current_path().string() + "/out/x.bgl"));
}

// The content decides, not the name or the mode: each file here is called .exe, yet a script, an
// empty file and a lone M are refused. A path that is absent or is a folder also gives false.
TEST(NeedsWine, OnlyAFileThatStartsWithMZ) {
    Box box;
    // The length is given because the literal holds a zero byte: built from the pointer alone, the
    // string would end after three bytes instead of five.
    EXPECT_TRUE(needsWine(box.file("tool.exe", std::string("MZ\x90\0\3", 5))));
    EXPECT_TRUE(needsWine(box.file("two.exe", "MZ")));
    EXPECT_FALSE(needsWine(box.file("short.exe", "M")));
    EXPECT_FALSE(needsWine(box.file("empty.exe", "")));
    EXPECT_FALSE(needsWine(box.file("script.exe", "#!/bin/sh\n", true)));
    EXPECT_FALSE(needsWine("/proc/self/exe")) << "this test program is a native one";
    EXPECT_FALSE(needsWine(box.path("absent.exe")));
    EXPECT_FALSE(needsWine(box.path("")));
}

// Folder a holds a wine that cannot be executed, b a usable one, and c a usable program of another
// name. Searching a:b must therefore pass over a and answer with the one in b.
TEST(FindWine, NamedByTheVariableElseOnPath) {
    Box box;
    const std::string a = box.path("a"), b = box.path("b");
    box.file("a/wine", "", false); // not executable: passed over
    const std::string bWine = box.file("b/wine", "#!/bin/sh\n", true);
    const std::string custom = box.file("c/mywine", "#!/bin/sh\n", true);
    // A folder normally carries execute permission, so a test of that permission alone would take
    // this one for a program.
    fs::create_directories(box.path("b/folder/wine"));
    const std::string path = a + ":" + b;

    EXPECT_EQ(findWine(nullptr, path.c_str()), bWine);
    EXPECT_EQ(findWine("", path.c_str()), bWine) << "an empty variable is as unset";
    EXPECT_EQ(findWine(custom.c_str(), path.c_str()), custom);
    // The entry c/ ends in a slash, yet the result must equal the path with a single slash before
    // mywine.
    EXPECT_EQ(findWine("mywine", (path + ":" + box.path("c/")).c_str()), custom) << "a bare name is looked up";
    // The user named one that is not there: no other is taken instead.
    EXPECT_EQ(findWine(box.path("c/none").c_str(), path.c_str()), std::nullopt);
    EXPECT_EQ(findWine(nullptr, a.c_str()), std::nullopt);
    EXPECT_EQ(findWine(nullptr, (b + "/folder").c_str()), std::nullopt) << "a folder is no program";
    EXPECT_EQ(findWine(nullptr, nullptr), std::nullopt);

    // An empty entry of PATH is not the current folder.
    const fs::path here = fs::current_path();
    // The current folder now holds a usable wine, so the lookup would find it if the empty entry
    // before the colon meant the current folder.
    fs::current_path(b);
    EXPECT_EQ(findWine(nullptr, (":" + a).c_str()), std::nullopt);
    // The current folder belongs to the whole process, so it is put back for the tests that
    // follow. The check above is an EXPECT, which lets the test reach this line even when it
    // fails.
    fs::current_path(here);
}

TEST(WineCommandLine, PutsQuotedWineBeforeTheWindowsLine) {
    EXPECT_EQ(wineCommandLine("/usr/bin/wine", "\"Z:\\s\\resample.exe\" \"Z:\\w\\temp.inf\""),
              "\"/usr/bin/wine\" \"Z:\\s\\resample.exe\" \"Z:\\w\\temp.inf\"");
    // A wine path that itself holds a quote cannot simply be put between quotes, so there is no
    // command line at all.
    EXPECT_EQ(wineCommandLine("/opt/\"w\"/wine", "x"), std::nullopt);
}

TEST(WineMissingText, NamesTheToolAndTheDebianPackages) {
    const std::string text = wineMissingText("/opt/orvanta/resample.exe");
    for (const char *part : {"resample.exe", "Wine", "dpkg --add-architecture i386", "wine wine32", "ORVANTA_WINE"})
        EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
    // The text must stay on one line; the build also hands it on unchanged as the reason of the
    // step that stopped.
    EXPECT_EQ(text.find('\n'), std::string::npos);
}

// ---- the build --------------------------------------------------------------

namespace {

// Records the lines; a converter's run writes the BGL, as the real one does.
class RecordingRunner final : public CommandRunner {
public:
    // Returns 0 whatever the line, so a step never fails by its exit code. For the record, a line
    // ending in area one.bgl.part12-Ab3dE9/area one.bgl" is shortened to end in area one.bgl",
    // because the back reference asks for the same name before and after the folder. That lets
    // tests compare lines without knowing the changing part of the folder's name.
    int runAndWait(const std::string &commandLine) override {
        // The converter's BGL is the BGL's own name in a private folder
        // beside it (in the Windows form or ours): recorded as the BGL's,
        // and written as the converter writes it.
        lines.push_back(
            std::regex_replace(commandLine, std::regex(R"(([^/\\"]+)\.part[0-9]+-[A-Za-z0-9]{6}[/\\]\1")"), "$1\""));
        // The private folder's full name is not known here, so the BGL's folder is searched for
        // entries that begin with the BGL's name and .part; rfind from position 0 is a test for
        // that beginning.
        const std::string name = fs::path(bgl).filename().string();
        if (commandLine.find("tmf2bgl.exe") != std::string::npos)
            for (const auto &e : fs::directory_iterator(fs::path(bgl).parent_path()))
                if (e.path().filename().string().rfind(name + ".part", 0) == 0)
                    std::ofstream(e.path() / name) << "a BGL with its header";
        return 0;
    }
    std::vector<std::string> lines;
    // Must be set before a build runs, and its parent folder must exist, because the converter's
    // branch lists that folder.
    std::string bgl;
};

class WineBuildTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto f = WorkingFolder::create(box.path(""));
        ASSERT_TRUE(f);
        // The working folder is only available once create() has succeeded, which is why the
        // member is an optional filled here.
        folder.emplace(std::move(*f));
        work = bglWorkingFiles(*folder);
        ASSERT_TRUE(writeRaster(work.raster, {.cols = 4, .rows = 3}, [](std::int32_t, std::uint8_t *cells) {
            for (int i = 0; i < 12; ++i)
                cells[i] = 7;
        }));
        // The same 4 by 3 size as the raster above. At two bytes a cell this gives the 24 bytes of
        // DEM that the last test expects.
        terrain.rows = 3;
        terrain.cols = 4;
        terrain.cellSize = 30;
        // It has to be executable for the lookup to accept it, but it is never run. Naming it in
        // the variable keeps a Wine installed on the machine out of the results.
        fakeWine = box.file("bin/wine", "#!/bin/sh\n", true);
        setenv("ORVANTA_WINE", fakeWine.c_str(), 1);
    }
    void TearDown() override { folder.reset(); }

    // The tools: "windows" ones start with MZ, the others do not.
    SdkToolPaths tools(bool resampleWin, bool compressWin, bool convertWin) {
        auto tool = [&](const char *name, bool win) {
            // The ELF literal is in two pieces because E is a hex digit and would otherwise be
            // read as part of the \x7f escape. The folder name has a blank, so the command lines
            // depend on their quotes.
            return box.file(std::string("sdk dir/") + name, win ? "MZ\x90"
                                                                : "\x7f"
                                                                  "ELF");
        };
        return {tool("resample.exe", resampleWin), tool("tmfcompress.exe", compressWin),
                tool("tmf2bgl.exe", convertWin)};
    }
    // Runs a whole build against the recorder. The output folder and runner.bgl are set first,
    // since the recorder uses both when the converter's turn comes.
    BglBuildResult build(const SdkToolPaths &t, bool stop = false) {
        BglBuildRequest r;
        r.work = work;
        r.tools = t;
        r.bglPath = box.path("out dir/area one.bgl");
        r.terrain = terrain;
        r.stopAtFirstFailure = stop;
        runner.bgl = r.bglPath;
        fs::create_directories(fs::path(r.bglPath).parent_path());
        return buildTerrainBgl(r, runner, {});
    }
    std::string q(const std::string &s) const { return "\"" + s + "\""; }
    // Read in binary, so that the carriage returns at the line ends are compared as they were
    // written.
    std::string inf() const {
        std::ifstream in(work.inf, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

public:
    // Declared first, so it saves the variable before SetUp changes it and restores it after the
    // other members are gone.
    EnvGuard wineVar{"ORVANTA_WINE"};
    Box box;
    std::optional<WorkingFolder> folder;
    BglWorkingFiles work;
    SdkTerrain terrain;
    std::string fakeWine;
    RecordingRunner runner;
};

} // namespace

TEST_F(WineBuildTest, WindowsToolsGetWindowsNamesAndNativeOnesNativePaths) {
    // The resampler and the converter are Windows programs, the compressor
    // a native one.
    const SdkToolPaths t = tools(true, false, true);
    const BglBuildResult r = build(t);
    ASSERT_TRUE(r.ok()) << (r.firstFailure() ? r.firstFailure()->reason : "");
    EXPECT_FALSE(r.wineMissing);
    const std::string bgl = box.path("out dir/area one.bgl");
    ASSERT_EQ(runner.lines.size(), 3u);
    // A Windows tool's line has Wine first, under its native path, then the tool and its arguments
    // under their Windows names.
    EXPECT_EQ(runner.lines[0], q(fakeWine) + " " + q(windowsPath(t.resample)) + " " + q(windowsPath(work.inf)));
    // The compressor's line ends in a blank after the last argument, and the comparison is exact.
    EXPECT_EQ(runner.lines[1], q(t.tmfcompress) + " " + q(work.tmf) + " " + q(work.compressedTmf) + " ");
    EXPECT_EQ(runner.lines[2], q(fakeWine) + " " + q(windowsPath(t.tmf2bgl)) + " " +
                                   q(windowsPath(work.compressedTmf)) + " " + q(windowsPath(bgl)));
    // The INF is for the resampler: its paths are Windows names too.
    EXPECT_EQ(inf(), infText(windowsPath(work.dem), windowsPath(work.destFolder), terrain));
    // The folder ends in a backslash inside the quotes, and a blank stands between the closing
    // quote and the line end.
    EXPECT_NE(inf().find("  DestDir = \"" + windowsPath(folder->dir()) + "\\\" \r\n"), std::string::npos);
    EXPECT_NE(inf().find("   SourceDir = \"" + windowsPath(folder->dir()) + "\\\" \r\n"), std::string::npos);
    EXPECT_NE(inf().find("   SourceFile = \"temp.dem\" \r\n"), std::string::npos);
}

TEST_F(WineBuildTest, ANativeResamplerReadsANativeInf) {
    const SdkToolPaths t = tools(false, true, false);
    ASSERT_TRUE(build(t).ok());
    // Only the resampler's kind decides the form of the INF: the compressor is a Windows program
    // here, and the paths stay native.
    EXPECT_EQ(inf(), infText(work.dem, work.destFolder, terrain));
    ASSERT_EQ(runner.lines.size(), 3u);
    EXPECT_EQ(runner.lines[0], q(t.resample) + " " + q(work.inf));
    EXPECT_EQ(runner.lines[1], q(fakeWine) + " " + q(windowsPath(t.tmfcompress)) + " " + q(windowsPath(work.tmf)) +
                                   " " + q(windowsPath(work.compressedTmf)) + " ");
}

TEST_F(WineBuildTest, WithoutWineTheBuildStopsAtTheFirstWindowsTool) {
    // linesRun counts the native tools before the first Windows one. With a native resampler and a
    // Windows compressor, one line is recorded and the build stops at Compress.
    const struct {
        bool resampleWin, compressWin, convertWin;
        std::size_t linesRun;
        BglStep stoppedAt;
    } cases[] = {
        {true, true, true, 0, BglStep::Resample},
        {false, true, true, 1, BglStep::Compress},
        {false, false, true, 2, BglStep::Convert},
    };
    // A named Wine that is absent is not replaced by another from PATH, so this holds on a machine
    // with Wine installed too.
    setenv("ORVANTA_WINE", box.path("no/wine").c_str(), 1);
    for (const auto &c : cases) {
        runner.lines.clear();
        const SdkToolPaths t = tools(c.resampleWin, c.compressWin, c.convertWin);
        // Missing Wine ends the build whether or not it was asked to stop at the first failure, so
        // both settings must give the same result.
        for (bool stop : {false, true}) {
            SCOPED_TRACE(std::string(bglStepName(c.stoppedAt)) + (stop ? ", stopping" : ", going on"));
            runner.lines.clear();
            const BglBuildResult r = build(t, stop);
            ASSERT_TRUE(r.wineMissing);
            EXPECT_EQ(*r.wineMissing, wineMissingText(c.stoppedAt == BglStep::Resample   ? t.resample
                                                      : c.stoppedAt == BglStep::Compress ? t.tmfcompress
                                                                                         : t.tmf2bgl));
            EXPECT_EQ(runner.lines.size(), c.linesRun) << "no tool after it is started";
            ASSERT_FALSE(r.steps.empty());
            EXPECT_EQ(r.steps.back().step, c.stoppedAt);
            EXPECT_EQ(r.steps.back().reason, *r.wineMissing);
            // Compares addresses: the failure reported is the very entry at the end of steps, so
            // no earlier step failed and no later one was added.
            EXPECT_EQ(r.firstFailure(), &r.steps.back());
            // The working files before it are written.
            EXPECT_TRUE(fs::exists(work.inf));
            EXPECT_EQ(fs::file_size(work.dem), 4u * 3u * 2u);
        }
    }
}
