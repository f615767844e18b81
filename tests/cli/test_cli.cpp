// orvanta-batch, run as a process on real files: the imports into a new
// project and info on it, the location forms and the fields' limits, every
// failure class with its exit status and the files it leaves alone, help and
// version, and the progress bar that only a terminal gets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <sys/mount.h>
#include <vector>

#include "terrain/raster/cell.h"
#include "terrain/raster/raster_layout.h"
#include "tests/support/batch_run.h"
#include "tests/support/file_bytes.h"
#include "tests/support/project_load_refusals.h"
#include "tests/support/project_save_refusals.h"
#include "tests/support/pseudo_terminal.h"

using namespace orvanta;
using namespace orvanta::test;
namespace fs = std::filesystem;

namespace {

// The elevation of picture cell (x, y) of a working raster of cols x rows.
std::uint32_t rasterCell(const std::vector<std::uint8_t> &bmp, int cols, int rows, int x, int y,
                         std::uint8_t *zeroFlag = nullptr) {
    // Picture rows are translated to stored rows first, as the file keeps them in its own order.
    // The offset is not checked against the buffer, so callers compare the file size before they
    // read cells. The first byte of a cell is its zero flag.
    const std::int64_t at = cellOffset(storedRowOfPictureRow(y, rows), x, cols);
    if (zeroFlag)
        *zeroFlag = bmp[at];
    return cellElevation(bmp.data() + at);
}

// A one-line message of the program about the command.
void expectOneLine(const BatchResult &r, const std::string &command, const std::string &part) {
    // A search that may match only at position 0 makes this a test for the prefix.
    EXPECT_EQ(r.err.rfind("orvanta-batch: " + command + ": ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(part), std::string::npos) << r.err;
    // The first newline has to be the last character, which rules out a second line as well as a
    // missing line end. An empty text would pass here, as both sides are then npos, but it has
    // already failed the prefix check.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
}

class BatchTest : public ::testing::Test {
protected:
    // The north-west corner of W020N40 (40 N, 20 W): sample (r, c) is
    // 300 + 100 r + c, with sea at the corner, a sample 28 m below sea level
    // and the highest at (3, 3).
    void writeCornerTile(const std::string &name = "W020N40.DEM") {
        // The special samples are tested before the formula, which would give 300, 401 and 603 at
        // these places. -9999 is the value GTOPO30 uses for sea. Elsewhere a step of 100 a row and
        // 1 a column shows a row or column that is off by one.
        writeGtopo30Tile(box.path(name), 4, [](int r, int c) {
            if (r == 0 && c == 0)
                return -9999;
            if (r == 1 && c == 1)
                return -28;
            if (r == 3 && c == 3)
                return 1600;
            return 300 + 100 * r + c;
        });
    }

    // An import that succeeds: a project P.tpr beside the tile.
    void importProject(const std::string &project = "P.tpr") {
        // Needs a tile under the name W020N40.DEM first. At 30 arc-seconds a cell, 4 x 2 minutes
        // become 8 x 4 cells.
        const BatchResult r = box.run({"gtopo30", box.path("W020N40.DEM"), box.path(project), "--lat", "40", "--lon",
                                       "-20", "--width", "4", "--height", "2"});
        // A failed ASSERT leaves this helper but not the test that called it, which goes on with
        // its next line.
        ASSERT_EQ(r.status, 0) << r.err;
    }

public:
    // GoogleTest builds a new fixture for each test, so no test sees the files of another.
    BatchSandbox box;
};

// A small file system of its own (tmpfs) at a folder, mounted for the
// test's run when the process may mount (root); unmounted at the end.
class SmallFileSystem {
public:
    SmallFileSystem(const fs::path &at, const std::string &options) : at_(at) {
        fs::create_directories(at);
        // The folder has to exist before it can be a mount point. Options that begin with "ro"
        // also set the read-only flag: "ro,size=64k" does, "size=64k" does not.
        mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", options.find("ro") == 0 ? MS_RDONLY : 0, options.c_str()) == 0;
    }
    ~SmallFileSystem() {
        // Unmounting is tried only after a successful mount. MNT_DETACH takes the file system out
        // of the tree even if something still holds it open.
        if (mounted_)
            ::umount2(at_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

private:
    fs::path at_;
    bool mounted_ = false;
};

} // namespace

// Each failure that the system reports names its reason in one line.
TEST_F(BatchTest, FileFailuresGiveTheSystemsReasonInOneLine) {
    // 240 x 240 cells: a DEM of 115200 bytes, an import picture of 172800.
    writeGtopo30Tile(box.path("W020N40.DEM"), 240, [](int r, int c) { return 100 + r + c; });
    // 120 minutes at 30 arc-seconds are 240 cells each way. With 3 bytes a cell and 54 bytes of
    // header the companion takes 240 x 240 x 3 + 54 = 172854 bytes.
    const BatchResult made = box.run({"gtopo30", box.path("W020N40.DEM"), box.path("P.tpr"), "--lat", "40", "--lon",
                                      "-20", "--width", "120", "--height", "120"});
    ASSERT_EQ(made.status, 0) << made.err;
    // 64k is 65536 bytes, too few for the DEM of 115200 bytes and for a raster of 172854.
    const SmallFileSystem full(box.root() / "full", "size=64k");
    const SmallFileSystem readOnly(box.root() / "ro", "ro,size=64k");
    // Room for one raster (172854 bytes) and no more.
    const SmallFileSystem roomForOne(box.root() / "one", "size=256k");
    // A project whose folder has no room for a second companion beside its own.
    const SmallFileSystem tight(box.root() / "tight", "size=256k");
    // This has to come before the copies: without the mounts, "tight" and the others would be
    // ordinary folders, where none of the expected failures arises.
    if (!full.mounted() || !readOnly.mounted() || !roomForOne.mounted() || !tight.mounted())
        GTEST_SKIP() << "cannot mount a small file system here (not root)";
    fs::copy_file(box.path("P.tpr"), box.path("tight/T.tpr"));
    fs::copy_file(box.path("P.bmp"), box.path("tight/T.bmp"));
    // A picture cut short.
    {
        // 16 x 16 pixels of 24 bits promised, one row's worth held.
        std::vector<std::uint8_t> bmp(54, 0);
        // Resizing keeps the 54 header bytes and adds one row of 16 x 3 = 48 bytes, 102 in all.
        // The sizes set below promise 16 rows, which would need 54 + 768 = 822 bytes.
        bmp.resize(54 + 16 * 3, 0x40);
        // These are the low bytes of little-endian header fields: pixel offset 54, information
        // header of 40 bytes, width 16, height 16, one plane and 24 bits a pixel. The higher bytes
        // stay zero.
        bmp[0] = 'B', bmp[1] = 'M', bmp[10] = 54, bmp[14] = 40, bmp[18] = 16, bmp[22] = 16, bmp[26] = 1, bmp[28] = 24;
        std::ofstream(box.path("cut.bmp"), std::ios::binary).write(reinterpret_cast<const char *>(bmp.data()), 102);
    }
    // 304 characters, beyond the 255 bytes that Linux file systems commonly allow for one name.
    const std::string longName = box.path(std::string(300, 'n') + ".dem");

    struct Case {
        const char *what;
        std::vector<std::string> args;
        std::vector<std::string> env; // replaces the sandbox's TMPDIR when not empty
        // In this table 1 stands for a failure reported by the system and 2 for an input whose
        // content is refused.
        int status;
        // Compared as a part of the message, so a case may give the whole text or just the
        // system's reason.
        std::string reason;
    };
    const std::string project = box.path("P.tpr");
    const std::vector<Case> cases = {
        {"full disk: the output",
         {"export-dem", project, box.path("full/o.dem")},
         {},
         1,
         "cannot write " + box.path("full/o.dem") + ": No space left on device"},
        // The resolution chain's steps between are the last raster any
        // command writes in its working folder.
        {"full disk: the working folder",
         {"sec3", project},
         {"TMPDIR=" + box.path("full")},
         1,
         "No space left on device"},
        {"full disk: the edited companion",
         {"lower5", box.path("tight/T.tpr")},
         {},
         1,
         "cannot write the companion bitmap of '" + box.path("tight/T.tpr") + "': No space left on device"},
        {"full disk: an imported companion",
         {"gtopo30", box.path("W020N40.DEM"), box.path("tight/N.tpr"), "--lat", "40", "--lon", "-20", "--width", "120",
          "--height", "120"},
         {},
         1,
         "cannot write the companion bitmap '" + box.path("tight/N.bmp") + "': No space left on device"},
        {"full disk: the doubled companion",
         {"double", box.path("tight/T.tpr")},
         {},
         1,
         "the working raster cannot be written: No space left on device"},
        {"full disk: a step between",
         {"sec3", project},
         {"TMPDIR=" + box.path("one")},
         1,
         "the working raster cannot be written: No space left on device"},
        {"read-only folder",
         {"export-dem", project, box.path("ro/o.dem")},
         {},
         1,
         "cannot create " + box.path("ro/o.dem") + ": Read-only file system"},
        {"read-only folder: an INF", {"export-inf", project, box.path("ro/o.inf")}, {}, 1, "Read-only file system"},
        {"read-only folder: a new project",
         {"gtopo30", box.path("W020N40.DEM"), box.path("ro/N.tpr"), "--lat", "40", "--lon", "-20"},
         {},
         1,
         "cannot write the project '" + box.path("ro/N.tpr") + "': the folder '" + box.path("ro/") +
             "' takes no new file: Read-only file system"},
        {"over-long name", {"export-dem", project, longName}, {}, 1, "File name too long"},
        {"truncated bitmap",
         {"greyscale", box.path("cut.bmp"), box.path("G.tpr"), "--black", "0", "--white", "1000"},
         {},
         2,
         "more pixels than the file holds"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A case's list replaces the whole environment, so the sandbox's own is kept and put back
        // right after the run. Otherwise a small TMPDIR would carry over to the cases after it.
        const std::vector<std::string> saved = box.environment;
        if (!c.env.empty())
            box.environment = c.env;
        const BatchResult r = box.run(c.args);
        box.environment = saved;
        EXPECT_EQ(r.status, c.status);
        expectOneLine(r, c.args[0], c.reason);
        // "Success" is the system's text for error number 0; it would appear if the number were
        // lost before the message was made.
        EXPECT_EQ(r.err.find("Success"), std::string::npos) << r.err;
        // Checked after each case, not once at the end, so the trace names the case that left
        // something behind.
        EXPECT_TRUE(fs::is_empty(box.root() / "full")) << "a partial file was left";
        EXPECT_TRUE(fs::is_empty(box.root() / "one")) << "a working folder was left";
        // The two entries are T.tpr and T.bmp, copied in above. A leftover would also take space
        // that later cases count on.
        EXPECT_EQ(std::distance(fs::directory_iterator(box.root() / "tight"), fs::directory_iterator()), 2)
            << "a partial companion was left";
    }
}

TEST_F(BatchTest, Gtopo30ImportWritesTheProjectThatInfoReads) {
    writeCornerTile();
    // An odd width is raised to even, as the desktop import does.
    const BatchResult r = box.run({"gtopo30", box.path("W020N40.DEM"), box.path("area.tpr"), "--lat", "40:0N", "--lon",
                                   "20:0W", "--width", "3", "--height", "2", "--lod", "15", "--base", "-30"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, ""); // no progress bar on a pipe
    EXPECT_EQ(readText(box.path("area.tpr")), "0\r\n1\r\n16\r\n40.000000\r\n0.000000\r\n20.000000\r\n0.000000\r\n"
                                              "4.000000\r\n2.000000\r\n4\r\n8\r\n0\r\n1600\r\n6\r\n30.000000\r\n"
                                              "1\r\n-30.000000\r\n");

    // The companion is the working raster of the region: 8 x 4 cells.
    const std::vector<std::uint8_t> bmp = readAll(box.path("area.bmp"));
    // An ASSERT, because the cell reads below index the buffer without a check.
    ASSERT_EQ(bmp.size(), static_cast<std::size_t>(rasterFileSize({.cols = 8, .rows = 4})));
    std::uint8_t flag = 0;
    // Sea is told from other cells by the flag: the sample -9999 becomes elevation 0 with the flag
    // set, while the -28 cell below has it clear.
    EXPECT_EQ(rasterCell(bmp, 8, 4, 0, 0, &flag), 0u); // sea
    EXPECT_EQ(flag, kZeroFlagSet);
    // 65536 - 28 = 65508, which is 0xFFE4.
    EXPECT_EQ(rasterCell(bmp, 8, 4, 1, 1, &flag), 0xFFE4u); // -28 kept as its 16-bit pattern
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(rasterCell(bmp, 8, 4, 3, 3), 1600u);
    // Column 7 of row 2 is 300 + 200 + 7 = 507, so rows and columns are neither swapped nor
    // mirrored.
    EXPECT_EQ(rasterCell(bmp, 8, 4, 7, 2), 507u);

    const BatchResult info = box.run({"info", box.path("area.tpr")});
    EXPECT_EQ(info.status, 0) << info.err;
    // The maximum stays 1600 although the -28 cell is stored as 65508, so that pattern does not
    // count as a height.
    EXPECT_EQ(info.out, "Image Width 8\nImage Height 4\nResolution 30 ArcSec\nMax Alt. 1600 (5249 ft)\n"
                        "Min Alt. 0 (0 ft)\n");
    EXPECT_EQ(info.err, "");
}

TEST_F(BatchTest, Usgs3ImportStartsAtTheFilesCornerWhereverTheLocationLies) {
    // Sample (r, c) is 1000 + 10 r + c, so the corner cell's value tells where in the file the
    // import began.
    writeUsgs3Dem(box.path("W122N37.dem"), 20, [](int r, int c) { return 1000 + 10 * r + c; });
    const BatchResult r = box.run({"usgs3", box.path("W122N37.dem"), box.path("bay.tpr"), "--lat", "36.5", "--lon",
                                   "-121.5", "--width", "1", "--height", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> v = lines(readText(box.path("bay.tpr")));
    // The lines are indexed up to v[14] below, each one less than its line number in the file.
    ASSERT_EQ(v.size(), 17u);
    // Width 1 minute is raised to 2: 40 x 20 cells of 3 arc-seconds.
    EXPECT_EQ(v[7], "2.000000");
    EXPECT_EQ(v[9], "20");
    EXPECT_EQ(v[10], "40");
    EXPECT_EQ(v[14], "3.000000");
    const std::vector<std::uint8_t> bmp = readAll(box.path("bay.bmp"));
    ASSERT_EQ(bmp.size(), static_cast<std::size_t>(rasterFileSize({.cols = 40, .rows = 20})));
    // The location 36.5 N, 121.5 W lies in the middle of the square, yet cell (0, 0) holds the
    // file's first sample.
    EXPECT_EQ(rasterCell(bmp, 40, 20, 0, 0), 1000u);
    // 1000 + 10 x 19 + 39 = 1229, the last cell of the 40 x 20 area.
    EXPECT_EQ(rasterCell(bmp, 40, 20, 39, 19), 1229u);

    const BatchResult info = box.run({"info", box.path("bay.tpr")});
    // The minimum starts at 255 and no cell is lower, so 255 is shown although the lowest cell is
    // 1000. Feet are cut, not rounded: 255 m are 836.6 ft and appear as 836.
    EXPECT_EQ(info.out, "Image Width 40\nImage Height 20\nResolution 3 ArcSec\nMax Alt. 1229 (4032 ft)\n"
                        "Min Alt. 255 (836 ft)\n");

    // The one-degree square ends at 37 N.
    const BatchResult north =
        box.run({"usgs3", box.path("W122N37.dem"), box.path("north.tpr"), "--lat", "37.5", "--lon", "-121.5"});
    EXPECT_EQ(north.status, 2);
    expectOneLine(north, "usgs3", "location is outside the Area of this DEM File");
    EXPECT_FALSE(fs::exists(box.path("north.tpr")));
}

// Cells past the end are a warning and not a failure: the import still ends with status 0 and
// writes its project.
TEST_F(BatchTest, AShortOrEmptyTileSaysHowManyCellsLayPastItsEnd) {
    struct Case {
        int tileRows;
        std::string line; // "" for none
    };
    // The area of 2 x 2 minutes has 4 x 4 cells. A tile of 4 rows covers it, one of 1 row leaves 3
    // x 4 = 12 cells without data, and an empty one leaves all 16.
    const Case cases[] = {
        {4, ""},
        {1, "orvanta-batch: gtopo30: 12 cells past the end of '" + box.path("W020N40.DEM") + "' read as 0\n"},
        {0, "orvanta-batch: gtopo30: 16 cells past the end of '" + box.path("W020N40.DEM") + "' read as 0\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tileRows);
        writeGtopo30Tile(box.path("W020N40.DEM"), c.tileRows, [](int, int) { return 300; });
        const BatchResult r = box.run({"gtopo30", box.path("W020N40.DEM"), box.path("area.tpr"), "--lat", "40:0N",
                                       "--lon", "20:0W", "--width", "2", "--height", "2"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, c.line);
        const BatchResult info = box.run({"info", box.path("area.tpr")});
        // With even one row present the highest cell is 300. The closing space in the pattern
        // keeps 300 from matching a longer number.
        EXPECT_NE(info.out.find(c.tileRows == 0 ? "Max Alt. 0 " : "Max Alt. 300 "), std::string::npos) << info.out;
    }
}

TEST_F(BatchTest, LocationFormsAreStoredAsTheFieldsHoldThem) {
    // Tiles that only need to exist: rows past a file's end read as 0.
    for (const char *tile : {"W020N90.DEM", "W020N40.DEM", "E140N90.DEM"})
        writeText(box.path(tile), "");
    const struct {
        const char *tile, *lat, *lon;
        const char *expected[6]; // lines 1, 2, 4, 5, 6, 7
    } cases[] = {
        {"W020N90.DEM", "51.5", "-1.25", {"0", "1", "51.000000", "30.000000", "1.000000", "15.000000"}},
        {"W020N90.DEM", "51:30N", "1:15W", {"0", "1", "51.000000", "30.000000", "1.000000", "15.000000"}},
        {"W020N90.DEM", "51:30n", "1:15w", {"0", "1", "51.000000", "30.000000", "1.000000", "15.000000"}},
        {"W020N40.DEM", "0:30.5S", "0:15E", {"1", "0", "0.000000", "30.500000", "0.000000", "15.000000"}},
        {"W020N40.DEM", "-0.5", "0", {"1", "0", "0.000000", "30.000000", "0.000000", "0.000000"}},
        {"E140N90.DEM", "89:59N", "179:58.75E", {"0", "0", "89.000000", "59.000000", "179.000000", "58.750000"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.lat) + " " + c.lon);
        const BatchResult r =
            box.run({"gtopo30", box.path(c.tile), box.path("loc.tpr"), "--lat", c.lat, "--lon", c.lon});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> v = lines(readText(box.path("loc.tpr")));
        ASSERT_EQ(v.size(), 17u);
        const std::vector<std::string> got{v[0], v[1], v[3], v[4], v[5], v[6]};
        EXPECT_EQ(got, std::vector<std::string>(std::begin(c.expected), std::end(c.expected)));
    }
}

TEST_F(BatchTest, ValuesBeyondTheirFieldsAreRefusedNamingTheLimit) {
    writeText(box.path("W020N90.DEM"), "");
    // Degrees and minutes are checked as separate fields, each against its own maximum. 51.995 is
    // refused because 0.995 x 60 gives 59.7 minutes, above 59, although the latitude itself lies
    // well inside the range; 89:59.5N fails for the same reason.
    const struct {
        const char *option, *value, *message;
    } cases[] = {
        {"--lat", "90", "--lat 90: degrees 90 above the maximum 89"},
        {"--lat", "89:60N", "minutes 60 above the maximum 59"},
        {"--lat", "89:59.5N", "minutes 59.5 above the maximum 59"},
        {"--lat", "51.995", "minutes 59.7 above the maximum 59"},
        {"--lat", "51.5:30N", "degrees 51.5 not a whole number"},
        {"--lat", "51:30E", "need the letter N or S"},
        {"--lat", "-51:30N", "not a latitude"},
        {"--lat", "north", "not a latitude"},
        {"--lon", "-180", "--lon -180: degrees 180 above the maximum 179"},
        {"--lon", "180:0W", "degrees 180 above the maximum 179"},
        {"--width", "700", "--width 700: above the maximum 600"},
        {"--width", "0", "--width 0: below the minimum 1"},
        {"--height", "12.5", "--height 12.5: not a whole number"},
        {"--base", "101", "--base 101: above the maximum 100"},
        {"--base", "-101", "--base -101: below the minimum -100"},
        {"--lod", "16", "--lod 16: not auto or a level 0 to 15"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + c.value);
        std::vector<std::string> args{"gtopo30", box.path("W020N90.DEM"), box.path("p.tpr"), "--lat", "51", "--lon",
                                      "1"};
        // The option comes after a valid --lat 51 --lon 1, so those two are given twice in their
        // cases, and the later value has to be the one refused.
        args.insert(args.end(), {c.option, c.value});
        const BatchResult r = box.run(args);
        EXPECT_EQ(r.status, 2);
        expectOneLine(r, "gtopo30", c.message);
        // The refusal has to come before a project is created.
        EXPECT_FALSE(fs::exists(box.path("p.tpr")));
    }
}

TEST_F(BatchTest, FailuresLeaveAnExistingProjectAsItWas) {
    writeCornerTile();
    // A folder with the name of a tile, for the case where the path exists but cannot be read as a
    // file.
    fs::create_directory(box.path("folder.DEM"));
    importProject();
    // Both files and the list of names are taken before the first failure, and each case is
    // compared with this same state. The list also shows a temporary file left beside the project.
    const std::string text = readText(box.path("P.tpr"));
    const std::string bitmap = readText(box.path("P.bmp"));
    const std::vector<std::string> before = box.files();

    const std::string tile = box.path("W020N40.DEM"), project = box.path("P.tpr");
    // Each case breaks one thing in a command that names the project or its folder, covering the
    // location, the tile file and the arguments.
    const struct {
        std::vector<std::string> args;
        int status;
        const char *message;
    } cases[] = {
        {{"gtopo30", tile, project, "--lat", "41", "--lon", "-20"},
         2,
         "location is outside the Area of this DEM File (DEM covers (N) -10 to 40 (E) -20 to 20)"},
        {{"gtopo30", box.path("W020N40.missing"), project, "--lat", "40", "--lon", "-20"},
         1,
         "No such file or directory"},
        {{"gtopo30", box.path("folder.DEM"), project, "--lat", "40", "--lon", "-20"}, 1, "it is a folder"},
        {{"gtopo30", tile, project, "--lat", "40"}, 2, "--lon is required"},
        {{"gtopo30", tile, project, "--lat", "40", "--lon", "-20", "--colour"}, 2, "unknown option '--colour'"},
        {{"gtopo30", tile, "--lat", "40", "--lon", "-20"}, 2, "expects TILE.dem PROJECT.tpr"},
        {{"gtopo30", tile, project, "--lat", "40", "--lon", "-20", "--width"}, 2, "missing value after '--width'"},
        // A negative number among the arguments is one, not an option.
        {{"gtopo30", tile, project, "-30", "--lat", "40", "--lon", "-20"}, 2, "unexpected argument '-30'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        const BatchResult r = box.run(c.args);
        EXPECT_EQ(r.status, c.status);
        expectOneLine(r, "gtopo30", c.message);
        EXPECT_EQ(readText(box.path("P.tpr")), text);
        EXPECT_EQ(readText(box.path("P.bmp")), bitmap);
        EXPECT_EQ(box.files(), before);
    }
}

// Project and companion belong together, so when one of them cannot be written the other must stay
// as it was.
TEST_F(BatchTest, AProjectThatCannotBeWrittenWhollyIsNotWrittenAtAll) {
    writeCornerTile();
    importProject("Q.tpr");
    fs::rename(box.path("Q.bmp"), box.path("kept.bmp"));
    // A folder in the companion's place stops the write even for root, whom file permissions would
    // not hold back.
    fs::create_directory(box.path("Q.bmp")); // the companion cannot be replaced
    const std::string text = readText(box.path("Q.tpr"));
    const std::vector<std::string> before = box.files();

    // The width differs from the first import's 4 minutes, so a project file rewritten in spite of
    // the failure would differ in its text.
    const BatchResult r = box.run(
        {"gtopo30", box.path("W020N40.DEM"), box.path("Q.tpr"), "--lat", "40", "--lon", "-20", "--width", "10"});
    EXPECT_EQ(r.status, 1);
    expectOneLine(r, "gtopo30", "cannot write the companion bitmap");
    EXPECT_EQ(readText(box.path("Q.tpr")), text);
    EXPECT_EQ(box.files(), before); // no temporary left beside it

    // A project named like its own companion, and a folder that is missing.
    const BatchResult self =
        box.run({"gtopo30", box.path("W020N40.DEM"), box.path("R.bmp"), "--lat", "40", "--lon", "-20"});
    // The companion takes the project's name with the ending .bmp, so for R.bmp both would be one
    // file. That is a refusal of the arguments, status 2, while the missing folder below is a
    // failure of the system, status 1.
    EXPECT_EQ(self.status, 2);
    expectOneLine(self, "gtopo30", "would be its own companion bitmap");
    const BatchResult nowhere =
        box.run({"gtopo30", box.path("W020N40.DEM"), box.path("no/such/P.tpr"), "--lat", "40", "--lon", "-20"});
    EXPECT_EQ(nowhere.status, 1);
    expectOneLine(nowhere, "gtopo30", "No such file or directory");
    EXPECT_EQ(box.files(), before);
}

TEST_F(BatchTest, InfoRefusesWhatIsNotAProject) {
    std::string sixteen;
    for (int i = 1; i <= 16; ++i)
        sixteen += (i == 10 || i == 11 ? "4" : "1") + std::string("\n");
    const struct {
        const char *name;
        std::string text;
        const char *message;
    } cases[] = {
        {"empty", "", "it is empty"},
        {"short", "0\r\n1\r\n0\r\n", "it has only 3 lines"},
        {"fifteen lines", sixteen.substr(0, sixteen.size() - 2), "it has only 15 lines"},
        {"a word", "0\n1\n0\nfifty\n" + sixteen.substr(8), "line 4 does not begin with a number"},
        {"no rows", std::string(sixteen).replace(18, 1, "0"), "its rows (line 10) are not positive"},
        {"negative columns", std::string(sixteen).insert(20, "-"), "its columns (line 11) are not positive"},
        {"a picture", "BM6\x01\x00\x00", "line 1 does not begin with a number"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeText(box.path("x.tpr"), c.text);
        // A companion is present in each case, so the refusal cannot be about a missing bitmap.
        writeText(box.path("x.bmp"), "BM");
        const BatchResult r = box.run({"info", box.path("x.tpr")});
        EXPECT_EQ(r.status, 2);
        expectOneLine(r, "info", std::string("is not a project file: ") + c.message);
        EXPECT_EQ(r.out, "");
    }

    // Sixteen lines make a project (the seventeenth reads as the last one
    // again, as the desktop program reads it).
    writeText(box.path("x.tpr"), sixteen);
    ASSERT_TRUE(writeRaster(box.path("x.bmp"), {.cols = 4, .rows = 4},
                            [](std::int32_t, std::uint8_t *cells) { std::fill(cells, cells + 12, std::uint8_t{1}); }));
    EXPECT_EQ(box.run({"info", box.path("x.tpr")}).status, 0);
}

TEST_F(BatchTest, InfoNeedsTheProjectAndItsCompanionBitmap) {
    writeCornerTile();
    importProject();
    // The project file itself stays intact, so the failure comes from the companion alone.
    fs::remove(box.path("P.bmp"));
    const BatchResult noBitmap = box.run({"info", box.path("P.tpr")});
    EXPECT_EQ(noBitmap.status, 1);
    expectOneLine(noBitmap, "info", "cannot read the companion bitmap '" + box.path("P.bmp") + "'");
    EXPECT_EQ(noBitmap.out, "");

    const BatchResult noProject = box.run({"info", box.path("none.tpr")});
    EXPECT_EQ(noProject.status, 1);
    expectOneLine(noProject, "info", "cannot read the project");

    // The bitmap is still missing here, yet the message is about the argument: a wrong command
    // line is reported ahead of the files' state.
    const BatchResult extra = box.run({"info", box.path("P.tpr"), "-30"});
    EXPECT_EQ(extra.status, 2);
    expectOneLine(extra, "info", "unexpected argument '-30'");
}

// The projects the main window refuses to load, on its table of cases
// (ProjectWindowTest.AFileThatCannotBeLoadedWhollyChangesNothingButTheDialogs):
// a command that reads a project and one that rewrites it refuse them alike,
// and nothing of either file changes.
TEST_F(BatchTest, ProjectsThatCannotBeLoadedAreRefusedAsTheWindowRefusesThem) {
    for (const LoadRefusalCase &c : kLoadRefusalCases) {
        SCOPED_TRACE(c.name);
        const fs::path file = box.path(c.name);
        ASSERT_TRUE(makeLoadRefusal(c.make, file));
        // Some cases may have no file at all; an empty text then stands for it, here and in the
        // comparison after the run.
        const std::string text = fs::exists(file) ? readText(file) : "";
        // Both commands get the same file, made once for the case, so info must leave it untouched
        // for lower5 to meet the same fault.
        for (const char *command : {"info", "lower5"}) {
            SCOPED_TRACE(command);
            const BatchResult r = box.run({command, file.string()});
            EXPECT_EQ(r.status, c.batchStatus);
            expectOneLine(r, command, c.batch);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(fs::exists(file) ? readText(file) : "", text);
        }
    }
}

// The names the main window's Save Project refuses, on its table of cases
// (ProjectWindowTest.SaveRefusesNamesWhoseCompanionIsNotTheirOwn): an import
// into a new project refuses them alike, with nothing written.
TEST_F(BatchTest, NewProjectsAreRefusedTheNamesTheWindowRefuses) {
    writeCornerTile();
    // Files and links made for one case stay for the next, which is why the list of names is taken
    // anew in each round.
    for (const SaveNameCase &c : kSaveNameCases) {
        SCOPED_TRACE(c.name);
        const std::string path = box.path(c.name);
        // The link has the companion's name and points at the project's own name, so writing the
        // bitmap through it would land in the project file. The target does not exist yet.
        if (c.companionLink)
            fs::create_symlink(c.name, companionBitmapName(path));
        const auto before = box.files();
        const BatchResult r = box.run({"gtopo30", box.path("W020N40.DEM"), path, "--lat", "40", "--lon", "-20"});
        EXPECT_EQ(r.status, 2);
        expectOneLine(r, "gtopo30", c.reason);
        EXPECT_EQ(box.files(), before);
        // exists() follows links, so this also fails if something was written through the
        // companion link.
        EXPECT_FALSE(fs::exists(path));
    }
}

TEST_F(BatchTest, HelpVersionAndUnknownCommands) {
    const BatchResult help = box.run({"--help"});
    EXPECT_EQ(help.status, 0);
    // One line a command, its summary in a column after the names.
    for (const char *line : {"  gtopo30 +Cut an area of a GTOPO30 tile into a new project",
                             "  usgs3 +Cut an area of a 3-second DEM into a new project",
                             "  info +Print the statistics of a project, or its description as JSON"})
        EXPECT_TRUE(std::regex_search(help.out, std::regex(std::string("(^|\n)") + line + "\n"))) << line;

    const BatchResult commandHelp = box.run({"gtopo30", "--help"});
    EXPECT_EQ(commandHelp.status, 0);
    EXPECT_EQ(commandHelp.out.rfind("Usage: orvanta-batch gtopo30 TILE.dem PROJECT.tpr --lat L --lon L", 0), 0u);
    for (const char *part : {"--lat <L>", "--width <MIN>", "--lod <auto|0..15>", "--base <M>", "TILE.dem"})
        EXPECT_NE(commandHelp.out.find(part), std::string::npos) << part;
    // The short form is checked on a command that has required arguments, so help must win over
    // the complaint that they are missing.
    EXPECT_EQ(box.run({"info", "-h"}).status, 0);

    const BatchResult version = box.run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("orvanta-batch ") + ORVANTA_VERSION + "\n");

    // A missing or unknown command is an error with status 2 and its text on the error stream,
    // while the help that was asked for ends with 0 on standard output.
    const BatchResult none = box.run({});
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find("no command given"), std::string::npos);
    const BatchResult unknown = box.run({"flatten-all", "x.tpr"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.err, "orvanta-batch: unknown command 'flatten-all'; orvanta-batch --help lists the commands\n");
}

TEST_F(BatchTest, AProgressBarOnlyOnATerminal) {
    writeCornerTile();
    Terminal terminal;
    // The same small import as elsewhere, but with a pseudo-terminal handed to the program in
    // place of a pipe.
    const BatchResult r = box.run({"gtopo30", box.path("W020N40.DEM"), box.path("T.tpr"), "--lat", "40", "--lon", "-20",
                                   "--width", "4", "--height", "2"},
                                  terminal.fd());
    EXPECT_EQ(r.status, 0);
    const std::string shown = terminal.shown();
    EXPECT_NE(shown.find("Getting data ["), std::string::npos) << shown;
    // The rows go straight into the companion: there is no picture to convert.
    EXPECT_EQ(shown.find("Converting"), std::string::npos) << shown;
    // The bar has to reach its end even for an area of just 4 rows.
    EXPECT_NE(shown.find("] 100%"), std::string::npos) << shown;
}

TEST_F(BatchTest, TheSampleTileImports) {
    // The README's worked example: the made-up tile, an area of it, info.
    const BatchResult made = box.runProgram(ORVANTA_SAMPLE_TILE_PROGRAM, {box.path("W020N40.DEM")});
    ASSERT_EQ(made.status, 0) << made.err;
    // 240 rows of 4800 samples at 2 bytes each. At 30 arc-seconds a row that is 2 degrees, from 40
    // N down to 38 N.
    EXPECT_EQ(fs::file_size(box.path("W020N40.DEM")), 240u * 9600u);
    // The area around the hill's top; every cell lies above 255 m, where
    // the region's minimum starts.
    const BatchResult r = box.run({"gtopo30", box.path("W020N40.DEM"), box.path("hill.tpr"), "--lat", "39:15N", "--lon",
                                   "17:45W", "--width", "30", "--height", "30"});
    ASSERT_EQ(r.status, 0) << r.err;
    const BatchResult info = box.run({"info", box.path("hill.tpr")});
    // 30 minutes give 60 cells each way. 2000 m are 6561.7 ft, cut to 6561.
    EXPECT_EQ(info.out, "Image Width 60\nImage Height 60\nResolution 30 ArcSec\nMax Alt. 2000 (6561 ft)\n"
                        "Min Alt. 255 (836 ft)\n");
}
