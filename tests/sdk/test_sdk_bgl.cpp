// The BGL side of the SDK export: the longitude units and the repair of a
// zero maximum longitude on real files, the tools' command lines, one tool
// run, and the build's order of steps and failure policy with a runner that
// answers from a script.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "terrain/text/command_line.h"
#include "sdk/bgl_bounds.h"
#include "sdk/bgl_build.h"
#include "sdk/sdk_tools.h"
#include "terrain/raster/cell.h"
#include "terrain/raster/raster_layout.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/terrain_limits.h"

using namespace orvanta;
using orvanta::test::readAll;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The four bytes of v with the lowest first, by shifts, so the result does not depend on the byte
// order of the machine: 0x016C16C1 gives C1 16 6C 01.
Bytes le32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
}

// Gives each test a temporary folder of its own and a way to make small BGL files in it with
// chosen longitude bounds.
class BglTest : public ::testing::Test {
protected:
    // A 32-byte file with the two bounds at offsets 10 and 14 and a
    // recognisable filler elsewhere.
    fs::path bglWith(const Bytes &maxLon, const Bytes &minLon, const char *name = "a.bgl") {
        // The filler runs from A0 to BF, a different value at each offset, so a comparison of the
        // whole file shows a write that landed in the wrong place.
        Bytes b(32);
        for (std::size_t i = 0; i < b.size(); ++i)
            b[i] = static_cast<std::uint8_t>(0xA0 + i);
        // Both bounds are copied without a length check and must be four bytes each: the maximum
        // fills offsets 10 to 13 and the minimum 14 to 17.
        std::copy(maxLon.begin(), maxLon.end(), b.begin() + 10);
        std::copy(minLon.begin(), minLon.end(), b.begin() + 14);
        const fs::path p = dir / name;
        // The stream is a temporary and closes at the end of this statement, so the bytes are in
        // the file before the path is handed back.
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char *>(b.data()), 32);
        return p;
    }

private:
    // Must stay declared before dir: members are initialised in the order of declaration, and dir
    // takes its value from temp_.
    test::TempDir temp_;

public:
    const fs::path dir = temp_.dir();
};

} // namespace

// A full turn of 360 degrees is 2^32 units. 10 degrees is therefore about 119304647 units,
// 0x071C71C7, stored low byte first. Negative degrees come out in two's complement, and 180
// degrees is 2^31, the bit pattern that reads back as -180.
TEST(BglUnits, DegreesToUnitsByteTable) {
    struct Case {
        double degrees;
        Bytes bytes;
    };
    const Case cases[] = {
        {10, {0xC7, 0x71, 0x1C, 0x07}},
        {-0.5, {0x50, 0xFA, 0xA4, 0xFF}},
        {180, {0x00, 0x00, 0x00, 0x80}},
        {0, {0x00, 0x00, 0x00, 0x00}},
        // -4.25 plus the 2e-8 that -5.25 gained in units, as the repair
        // proposes it.
        {bglUnitsToDegrees(0xFC444444) + 1.0, {0xA5, 0x4F, 0xFA, 0xFC}},
    };
    // Compared as bytes and not as numbers, so the table can be held directly against what lies in
    // a file.
    for (const Case &c : cases)
        EXPECT_EQ(le32(degreesToBglUnits(c.degrees)), c.bytes) << c.degrees;
    // Beyond a turn only the low 32 bits remain; what is not a number is 0.
    EXPECT_EQ(degreesToBglUnits(360), 0u);
    EXPECT_EQ(degreesToBglUnits(1e300), 0u);
    EXPECT_EQ(degreesToBglUnits(std::numeric_limits<double>::infinity()), 0u);
}

// The 32 bits are read as a signed number, so the range is -180 up to one unit short of 180. A
// unit is 360 / 2^32, about 0.00000008 degrees, which is why a bound that came from a round number
// of degrees is compared here only after formatting to six decimals.
TEST(BglUnits, UnitsToDegreesIsExactAndSigned) {
    EXPECT_EQ(bglUnitsToDegrees(0x80000000u), -180.0);
    EXPECT_EQ(bglUnitsToDegrees(0x7FFFFFFFu), 180.0 - 360.0 / 4294967296.0);
    EXPECT_EQ(bglUnitsToDegrees(0x40000000u), 90.0);
    EXPECT_EQ(bglUnitsToDegrees(0u), 0.0);
    EXPECT_EQ(formatFixed(bglUnitsToDegrees(0xFC444444u), 6), "-5.250000");
    EXPECT_EQ(formatFixed(bglUnitsToDegrees(0x016C16C1u), 6), "2.000000");
}

TEST_F(BglTest, AZeroMaximumIsRepairedOnConsent) {
    const fs::path bgl = bglWith({0, 0, 0, 0}, {0x44, 0x44, 0x44, 0xFC});
    // Taken before the repair and then patched in four places, so the comparison also proves that
    // the other 28 bytes were left alone.
    Bytes expected = readAll(bgl.string());
    std::vector<std::string> questions;

    // The callback is the only way to consent: it gets the full question and its answer decides
    // whether the file is written. Collecting the questions shows how often it was called.
    const BglCorrection c = correctBglBounds(bgl.string(), 60, [&](const std::string &q) {
        questions.push_back(q);
        return true;
    });
    EXPECT_EQ(c.outcome, BglCheck::Corrected);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], "BGL contains incorrect Dat\n\nMax Lon=0.000000\nMin Lon=-5.250000\n\n"
                            "Max Lon should be -4.250000\n\nCorrect BGL?");
    // -4.25 degrees in units, low byte first, as it must stand at offset 10.
    const Bytes fixed = {0xA5, 0x4F, 0xFA, 0xFC};
    std::copy(fixed.begin(), fixed.end(), expected.begin() + 10);
    EXPECT_EQ(readAll(bgl.string()), expected);

    // Repaired once, it asks nothing the next time.
    const BglCorrection again = correctBglBounds(bgl.string(), 60, [&](const std::string &q) {
        questions.push_back(q);
        return true;
    });
    // The maximum is no longer zero, which is what makes a file count as sound, so the callback is
    // not called again.
    EXPECT_EQ(again.outcome, BglCheck::Sound);
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_EQ(readAll(bgl.string()), expected);
}

// The new maximum is the minimum plus the width in minutes divided by 60: 10 + 90/60 = 11.5. No
// degree of width is assumed.
TEST_F(BglTest, TheWidthComesFromTheCaller) {
    // 90 minutes east of 10 degrees.
    const fs::path bgl = bglWith({0, 0, 0, 0}, le32(degreesToBglUnits(10)));
    const BglCorrection c = correctBglBounds(bgl.string(), 90, [](const std::string &) { return true; });
    EXPECT_EQ(c.outcome, BglCheck::Corrected);
    EXPECT_EQ(formatFixed(c.proposedMax, 6), "11.500000");
    const Bytes b = readAll(bgl.string());
    // The file must hold the very value that was reported as proposed, not only one that looks the
    // same in six decimals.
    EXPECT_EQ(Bytes(b.begin() + 10, b.begin() + 14), le32(degreesToBglUnits(c.proposedMax)));
}

TEST_F(BglTest, NothingIsWrittenWithoutConsentOrCause) {
    // Counts the questions over the whole test. Only the first zero file may raise it; the checks
    // further down rely on it staying at 1.
    int asked = 0;
    auto refuse = [&](const std::string &) {
        ++asked;
        return false;
    };

    const fs::path zero = bglWith({0, 0, 0, 0}, {0x44, 0x44, 0x44, 0xFC}, "zero.bgl");
    const Bytes before = readAll(zero.string());
    EXPECT_EQ(correctBglBounds(zero.string(), 60, refuse).outcome, BglCheck::Declined);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(readAll(zero.string()), before);

    // The maximum is 0x016C16C1, 2 degrees. Since it is not zero the file is sound, and the width
    // given is not held against the bounds.
    const fs::path sound = bglWith({0xC1, 0x16, 0x6C, 0x01}, {0x44, 0x44, 0x44, 0xFC}, "sound.bgl");
    const Bytes soundBytes = readAll(sound.string());
    const BglCorrection s = correctBglBounds(sound.string(), 60, refuse);
    EXPECT_EQ(s.outcome, BglCheck::Sound);
    EXPECT_EQ(formatFixed(s.maxLon, 6), "2.000000");
    EXPECT_EQ(readAll(sound.string()), soundBytes);

    // Seventeen bytes hold no minimum: nothing is read past the end.
    const fs::path shortFile = dir / "short.bgl";
    // The minimum ends at offset 17, so 18 bytes are the least a header needs. This file is one
    // byte short, and though its maximum reads as zero no repair is offered.
    std::ofstream(shortFile, std::ios::binary) << std::string(17, '\0');
    EXPECT_EQ(correctBglBounds(shortFile.string(), 60, refuse).outcome, BglCheck::TooShort);
    EXPECT_EQ(fs::file_size(shortFile), 17u);

    // A declined or needless repair is done; a file without a header or one
    // that cannot be opened is a file failure, said in one line.
    EXPECT_TRUE(s.ok());
    // A callback of its own, so that this second refusal does not raise asked.
    EXPECT_TRUE(correctBglBounds(zero.string(), 60, [](const std::string &) { return false; }).ok());
    const BglCorrection tooShort = correctBglBounds(shortFile.string(), 60, refuse);
    EXPECT_EQ(tooShort.kind, OutcomeKind::FileFailure);
    EXPECT_EQ(tooShort.reason, "the BGL '" + shortFile.string() + "' is too short to hold a header");
    const BglCorrection missing = correctBglBounds((dir / "none.bgl").string(), 60, refuse);
    EXPECT_EQ(missing.kind, OutcomeKind::FileFailure);
    // The tail of the text is the system's message for the failed open, so the reason tells why as
    // well as which file.
    EXPECT_EQ(missing.reason,
              "cannot correct the BGL: cannot open " + (dir / "none.bgl").string() + ": No such file or directory");

    EXPECT_EQ(correctBglBounds((dir / "none.bgl").string(), 60, refuse).outcome, BglCheck::NotOpened);
    EXPECT_EQ(correctBglBounds("", 60, refuse).outcome, BglCheck::NotOpened);
    // Opening for update must not create a file that was not there.
    EXPECT_FALSE(fs::exists(dir / "none.bgl"));
    EXPECT_EQ(correctBglBounds(dir.string(), 60, refuse).outcome, BglCheck::NotOpened); // a folder
    // None of the sound, short or unopened files led to a question: the checks come before the
    // user is asked.
    EXPECT_EQ(asked, 1);

    if (::geteuid() != 0) { // root opens a read-only file for update anyway
        fs::permissions(zero, fs::perms::owner_read);
        // The file still has its zero maximum, but the open for update fails first, so no consent
        // is asked for a repair that could not be written.
        EXPECT_EQ(correctBglBounds(zero.string(), 60, refuse).outcome, BglCheck::NotOpened);
        EXPECT_EQ(asked, 1);
    }
}

// ---- command lines and tool runs ------------------------------------------

TEST(SdkCommandLines, ExactFormatsBuiltWholeAndReadBackAsTheSamePaths) {
    // Folders long enough that the line passes 255 characters, with blanks.
    const std::string deep = "/home/author/Scenery projects/" + std::string(120, 'x') + "/" + std::string(80, 'y');
    // Each path has more than 230 characters and contains a blank, so the line holds only if it is
    // built without a fixed buffer and with quotes around each path.
    const std::string tool = deep + "/sdk/tmf2bgl.exe", tmf = deep + "/work/temp1.tmf", bgl = deep + "/out/My Area.bgl";

    EXPECT_EQ(resampleCommandLine("/sdk/resample.exe", "/w/temp.inf"), "\"/sdk/resample.exe\" \"/w/temp.inf\"");
    // The compressor's line ends in a blank after the last quote, which the other two lines do not
    // have.
    EXPECT_EQ(compressCommandLine("/sdk/tmfcompress.exe", "/w/temp.tmf", "/w/temp1.tmf"),
              "\"/sdk/tmfcompress.exe\" \"/w/temp.tmf\" \"/w/temp1.tmf\" ");
    // Gives no value when a path cannot be quoted, hence the ASSERT before the result is
    // dereferenced.
    const auto convert = convertCommandLine(tool, tmf, bgl);
    ASSERT_TRUE(convert);
    EXPECT_EQ(*convert, "\"" + tool + "\" \"" + tmf + "\" \"" + bgl + "\"");
    EXPECT_GT(convert->size(), 600u);
    // Splitting the line again must give the three paths unchanged. For the compressor's line
    // below it also shows that the blank at the end makes no fourth, empty argument.
    EXPECT_EQ(splitWindowsCommandLine(*convert), (std::vector<std::string>{tool, tmf, bgl}));
    EXPECT_EQ(splitWindowsCommandLine(*compressCommandLine(tool, tmf, bgl)),
              (std::vector<std::string>{tool, tmf, bgl}));
}

// A quote inside a path would end the quoted part early, and a backslash right before the closing
// quote would escape that quote and let the argument run on. A backslash elsewhere is an ordinary
// character, so the second case is accepted.
TEST(SdkCommandLines, PathsThatCannotBeQuotedWholeGiveNoLine) {
    struct Case {
        const char *path;
        bool whole;
    };
    const Case cases[] = {
        {"/out/My Area.bgl", true},
        {"/out/a\\b.bgl", true},
        {"/out/say \"hi\".bgl", false},
        {"/out/ends in\\", false},
        {"", true},
    };
    // The three functions must agree on each path. If bglNameRefusal accepted a name that
    // convertCommandLine cannot quote, the user would hear of it only when the converter is due.
    for (const Case &c : cases) {
        EXPECT_EQ(quotesWhole(c.path), c.whole) << c.path;
        EXPECT_EQ(convertCommandLine("/sdk/tmf2bgl.exe", "/w/temp.tmf", c.path).has_value(), c.whole) << c.path;
        EXPECT_EQ(bglNameRefusal(c.path).has_value(), !c.whole) << c.path;
    }
    // The program path follows its own rule: backslashes are plain there.
    EXPECT_TRUE(resampleCommandLine("/sdk\\", "/w/temp.inf"));
    // A quote inside the program path still ends the token early, whatever the rule for
    // backslashes, so no line is given.
    EXPECT_FALSE(resampleCommandLine("/s\"dk/resample.exe", "/w/temp.inf"));
}

namespace {

// Answers each program (the command line's first token) with a set exit
// code, 0 when none is set, and records the lines in order. A converter
// (tmf2bgl.exe) that exits 0 writes its last argument, as the real one
// writes the BGL, unless convertWrites is cleared.
class ScriptedRunner final : public CommandRunner {
public:
    // Stands in for running a program. The line is recorded before the exit code is looked up, so
    // a run that is set to fail or to be cancelled is counted as well.
    int runAndWait(const std::string &commandLine) override {
        // The converter's BGL as the name it stands for (bglNameOf).
        lines.push_back(std::regex_replace(commandLine, std::regex(R"(\.part[0-9]+-[A-Za-z0-9]{6}/[^"/]*")"), "\""));
        // Keeps the line as it came, with the staged path. In lines, a path such as
        // out/a.bgl.part12-abcdef/a.bgl is cut back to out/a.bgl, so that tests can compare it
        // with a fixed text although the process number and the six characters vary.
        rawLines.push_back(commandLine);
        const std::vector<std::string> argv = splitWindowsCommandLine(commandLine);
        // The key is the program's whole path as it stands in the line, not its file name, so a
        // test must set codes with the same path it put in the request.
        const auto it = codes.find(argv.empty() ? "" : argv.front());
        const int code = it == codes.end() ? 0 : it->second;
        // Writes before the code is returned, so a caller finds the file in place even when the
        // run is reported as crashed or cancelled. The three arguments are the program, the TMF
        // and the BGL.
        if ((code == 0 || writesOnFailure) && convertWrites && argv.size() == 3 &&
            fs::path(argv[0]).filename() == "tmf2bgl.exe")
            std::ofstream(argv[2], std::ios::binary) << bgl;
        return code;
    }
    // The codes stay set from one build to the next until a test changes or clears them.
    std::map<std::string, int> codes;
    // Both lists grow over all runs of this runner; a test that builds twice clears them in
    // between to count the second build alone.
    std::vector<std::string> lines, rawLines;
    bool convertWrites = true;
    bool writesOnFailure = false;                  // a converter that writes its BGL and then fails
    std::string bgl = "a new BGL, header and all"; // what the converter writes
};

} // namespace

// A tool that is not there is found out before the runner is called. After that the outcome tells
// how the run ended, while ok() is true only for an exit with 0.
TEST_F(BglTest, RunSdkToolChecksTheToolThenHandsTheWholeLineOn) {
    ScriptedRunner runner;
    const std::string missing = (dir / "resample.exe").string();
    const ToolRun none = runSdkTool(missing, "\"" + missing + "\" \"x\"", runner);
    EXPECT_EQ(none.outcome, ToolOutcome::Missing);
    EXPECT_FALSE(none.ok());
    EXPECT_TRUE(runner.lines.empty());
    EXPECT_EQ(toolRunText(none, missing), "no program at " + missing);

    const fs::path tool = dir / "tool.exe";
    // An empty file is enough, since only its presence is checked and the scripted runner starts
    // nothing.
    std::ofstream(tool) << "";
    const std::string line = "\"" + tool.string() + "\" \"a b\" ";
    // Status 3 is still Exited, because the program ran to its end; only ok() and the text tell it
    // from status 0.
    const std::pair<int, ToolOutcome> answers[] = {
        {0, ToolOutcome::Exited},
        {3, ToolOutcome::Exited},
        {CommandRunner::NotStarted, ToolOutcome::NotStarted},
        {CommandRunner::Crashed, ToolOutcome::Crashed},
    };
    for (const auto &[code, outcome] : answers) {
        runner.codes[tool.string()] = code;
        const ToolRun run = runSdkTool(tool.string(), line, runner);
        EXPECT_EQ(run.outcome, outcome) << code;
        EXPECT_EQ(run.ok(), code == 0) << code;
        // The text is empty exactly when the run was ok, so a caller can show it without a further
        // test.
        EXPECT_EQ(toolRunText(run, tool.string()).empty(), code == 0) << code;
    }
    // Four runs, and each time the line arrived unchanged, its trailing blank included.
    EXPECT_EQ(runner.lines, std::vector<std::string>(4, line));
}

// ---- the build's order and failure policy -----------------------------------

namespace {

// Sets up a request that builds without trouble: a working folder, three tool files, an output
// folder and a small raster. Each test then spoils one thing in r, the runner or the folders and
// looks at what the build makes of it.
class BglBuildTest : public BglTest {
protected:
    void SetUp() override {
        BglTest::SetUp();
        auto folder = WorkingFolder::create(dir.string());
        // A fatal failure in SetUp keeps the test body from running, so the tests may use work
        // without checking it.
        ASSERT_TRUE(folder);
        work = std::move(folder);
        fs::create_directories(dir / "sdk");
        fs::create_directories(dir / "out");
        // Empty files that satisfy the check for missing tools; the runner never opens them.
        for (const char *name : {"resample.exe", "tmfcompress.exe", "tmf2bgl.exe"})
            std::ofstream(dir / "sdk" / name) << "";
        // Must come before writeRaster below, which needs the raster's path from it.
        r.work = bglWorkingFiles(*work);
        r.tools = {(dir / "sdk" / "resample.exe").string(), (dir / "sdk" / "tmfcompress.exe").string(),
                   (dir / "sdk" / "tmf2bgl.exe").string()};
        // The blank in the name makes each build depend on the quoting of the last argument.
        r.bglPath = (dir / "out" / "My Area.bgl").string();
        // Must match the raster written below, 4 columns by 2 rows. A test that changes only the
        // request gets a raster that is too short for it.
        r.terrain.rows = 2;
        r.terrain.cols = 4;
        r.terrain.cellSize = 30;
        // A cell takes three bytes of the row, hence 3 * x. The row number is ignored, so both
        // rows hold the heights 100 to 103.
        ASSERT_TRUE(writeRaster(r.work.raster, {.cols = 4, .rows = 2}, [](std::int32_t, std::uint8_t *cells) {
            for (int x = 0; x < 4; ++x)
                encodeCell(cells + 3 * x, 100 + x);
        }));
    }

    std::string q(const std::string &s) { return "\"" + s + "\""; }
    // Reduces a result to the order of its steps, whether they succeeded or not.
    std::vector<BglStep> stepsOf(const BglBuildResult &b) {
        std::vector<BglStep> s;
        for (const BglStepResult &step : b.steps)
            s.push_back(step.step);
        return s;
    }

public:
    // Optional because the folder can only be made in SetUp. Held as a member so that it lasts as
    // long as the test that uses its paths.
    std::optional<WorkingFolder> work;
    // Compression is on and stopAtFirstFailure off unless a test sets them otherwise.
    BglBuildRequest r;
    ScriptedRunner runner;
};

} // namespace

// All the working paths lie in the one working folder. destFolder ends in a slash, since the INF
// writes it out as it is.
TEST_F(BglBuildTest, WorkingFilesAreTheWorkingFoldersOwn) {
    EXPECT_EQ(r.work.raster, work->dir() + "/temp.bmp");
    EXPECT_EQ(r.work.inf, work->dir() + "/temp.inf");
    EXPECT_EQ(r.work.dem, work->dir() + "/temp.dem");
    EXPECT_EQ(r.work.destFolder, work->dir() + "/");
    EXPECT_EQ(r.work.tmf, work->dir() + "/temp.tmf");
    EXPECT_EQ(r.work.compressedTmf, work->dir() + "/temp1.tmf");
}

// The hooks share one list, so the order between the start of a step, its rows and its end can be
// checked and not only their number.
TEST_F(BglBuildTest, WithAndWithoutCompression) {
    std::vector<std::string> events;
    BglBuildHooks hooks;
    hooks.starting = [&](BglStep s) { events.push_back(std::string("start ") + bglStepName(s)); };
    hooks.finished = [&](const BglStepResult &s) { events.push_back(std::string("end ") + bglStepName(s.step)); };
    hooks.demProgress = [&](int done, int total) {
        events.push_back("row " + std::to_string(done) + "/" + std::to_string(total));
    };

    // The compressor reads temp.tmf and writes temp1.tmf, and the converter then reads temp1.tmf.
    const BglBuildResult on = buildTerrainBgl(r, runner, hooks);
    EXPECT_TRUE(on.ok());
    EXPECT_EQ(runner.lines, (std::vector<std::string>{
                                q(r.tools.resample) + " " + q(r.work.inf),
                                q(r.tools.tmfcompress) + " " + q(r.work.tmf) + " " + q(r.work.compressedTmf) + " ",
                                q(r.tools.tmf2bgl) + " " + q(r.work.compressedTmf) + " " + q(r.bglPath),
                            }));
    // The rows are reported only between the start and the end of the DEM step, once for each of
    // the two rows here.
    EXPECT_EQ(events, (std::vector<std::string>{"start INF", "end INF", "start DEM", "row 1/2", "row 2/2", "end DEM",
                                                "start resample", "end resample", "start tmfcompress",
                                                "end tmfcompress", "start tmf2bgl", "end tmf2bgl"}));
    // The working INF names the working DEM and folder; the DEM is written.
    const Bytes inf = readAll(r.work.inf);
    const std::string infText(inf.begin(), inf.end());
    // The INF has carriage return and line feed at its line ends and a blank after the closing
    // quote; the search covers both.
    EXPECT_NE(infText.find("  DestDir = \"" + work->dir() + "/\" \r\n"), std::string::npos);
    EXPECT_NE(infText.find("   SourceDir = \"" + work->dir() + "/\" \r\n   SourceFile = \"temp.dem\" \r\n"),
              std::string::npos);
    // 4 columns by 2 rows at two bytes a cell.
    EXPECT_EQ(fs::file_size(r.work.dem), 16u);

    runner.lines.clear();
    r.compress = false;
    // Without compression the step is left out altogether, not reported as skipped, and the
    // converter reads temp.tmf directly. No hooks are passed: they are optional.
    const BglBuildResult off = buildTerrainBgl(r, runner);
    EXPECT_EQ(stepsOf(off), (std::vector<BglStep>{BglStep::Inf, BglStep::Dem, BglStep::Resample, BglStep::Convert}));
    EXPECT_EQ(runner.lines, (std::vector<std::string>{
                                q(r.tools.resample) + " " + q(r.work.inf),
                                q(r.tools.tmf2bgl) + " " + q(r.work.tmf) + " " + q(r.bglPath),
                            }));
}

TEST_F(BglBuildTest, AToolsStatusIsANoteAndAFailedStepStopsTheBuildOnlyWhenAsked) {
    // A status other than 0 fails no step: the files decide.
    runner.codes[r.tools.resample] = 4;
    // Unlike a status, an end by a signal does fail the step.
    runner.codes[r.tools.tmfcompress] = CommandRunner::Crashed;
    // stopAtFirstFailure is still off, so the failed compressor does not keep the converter from
    // running.
    const BglBuildResult goesOn = buildTerrainBgl(r, runner);
    ASSERT_EQ(goesOn.steps.size(), 5u);
    EXPECT_TRUE(goesOn.steps[0].ok() && goesOn.steps[1].ok());
    EXPECT_TRUE(goesOn.steps[2].ok());
    EXPECT_EQ(goesOn.steps[2].note, r.tools.resample + " exited with status 4");
    EXPECT_FALSE(goesOn.steps[3].ok());
    EXPECT_EQ(goesOn.steps[3].reason, r.tools.tmfcompress + " was ended by a signal");
    EXPECT_TRUE(goesOn.steps[4].ok());
    EXPECT_FALSE(goesOn.noNewBgl) << "the converter wrote the BGL";
    // firstFailure passes over the resample step, which has only a note; firstTrouble counts a
    // note as well and so points one step earlier.
    EXPECT_EQ(goesOn.firstFailure(), &goesOn.steps[3]);
    EXPECT_EQ(goesOn.firstTrouble(), &goesOn.steps[2]);
    EXPECT_EQ(runner.lines.size(), 3u); // the compressor and the converter still ran

    runner.lines.clear();
    r.stopAtFirstFailure = true;
    const BglBuildResult stops = buildTerrainBgl(r, runner);
    // The build ends at the compressor and not at resample: status 4 is a note and does not count
    // as a failure here either.
    EXPECT_EQ(stepsOf(stops), (std::vector<BglStep>{BglStep::Inf, BglStep::Dem, BglStep::Resample, BglStep::Compress}));
    EXPECT_EQ(runner.lines.size(), 2u);
}

// The build both front ends run refuses a terrain no raster holds before
// any step: no working file, no tool, no BGL.
TEST_F(BglBuildTest, ATerrainNoRasterHoldsIsRefusedBeforeAnyStep) {
    // The cases share one request and one runner. Since no case may write or run anything, the
    // checks for missing files hold from one case to the next without tidying up.
    for (const test::TerrainLimitCase &k : test::kTerrainLimitCases) {
        SCOPED_TRACE(k.why);
        r.terrain.cols = k.cols;
        r.terrain.rows = k.rows;
        // Counts the starting hooks: a refusal comes before the first of them, so a front end
        // shows no step that never ran.
        int started = 0;
        BglBuildHooks hooks;
        hooks.starting = [&](BglStep) { ++started; };
        const BglBuildResult b = buildTerrainBgl(r, runner, hooks);
        EXPECT_EQ(b.kind, OutcomeKind::Refused);
        ASSERT_TRUE(b.refusal);
        // The same text for each case, whichever of the two sizes is out of bounds.
        EXPECT_EQ(*b.refusal, test::kTerrainLimitReason);
        EXPECT_EQ(started, 0);
        EXPECT_TRUE(runner.lines.empty());
        EXPECT_FALSE(fs::exists(r.work.inf));
        EXPECT_FALSE(fs::exists(r.work.dem));
        EXPECT_FALSE(fs::exists(r.bglPath));
    }
}

// The tools are looked for before the INF is written, so a build that cannot finish leaves nothing
// behind.
TEST_F(BglBuildTest, AMissingToolStopsTheBuildBeforeAnyFile) {
    struct Case {
        const char *removed;
        bool compress;
        bool stops; // the compressor is looked for only when it would run
    };
    // The row with false, false is the one that builds: without compression the absent compressor
    // is not missed.
    const Case cases[] = {
        {"resample.exe", true, true},  {"tmfcompress.exe", true, true},   {"tmf2bgl.exe", true, true},
        {"resample.exe", false, true}, {"tmfcompress.exe", false, false}, {"tmf2bgl.exe", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.removed) + (c.compress ? " with compression" : " without"));
        const fs::path tool = dir / "sdk" / c.removed;
        // Moved aside and not deleted, so that it can be put back at the end of the loop and the
        // next case lacks only its own tool.
        fs::rename(tool, dir / "away");
        // The case that builds leaves these files behind; without the removal the next case would
        // find them and fail its check that none were written.
        fs::remove(r.work.inf);
        fs::remove(r.work.dem);
        runner.lines.clear();
        r.compress = c.compress;
        int started = 0;
        BglBuildHooks hooks;
        hooks.starting = [&](BglStep) { ++started; };
        const BglBuildResult b = buildTerrainBgl(r, runner, hooks);
        if (c.stops) {
            ASSERT_TRUE(b.toolsMissing);
            // The text names the missing tool and the folder it was looked for in, with a slash at
            // the end.
            EXPECT_EQ(*b.toolsMissing,
                      std::string("The terrain SDK tool ") + c.removed + " is not in " + (dir / "sdk").string() + "/");
            EXPECT_FALSE(b.ok());
            EXPECT_EQ(started, 0);
            EXPECT_TRUE(runner.lines.empty());
            EXPECT_FALSE(fs::exists(r.work.inf));
            EXPECT_FALSE(fs::exists(r.work.dem));
        } else {
            EXPECT_TRUE(b.ok());
            // resample and the converter only.
            EXPECT_EQ(runner.lines.size(), 2u);
        }
        fs::rename(dir / "away", tool);
    }

    // Tools of one folder are named together, tools of another apart.
    EXPECT_EQ(sdkToolsMissingText({"/a/resample.exe", "/a/tmfcompress.exe", "/a/tmf2bgl.exe"}),
              "The terrain SDK tools resample.exe, tmfcompress.exe and tmf2bgl.exe are not in /a/");
    // Each folder gets its own clause after a semicolon, with singular or plural by the number of
    // tools in that clause.
    EXPECT_EQ(sdkToolsMissingText({"/a/resample.exe", "/b/tmf2bgl.exe"}),
              "The terrain SDK tool resample.exe is not in /a/; tool tmf2bgl.exe is not in /b/");
    EXPECT_EQ(sdkToolsMissingText({}), "");
}

TEST_F(BglBuildTest, AConverterThatWritesNoNewBglFailsTheBuild) {
    // An older BGL of that name stays as it was: that is no new BGL.
    std::ofstream(r.bglPath) << "an older BGL";
    // The converter now exits with 0 and writes nothing. That an older BGL stands at the path must
    // not be taken for success.
    runner.convertWrites = false;
    const BglBuildResult quiet = buildTerrainBgl(r, runner);
    ASSERT_EQ(quiet.steps.size(), 5u);
    EXPECT_FALSE(quiet.steps[4].ok());
    EXPECT_EQ(quiet.steps[4].reason, "tmf2bgl.exe wrote no new BGL at " + r.bglPath);
    // The same text as the step's reason, kept apart so that a caller need not search the steps
    // for it.
    ASSERT_TRUE(quiet.noNewBgl);
    EXPECT_EQ(*quiet.noNewBgl, "tmf2bgl.exe wrote no new BGL at " + r.bglPath);
    EXPECT_FALSE(quiet.ok());

    // The step that failed first is given as the likely cause.
    runner.codes[r.tools.resample] = 2;
    // resample's status 2 is only a note on its step, yet it is the first trouble of the build and
    // so is added in brackets.
    const BglBuildResult failed = buildTerrainBgl(r, runner);
    ASSERT_TRUE(failed.noNewBgl);
    EXPECT_EQ(*failed.noNewBgl, "tmf2bgl.exe wrote no new BGL at " + r.bglPath + " (resample: " + r.tools.resample +
                                    " exited with status 2)");

    // A converter that replaces the file is a success.
    runner.codes.clear();
    runner.convertWrites = true;
    const BglBuildResult made = buildTerrainBgl(r, runner);
    EXPECT_TRUE(made.ok());
    EXPECT_FALSE(made.noNewBgl);
    const std::string bgl = runner.bgl;
    // The older BGL is replaced as a whole, not appended to or partly overwritten.
    EXPECT_EQ(readAll(r.bglPath), Bytes(bgl.begin(), bgl.end()));
}

TEST_F(BglBuildTest, WritersThatFailAreStepsLikeAnyOther) {
    // A working folder that is gone: neither INF nor DEM can be written, and
    // the tools still run (the desktop program's way).
    fs::remove_all(work->dir());
    // The scripted runner reads no files, so the missing INF and DEM do not disturb the three runs
    // counted below.
    const BglBuildResult b = buildTerrainBgl(r, runner);
    ASSERT_EQ(b.steps.size(), 5u);
    EXPECT_FALSE(b.steps[0].ok());
    // The reason must name the file that could not be written.
    EXPECT_NE(b.steps[0].reason.find(r.work.inf), std::string::npos) << b.steps[0].reason;
    EXPECT_FALSE(b.steps[1].ok());
    EXPECT_EQ(runner.lines.size(), 3u);

    runner.lines.clear();
    r.stopAtFirstFailure = true;
    // With the flag set the failed INF is the last step in the result; the DEM is not tried.
    EXPECT_EQ(stepsOf(buildTerrainBgl(r, runner)), (std::vector<BglStep>{BglStep::Inf}));
    EXPECT_TRUE(runner.lines.empty());
}

TEST_F(BglBuildTest, AShortRasterIsAFailedDemStep) {
    // The request now asks for 3 * 4 = 12 cells while the raster holds 8.
    r.terrain.rows = 3; // the raster holds 2 rows
    const BglBuildResult goesOn = buildTerrainBgl(r, runner);
    ASSERT_EQ(goesOn.steps.size(), 5u);
    EXPECT_FALSE(goesOn.steps[1].ok());
    // 12 cells at two bytes each: the file has its full size although the step failed.
    EXPECT_EQ(fs::file_size(r.work.dem), 24u) << "the desktop way: the missing cells take the base";

    // Removed so that the check at the end speaks of the second build and not of the file the
    // first one left.
    fs::remove(r.work.dem);
    runner.lines.clear();
    r.stopAtFirstFailure = true;
    const BglBuildResult stops = buildTerrainBgl(r, runner);
    EXPECT_EQ(stepsOf(stops), (std::vector<BglStep>{BglStep::Inf, BglStep::Dem}));
    // 12 cells asked for less the 8 in the raster. With stopAtFirstFailure the short DEM is not
    // left on disk, as the next check shows.
    EXPECT_NE(stops.steps[1].reason.find("4 cells fewer"), std::string::npos) << stops.steps[1].reason;
    EXPECT_FALSE(fs::exists(r.work.dem));
    EXPECT_TRUE(runner.lines.empty());
}

TEST_F(BglBuildTest, APathThatCannotBeQuotedIsRefusedBeforeAnyStep) {
    struct Case {
        const char *what;
        // Spoils one path of a request; it is run on a copy made afresh for each case.
        std::function<void(BglBuildRequest &)> change;
        std::string named; // the path the refusal names
    };
    // A quote in a path cannot be carried through a command line, so each case puts this folder in
    // a different place of the request.
    const std::string quoted = (dir / "say \"hi\"").string();
    const std::vector<Case> cases = {
        {"BGL name", [&](BglBuildRequest &q) { q.bglPath = quoted + ".bgl"; }, quoted + ".bgl"},
        {"tool folder", [&](BglBuildRequest &q) { q.tools.tmf2bgl = quoted + "/tmf2bgl.exe"; },
         quoted + "/tmf2bgl.exe"},
        {"working folder", [&](BglBuildRequest &q) { q.work.tmf = quoted + "/temp.tmf"; }, quoted + "/temp.tmf"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Built from the good request each time, so that a refusal can come only from the path
        // this case changed.
        BglBuildRequest q = r;
        c.change(q);
        int started = 0;
        BglBuildHooks hooks;
        hooks.starting = [&](BglStep) { ++started; };
        const BglBuildResult b = buildTerrainBgl(q, runner, hooks);
        ASSERT_TRUE(b.refusal);
        EXPECT_NE(b.refusal->find(c.named), std::string::npos) << *b.refusal;
        // bglBuildRefusal gives the same answer without building, so a front end can ask ahead and
        // show what the build would say.
        EXPECT_EQ(bglBuildRefusal(q), b.refusal);
        EXPECT_FALSE(b.ok());
        EXPECT_TRUE(b.steps.empty());
        EXPECT_EQ(started, 0);
        EXPECT_TRUE(runner.lines.empty());
        EXPECT_FALSE(fs::exists(r.work.inf));
        EXPECT_FALSE(fs::exists(r.work.dem));
    }
    // The counterpart: the unchanged request is not refused, blank in the BGL's name included.
    EXPECT_FALSE(bglBuildRefusal(r));
}

// Two things decide: whether the converter wrote a file of at least a header's length, and whether
// it came to its own end. Its exit status does not, so status 1 with a whole BGL is a success with
// a note, while a signal fails the step even when the file looks whole.
TEST_F(BglBuildTest, TheConvertersFileDecidesAndTheOldBglIsSafeOtherwise) {
    const std::string old = "the user's older BGL";
    const std::string whole = "a new BGL, header and all";
    const struct {
        const char *name;
        int code;
        std::string writes; // "" writes nothing
        bool made;
        const char *why; // part of the failure, or of the note when made
    } cases[] = {
        {"exits 0 with a whole BGL", 0, whole, true, ""},
        {"exits 1 with a whole BGL", 1, whole, true, "exited with status 1"},
        {"exits 0 and writes nothing", 0, "", false, "wrote no new BGL at"},
        {"exits 1 and writes nothing", 1, "", false, "wrote no new BGL at"},
        {"writes less than a header", 0, std::string(17, 'x'), false, "wrote 17 bytes, too few for a BGL header"},
        {"is ended by a signal after a whole BGL", CommandRunner::Crashed, whole, false, "was ended by a signal"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each case, since a case that succeeds replaces it.
        std::ofstream(r.bglPath) << old;
        runner.codes[r.tools.tmf2bgl] = c.code;
        runner.bgl = c.writes;
        runner.convertWrites = !c.writes.empty();
        // Without this the runner writes nothing when the code is not 0, and the cases with status
        // 1 and with the signal would have no file to judge.
        runner.writesOnFailure = true;
        runner.rawLines.clear();
        const BglBuildResult b = buildTerrainBgl(r, runner);
        ASSERT_EQ(b.steps.size(), 5u);
        const BglStepResult &convert = b.steps[4];
        EXPECT_EQ(b.ok(), c.made) << b.reason;
        EXPECT_EQ(convert.ok(), c.made);
        EXPECT_EQ(b.noNewBgl.has_value(), !c.made);
        // Looks in the note when the BGL was made and in the reason when it was not. An empty why
        // is found in any text, so the first case asserts nothing here.
        EXPECT_NE((c.made ? convert.note : convert.reason).find(c.why), std::string::npos)
            << convert.reason << convert.note;
        if (!c.made) {
            EXPECT_NE(convert.reason.find(r.bglPath), std::string::npos) << convert.reason;
        }
        // Either the whole new BGL or the whole old one, with nothing in between.
        const Bytes expected = c.made ? Bytes(whole.begin(), whole.end()) : Bytes(old.begin(), old.end());
        EXPECT_EQ(readAll(r.bglPath), expected);
        // The converter was handed the BGL's own name in a private folder
        // beside it, gone again.
        ASSERT_FALSE(runner.rawLines.empty());
        // The converter runs last, so its line is the last one. rawLines is needed because lines
        // has the staged folder cut out.
        const std::vector<std::string> argv = splitWindowsCommandLine(runner.rawLines.back());
        ASSERT_EQ(argv.size(), 3u);
        const fs::path handed(argv[2]);
        EXPECT_EQ(handed.filename(), "My Area.bgl");
        // Two levels up is the output folder: the private folder lies right beside the final BGL.
        EXPECT_EQ(handed.parent_path().parent_path(), dir / "out");
        // The folder's name is the BGL's name, .part, the number of the process that builds, a
        // hyphen and six characters.
        EXPECT_TRUE(
            std::regex_match(handed.parent_path().filename().string(),
                             std::regex("My Area\\.bgl\\.part" + std::to_string(::getpid()) + "-[A-Za-z0-9]{6}")))
            << handed;
        // One entry means the BGL alone; the private folder is gone after a failure as well as
        // after a success.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 1);
    }
}

TEST_F(BglBuildTest, TheFolderOfAKilledRunGoesAtTheNextBuild) {
    // Gives a process number that belonged to a real process and no longer does. The child leaves
    // by _exit, which runs none of the test program's exit handlers, and the parent waits for it,
    // since an ended child keeps its number until it has been waited for.
    const pid_t dead = ::fork();
    if (dead == 0)
        ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    const fs::path stale = dir / "out" / ("My Area.bgl.part" + std::to_string(dead) + "-abcdef");
    // The parent of the test process is still running, so its number stands for a build that is
    // under way.
    const fs::path live = dir / "out" / ("My Area.bgl.part" + std::to_string(::getppid()) + "-abcdef");
    for (const fs::path &folder : {stale, live}) {
        fs::create_directory(folder);
        std::ofstream(folder / "My Area.bgl") << "half a BGL";
    }
    EXPECT_TRUE(buildTerrainBgl(r, runner).ok());
    EXPECT_FALSE(fs::exists(stale));
    // Only the process number tells the two folders apart: their names are otherwise alike and
    // both hold the same half-written file.
    EXPECT_TRUE(fs::exists(live / "My Area.bgl")) << "a run that is alive keeps its folder";
}

// A cancel ends the build where it comes: a tool the runner ended on it
// (the converter even after it wrote its staged BGL), or the DEM's rows.
// No later tool runs, no BGL is put in place, and the build is Cancelled,
// without the step it cut short.
TEST_F(BglBuildTest, ACancelStopsTheBuildAndLeavesTheOldBgl) {
    struct Case {
        const char *cut;   // the tool the runner ends, or "DEM"
        // Includes the run that was cancelled, while steps leaves it out: for tmfcompress.exe two
        // runs were started but the last step listed is Resample.
        std::size_t lines; // the tool runs started
        std::vector<BglStep> steps;
    };
    const Case cases[] = {
        {"resample.exe", 1, {BglStep::Inf, BglStep::Dem}},
        {"tmfcompress.exe", 2, {BglStep::Inf, BglStep::Dem, BglStep::Resample}},
        {"tmf2bgl.exe", 3, {BglStep::Inf, BglStep::Dem, BglStep::Resample, BglStep::Compress}},
        // The DEM of two rows is one block, written whole: the cancel made
        // during it is seen before the next step.
        {"DEM", 0, {BglStep::Inf, BglStep::Dem}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cut);
        // A new runner for each case, so neither its codes nor its lines carry over from the case
        // before.
        ScriptedRunner cutting;
        // Makes the converter write its staged BGL although its run counts as cancelled, which is
        // the case where a new file could wrongly be put in place.
        cutting.writesOnFailure = true;
        if (std::string(c.cut) != "DEM")
            cutting.codes[(dir / "sdk" / c.cut).string()] = CommandRunner::Cancelled;
        std::ofstream(r.bglPath, std::ios::binary) << "the old BGL";
        CancelRequest cancel;
        BglBuildHooks hooks;
        // RowProgress carries the pointer to the cancel request along with the callback, and that
        // is how the build gets to see it. cancel must therefore outlive the build.
        hooks.demProgress = RowProgress(
            [&](std::int64_t, std::int64_t) {
                // In the tool cases the callback does nothing and the cancel comes from the
                // runner's answer instead.
                if (std::string(c.cut) == "DEM")
                    cancel.request();
            },
            &cancel);
        const BglBuildResult built = buildTerrainBgl(r, cutting, hooks);
        EXPECT_EQ(built.kind, OutcomeKind::Cancelled);
        EXPECT_TRUE(built.cancelled);
        // A cancelled build has no new BGL either, but that is not reported as the converter's
        // failure.
        EXPECT_FALSE(built.noNewBgl);
        EXPECT_EQ(cutting.lines.size(), c.lines);
        EXPECT_EQ(stepsOf(built), c.steps);
        const Bytes bgl = readAll(r.bglPath);
        EXPECT_EQ(std::string(bgl.begin(), bgl.end()), "the old BGL");
        // One entry, the old BGL: the staging folder is removed on a cancel too.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 1)
            << "a staged BGL was left beside the old one";
    }
}
