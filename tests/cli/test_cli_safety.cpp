// orvanta-batch and the user's files: a save stopped at any point leaves the
// old or the new project, two commands on one project lose no edit, a signal
// leaves nothing behind, and projects, companions and outputs that would
// destroy something are refused before anything is written.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "store/project_file.h"
#include "store/project_lock.h"
#include "terrain/raster/cell.h"
#include "terrain/raster/interpolate3.h"
#include "terrain/raster/raster_layout.h"
#include "terrain/raster/resample.h"
#include "terrain/raster/terrain_state.h"
#include "terrain/raster/whole_edits.h"
#include "tests/support/batch_run.h"
#include "tests/support/export_refusals.h"
#include "tests/support/file_bytes.h"
#include "tests/support/strace_run.h"

using namespace orvanta;
using namespace orvanta::test;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

const std::string kBatch = ORVANTA_BATCH_PROGRAM;

// /proc/PID/stat of a process, or "" once it is gone. Any process of the
// machine may end between the listing of /proc and the read, and the read
// then fails with ESRCH, which a file stream would throw for.
std::string processStat(const fs::path &process) {
    const int fd = ::open((process / "stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char buffer[1024];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
}

class BatchSafetyTest : public ::testing::Test {
protected:
    // P.tpr: 8 x 4 cells at 30 arc-seconds cut from the corner of W020N40.
    void SetUp() override {
        writeGtopo30Tile(box.path("W020N40.DEM"), 4, [](int r, int c) { return 300 + 100 * r + 7 * c; });
        const BatchResult r = box.run({"gtopo30", box.path("W020N40.DEM"), project(), "--lat", "40", "--lon", "-20",
                                       "--width", "4", "--height", "2"});
        ASSERT_EQ(r.status, 0) << r.err;
        fs::remove(box.path("W020N40.DEM"));
        oldText = readText(project());
        oldBitmap = readAll(companion());
    }

    std::string project() const { return box.path("P.tpr"); }
    std::string companion() const { return box.path("P.bmp"); }

    void restoreOldPair() {
        writeText(project(), oldText);
        writeFile(companion(), oldBitmap);
    }

    // The project is still the pair it was: both files, nothing beside.
    void expectOldPair() {
        EXPECT_EQ(readText(project()), oldText);
        EXPECT_EQ(readAll(companion()), oldBitmap);
    }

    // A 24-bit bitmap picture of w x h grey pixels.
    void writePicture(const std::string &path, int w, int h) {
        ASSERT_TRUE(writeRaster(path, {.cols = w, .rows = h}, [&](std::int32_t y, std::uint8_t *cells) {
            for (int x = 0; x < w; ++x)
                cells[3 * x] = cells[3 * x + 1] = cells[3 * x + 2] = static_cast<std::uint8_t>(10 * (x + y));
        }));
    }

public:
    BatchSandbox box;
    std::string oldText;
    Bytes oldBitmap;
};

// orvanta-batch under strace, which sends signal at the when-th call of one
// of syscalls (a stop at exactly that step); the run's status.
int runInjected(BatchSandbox &box, const std::string &syscalls, const char *signal, int when,
                const std::vector<std::string> &args) {
    return runUnderStrace(box,
                          {"-f", "-o", "/dev/null", "-e", "trace=" + syscalls, "-e",
                           "inject=" + syscalls + ":signal=" + signal + ":when=" + std::to_string(when)},
                          args);
}

} // namespace

// An edit and an import over the project, and an import into a new
// project, each stopped at every step of its save.
TEST_F(BatchSafetyTest, AStopAtAnyStepOfASaveLeavesTheOldOrTheNewProject) {
    if (!haveStrace())
        GTEST_SKIP() << "strace is not installed";
    writeGtopo30Tile(box.path("W020N40.DEM"), 8, [](int r, int c) { return 900 - 10 * r - c; });
    const std::vector<std::string> area{"--lat", "40", "--lon", "-20", "--width", "6", "--height", "4"};
    struct Case {
        const char *what;
        std::vector<std::string> args;
        std::string project; // the project the command saves
        bool existed;        // whether it is there before
    };
    auto gtopo30 = [&](const std::string &to) {
        std::vector<std::string> a{"gtopo30", box.path("W020N40.DEM"), to};
        a.insert(a.end(), area.begin(), area.end());
        return a;
    };
    // The greyscale import's rows come straight from its picture.
    ASSERT_TRUE(writeRaster(box.path("picture.bmp"), {.cols = 6, .rows = 5}, [](std::int32_t y, std::uint8_t *cells) {
        for (int x = 0; x < 6; ++x)
            cells[3 * x] = cells[3 * x + 1] = cells[3 * x + 2] = static_cast<std::uint8_t>(40 * x + y);
    }));
    auto greyscale = [&](const std::string &to) {
        return std::vector<std::string>{"greyscale", box.path("picture.bmp"), to, "--black", "0", "--white", "1000"};
    };
    const Case cases[] = {
        {"double", {"double", project()}, project(), true},
        {"an import over the project", gtopo30(project()), project(), true},
        {"an import into a new project", gtopo30(box.path("N.tpr")), box.path("N.tpr"), false},
        {"a greyscale import over the project", greyscale(project()), project(), true},
        {"a greyscale import into a new project", greyscale(box.path("N.tpr")), box.path("N.tpr"), false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        const std::string bitmapPath = companionBitmapName(k.project);
        // The new pair, as an uninterrupted run makes it.
        restoreOldPair();
        ASSERT_EQ(box.run(k.args).status, 0);
        const std::string newText = readText(k.project);
        const Bytes newBitmap = readAll(bitmapPath);
        ASSERT_NE(newText, oldText);
        std::vector<std::string> files{"P.bmp", "P.tpr", "W020N40.DEM", "picture.bmp"};
        const std::vector<std::string> before = files;
        if (!k.existed)
            files = {"N.bmp", "N.tpr", "P.bmp", "P.tpr", "W020N40.DEM", "picture.bmp"};

        // Stops that left the old pair (or none), and stops the next command
        // completed into the new one: a save has both kinds.
        int stoppedOld = 0, stoppedNew = 0;
        for (const std::string syscalls : {"fsync", "rename", "unlink", "write", "pwrite64"}) {
            for (int when = 1;; ++when) {
                SCOPED_TRACE(syscalls + " #" + std::to_string(when));
                restoreOldPair();
                if (!k.existed) {
                    fs::remove(k.project);
                    fs::remove(bitmapPath);
                }
                const int status = runInjected(box, syscalls, "KILL", when, k.args);
                // The next command completes what the stop left, then reads.
                const BatchResult info = box.run({"info", k.project});
                const std::string text = readText(k.project);
                const Bytes bitmap = readAll(bitmapPath);
                const bool isOld = k.existed ? text == oldText && bitmap == oldBitmap
                                             : !fs::exists(k.project) && !fs::exists(bitmapPath);
                const bool isNew = text == newText && bitmap == newBitmap;
                EXPECT_TRUE(isOld || isNew) << "a mixed pair";
                EXPECT_EQ(info.status, k.existed || isNew ? 0 : 1) << info.err;
                EXPECT_EQ(box.files(), isNew ? files : before) << "something left beside";
                if (status == 0) {
                    EXPECT_TRUE(isNew);
                    break;
                }
                // Killed (-1), never a failure of its own.
                EXPECT_EQ(status, -1);
                (isNew ? stoppedNew : stoppedOld) += 1;
                if (when > 40)
                    break; // the writes of a save are a few; the rest never stop it
            }
        }
        EXPECT_GT(stoppedOld, 2) << "no stop came before the save's renames";
        EXPECT_GT(stoppedNew, 2) << "no stop came after its journal";
        fs::remove(box.path("N.tpr"));
        fs::remove(box.path("N.bmp"));
    }
}

TEST_F(BatchSafetyTest, ASignalDuringAnEditLeavesNothingBehind) {
    if (!haveStrace())
        GTEST_SKIP() << "strace is not installed";
    const struct {
        const char *signal;
        int status;
    } cases[] = {{"INT", 130}, {"TERM", 143}, {"HUP", 129}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.signal);
        // At the first sync the working folder, the staged companion and
        // text are all there.
        EXPECT_EQ(runInjected(box, "fsync", c.signal, 1, {"lower5", project()}), c.status);
        EXPECT_EQ(box.files(), (std::vector<std::string>{"P.bmp", "P.tpr"}));
        expectOldPair();
    }
    // An import stopped while its rows go into the new companion, a band
    // being written on the writer's own thread.
    writeGtopo30Tile(box.path("W020N40.DEM"), 1200, [](int r, int c) { return 100 + r % 300 + c % 200; });
    for (const auto &c : cases) {
        SCOPED_TRACE(c.signal);
        EXPECT_EQ(runInjected(box, "pwrite64", c.signal, 3,
                              {"gtopo30", box.path("W020N40.DEM"), project(), "--lat", "40", "--lon", "-20", "--width",
                               "600", "--height", "600"}),
                  c.status);
        EXPECT_EQ(box.files(), (std::vector<std::string>{"P.bmp", "P.tpr", "W020N40.DEM"}));
        expectOldPair();
    }
}

// The end of a run removes its working files, the folder and the lock; a
// signal at any of those steps (or before them) waits for the clean-up or
// does it, and leaves nothing.
TEST_F(BatchSafetyTest, ASignalDuringTheCleanUpLeavesNothing) {
    if (!haveStrace())
        GTEST_SKIP() << "strace is not installed";
    // sec3 resamples in three steps through the working folder. Its calls
    // that remove a file or a folder, the clean-up's among them, by call.
    const std::string log = box.path("calls.log");
    ASSERT_EQ(runUnderStrace(box, {"-f", "-qq", "-o", log, "-e", "trace=unlink,unlinkat,rmdir"}, {"sec3", project()}),
              0);
    const std::string newText = readText(project());
    const std::string calls = readText(log);
    fs::remove(log);
    const std::regex removal("^[0-9]+ +(unlink|unlinkat|rmdir)\\((AT_FDCWD, )?\"([^\"]*)\"");
    std::map<std::string, int> count;
    int cleanUp = 0;
    std::istringstream lines(calls);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, removal))
            continue;
        ++count[m[1]];
        if (m[3].str().find("/orvanta-") != std::string::npos || m[3].str().ends_with("-lock"))
            ++cleanUp;
    }
    ASSERT_GE(cleanUp, 4) << calls; // the working files, the folder, the lock

    // strace counts the calls of each system call apart.
    const char *signals[] = {"TERM", "INT", "HUP"};
    const int statuses[] = {143, 130, 129};
    int runs = 0;
    for (const auto &[call, n] : count)
        for (int when = 1; when <= n; ++when) {
            SCOPED_TRACE(call + " #" + std::to_string(when));
            restoreOldPair();
            const int k = runs++ % 3;
            const int status =
                runUnderStrace(box,
                               {"-f", "-o", "/dev/null", "-e", "trace=" + call, "-e",
                                "inject=" + call + ":signal=" + signals[k] + ":when=" + std::to_string(when)},
                               {"sec3", project()});
            EXPECT_EQ(status, statuses[k]);
            EXPECT_EQ(box.leftovers(), "");
            EXPECT_EQ(box.files(), (std::vector<std::string>{"P.bmp", "P.tpr"}));
            EXPECT_TRUE(readText(project()) == oldText || readText(project()) == newText);
        }
    EXPECT_GE(runs, cleanUp);
}

TEST_F(BatchSafetyTest, TwoCommandsOnOneProjectLoseNoEdit) {
    // Both orders of the two edits, as the engine makes them.
    auto engine = [&](bool doubleFirst) {
        const std::string raster = box.path("engine.bmp");
        writeFile(raster, oldBitmap);
        TerrainState s;
        s.rows = 4;
        s.cols = 8;
        s.cellSize = 30;
        auto lower = [&] {
            EXPECT_EQ(editAll(raster, box.path("engine.dat"),
                              {.edit = WholeEdit::Lower5, .amount = 5, .size = {.cols = s.cols, .rows = s.rows}})
                          .outcome,
                      EditOutcome::Done);
        };
        if (!doubleFirst)
            lower();
        InPlaceSteps steps(raster);
        EXPECT_TRUE(changeResolution(ResolutionChange::Double, s, steps).ok());
        if (doubleFirst)
            lower();
        Bytes b = readAll(raster);
        fs::remove(raster);
        fs::remove(box.path("engine.dat"));
        return b;
    };
    const Bytes doubledThenLowered = engine(true), loweredThenDoubled = engine(false);

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        restoreOldPair();
        BatchResult a, b;
        box.checkTemporaryFolder = false; // the other run may be working
        std::thread first([&] { a = box.run({"double", project()}); });
        std::thread second([&] { b = box.run({"lower5", project()}); });
        first.join();
        second.join();
        box.checkTemporaryFolder = true;
        EXPECT_EQ(a.status, 0) << a.err;
        EXPECT_EQ(b.status, 0) << b.err;
        const Bytes bitmap = readAll(companion());
        EXPECT_TRUE(bitmap == doubledThenLowered || bitmap == loweredThenDoubled) << "an edit was lost";
        EXPECT_NE(box.run({"info", project()}).out.find("Resolution 15 ArcSec"), std::string::npos);
    }

    // A project held past the wait: the command says so and changes nothing.
    restoreOldPair();
    std::optional<ProjectLock> held = ProjectLock::acquire(project());
    ASSERT_TRUE(held);
    const BatchResult waited = box.run({"lower5", project()});
    EXPECT_EQ(waited.status, 1);
    EXPECT_NE(waited.err.find("is in use by another program"), std::string::npos) << waited.err;
    held.reset();
    expectOldPair();
    EXPECT_EQ(box.files(), (std::vector<std::string>{"P.bmp", "P.tpr"}));
}

TEST_F(BatchSafetyTest, LyingProjectsAndCompanionsAreRefusedBeforeAnyWrite) {
    ProjectValues v = parseProjectText(oldText);
    // A header that claims cols x rows (its size fields left small, as a
    // lying file has them).
    auto header = [](std::int32_t cols, std::int32_t rows) {
        const RasterHeader h = makeRasterHeader({.cols = 4, .rows = 4});
        Bytes b(h.begin(), h.end());
        for (int i = 0; i < 4; ++i) {
            b[18 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(cols) >> (8 * i));
            b[22 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(rows) >> (8 * i));
        }
        return b;
    };
    struct Case {
        const char *name;
        std::int32_t rows, cols;
        Bytes bitmap;
        const char *message;
        int status; // 1 for a bitmap that ends before its cells, 2 for one of another kind
    };
    Bytes bigClaim = header(1000, 1000000);
    bigClaim.resize(10240, 7);
    const Case cases[] = {
        {"a million rows in 10 KB", 1000000, 1000, bigClaim, "holds 10240 bytes, fewer than the 3000000054", 1},
        {"rows at the 32-bit limit", 2147483647, 4, header(4, 2147483647), "fewer than the", 1},
        {"a size past 64 bits", 1431655766, 2147483647, header(2147483647, 1431655766), "more than 2^63", 1},
        {"an empty companion", 4, 8, {}, "it has no bitmap header", 2},
        {"a garbage companion", 4, 8, Bytes(200, 'x'), "it has no bitmap header", 2},
        {"rows and columns that disagree", 8, 4, oldBitmap, "its header says 8 columns and 4 rows", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ProjectValues lie = v;
        lie.rows = c.rows;
        lie.cols = c.cols;
        const std::string text = projectText(lie);
        for (const char *command : {"info", "double", "flatten", "lower5", "scale", "adjust", "export-dem", "bgl"}) {
            SCOPED_TRACE(command);
            writeText(project(), text);
            writeFile(companion(), c.bitmap);
            std::vector<std::string> args{command, project()};
            if (std::string(command) == "scale" || std::string(command) == "adjust")
                args.push_back("100");
            if (std::string(command) == "export-dem")
                args.push_back(box.path("out.dem"));
            if (std::string(command) == "bgl")
                args.insert(args.end(), {box.path("out.bgl"), "--sdk", ORVANTA_SDK_STANDIN_DIR});
            const BatchResult r = box.run(args);
            // double refuses a size it cannot double, and the edits and the
            // exports a size no raster holds, from the project file alone,
            // before the companion is read; otherwise the companion is
            // refused.
            const std::string name = command;
            const bool whole = name != "info" && name != "double";
            if (whole && !rasterHeaderHolds({.cols = c.cols, .rows = c.rows})) {
                EXPECT_EQ(r.status, 2) << r.err;
                EXPECT_NE(r.err.find("the terrain's size does not fit a raster"), std::string::npos) << r.err;
            } else if (r.err.find("the new size does not fit a raster") != std::string::npos) {
                EXPECT_EQ(r.status, 2) << r.err;
            } else {
                EXPECT_EQ(r.status, c.status) << r.err;
                EXPECT_NE(r.err.find("is not the terrain of"), std::string::npos) << r.err;
                EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
            }
            EXPECT_EQ(readText(project()), text);
            EXPECT_EQ(readAll(companion()), c.bitmap);
            EXPECT_EQ(box.files(), (std::vector<std::string>{"P.bmp", "P.tpr"}));
        }
    }
}

TEST_F(BatchSafetyTest, OutputsNeverReplaceInputs) {
    writePicture(box.path("hills.bmp"), 6, 5);
    writePicture(box.path("mine.bmp"), 6, 5);
    writeText(box.path("notes.tpr"), "my notes\n");
    fs::create_symlink("P.bmp", box.path("P-link.bmp"));
    fs::create_symlink("L.tpr", box.path("L.bmp"));
    const std::vector<std::string> grey{"--black", "0", "--white", "1000"};
    auto greyscale = [&](const std::string &picture, const std::string &to) {
        std::vector<std::string> args{"greyscale", picture, to};
        args.insert(args.end(), grey.begin(), grey.end());
        return args;
    };
    const struct {
        const char *name;
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {"a picture becoming its own companion", greyscale(box.path("hills.bmp"), box.path("hills.tpr")),
         "is the same file as the picture"},
        {"a companion of no project", greyscale(box.path("hills.bmp"), box.path("mine.tpr")),
         "already exists and belongs to no project"},
        {"a project named .bmp", greyscale(box.path("hills.bmp"), box.path("new.bmp")),
         "would be its own companion bitmap"},
        {"a companion that is the project through a link", greyscale(box.path("hills.bmp"), box.path("L.tpr")),
         "would be its own companion bitmap"},
        {"a name without an extension", greyscale(box.path("hills.bmp"), box.path("ab")), "NAME.tpr"},
        {"a file that is no project", greyscale(box.path("hills.bmp"), box.path("notes.tpr")),
         "exists and is not a project file"},
        {"a DEM over the companion", {"export-dem", project(), companion()}, "is the same file as the companion"},
        {"a BGL over the project",
         {"bgl", project(), project(), "--sdk", ORVANTA_SDK_STANDIN_DIR},
         "is the same file as the project"},
        {"a header over the companion through a link",
         {"export-hdr", project(), box.path("P-link.bmp")},
         "is the same file as the companion"},
        {"an INF over the project", {"export-inf", project(), project()}, "is the same file as the project"},
    };
    const std::vector<std::string> before = box.files();
    const Bytes hills = readAll(box.path("hills.bmp")), mine = readAll(box.path("mine.bmp"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const BatchResult r = box.run(c.args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(box.files(), before);
        EXPECT_EQ(readAll(box.path("hills.bmp")), hills);
        EXPECT_EQ(readAll(box.path("mine.bmp")), mine);
        EXPECT_EQ(readText(box.path("notes.tpr")), "my notes\n");
        expectOldPair();
    }
    // A project's own companion is replaced as it should be.
    EXPECT_EQ(box.run(greyscale(box.path("hills.bmp"), project())).status, 0);
    EXPECT_NE(readAll(companion()), oldBitmap);
}

TEST_F(BatchSafetyTest, TargetsThatAreNoRegularFileStayWhatTheyAre) {
    // A pipe with a reader, and a null device of the sandbox's own (root may
    // make one) with a link to it, as /dev/stdout is one.
    const std::string fifo = box.path("out.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string read;
    std::thread reader([&] { read = readText(fifo); });
    const BatchResult piped = box.run({"export-hdr", project(), fifo});
    reader.join();
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_NE(read.find("BYTEORDER"), std::string::npos) << read;
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    const std::string null = box.path("null");
    if (::mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "no device node can be made here";
    fs::create_symlink("null", box.path("stdout"));
    for (const char *command : {"export-dem", "export-hdr", "export-inf"}) {
        SCOPED_TRACE(command);
        EXPECT_EQ(box.run({command, project(), box.path("stdout")}).status, 0);
        ASSERT_EQ(::lstat(null.c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
        EXPECT_TRUE(fs::is_symlink(box.path("stdout")));
    }
    EXPECT_EQ(box.files(), (std::vector<std::string>{"P.bmp", "P.tpr", "null", "out.fifo", "stdout"}));
}

TEST_F(BatchSafetyTest, NamesThatAreNotUtf8AreKeptByteForByte) {
    writePicture(box.path("pic.bmp"), 6, 5);
    const std::string latin1 = box.path("caf\xe9.tpr"), broken = box.path("new\xff.tpr");
    fs::copy_file(project(), latin1);
    fs::copy_file(companion(), box.path("caf\xe9.bmp"));
    const BatchResult info = box.run({"info", latin1});
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(box.run({"lower5", latin1}).status, 0);
    EXPECT_NE(readAll(box.path("caf\xe9.bmp")), oldBitmap);
    const BatchResult made = box.run({"greyscale", box.path("pic.bmp"), broken, "--black", "0", "--white", "1000"});
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_TRUE(fs::exists(broken));
    EXPECT_TRUE(fs::exists(box.path("new\xff.bmp")));
    EXPECT_EQ(box.files(), (std::vector<std::string>{"P.bmp", "P.tpr", "caf\xe9.bmp", "caf\xe9.tpr", "new\xff.bmp",
                                                     "new\xff.tpr", "pic.bmp"}));
    // A failure names the file on one line, its bytes that are no text
    // escaped; so is a name holding a line break or a tab.
    const struct {
        std::string name, shown;
    } names[] = {{"gone\xfe.tpr", "gone\\xfe.tpr"}, {"two\nlines.tpr", "two\\nlines.tpr"}, {"a\tb.tpr", "a\\tb.tpr"}};
    for (const auto &n : names) {
        const BatchResult missing = box.run({"info", box.path(n.name)});
        EXPECT_EQ(missing.status, 1);
        EXPECT_EQ(missing.err, "orvanta-batch: info: cannot read the project '" + box.path(n.shown) +
                                   "': No such file or directory\n");
    }
    // A name the command did not expect is shown the same way.
    const BatchResult extra = box.run({"info", project(), "two\nlines\xe9.tpr"});
    EXPECT_EQ(extra.status, 2);
    EXPECT_EQ(extra.err,
              "orvanta-batch: info: unexpected argument 'two\\nlines\\xe9.tpr'; see orvanta-batch info --help\n");
}

// A save fails while anything before its renames fails, and is done once
// they are: a folder sync that fails after them is a warning, the project
// being the new one, and its journal goes as after any save. A failure
// before them leaves the old pair.
TEST_F(BatchSafetyTest, AFolderSyncThatFailsAfterTheRenamesIsAWarning) {
    if (!haveStrace())
        GTEST_SKIP() << "strace is not installed";
    writeGtopo30Tile(box.path("W020N40.DEM"), 8, [](int r, int c) { return 900 - 10 * r - c; });
    const std::vector<std::string> cases[] = {
        {"double", project()},
        {"gtopo30", box.path("W020N40.DEM"), project(), "--lat", "40", "--lon", "-20", "--width", "6", "--height", "4"},
    };
    const std::vector<std::string> files{"P.bmp", "P.tpr", "W020N40.DEM"};
    const std::string command[] = {"double", "gtopo30"};
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(command[k]);
        restoreOldPair();
        ASSERT_EQ(box.run(cases[k]).status, 0);
        const std::string newText = readText(project());
        const Bytes newBitmap = readAll(companion());
        const std::string warning = "orvanta-batch: " + command[k] + ": the project '" + project() +
                                    "' is written; syncing its folder failed: Input/output error; a crash now may "
                                    "lose it\n";
        int failures = 0, warnings = 0;
        for (int when = 1; when < 20; ++when) {
            SCOPED_TRACE("fsync #" + std::to_string(when));
            restoreOldPair();
            const BatchResult r = runTraced(box,
                                            {"-f", "-o", "/dev/null", "-e", "trace=fsync", "-e",
                                             "inject=fsync:error=EIO:when=" + std::to_string(when)},
                                            cases[k]);
            EXPECT_EQ(box.files(), files) << "something left beside";
            EXPECT_EQ(box.leftovers(), "");
            if (r.status == 0 && r.err.empty()) {
                EXPECT_EQ(readText(project()), newText);
                break; // past the last sync
            }
            if (r.status == 0) {
                EXPECT_EQ(r.err, warning);
                EXPECT_EQ(readText(project()), newText);
                EXPECT_EQ(readAll(companion()), newBitmap);
                ++warnings;
                continue;
            }
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_NE(r.err.find("Input/output error"), std::string::npos) << r.err;
            expectOldPair();
            ++failures;
        }
        EXPECT_EQ(warnings, 1) << "only the sync after the renames";
        EXPECT_GE(failures, 3) << "the files' and the journal's syncs";
    }

    // The journal's removal failing too leaves a journal of a save that is
    // complete; the next command only removes it.
    restoreOldPair();
    ASSERT_EQ(box.run({"double", project()}).status, 0);
    const std::string doubled = readText(project());
    restoreOldPair();
    const BatchResult r = runTraced(box,
                                    {"-f", "-o", "/dev/null", "-e", "trace=fsync,unlink", "-e",
                                     "inject=fsync:error=EIO:when=5", "-e", "inject=unlink:error=EACCES:when=1"},
                                    {"double", project()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("syncing its folder failed"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(pendingJournalName(project())));
    // Whatever the folder's sync says again.
    const BatchResult next = runTraced(
        box, {"-f", "-o", "/dev/null", "-e", "trace=fsync", "-e", "inject=fsync:error=EIO"}, {"info", project()});
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_FALSE(fs::exists(pendingJournalName(project())));
    EXPECT_EQ(readText(project()), doubled);
    EXPECT_EQ(box.files(), files);
}

// An export is the same: once its file is renamed into place it is written,
// and a folder sync that fails after the rename is a warning, status 0;
// a sync that fails before it leaves the old file.
TEST_F(BatchSafetyTest, AnExportsFolderSyncThatFailsAfterItsRenameIsAWarning) {
    if (!haveStrace())
        GTEST_SKIP() << "strace is not installed";
    const std::string out = box.path("out");
    for (const char *command : {"export-dem", "export-inf", "export-hdr", "export-geotiff", "bgl"}) {
        SCOPED_TRACE(command);
        std::vector<std::string> args{command, project(), out};
        // The BGL as the converter made it: its rename is the one at stake.
        if (std::string(command) == "bgl")
            args.insert(args.end(), {"--sdk", ORVANTA_SDK_STANDIN_DIR, "--no-correct"});
        fs::remove(out);
        ASSERT_EQ(box.run(args).status, 0);
        const Bytes written = readAll(out);
        const std::string warning = std::string("orvanta-batch: ") + command + ": '" + out +
                                    "' is written; syncing its folder failed: Input/output error; a crash now may "
                                    "lose it\n";
        int failures = 0, warnings = 0;
        for (int when = 1; when < 20; ++when) {
            SCOPED_TRACE("fsync #" + std::to_string(when));
            writeText(out, "an older file");
            const BatchResult r = runTraced(box,
                                            {"-f", "-o", "/dev/null", "-e", "trace=fsync", "-e",
                                             "inject=fsync:error=EIO:when=" + std::to_string(when)},
                                            args);
            EXPECT_EQ(box.files(), (std::vector<std::string>{"P.bmp", "P.tpr", "out"})) << "something left beside";
            if (r.status == 0 && r.err.empty()) {
                EXPECT_EQ(readAll(out), written);
                break; // past the last sync
            }
            if (r.status == 0) {
                EXPECT_EQ(r.err, warning);
                EXPECT_EQ(readAll(out), written);
                ++warnings;
                continue;
            }
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_NE(r.err.find("Input/output error"), std::string::npos) << r.err;
            EXPECT_EQ(readText(out), "an older file");
            ++failures;
        }
        EXPECT_EQ(warnings, 1) << "only the sync after the rename";
        EXPECT_GE(failures, 1) << "the file's own sync";
    }
}

// What the system refuses, or a file cut short, is status 1 with the
// system's reason; input that is wrong is status 2. The class follows from
// the error number, never from a message's words.
TEST_F(BatchSafetyTest, ReasonsAndStatusesFollowTheSystem) {
    if (!haveStrace())
        GTEST_SKIP() << "strace is not installed";
    // B.tpr: 600 x 600 cells, a companion of two blocks of the DEM's reads.
    writeGtopo30Tile(box.path("W020N40.DEM"), 600, [](int r, int c) { return 100 + r % 300 + c % 200; });
    ASSERT_EQ(box.run({"gtopo30", box.path("W020N40.DEM"), box.path("B.tpr"), "--lat", "40", "--lon", "-20", "--width",
                       "300", "--height", "300"})
                  .status,
              0);
    fs::remove(box.path("W020N40.DEM"));
    // EIO on the when-th call of one system call on the file at path.
    auto eio = [](const std::string &path, const std::string &call, int when) {
        return std::vector<std::string>{"-f", "-qq",
                                        "-o", "/dev/null",
                                        "-P", path,
                                        "-e", "trace=" + call,
                                        "-e", "inject=" + call + ":error=EIO:when=" + std::to_string(when)};
    };
    const std::string big = box.path("B.bmp");
    struct Case {
        const char *what;
        std::vector<std::string> strace; // none: the program runs as it is
        std::vector<std::string> env;
        std::vector<std::string> args;
        int status;
        std::string message; // the whole of standard error
    };
    const Case cases[] = {
        {"EIO opening the companion",
         eio(companion(), "pread64", 1),
         {},
         {"info", project()},
         1,
         "orvanta-batch: info: cannot read the companion bitmap '" + companion() + "': Input/output error\n"},
        // An edit reads the header again: a read that fails is no header of
        // zeros.
        {"EIO on an edit's read of the header",
         eio(companion(), "read", 1),
         {},
         {"lower5", project()},
         1,
         "orvanta-batch: lower5: cannot read the companion bitmap '" + companion() + "': Input/output error\n"},
        {"EIO on a resampling's read of the cells",
         eio(companion(), "pread64", 2),
         {},
         {"double", project()},
         1,
         "orvanta-batch: double: the working raster cannot be read: Input/output error\n"},
        // The C library's first read of the file fills its buffer up to the
        // first cells.
        {"EIO on the companion's cells",
         eio(companion(), "read", 2),
         {},
         {"export-dem", project(), box.path("out.dem")},
         1,
         "orvanta-batch: export-dem: cannot read " + companion() + ": Input/output error\n"},
        {"EIO part way through the companion",
         eio(big, "read", 3),
         {},
         {"export-dem", box.path("B.tpr"), box.path("out.dem")},
         1,
         "orvanta-batch: export-dem: cannot read " + big + ": Input/output error\n"},
        {"ORVANTA_THREADS 0",
         {},
         {"ORVANTA_THREADS=0"},
         {"info", project()},
         2,
         "orvanta-batch: info: ORVANTA_THREADS 0: not a whole number from 1 to 256\n"},
        {"ORVANTA_THREADS abc",
         {},
         {"ORVANTA_THREADS=abc"},
         {"lower5", project()},
         2,
         "orvanta-batch: lower5: ORVANTA_THREADS abc: not a whole number from 1 to 256\n"},
        {"ORVANTA_THREADS 257",
         {},
         {"ORVANTA_THREADS=257"},
         {"double", project()},
         2,
         "orvanta-batch: double: ORVANTA_THREADS 257: not a whole number from 1 to 256\n"},
        {"ORVANTA_THREADS with a line break",
         {},
         {"ORVANTA_THREADS=4\n"},
         {"double", project()},
         2,
         "orvanta-batch: double: ORVANTA_THREADS 4\\n: not a whole number from 1 to 256\n"},
        {"--threads given: the variable is not used",
         {},
         {"ORVANTA_THREADS=abc"},
         {"info", project(), "--threads", "2"},
         0,
         ""},
        {"ORVANTA_THREADS empty: the default", {}, {"ORVANTA_THREADS="}, {"info", project()}, 0, ""},
    };
    const std::vector<std::string> sandbox = box.environment;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        restoreOldPair();
        fs::remove(box.path("out.dem"));
        box.environment = sandbox;
        box.environment.insert(box.environment.end(), c.env.begin(), c.env.end());
        const BatchResult r = c.strace.empty() ? box.run(c.args) : runTraced(box, c.strace, c.args);
        box.environment = sandbox;
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.status == 0)
            EXPECT_EQ(r.err, "");
        else
            EXPECT_EQ(r.err, c.message);
        expectOldPair();
        EXPECT_FALSE(fs::exists(box.path("out.dem"))) << "an output was written";
        EXPECT_EQ(box.leftovers(), "");
    }
}

TEST_F(BatchSafetyTest, LeftoversOfKilledRunsAreCleanedAtTheNextStart) {
    const pid_t dead = ::fork();
    if (dead == 0)
        ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    const std::string folder = box.path("tmp/orvanta-" + std::to_string(dead) + "-abcdef");
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    writeText(folder + "/temp.bmp", "half a raster");
    const std::string part = ".part" + std::to_string(dead) + "-abcdef";
    writeText(project() + part, "half a project");
    writeText(companion() + part, "half a bitmap");
    // Not ours: another name, or a run that is alive (this one).
    writeText(box.path("other.tpr") + part, "another project's");
    const std::string alive = project() + ".part" + std::to_string(::getpid()) + "-abcdef";
    writeText(alive, "a live run's");

    EXPECT_EQ(box.run({"info", project()}).status, 0); // checks the temporary folder is empty
    EXPECT_FALSE(fs::exists(project() + part));
    EXPECT_FALSE(fs::exists(companion() + part));
    EXPECT_TRUE(fs::exists(box.path("other.tpr") + part));
    EXPECT_TRUE(fs::exists(alive));
}

// The paths the main window's Export Inf File refuses alike.
TEST_F(BatchSafetyTest, PathsThatWouldAddLinesToTheInfAreRefused) {
    for (const InfPathCase &k : kInfPathCases) {
        SCOPED_TRACE(std::string(k.dem) + " | " + k.dest);
        std::vector<std::string> args{"export-inf", project(), box.path("out.inf"), "--dest", k.dest};
        if (*k.dem)
            args.insert(args.end(), {"--dem", k.dem});
        const BatchResult r = box.run(args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(kInfPathReason), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(box.path("out.inf")));
    }
    EXPECT_EQ(box.run({"export-inf", project(), box.path("out.inf"), "--dest", "/tmp/plain/"}).status, 0);
}

TEST_F(BatchSafetyTest, PicturesThatPromiseMoreThanTheyHoldAreRefused) {
    // 29 bytes declaring 20000 x 20000 pixels.
    const Bytes bomb{'G', 'I', 'F', '8',  '9',  'a',  0x20, 0x4E, 0x20, 0x4E, 0,    0,    0, 0x2C, 0,
                     0,   0,   0,   0x20, 0x4E, 0x20, 0x4E, 0,    2,    2,    0x44, 0x01, 0, 0x3B};
    writeFile(box.path("bomb.gif"), bomb);
    const BatchResult r =
        box.run({"greyscale", box.path("bomb.gif"), box.path("B.tpr"), "--black", "0", "--white", "1000"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("is 20000 x 20000 pixels, larger than the largest terrain (12000 x 12000 cells)"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(box.files(), (std::vector<std::string>{"P.bmp", "P.tpr", "bomb.gif"}));
}

TEST_F(BatchSafetyTest, ASignalWhileAnSdkToolRunsEndsTheToolFirst) {
    for (const char *heldTool : {"resample", "tmf2bgl"}) {
        writeText(box.path("out.bgl"), "the user's BGL");
        // The stand-in tool waits for a release that never comes: the first
        // tool, and the converter, whose private folder beside the BGL goes too.
        SCOPED_TRACE(heldTool);
        const std::string hold = box.path("hold");
        std::vector<std::string> env{"TEMP=" + box.path("tmp"), "ORVANTA_SDK_STANDIN_HOLD=" + hold,
                                     std::string("ORVANTA_SDK_STANDIN_HOLD_TOOL=") + heldTool};
        for (char **e = environ; *e; ++e)
            if (std::string(*e).rfind("TEMP=", 0) != 0 && std::string(*e).rfind("TMPDIR=", 0) != 0)
                env.emplace_back(*e);
        std::vector<char *> envp;
        for (std::string &e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> args{kBatch, "bgl", project(), box.path("out.bgl"), "--sdk", ORVANTA_SDK_STANDIN_DIR};
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t batch = 0;
        ASSERT_EQ(posix_spawn(&batch, kBatch.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);

        // The tool is running once its mark is there; find it among our child's children.
        for (int waited = 0; !fs::exists(hold + ".running") && waited < 30000; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(fs::exists(hold + ".running"));
        pid_t tool = 0;
        for (const auto &e : fs::directory_iterator("/proc")) {
            const std::string name = e.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            const std::string stat = processStat(e.path());
            const std::size_t close = stat.rfind(')');
            if (close != std::string::npos && std::atoi(stat.c_str() + close + 4) == batch)
                tool = std::atoi(e.path().filename().c_str());
        }
        ASSERT_GT(tool, 0);

        ASSERT_EQ(::kill(batch, SIGTERM), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(batch, &status, 0), batch);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 143);
        // The tool ended with it (gone, or a zombie about to be reaped).
        bool toolGone = false;
        for (int waited = 0; !toolGone && waited < 5000; waited += 10) {
            const std::string stat = processStat("/proc/" + std::to_string(tool));
            toolGone = stat.empty() || stat.find(") Z") != std::string::npos;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(toolGone) << "the SDK tool still runs";
        if (std::string(heldTool) == "tmf2bgl") {
            EXPECT_EQ(box.files(), (std::vector<std::string>{"P.bmp", "P.tpr", "hold.running", "out.bgl"}));
            EXPECT_EQ(readText(box.path("out.bgl")), "the user's BGL");
        }
        EXPECT_TRUE(fs::is_empty(box.path("tmp")));
        fs::remove(hold + ".running");
        fs::remove(box.path("out.bgl"));
        EXPECT_EQ(box.files(), (std::vector<std::string>{"P.bmp", "P.tpr"}));
        expectOldPair();
    }
}
