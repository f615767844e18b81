// Reads back the records that orvanta-standin appends to its log: one entry
// per run, in the order of the runs, each the run's argv (argv[0] first).
// Header-only, so that engine tests and widget tests can both use it.
#pragma once

#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace orvanta {

using StandinRun = std::vector<std::string>;

// The converter writes the BGL under its own name in a private folder
// beside it ("DIR/NAME.bgl.partPID-XXXXXX/NAME.bgl"), which then replaces
// the BGL: an argument of that form reads back as the name it stands for
// ("DIR/NAME.bgl"), also in the Windows form a tool under Wine is given.
inline std::string bglNameOf(const std::string &argument) {
    static const std::regex staged(R"(^((?:.*[/\\])?)([^/\\]+)\.part[0-9]+-[A-Za-z0-9]{6}[/\\]\2$)");
    return std::regex_replace(argument, staged, "$1$2");
}

// Empty when the log does not exist. A record cut short (a run still
// writing, or a malformed file) ends the list.
inline std::vector<StandinRun> readStandinLog(const std::string &path) {
    std::vector<StandinRun> runs;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("argc ", 0) != 0)
            break;
        const long count = std::strtol(line.c_str() + 5, nullptr, 10);
        StandinRun run;
        while (static_cast<long>(run.size()) < count && std::getline(in, line))
            run.push_back(bglNameOf(line));
        if (static_cast<long>(run.size()) < count)
            break;
        runs.push_back(std::move(run));
    }
    return runs;
}

} // namespace orvanta
