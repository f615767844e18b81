// orvanta-batch grid: a region cut into areas, and the areas run through
// GNU parallel as the README's recipes run them, on this machine and over
// SSH.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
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
    const BatchResult many =
        box.run({"grid", "--lat", "60:0N", "--lon", "0:0E", "--width", "2", "--height", "202", "--area", "2"});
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
    const std::string script = "set -e; cd " + box.root().string() + " && " + b +
                               " grid --lat 39:20N --lon 17:50W --width 10 --height 6 --area 4 >areas.txt\n"
                               "(cd par && parallel --colsep '\\t' -j 4 '" +
                               job +
                               "' <../areas.txt)\n"
                               "(cd seq && while IFS=$'\\t' read -r c1 c2 c3 c4 c5; do " +
                               sequential + "; done <../areas.txt)\n";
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
        EXPECT_EQ(info.out.substr(0, info.out.find("Max")), "Image Width " + std::to_string(4 * width) +
                                                                "\nImage Height " + std::to_string(4 * height) +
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

namespace {

// The indented code blocks of a Markdown text, each with its four spaces of
// indent taken off every line.
std::vector<std::string> indentedBlocks(const std::string &text) {
    std::vector<std::string> blocks;
    std::string block;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("    ", 0) == 0) {
            block += line.substr(4) + "\n";
        } else if (!block.empty()) {
            blocks.push_back(block);
            block.clear();
        }
    }
    if (!block.empty())
        blocks.push_back(block);
    return blocks;
}

// Every file and folder under dir, one path a line.
std::string everythingUnder(const fs::path &dir) {
    std::string names;
    for (const auto &e : fs::recursive_directory_iterator(dir))
        names += e.path().string() + "\n";
    return names;
}

// A remote host on this machine, for GNU parallel's --ssh: the stand-in for
// ssh (tests/standins/ssh_host.sh) runs each command in the host's own
// login folder, with the host's PATH and temporary folder, and logs it, so
// that a test can see what was done there. No server, no port, no key.
struct StandInSshHost {
    fs::path dir;

    // Makes the host's folders; path is its PATH.
    StandInSshHost(const fs::path &folder, const std::string &path) : dir(folder) {
        fs::create_directories(dir / "home");
        fs::create_directories(dir / "tmp");
        // The sanitizers' options of the test's runs hold on the host too.
        std::string environment = "PATH=" + path + "\n";
        for (const char *name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
            if (const char *v = std::getenv(name))
                environment += std::string(name) + "=" + v + "\n";
        writeText(dir / "environment", environment);
    }
    fs::path home() const { return dir / "home"; }
    fs::path tmp() const { return dir / "tmp"; }
    // The ssh command that reaches the host, for GNU parallel's --ssh.
    std::string sshCommand() const {
        return "/bin/bash " ORVANTA_SOURCE_DIR "/tests/standins/ssh_host.sh " + dir.string();
    }
    // The commands the host was asked to run, one a line.
    std::string commands() const { return readText(dir / "commands.log"); }
};

} // namespace

// The README's recipe across machines, run as it stands there (with --ssh
// naming the stand-in for ssh) against a host on this machine that has
// orvanta-batch installed (its own installed copy, on the host's PATH alone)
// and a login folder of its own:
// the tile goes to every run on the host, every area's files come back the
// same as those of the README's recipe on this machine, byte for byte, and
// nothing is left on the host. Two runs of the recipe at once, sixteen jobs
// each on the one host, so that jobs that share a folder on the host (or
// its parents) lose their files to another job's clean-up.
TEST(BatchGrid, AreasRunOverSshThroughGnuParallel) {
    // The README's two recipes for the 4 x 4 degree region.
    std::string onThisMachine, overSsh;
    for (const std::string &block : indentedBlocks(readText(ORVANTA_SOURCE_DIR "/README.md")))
        if (block.rfind("orvanta-batch grid --lat 40:0N", 0) == 0)
            (block.find("--sshloginfile") != std::string::npos ? overSsh : onThisMachine) = block;
    ASSERT_FALSE(onThisMachine.empty()) << "the README shows no recipe for this machine";
    ASSERT_FALSE(overSsh.empty()) << "the README shows no recipe over SSH";

    BatchSandbox box;
    const fs::path here = box.root() / "here", host = box.root() / "host";
    const fs::path theres[] = {box.root() / "there-a", box.root() / "there-b"};
    for (const fs::path &d : {here, theres[0], theres[1]})
        fs::create_directories(d);
    const BatchResult install = box.runProgram(
        ORVANTA_CMAKE_COMMAND, {"--install", ORVANTA_BINARY_DIR, "--prefix", (host / "prefix").string()});
    ASSERT_EQ(install.status, 0) << install.err;
    const StandInSshHost ssh(host, (host / "prefix/bin").string() + ":/usr/bin:/bin");
    // GNU parallel reaches the host through the stand-in, and starts rsync
    // with it too.
    const std::string parallel = "parallel ";
    const std::size_t at = overSsh.find(parallel);
    ASSERT_NE(at, std::string::npos) << overSsh;
    const std::string recipe =
        overSsh.substr(0, at) + parallel + "--ssh '" + ssh.sshCommand() + "' " + overSsh.substr(at + parallel.size());

    for (const fs::path &d : {here, theres[0], theres[1]})
        ASSERT_EQ(box.runProgram(ORVANTA_SAMPLE_TILE_PROGRAM, {(d / "W020N40.DEM").string()}).status, 0);
    for (const fs::path &there : theres)
        writeText(there / "hosts", "16/builder@far-host\n");
    // This machine's orvanta-batch is the build's.
    const std::string path = "export PATH=" + fs::path(ORVANTA_BATCH_PROGRAM).parent_path().string() + ":\"$PATH\"\n";
    const BatchResult local =
        box.runProgram("/bin/bash", {"-c", "set -o pipefail\ncd " + here.string() + "\n" + path + onThisMachine});
    ASSERT_EQ(local.status, 0) << local.err;
    std::string both = "set -o pipefail\n" + path;
    for (const fs::path &there : theres)
        both += "(cd " + there.string() + " && " + recipe + ") & pids+=($!)\n";
    both += "wait ${pids[0]}; first=$?\nwait ${pids[1]} && exit $first\n";
    const BatchResult remote = box.runProgram("/bin/bash", {"-c", both});
    ASSERT_EQ(remote.status, 0) << remote.err;

    // The areas, as the recipe's first line prints them.
    const BatchResult grid =
        box.runProgram("/bin/bash", {"-c", path + onThisMachine.substr(0, onThisMachine.find(" |"))});
    ASSERT_EQ(grid.status, 0) << grid.err;
    std::istringstream lines(grid.out);
    std::vector<std::string> names;
    for (std::string line; std::getline(lines, line);)
        names.push_back(line.substr(0, line.find('\t')));
    EXPECT_EQ(names.size(), 16u);
    std::vector<std::string> asked;
    std::istringstream commands(ssh.commands());
    for (std::string line; std::getline(commands, line);)
        asked.push_back(line);
    // Whether the host's rsync sent back a file of that name from a run's
    // folder there.
    const auto sent = [&asked](const std::string &file) {
        return std::any_of(asked.begin(), asked.end(), [&file](const std::string &l) {
            return l.find("rsync --server --sender ") != std::string::npos && l.size() > file.size() &&
                   l.compare(l.size() - file.size() - 1, std::string::npos, "/" + file) == 0;
        });
    };
    for (const fs::path &there : theres) {
        std::vector<std::string> expected{"W020N40.DEM", "hosts"};
        for (const std::string &name : names) {
            for (const char *ext : {".tpr", ".bmp", ".dem"}) {
                const std::vector<std::uint8_t> bytes = readAll((there / (name + ext)).string());
                EXPECT_FALSE(bytes.empty()) << there << ": " << name << ext << " did not come back";
                EXPECT_TRUE(bytes == readAll((here / (name + ext)).string())) << there << ": " << name << ext;
                expected.push_back(name + ext);
                EXPECT_TRUE(sent(name + ext)) << name << ext << " was not sent back from the host";
            }
            // One degree at 15 arc-seconds once doubled.
            EXPECT_EQ(fs::file_size(there / (name + ".dem")), 240u * 240u * 2u) << there << ": " << name;
        }
        std::sort(expected.begin(), expected.end());
        std::vector<std::string> came;
        for (const auto &e : fs::directory_iterator(there))
            came.push_back(e.path().filename().string());
        std::sort(came.begin(), came.end());
        EXPECT_EQ(came, expected) << there;
    }
    // The tile went to every job of both runs, each into a folder of its
    // own there: jobs that share a folder share the tile, and the first
    // job's clean-up takes it from the others.
    std::set<std::string> folders;
    std::size_t received = 0;
    for (const std::string &l : asked)
        if (l.rfind("rsync --server ", 0) == 0 && l.find("--sender") == std::string::npos) {
            ++received;
            std::string folder = l.substr(l.rfind(' ') + 1);
            while (folder.size() > 1 && folder.back() == '/')
                folder.pop_back();
            if (folder.rfind("./", 0) == 0)
                folder.erase(0, 2);
            // A folder right in the login folder: folders with a parent of
            // their own share it, and a job's clean-up removes that parent
            // once empty while another job is making its folder in it.
            EXPECT_EQ(folder.find('/'), std::string::npos) << folder << " is not right in the login folder";
            folders.insert(folder);
        }
    EXPECT_EQ(received, 2 * names.size());
    EXPECT_EQ(folders.size(), 2 * names.size()) << "jobs on one host shared a folder";
    EXPECT_EQ(everythingUnder(ssh.home()), "") << "left on the host";
    EXPECT_EQ(everythingUnder(ssh.tmp()), "") << "left in the host's temporary folder";
}
