// orvanta-batch's manners as a command-line program, run as a process: the
// one style of its messages (the argument parser's included), the options
// every command takes (--quiet, --threads), --cell under one name for the
// imports, and info's JSON beside its text.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/support/batch_run.h"
#include "tests/support/file_bytes.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/project_builder.h"

using namespace orvanta;
using namespace orvanta::test;

namespace {

// The command names, as the program's --help lists them.
std::vector<std::string> commandNames(BatchSandbox &box) {
    const BatchResult help = box.run({"--help"});
    EXPECT_EQ(help.status, 0);
    std::vector<std::string> names;
    std::istringstream lines(help.out.substr(help.out.find("Commands:\n") + 10));
    for (std::string line; std::getline(lines, line) && !line.empty();)
        names.push_back(line.substr(2, line.find(' ', 2) - 2));
    return names;
}

// One line "orvanta-batch: COMMAND: what happened": the reason starts in
// lower case (or with a name in capitals, a quote, a dash or a digit) and
// ends without a full stop.
bool inTheProgramsStyle(const std::string &err, const std::string &command) {
    static const std::regex line("[^A-Z\\n]([^\\n]*[^.\\n])?\\n|[A-Z][A-Z][^\\n]*[^.\\n]\\n");
    const std::string prefix = "orvanta-batch: " + command + ": ";
    return err.rfind(prefix, 0) == 0 && std::regex_match(err.substr(prefix.size()), line);
}

class BatchInterfaceTest : public ::testing::Test {
protected:
    // A GTOPO30 tile of 4 rows at 40 N 20 W; an area 10 minutes high needs
    // 20, so the rest read as 0 and the import notes it.
    std::string shortTile() {
        const std::string tile = box.path("W020N40.DEM");
        writeGtopo30Tile(tile, 4, [](int r, int c) { return 300 + 100 * r + c; });
        return tile;
    }

public:
    BatchSandbox box;
};

} // namespace

TEST_F(BatchInterfaceTest, EveryCommandSpeaksInOneStyleAndTakesTheCommonOptions) {
    const std::vector<std::string> names = commandNames(box);
    ASSERT_GE(names.size(), 17u);
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        // The parser's refusal, in the program's words.
        const BatchResult bogus = box.run({name, "--bogus"});
        EXPECT_EQ(bogus.status, 2);
        EXPECT_EQ(bogus.err,
                  "orvanta-batch: " + name + ": unknown option '--bogus'; see orvanta-batch " + name + " --help\n");
        const BatchResult help = box.run({name, "--help"});
        EXPECT_EQ(help.status, 0);
        for (const char *option : {"--quiet ", "--threads <N> ", "-h, --help "})
            EXPECT_NE(help.out.find(option), std::string::npos) << option << "\n" << help.out;
        const BatchResult threads = box.run({name, "--threads", "0", "--quiet"});
        EXPECT_EQ(threads.status, 2);
        EXPECT_EQ(threads.err, "orvanta-batch: " + name + ": --threads 0: not a whole number from 1 to 256\n");
    }
    const BatchResult programHelp = box.run({"--help"});
    for (const char *option : {"\n  --threads N ", "\n  --quiet ", "orvanta-batch: COMMAND: what happened"})
        EXPECT_NE(programHelp.out.find(option), std::string::npos) << option;

    const std::string tile = shortTile(), project = box.path("P.tpr");
    ASSERT_TRUE(ProjectBuilder().cells(2, 2, 30).write(project));
    const struct {
        std::vector<std::string> args;
        int status;
        std::string line; // after "orvanta-batch: COMMAND: "
    } cases[] = {
        // The parser's other refusals.
        {{"info", project, "-bogus", "--zap=1"}, 2, "unknown options '-bogus', '--zap'; see orvanta-batch info --help"},
        {{"gtopo30", tile, project, "--lat"}, 2, "missing value after '--lat'; see orvanta-batch gtopo30 --help"},
        {{"info", project, "--quiet=yes"}, 2, "unexpected value after '--quiet'; see orvanta-batch info --help"},
        // A reason that is a sentence of the desktop program's starts in
        // lower case here; names in capitals stay.
        {{"gtopo30", tile, box.path("Q.tpr"), "--lat", "41", "--lon", "-20"},
         2,
         "location is outside the Area of this DEM File (DEM covers (N) -10 to 40 (E) -20 to 20)"},
        {{"bgl", project, box.path("x.bgl"), "--sdk", box.path("nowhere")},
         1,
         "the terrain SDK tools resample.exe and tmf2bgl.exe are not in " + box.path("nowhere") + "/"},
        {{"info", box.path("none.tpr")},
         1,
         "cannot read the project '" + box.path("none.tpr") + "': No such file or directory"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        const BatchResult r = box.run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, "orvanta-batch: " + c.args[0] + ": " + c.line + "\n");
        EXPECT_TRUE(inTheProgramsStyle(r.err, c.args[0])) << r.err;
    }
}

TEST_F(BatchInterfaceTest, QuietRunsShowNoBarsAndNoNotesButTheirFailures) {
    const std::string tile = shortTile();
    auto import = [&](const std::string &project, std::vector<std::string> extra, int stderrFd) {
        std::vector<std::string> args{"gtopo30", tile, box.path(project), "--lat", "40", "--lon", "-20",
                                      "--width", "4",  "--height",        "10"};
        args.insert(args.end(), extra.begin(), extra.end());
        return box.run(args, stderrFd);
    };
    const std::string note = "orvanta-batch: gtopo30: 128 cells past the end of '" + tile + "' read as 0";

    // On a terminal: the bar and the note, then nothing at all.
    Terminal loud;
    EXPECT_EQ(import("loud.tpr", {}, loud.fd()).status, 0);
    const std::string shownLoud = loud.shown();
    EXPECT_NE(shownLoud.find("Getting data ["), std::string::npos) << shownLoud;
    EXPECT_NE(shownLoud.find(note), std::string::npos) << shownLoud;
    Terminal quiet;
    EXPECT_EQ(import("quiet.tpr", {"--quiet"}, quiet.fd()).status, 0);
    EXPECT_EQ(quiet.shown(), "");
    EXPECT_EQ(readAll(box.path("quiet.bmp")), readAll(box.path("loud.bmp")));

    // Off a terminal the note is the only line; quiet, there is none.
    EXPECT_EQ(import("P.tpr", {}, -1).err, note + "\n");
    EXPECT_EQ(import("P.tpr", {"--quiet"}, -1).err, "");

    // A refusal and a failure print all the same.
    Terminal refused;
    const BatchResult r =
        box.run({"gtopo30", tile, box.path("R.tpr"), "--quiet", "--lat", "41", "--lon", "-20"}, refused.fd());
    EXPECT_EQ(r.status, 2);
    const std::string shownRefused = refused.shown();
    EXPECT_EQ(shownRefused.find("location is outside the Area"), 24u) << shownRefused;
    const BatchResult failed = box.run({"info", box.path("none.tpr"), "--quiet"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_TRUE(inTheProgramsStyle(failed.err, "info")) << failed.err;
}

// greyscale names its cell size --cell, as import does; --resolution, its
// earlier name, is the same option.
TEST_F(BatchInterfaceTest, GreyscaleTakesTheCellSizeAsCell) {
    // A 3 x 2 PPM of grey levels.
    std::string ppm = "P6\n3 2\n255\n";
    for (int g : {0, 50, 100, 150, 200, 250})
        ppm += std::string(3, static_cast<char>(g));
    writeText(box.path("g.ppm"), ppm);
    auto greyscale = [&](const std::string &project, std::vector<std::string> extra) {
        std::vector<std::string> args{"greyscale", box.path("g.ppm"), box.path(project), "--black", "0", "--white",
                                      "1000"};
        args.insert(args.end(), extra.begin(), extra.end());
        return box.run(args);
    };
    const struct {
        std::vector<std::string> option;
        const char *cellLine; // line 15 of the project
    } cases[] = {
        {{}, "30.000000"},
        {{"--cell", "7.5"}, "7.500000"},
        {{"--cell", "3.0"}, "3.000000"},
        {{"--resolution", "7.5"}, "7.500000"},
        {{"--cell=15"}, "15.000000"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cellLine);
        const BatchResult r = greyscale("P.tpr", c.option);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(lines(readText(box.path("P.tpr"))).at(14), c.cellLine);
    }
    EXPECT_EQ(readText(box.path("P.tpr")), (greyscale("Q.tpr", {"--resolution", "15"}), readText(box.path("Q.tpr"))));

    // A size that is none of the five is refused under the name typed, in
    // the words import uses.
    const BatchResult cell = greyscale("R.tpr", {"--cell", "60"});
    EXPECT_EQ(cell.status, 2);
    EXPECT_EQ(cell.err, "orvanta-batch: greyscale: --cell 60: not one of 30, 15, 7.5, 3.75, 3\n");
    const BatchResult resolution = greyscale("R.tpr", {"--resolution", "20"});
    EXPECT_EQ(resolution.err, "orvanta-batch: greyscale: --resolution 20: not one of 30, 15, 7.5, 3.75, 3\n");
    const BatchResult import =
        box.run({"import", box.path("g.ppm"), box.path("R.tpr"), "--lat", "1", "--lon", "1", "--cell", "60"});
    EXPECT_EQ(import.err, "orvanta-batch: import: --cell 60: not one of 30, 15, 7.5, 3.75, 3\n");
    EXPECT_FALSE(std::filesystem::exists(box.path("R.tpr")));
    const BatchResult help = box.run({"greyscale", "--help"});
    EXPECT_NE(help.out.find("--cell, --resolution <SEC>"), std::string::npos) << help.out;
}

TEST_F(BatchInterfaceTest, InfoJsonDescribesTheProjectBesideTheText) {
    // Python's json module reads the object; the script prints the fields
    // one a line, in a form the test compares whole.
    const std::string script = R"(import json, sys
d = json.load(open(sys.argv[1]))
assert isinstance(d, dict)
print("nw", d["north_west"]["latitude"], d["north_west"]["longitude"])
e = d["extent"]
print("extent", e["west"], e["south"], e["east"], e["north"])
print("cell", d["cell_size_arcsec"], "rows", d["rows"], "columns", d["columns"])
s = d["statistics"]
print("max", s["max_alt"]["metres"], s["max_alt"]["feet"], "min", s["min_alt"]["metres"], s["min_alt"]["feet"])
print("lod", json.dumps(d["lod"]), "base", d["base_elevation_m"], "compression", json.dumps(d["compression"]))
)";
    writeText(box.path("read.py"), script);
    const struct {
        const char *name;
        ProjectBuilder project;
        std::int32_t minAlt, maxAlt;
        std::string text, python;
    } cases[] = {
        {"south-west, a level, no compression",
         ProjectBuilder()
             .south(33, 52.5)
             .west(151, 12)
             .size(6, 3)
             .cells(48, 24, 7.5)
             .levelOfDetail(6)
             .baseElevation(-30),
         -12, 1234,
         "Image Width 48\nImage Height 24\nResolution 7.5 ArcSec\nMax Alt. 1234 (4048 ft)\nMin Alt. -12 (-39 ft)\n",
         "nw -33.875 -151.2\nextent -151.2 -33.925 -151.1 -33.875\ncell 7.5 rows 24 columns 48\n"
         "max 1234 4048 min -12 -39\nlod 5 base -30 compression false\n"},
        {"north-east, automatic, compressed",
         ProjectBuilder().north(51, 30).east(0, 15).size(60, 30).cells(120, 60, 30).compression(1), 0, 0,
         "Image Width 120\nImage Height 60\nResolution 30 ArcSec\nMax Alt. 0 (0 ft)\nMin Alt. 0 (0 ft)\n",
         "nw 51.5 0.25\nextent 0.25 51 1.25 51.5\ncell 30 rows 60 columns 120\n"
         "max 0 0 min 0 0\nlod \"auto\" base 0 compression true\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ProjectValues v = c.project.values();
        v.minAlt = c.minAlt;
        v.maxAlt = c.maxAlt;
        ASSERT_TRUE(ProjectBuilder(c.project).write(box.path("P.tpr")));
        // The statistics as an import left them.
        writeText(box.path("P.tpr"), projectText(v));

        const BatchResult text = box.run({"info", box.path("P.tpr")});
        ASSERT_EQ(text.status, 0) << text.err;
        EXPECT_EQ(text.out, c.text);
        const BatchResult json = box.run({"info", "--json", box.path("P.tpr")});
        ASSERT_EQ(json.status, 0) << json.err;
        EXPECT_EQ(json.err, "");
        // One object on one line.
        EXPECT_EQ(json.out.find('\n'), json.out.size() - 1) << json.out;
        writeText(box.path("info.json"), json.out);
        const BatchResult parsed = box.runProgram("/usr/bin/python3", {box.path("read.py"), box.path("info.json")});
        ASSERT_EQ(parsed.status, 0) << parsed.err << json.out;
        EXPECT_EQ(parsed.out, c.python) << json.out;
    }

    // What info refuses, it refuses with --json too, and prints nothing.
    const BatchResult missing = box.run({"info", "--json", box.path("none.tpr")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
}
