// Running the built orvanta-batch as a user runs it: a private sandbox
// folder with its own temporary folder, the program started with posix_spawn,
// its standard output and error caught in files. Also the small source files
// the imports read, written by the test with the values it needs.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

extern char **environ;

namespace orvanta::test {

struct BatchResult {
    int status = -1; // exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Where a run's standard streams go and where it starts, when not as by
// default (no input, output and error caught in files, the test's folder).
struct RunOptions {
    int stdinFd = -1;     // standard input from this descriptor
    int stdoutFd = -1;    // standard output into this descriptor; out is then empty
    int stderrFd = -1;    // standard error into this descriptor (a terminal, say); err is then empty
    std::string folder;   // the folder the run starts in
    std::string terminal; // a terminal opened as standard input and made the run's controlling one, the
                          // run a session of its own
};

class BatchSandbox {
public:
    BatchSandbox() {
        std::filesystem::create_directories(root_ / "tmp");
        // The user's cache (the index of a folder of tiles) is the sandbox's too.
        environment = {"TMPDIR=" + path("tmp"), "XDG_CACHE_HOME=" + path("cache")};
    }
    BatchSandbox(const BatchSandbox &) = delete;
    BatchSandbox &operator=(const BatchSandbox &) = delete;

    std::string path(const std::string &name) const { return (root_ / name).string(); }
    const std::filesystem::path &root() const { return root_; }

    // The variables a run starts with, before the inherited ones (of which
    // TMPDIR, TEMP and TMP are dropped).
    std::vector<std::string> environment;

    // Runs program (a path under the build tree) with args in the sandbox,
    // TMPDIR pointing into it. stderrFd: where standard error goes instead of
    // a file (a terminal, say). Every run must leave no working folder.
    BatchResult runProgram(const std::string &program, const std::vector<std::string> &args, int stderrFd = -1) {
        RunOptions options;
        options.stderrFd = stderrFd;
        return runProgram(program, args, options);
    }

    BatchResult runProgram(const std::string &program, const std::vector<std::string> &args,
                           const RunOptions &options) {
        // Names of each run's own, so runs may go at once from threads.
        static std::atomic<int> runs{0};
        const int n = runs++;
        const std::string outFile = path("stdout-" + std::to_string(n) + ".txt"),
                          errFile = path("stderr-" + std::to_string(n) + ".txt");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        if (!options.terminal.empty()) {
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
            posix_spawn_file_actions_addopen(&actions, 0, options.terminal.c_str(), O_RDWR, 0);
        } else if (options.stdinFd >= 0) {
            posix_spawn_file_actions_adddup2(&actions, options.stdinFd, 0);
        }
        if (!options.folder.empty())
            posix_spawn_file_actions_addchdir_np(&actions, options.folder.c_str());
        if (options.stdoutFd >= 0)
            posix_spawn_file_actions_adddup2(&actions, options.stdoutFd, 1);
        else
            posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (options.stderrFd >= 0)
            posix_spawn_file_actions_adddup2(&actions, options.stderrFd, 2);
        else
            posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

        // The temporary folder is the sandbox's own, whatever the test
        // runner's variables say; environment adds to or replaces it.
        std::vector<std::string> env = environment;
        for (char **e = environ; *e; ++e) {
            const std::string entry(*e);
            if (entry.rfind("TMPDIR=", 0) != 0 && entry.rfind("TEMP=", 0) != 0 && entry.rfind("TMP=", 0) != 0)
                env.push_back(entry);
        }
        std::vector<char *> envp, argv{const_cast<char *>(program.c_str())};
        for (auto &e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> copies(args);
        for (auto &a : copies)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        BatchResult r;
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        EXPECT_EQ(spawned, 0) << program;
        if (spawned != 0)
            return r;
        int wstatus = 0;
        while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
        }
        r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
        r.out = options.stdoutFd >= 0 ? std::string() : readText(outFile);
        r.err = options.stderrFd >= 0 ? std::string() : readText(errFile);
        std::filesystem::remove(outFile);
        std::filesystem::remove(errFile);
        if (checkTemporaryFolder) {
            EXPECT_EQ(leftovers(), "") << "a working folder was left behind";
        }
        return r;
    }

    // What a run left in the sandbox's temporary folder, one name a line.
    // Wine keeps its server's socket in a "wine-" folder there until the
    // server exits; that folder is wine's, not a working folder of ours.
    std::string leftovers() const {
        std::string names;
        for (const auto &e : std::filesystem::directory_iterator(root_ / "tmp")) {
            const std::string name = e.path().filename().string();
            if (name.rfind("wine-", 0) != 0)
                names += name + "\n";
        }
        return names;
    }

    BatchResult run(const std::vector<std::string> &args, int stderrFd = -1) {
        return runProgram(ORVANTA_BATCH_PROGRAM, args, stderrFd);
    }
    BatchResult run(const std::vector<std::string> &args, const RunOptions &options) {
        return runProgram(ORVANTA_BATCH_PROGRAM, args, options);
    }

    // The files of the sandbox, outside the temporary folder, by name.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto &e : std::filesystem::directory_iterator(root_))
            if (e.path().filename() != "tmp")
                names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Off for runs that are killed on purpose or run beside another.
    bool checkTemporaryFolder = true;

private:
    TempDir folder_;
    const std::filesystem::path root_ = folder_.dir();
};

// A GTOPO30 tile of rows rows (the full tile has 6000; the rest read as 0):
// 4800 big-endian samples a row, sample(row, col) each.
inline void writeGtopo30Tile(const std::string &path, int rows, const std::function<int(int, int)> &sample) {
    std::ofstream out(path, std::ios::binary);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < 4800; ++c) {
            const auto v = static_cast<std::uint16_t>(sample(r, c));
            out.put(static_cast<char>(v >> 8)).put(static_cast<char>(v & 0xff));
        }
}

// A 3-second DEM of rows rows (the full file has 1201): 1201 little-endian
// samples a row.
inline void writeUsgs3Dem(const std::string &path, int rows, const std::function<int(int, int)> &sample) {
    std::ofstream out(path, std::ios::binary);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < 1201; ++c) {
            const auto v = static_cast<std::uint16_t>(sample(r, c));
            out.put(static_cast<char>(v & 0xff)).put(static_cast<char>(v >> 8));
        }
}

} // namespace orvanta::test
