// orvanta-batch double, sec3, flatten, lower5, scale and adjust, run as a
// process on a project made by its gtopo30 import: each rewrites the
// project in place with the bytes the engine makes, and every refusal
// leaves both files as they were.
#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <sched.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "terrain/raster/interpolate3.h"
#include "terrain/raster/raster_layout.h"
#include "terrain/raster/resample.h"
#include "terrain/raster/whole_edits.h"
#include "terrain/operation/worker_threads.h"
#include "tests/support/batch_run.h"
#include "tests/support/file_bytes.h"
#include "tests/support/resolution_limits.h"
#include "tests/support/strace_run.h"
#include "tests/support/terrain_limits.h"

using namespace orvanta;
using namespace orvanta::test;
namespace fs = std::filesystem;

namespace {

class BatchProcessingTest : public ::testing::Test {
protected:
    // P.tpr: 8 x 4 cells at 30 arc-seconds cut from the corner of W020N40,
    // with sea, a cell below sea level and land.
    void SetUp() override {
        writeGtopo30Tile(box.path("W020N40.DEM"), 4, [](int r, int c) {
            if (r == 0 && c < 2)
                return -9999;
            if (r == 1 && c == 1)
                return -28;
            return 300 + 100 * r + 7 * c;
        });
        const BatchResult r = box.run({"gtopo30", box.path("W020N40.DEM"), project(), "--lat", "40", "--lon", "-20",
                                       "--width", "4", "--height", "2", "--base", "12"});
        ASSERT_EQ(r.status, 0) << r.err;
    }

    std::string project() const { return box.path("P.tpr"); }
    std::string companion() const { return box.path("P.bmp"); }

    BatchResult run(std::vector<std::string> args) {
        args.insert(args.begin() + 1, project());
        return box.run(args);
    }

    // The first three lines of info: the size and the cell size.
    std::string sizes() {
        const std::string out = box.run({"info", project()}).out;
        std::size_t end = 0;
        for (int i = 0; i < 3 && end != std::string::npos; ++i)
            end = out.find('\n', end == 0 ? 0 : end + 1);
        return out.substr(0, end);
    }

    // The companion as the engine makes it from the companion as it is now.
    std::vector<std::uint8_t> byEngine(const std::function<bool(const std::string &raster)> &operation) {
        const std::string copy = box.path("engine.bmp");
        fs::copy_file(companion(), copy, fs::copy_options::overwrite_existing);
        EXPECT_TRUE(operation(copy));
        auto bytes = readAll(copy);
        fs::remove(copy);
        fs::remove(box.path("engine.dat"));
        return bytes;
    }

    void expectUntouched(const BatchResult &r, int status, const std::string &message) {
        EXPECT_EQ(r.status, status) << r.err;
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
        EXPECT_EQ(readText(project()), projectText);
        EXPECT_EQ(readAll(companion()), companionBytes);
    }
    void remember() {
        projectText = readText(project());
        companionBytes = readAll(companion());
    }

public:
    BatchSandbox box;
    std::string projectText;
    std::vector<std::uint8_t> companionBytes;
};

} // namespace

TEST_F(BatchProcessingTest, DoubleDownTo375ThenRefuses) {
    const std::string before = readText(project());
    const auto expected = byEngine([](const std::string &raster) {
        return resampleRaster(raster, {.from = {.cols = 8, .rows = 4}, .to = {.cols = 16, .rows = 8}}).outcome ==
               ResampleOutcome::Done;
    });
    const BatchResult r = run({"double"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readAll(companion()), expected);
    EXPECT_EQ(sizes(), "Image Width 16\nImage Height 8\nResolution 15 ArcSec");
    // Only the sizes and the cell size of the project change.
    const std::string after = readText(project());
    EXPECT_EQ(after.substr(0, 60), before.substr(0, 60));
    EXPECT_NE(after.find("\r\n8\r\n16\r\n"), std::string::npos) << after;

    ASSERT_EQ(run({"double"}).status, 0);
    ASSERT_EQ(run({"double"}).status, 0);
    EXPECT_EQ(sizes(), "Image Width 64\nImage Height 32\nResolution 3.75 ArcSec");
    remember();
    expectUntouched(run({"double"}), 2, "the terrain is at 3.75 arc-seconds; doubling stops at 3.75");
    expectUntouched(run({"sec3"}), 2,
                    "cannot interpolate 3.0 sec from 3.75 sec 3 Second interpolation should be "
                    "done from 30 sec, 15 sec or 7.5 sec data");
}

TEST_F(BatchProcessingTest, Sec3FromThirtyDoublesTwiceAndResamples) {
    const auto expected = byEngine([](const std::string &raster) {
        TerrainState s;
        s.cols = 8, s.rows = 4, s.cellSize = 30;
        InPlaceSteps quiet(raster);
        return changeResolution(ResolutionChange::ThreeSeconds, s, quiet).outcome == ResolutionOutcome::Done &&
               s.cols == 80;
    });
    const BatchResult r = run({"sec3"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(sizes(), "Image Width 80\nImage Height 40\nResolution 3 ArcSec");
    EXPECT_EQ(readAll(companion()), expected);

    // At 3 arc-seconds already: nothing to do, nothing rewritten.
    remember();
    const BatchResult again = run({"sec3"});
    EXPECT_EQ(again.status, 0) << again.err;
    expectUntouched(again, 0, "");
}

TEST_F(BatchProcessingTest, WholeTerrainEditsMakeTheEnginesBytes) {
    struct Case {
        std::vector<std::string> args;
        std::function<bool(const std::string &)> engine;
    } cases[] = {
        {{"flatten"},
         [](const std::string &f) { return flattenAll(f, {.cols = 8, .rows = 4}).outcome == EditOutcome::Done; }},
        {{"lower5"},
         [&](const std::string &f) {
             return editAll(f, box.path("engine.dat"),
                            {.edit = WholeEdit::Lower5, .amount = 0, .size = {.cols = 8, .rows = 4}})
                        .outcome == EditOutcome::Done;
         }},
        {{"scale", "150"},
         [&](const std::string &f) {
             return editAll(f, box.path("engine.dat"),
                            {.edit = WholeEdit::Scale, .amount = 150, .size = {.cols = 8, .rows = 4}})
                        .outcome == EditOutcome::Done;
         }},
        {{"adjust", "-30"},
         [&](const std::string &f) {
             return editAll(f, box.path("engine.dat"),
                            {.edit = WholeEdit::Adjust, .amount = -30, .size = {.cols = 8, .rows = 4}})
                        .outcome == EditOutcome::Done;
         }},
    };
    const std::string original = readText(project());
    for (const Case &k : cases) {
        SCOPED_TRACE(k.args[0]);
        // Each edit on the imported terrain: import it again.
        ASSERT_TRUE(fs::remove(project()) && fs::remove(companion()));
        SetUp();
        const auto expected = byEngine(k.engine);
        EXPECT_NE(expected, readAll(companion()));
        const BatchResult r = run(k.args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(readAll(companion()), expected);
        EXPECT_EQ(readText(project()), original); // the terrain's numbers stay
    }
}

TEST_F(BatchProcessingTest, AmountsOutsideTheirFieldsAreRefused) {
    remember();
    struct Case {
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {{"scale", "20"}, "PERCENT 20: below the minimum 50"},
        {{"scale", "151"}, "PERCENT 151: above the maximum 150"},
        {{"scale"}, ""},
        {{"adjust", "-2501"}, "METRES -2501: below the minimum -2500"},
        {{"adjust", "deep"}, "METRES deep"},
        {{"flatten", "extra"}, ""},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.args[0]);
        expectUntouched(run(k.args), 2, k.message);
    }
    // A missing companion bitmap: a file that cannot be read.
    fs::remove(companion());
    const BatchResult r = run({"lower5"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(readText(project()), projectText);
    EXPECT_FALSE(fs::exists(companion()));
}

namespace {

// The opens of one file, as the kernel reports them (inotify sees every
// open, whoever makes it): watched from construction, counted on demand.
class OpenWatch {
public:
    explicit OpenWatch(const std::string &path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        EXPECT_GE(::inotify_add_watch(fd_, path.c_str(), IN_OPEN), 0) << path;
    }
    ~OpenWatch() { ::close(fd_); }
    // The opens since the last call.
    int opens() {
        int n = 0;
        alignas(inotify_event) char buf[4096];
        for (ssize_t got; (got = ::read(fd_, buf, sizeof buf)) > 0;)
            for (ssize_t at = 0; at < got; at += static_cast<ssize_t>(sizeof(inotify_event)) +
                                                 reinterpret_cast<const inotify_event *>(buf + at)->len)
                ++n;
        return n;
    }

private:
    int fd_;
};

// The project's file with one line replaced (1 = the first).
void setLine(const std::string &path, int line, const std::string &value) {
    std::string text = readText(path);
    std::size_t at = 0;
    for (int i = 1; i < line; ++i)
        at = text.find("\r\n", at) + 2;
    text.replace(at, text.find("\r\n", at) - at, value);
    writeText(path, text);
}

} // namespace

// What the project file alone refuses is refused before the companion is
// opened at all: a cell size that cannot be doubled or brought to 3
// arc-seconds, a size no raster header holds.
TEST_F(BatchProcessingTest, RefusalsByTheProjectFileOpenNoBitmap) {
    struct Case {
        const char *command;
        int line;
        const char *value;
        const char *message;
    } cases[] = {
        {"double", 15, "3.750000", "doubling stops at 3.75"},
        {"sec3", 15, "3.750000", "cannot interpolate 3.0 sec from 3.75 sec"},
        {"double", 11, "900000000", "does not fit a raster"},
        {"sec3", 11, "300000000", "does not fit a raster"},
    };
    OpenWatch watch(companion());
    // The watch sees the opens a command makes.
    ASSERT_EQ(box.run({"export-dem", project(), box.path("P.dem")}).status, 0);
    ASSERT_GT(watch.opens(), 0);
    const std::string original = readText(project());
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.command) + " " + k.value);
        writeText(project(), original);
        setLine(project(), k.line, k.value);
        remember();
        watch.opens(); // the test's own reads
        const BatchResult r = run({k.command});
        EXPECT_EQ(watch.opens(), 0);
        expectUntouched(r, 2, k.message);
    }
    // The sizes the main window refuses alike.
    for (const ResolutionLimitCase &k : kResolutionLimitCases) {
        SCOPED_TRACE(std::string(k.command) + ": " + k.why);
        writeText(project(), original);
        setLine(project(), 10, std::to_string(k.rows));
        setLine(project(), 11, std::to_string(k.cols));
        setLine(project(), 15, std::to_string(k.cellSize));
        remember();
        watch.opens();
        const BatchResult r = run({k.command});
        EXPECT_EQ(watch.opens(), 0);
        expectUntouched(r, 2, std::string("orvanta-batch: ") + k.command + ": " + kResolutionLimitReason + "\n");
        EXPECT_EQ(r.err, std::string("orvanta-batch: ") + k.command + ": " + kResolutionLimitReason + "\n");
    }
    // The terrains no raster holds, which the main window's edits refuse
    // alike.
    for (const TerrainLimitCase &k : kTerrainLimitCases)
        for (const WholeEditCommand &c : kWholeEditCommands) {
            SCOPED_TRACE(std::string(c.command) + ": " + k.why);
            writeText(project(), original);
            setLine(project(), 10, std::to_string(k.rows));
            setLine(project(), 11, std::to_string(k.cols));
            remember();
            watch.opens();
            std::vector<std::string> args = {c.command};
            if (*c.argument)
                args.push_back(c.argument);
            const BatchResult r = run(args);
            EXPECT_EQ(watch.opens(), 0);
            expectUntouched(r, 2, "");
            EXPECT_EQ(r.err, std::string("orvanta-batch: ") + c.command + ": " + kTerrainLimitReason + "\n");
        }
}

// A command of one step writes its result once, beside the project: no
// working folder is made, no copy of the companion goes anywhere.
TEST_F(BatchProcessingTest, OneStepCommandsWriteTheCompanionOnceBesideTheProject) {
    const int tmp = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(::inotify_add_watch(tmp, box.path("tmp").c_str(), IN_CREATE), 0);
    for (const char *command : {"double", "lower5", "flatten", "info"}) {
        ASSERT_EQ(run({command}).status, 0) << command;
        alignas(inotify_event) char buf[4096];
        EXPECT_LE(::read(tmp, buf, sizeof buf), 0) << command << " made a working folder";
    }
    ::close(tmp);
    EXPECT_EQ(sizes(), "Image Width 16\nImage Height 8\nResolution 15 ArcSec");
}

// An import writes its raster once, straight into the new companion beside
// the project: the staged companion takes the companion's bytes once, and
// all else the run writes beside the import's own pictures in the working
// folder (the project text, the journal) is far less than one raster. The
// tile, DEM and greyscale imports write no picture at all: their rows go
// straight into the companion, and nothing is written in a working folder.
TEST_F(BatchProcessingTest, ImportsWriteTheRasterOnceIntoTheNewCompanion) {
    if (!haveStrace())
        GTEST_SKIP() << "strace is not installed";
    writeGtopo30Tile(box.path("W020N40.DEM"), 120, [](int r, int c) { return 200 + r + c % 50; });
    writeUsgs3Dem(box.path("W122N37.dem"), 1201, [](int r, int c) { return 10 + r % 90 + c % 70; });
    ASSERT_TRUE(
        writeRaster(box.path("picture.bmp"), {.cols = 200, .rows = 150}, [](std::int32_t y, std::uint8_t *cells) {
            for (int x = 0; x < 200; ++x)
                cells[3 * x] = cells[3 * x + 1] = cells[3 * x + 2] = static_cast<std::uint8_t>(x + y);
        }));
    ASSERT_TRUE(
        QImage(QString::fromStdString(box.path("picture.bmp"))).save(QString::fromStdString(box.path("picture.png"))));
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> pictures; // the import's own files in the working folder
    };
    const Case cases[] = {
        {{"gtopo30", box.path("W020N40.DEM"), box.path("I.tpr"), "--lat", "40", "--lon", "-20", "--width", "60",
          "--height", "60"},
         {}},
        {{"usgs3", box.path("W122N37.dem"), box.path("I.tpr"), "--lat", "37", "--lon", "-122", "--width", "6",
          "--height", "6"},
         {}},
        // The picture's grey levels go straight into the companion, whoever
        // reads the picture.
        {{"greyscale", box.path("picture.bmp"), box.path("I.tpr"), "--black", "0", "--white", "2000"}, {}},
        {{"greyscale", box.path("picture.png"), box.path("I.tpr"), "--black", "0", "--white", "2000"}, {}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.args[0]);
        // Over an older project of another size, and into a new one.
        for (int round = 0; round < 2; ++round) {
            if (round == 0) {
                fs::copy_file(project(), box.path("I.tpr"), fs::copy_options::overwrite_existing);
                fs::copy_file(companion(), box.path("I.bmp"), fs::copy_options::overwrite_existing);
            } else {
                fs::remove(box.path("I.tpr"));
                fs::remove(box.path("I.bmp"));
            }
            const WrittenFiles w = runWatchingWrites(box, k.args);
            ASSERT_EQ(w.status, 0);
            const std::int64_t size = fs::file_size(box.path("I.bmp"));
            ASSERT_GT(size, 40000);
            std::int64_t elsewhere = 0;
            for (const auto &[name, bytes] : w.bytes) {
                if (name == "I.bmp.part")
                    EXPECT_EQ(bytes, size) << "the companion is written once";
                else if (std::find(k.pictures.begin(), k.pictures.end(), name) == k.pictures.end())
                    elsewhere += bytes;
                if (k.pictures.empty()) {
                    EXPECT_NE(name.rfind("working/", 0), 0u) << name << " written in a working folder";
                }
            }
            EXPECT_EQ(w.bytes.count("I.bmp.part"), 1u) << "the companion is written beside the project";
            EXPECT_LT(elsewhere, size / 10) << ::testing::PrintToString(w.bytes);
        }
    }
}

// The threads a command works on, as the kernel sees them: the command's own
// thread and those it starts. With --threads N or ORVANTA_THREADS=N (the
// option over the variable) it starts N - 1 more than with one thread, so
// that N are at work; by default as many as the cores the process may run
// on, never more, and fewer when it may run on fewer than the machine has.
TEST_F(BatchProcessingTest, ThreadsFollowTheOptionTheVariableAndTheCores) {
    if (!haveStrace())
        GTEST_SKIP() << "strace is not installed";
    // 1200 x 1200 cells, doubled into 2400 x 2400: bands enough for every core.
    writeGtopo30Tile(box.path("W020N40.DEM"), 1200, [](int r, int c) { return 200 + r % 300 + c % 70; });
    ASSERT_EQ(box.run({"gtopo30", box.path("W020N40.DEM"), project(), "--lat", "40", "--lon", "-20", "--width", "600",
                       "--height", "600"})
                  .status,
              0);
    fs::copy_file(project(), box.path("orig.tpr"));
    fs::copy_file(companion(), box.path("orig.bmp"));
    cpu_set_t all;
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    const auto cores = static_cast<unsigned>(CPU_COUNT(&all));
    const std::string log = box.path("clones.log");
    // The threads one `double` starts, under the given CPU set.
    auto threadsStarted = [&](std::vector<std::string> env, std::vector<std::string> options, const cpu_set_t &cpus) {
        fs::copy_file(box.path("orig.tpr"), project(), fs::copy_options::overwrite_existing);
        fs::copy_file(box.path("orig.bmp"), companion(), fs::copy_options::overwrite_existing);
        const std::vector<std::string> sandbox = box.environment;
        box.environment.insert(box.environment.end(), env.begin(), env.end());
        std::vector<std::string> args{"double", project()};
        args.insert(args.end(), options.begin(), options.end());
        EXPECT_EQ(::sched_setaffinity(0, sizeof cpus, &cpus), 0);
        const BatchResult r = runTraced(box, {"-f", "-qq", "-o", log, "-e", "trace=clone,clone3"}, args);
        ::sched_setaffinity(0, sizeof all, &all);
        box.environment = sandbox;
        EXPECT_EQ(r.status, 0) << r.err;
        // A clone's line (or the line it resumes on) ends with the new
        // thread's id.
        const std::regex started("clone3?[ (].*= [1-9][0-9]*$");
        int n = 0;
        std::istringstream lines(readText(log));
        for (std::string line; std::getline(lines, line);)
            n += std::regex_search(line, started) ? 1 : 0;
        return n;
    };
    // With one thread the command starts none to work on: `base` is what it
    // starts for anything else.
    const int base = threadsStarted({}, {"--threads", "1"}, all);
    auto atWork = [&](std::vector<std::string> env, std::vector<std::string> options, const cpu_set_t &cpus) {
        return 1 + threadsStarted(std::move(env), std::move(options), cpus) - base;
    };
    EXPECT_EQ(atWork({}, {"--threads", "3"}, all), 3);
    EXPECT_EQ(atWork({"ORVANTA_THREADS=5"}, {}, all), 5);
    EXPECT_EQ(atWork({"ORVANTA_THREADS=5"}, {"--threads", "2"}, all), 2);
    const std::int64_t rowsEach = bandRows(2400, 7200 + 1800, cores);
    const auto bands = static_cast<unsigned>((2400 + rowsEach - 1) / rowsEach);
    ASSERT_GE(bands, std::min(cores, 8u)) << "too few bands to give every core one";
    // One thread a core, the command's own among them.
    EXPECT_EQ(atWork({}, {}, all), static_cast<int>(std::min(cores, bands)));
    if (cores >= 3) {
        // Two of the cores: two threads.
        cpu_set_t two;
        CPU_ZERO(&two);
        for (int c = 0, kept = 0; c < CPU_SETSIZE && kept < 2; ++c)
            if (CPU_ISSET(c, &all)) {
                CPU_SET(c, &two);
                ++kept;
            }
        EXPECT_EQ(atWork({}, {}, two), 2);
    }
}
