// orvanta-batch grid: a region cut into areas, and the areas run through
// GNU parallel as the README's recipe runs them.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/batch_run.h"
#include "tests/support/file_bytes.h"

using namespace orvanta::test;
namespace fs = std::filesystem;

TEST(BatchGrid, AreasNorthWestFirstTheLastRowAndColumnNarrower) {
    struct Case {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"--lat", "51:0N", "--lon", "1:0W", "--width", "125", "--height", "70", "--area", "60"},
         "N51W001_00_00\t51:00N\t1:00W\t60\t60\n"
         "N51W001_00_01\t51:00N\t0:00E\t60\t60\n"
         "N51W001_00_02\t51:00N\t1:00E\t5\t60\n"
         "N51W001_01_00\t50:00N\t1:00W\t60\t10\n"
         "N51W001_01_01\t50:00N\t0:00E\t60\t10\n"
         "N51W001_01_02\t50:00N\t1:00E\t5\t10\n"},
        // Across the equator, with a corner of half a minute; decimal degrees.
        {{"--lat", "0.25", "--lon", "0:0.5W", "--width", "4", "--height", "40", "--area", "30"},
         "N00W000_00_00\t0:15N\t0:00.5W\t4\t30\n"
         "N00W000_01_00\t0:15S\t0:00.5W\t4\t10\n"},
        // A region larger than one import, up to the edges of the globe.
        {{"--lat", "89:0S", "--lon", "178:0E", "--width", "120", "--height", "59", "--area", "600"},
         "S89E178_00_00\t89:00S\t178:00E\t120\t59\n"},
    };
    BatchSandbox box;
    for (const Case &k : cases) {
        std::vector<std::string> args{"grid"};
        args.insert(args.end(), k.args.begin(), k.args.end());
        const BatchResult r = box.run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, k.out) << k.args[1];
    }

    // Index digits grow with the count: 101 rows of 2 minutes.
    const BatchResult many = box.run({"grid", "--lat", "60:0N", "--lon", "0:0E", "--width", "2", "--height", "202",
                                      "--area", "2"});
    ASSERT_EQ(many.status, 0) << many.err;
    EXPECT_EQ(many.out.substr(0, many.out.find('\n')), "N60E000_000_00\t60:00N\t0:00E\t2\t2");
    EXPECT_NE(many.out.find("N60E000_100_00\t56:40N\t0:00E\t2\t2\n"), std::string::npos);
}

TEST(BatchGrid, RefusesAreasNoImportMakesAndRegionsOffTheGlobe) {
    const char *base[] = {"grid", "--lat", "51:0N", "--lon", "1:0W", "--width", "120", "--height", "120"};
    struct Case {
        std::vector<std::string> more;
        const char *why;
    } cases[] = {
        {{"--area", "3"}, "even"},
        {{"--area", "0"}, "below the minimum 2"},
        {{"--area", "602"}, "above the maximum 600"},
        {{}, "--area is required"},
        {{"--area", "60", "--height", "0"}, "below the minimum 1"},
        {{"--area", "60", "--lat", "89:0S", "--height", "120"}, "south pole"},
        {{"--area", "60", "--lon", "179:0E"}, "180 degrees"},
    };
    BatchSandbox box;
    for (const Case &k : cases) {
        std::vector<std::string> args(std::begin(base), std::end(base));
        args.insert(args.end(), k.more.begin(), k.more.end());
        const BatchResult r = box.run(args);
        EXPECT_EQ(r.status, 2) << k.why;
        EXPECT_TRUE(r.out.empty()) << k.why;
        EXPECT_NE(r.err.find(k.why), std::string::npos) << r.err;
    }
}

// The recipe on this machine: every area imported, doubled and exported by
// its own runs, four at a time. Each area's files are those of the same
// commands run one after the other, at the area's size.
TEST(BatchGrid, AreasRunThroughGnuParallel) {
    BatchSandbox box;
    const BatchResult version = box.runProgram("/bin/sh", {"-c", "parallel --version"});
    ASSERT_EQ(version.status, 0) << "GNU parallel is not installed";
    ASSERT_EQ(version.out.rfind("GNU parallel", 0), 0u) << "another parallel: " << version.out;

    const std::string tile = box.path("W020N40.DEM");
    ASSERT_EQ(box.runProgram(ORVANTA_SAMPLE_TILE_PROGRAM, {tile}).status, 0);
    fs::create_directories(box.root() / "par");
    fs::create_directories(box.root() / "seq");
    const std::string b = ORVANTA_BATCH_PROGRAM;
    // One area's commands; {1} to {5} are the columns of its line.
    const std::string job = b + " gtopo30 " + tile + " {1}.tpr --lat {2} --lon {3} --width {4} --height {5} " +
                            "--threads 1 && " + b + " double {1}.tpr --threads 1 && " + b +
                            " export-dem {1}.tpr {1}.dem --threads 1";
    std::string sequential = job;
    for (const char *column : {"{1}", "{2}", "{3}", "{4}", "{5}"})
        for (std::size_t at; (at = sequential.find(column)) != std::string::npos;)
            sequential.replace(at, 3, std::string("$c") + column[1]);
    const std::string script =
        "set -e; cd " + box.root().string() + " && " + b +
        " grid --lat 39:20N --lon 17:50W --width 10 --height 6 --area 4 >areas.txt\n"
        "(cd par && parallel --colsep '\\t' -j 4 '" + job + "' <../areas.txt)\n"
        "(cd seq && while IFS=$'\\t' read -r c1 c2 c3 c4 c5; do " + sequential + "; done <../areas.txt)\n";
    const BatchResult run = box.runProgram("/bin/bash", {"-c", script});
    ASSERT_EQ(run.status, 0) << run.err;

    // Areas of 4 x 4, 4 x 4, 2 x 4 minutes, then 4 x 2, 4 x 2, 2 x 2.
    std::istringstream lines(readText(box.root() / "areas.txt"));
    std::string line;
    int areas = 0;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name, lat, lon;
        int width = 0, height = 0;
        fields >> name >> lat >> lon >> width >> height;
        const int row = std::stoi(name.substr(8, 2)), col = std::stoi(name.substr(11, 2));
        EXPECT_EQ(width, col < 2 ? 4 : 2) << name;
        EXPECT_EQ(height, row < 1 ? 4 : 2) << name;
        ++areas;

        // Two cells a minute at 30 arc-seconds, doubled once: 4 a minute.
        const BatchResult info = box.run({"info", box.path("par/" + name + ".tpr")});
        EXPECT_EQ(info.out.substr(0, info.out.find("Max")),
                  "Image Width " + std::to_string(4 * width) + "\nImage Height " + std::to_string(4 * height) +
                      "\nResolution 15 ArcSec\n")
            << name;
        EXPECT_EQ(fs::file_size(box.path("par/" + name + ".dem")),
                  static_cast<std::uintmax_t>(4 * width * 4 * height * 2))
            << name;
        for (const char *ext : {".tpr", ".bmp", ".dem"})
            EXPECT_TRUE(readAll(box.path("par/" + name + ext)) == readAll(box.path("seq/" + name + ext)))
                << name << ext;
    }
    EXPECT_EQ(areas, 6);
}
