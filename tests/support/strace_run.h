// orvanta-batch run under strace, the kernel's view of a run: to stop it at
// an exact system call, or to see which files it wrote and how much.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "tests/support/batch_run.h"

namespace orvanta::test {

inline bool haveStrace() { return ::access("/usr/bin/strace", X_OK) == 0; }

// orvanta-batch with args under strace with its options; the run's status
// and output. The sandbox's check for working folders is off: a killed run
// leaves its working folder, which the next run cleans.
inline BatchResult runTraced(BatchSandbox &box, std::vector<std::string> options,
                             const std::vector<std::string> &args) {
    options.push_back(ORVANTA_BATCH_PROGRAM);
    options.insert(options.end(), args.begin(), args.end());
    box.checkTemporaryFolder = false;
    // The leak checker cannot work under a tracer.
    const char *asan = std::getenv("ASAN_OPTIONS");
    const std::string asanBefore = asan ? asan : "";
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    BatchResult r = box.runProgram("/usr/bin/strace", options);
    if (asan)
        setenv("ASAN_OPTIONS", asanBefore.c_str(), 1);
    else
        unsetenv("ASAN_OPTIONS");
    box.checkTemporaryFolder = true;
    return r;
}

// The same, for the status alone.
inline int runUnderStrace(BatchSandbox &box, std::vector<std::string> options, const std::vector<std::string> &args) {
    return runTraced(box, std::move(options), args).status;
}

// What one run wrote: the bytes each file received (writes and the
// kernel's copies), by name. A file of the sandbox is named as it is there
// ("P.bmp"), a file of the run's working folder "working/NAME"; the
// process id and the random part of a temporary name are left out
// ("P.bmp.part").
struct WrittenFiles {
    int status = -1;
    std::map<std::string, std::int64_t> bytes;
};

inline WrittenFiles runWatchingWrites(BatchSandbox &box, const std::vector<std::string> &args) {
    const std::string log = box.path("strace.log");
    WrittenFiles w;
    w.status = runUnderStrace(box,
                              {"-f", "-qq", "-y", "-s", "0", "-o", log, "-e",
                               "trace=write,pwrite64,writev,pwritev,pwritev2,copy_file_range,sendfile,splice"},
                              args);
    const std::string root = std::filesystem::canonical(box.root()).string() + "/";
    const std::regex workingFolder("^tmp/orvanta-[0-9]+-[A-Za-z0-9]{6}/");
    const std::regex partName("\\.part[0-9]+-[A-Za-z0-9]{6}$");
    auto name = [&](std::string path) {
        if (path.rfind(root, 0) != 0)
            return std::string(); // the terminal, a pipe, the system's files
        path = std::regex_replace(path.substr(root.size()), workingFolder, "working/");
        return std::regex_replace(path, partName, ".part");
    };
    // The file a call writes: the first argument, the third for a copy.
    const std::regex written("^[0-9]+ +(write|pwrite64|writev|pwritev2?|sendfile|splice)\\([0-9]+<([^>]*)>");
    const std::regex copied("^[0-9]+ +copy_file_range\\([0-9]+<[^>]*>, [^,]+, [0-9]+<([^>]*)>");
    const std::regex unfinished("^([0-9]+) .*<unfinished \\.\\.\\.>$");
    const std::regex resumed("^([0-9]+) +<\\.\\.\\. [a-z0-9_]+ resumed>");
    const std::regex result("\\) += ([0-9]+)$");
    std::map<std::string, std::string> pending; // pid -> the start of a call not finished yet
    std::istringstream lines(readText(log));
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_search(line, m, unfinished)) {
            pending[m[1]] = line;
            continue;
        }
        if (std::regex_search(line, m, resumed)) {
            const std::string pid = m[1];
            line = pending[pid] + " " + line; // the start names the file, the end the bytes
            pending.erase(pid);
        }
        std::smatch file, bytes;
        const bool isWrite = std::regex_search(line, file, written);
        if (!isWrite && !std::regex_search(line, file, copied))
            continue;
        if (!std::regex_search(line, bytes, result))
            continue; // failed
        const std::string path = name(file[isWrite ? 2 : 1]);
        if (!path.empty())
            w.bytes[path] += std::stoll(bytes[1]);
    }
    std::filesystem::remove(log);
    return w;
}

} // namespace orvanta::test
