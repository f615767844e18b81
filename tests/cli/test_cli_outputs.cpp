// Every export of orvanta-batch against every kind of target: a regular file
// (replaced), a link to one (stays a link), a FIFO, a character device and
// links to them (written in place, still what they were, the bytes in them),
// standard output as "-" and as /dev/stdout into a pipe and into a file, and a
// socket (refused with the system's reason). Devices are made with mknod in
// the test's own folder, never the system's ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/support/batch_run.h"
#include "tests/support/file_bytes.h"
#include "tests/support/project_builder.h"

using namespace orvanta;
using namespace orvanta::test;
namespace fs = std::filesystem;

namespace {

std::string readAllFrom(int fd) {
    std::string bytes;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return bytes;
        bytes.append(buf, static_cast<std::size_t>(n));
    }
}

// A run in folder with its standard output on stdoutFd. terminal: a
// pseudo-terminal that the run takes as its controlling terminal (standard
// input), in a session of its own.
RunOptions outputIn(const std::string &folder, int stdoutFd, const std::string &terminal = {}) {
    RunOptions options;
    options.folder = folder;
    options.stdoutFd = stdoutFd;
    options.terminal = terminal;
    return options;
}

// A character device that shows what is written into it: a node of the
// test's own for the controlling terminal (5, 0), which for a run started as
// a session of its own on a pseudo-terminal (RunOptions' terminal) is that
// terminal's slave; the test reads the bytes from the master. The terminal
// is raw, so the bytes arrive as they were written.
class TerminalNode {
public:
    explicit TerminalNode(const std::string &path) {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            return;
        const char *name = ::ptsname(master_);
        if (!name)
            return;
        slaveName_ = name;
        // Held open, so that the master reads what arrives whoever opens it.
        slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        struct termios raw {};
        if (slave_ < 0 || ::tcgetattr(slave_, &raw) != 0)
            return;
        ::cfmakeraw(&raw);
        if (::tcsetattr(slave_, TCSANOW, &raw) != 0)
            return;
        made_ = ::mknod(path.c_str(), S_IFCHR | 0600, makedev(5, 0)) == 0;
    }
    ~TerminalNode() {
        if (slave_ >= 0)
            ::close(slave_);
        if (master_ >= 0)
            ::close(master_);
    }
    TerminalNode(const TerminalNode &) = delete;
    TerminalNode &operator=(const TerminalNode &) = delete;

    bool made() const { return made_; }
    const std::string &terminal() const { return slaveName_; }
    // What was written since the last call (the run has ended).
    std::string take() {
        std::string bytes;
        char buf[65536];
        pollfd ready{master_, POLLIN, 0};
        while (::poll(&ready, 1, 100) > 0) {
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0)
                break;
            bytes.append(buf, static_cast<std::size_t>(n));
        }
        return bytes;
    }

private:
    int master_ = -1, slave_ = -1;
    std::string slaveName_;
    bool made_ = false;
};

class BatchOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        sdk = box.root() / "sdk";
        fs::create_directories(sdk);
        for (const char *tool : {"resample.exe", "tmfcompress.exe", "tmf2bgl.exe"})
            fs::copy_file(fs::path(ORVANTA_SDK_STANDIN_DIR) / tool, sdk / tool);
        setenv("XDG_DATA_HOME", box.path("data").c_str(), 1);
        fs::create_directories(box.path("out"));
        ASSERT_TRUE(ProjectBuilder()
                        .north(50, 30)
                        .west(5, 15)
                        .size(60, 60)
                        .cells(4, 3, 15)
                        .compression(1)
                        .elevations([](int x, int y) { return 1000 + 10 * y + x; })
                        .write(project()));
    }

    std::string project() const { return box.path("P.tpr"); }

    struct Export {
        const char *command;
        std::vector<std::string> options;
    };
    std::vector<Export> exports() const {
        return {{"export-dem", {}},
                {"export-inf", {"--dem", "/x/a.dem", "--dest", "/x"}},
                {"export-hdr", {}},
                {"export-geotiff", {}},
                {"bgl", {"--sdk", sdk.string()}}};
    }
    std::vector<std::string> args(const Export &e, const std::string &target,
                                  const std::vector<std::string> &more = {}) const {
        std::vector<std::string> a = {e.command, project(), target};
        a.insert(a.end(), e.options.begin(), e.options.end());
        a.insert(a.end(), more.begin(), more.end());
        return a;
    }
    // The bytes an export writes into a regular file; for bgl as the
    // converter wrote them (the bounds check, which edits only a regular
    // file, left out).
    std::string reference(const Export &e) {
        const std::string path = box.path(std::string("ref-") + e.command);
        const bool bgl = std::string(e.command) == "bgl";
        const BatchResult r =
            box.run(args(e, path, bgl ? std::vector<std::string>{"--no-correct"} : std::vector<std::string>{}));
        EXPECT_EQ(r.status, 0) << e.command << ": " << r.err;
        return readText(path);
    }

public:
    BatchSandbox box;
    fs::path sdk;
};

} // namespace

TEST_F(BatchOutputTest, EveryExportWritesDevicesFifosAndLinksInPlace) {
    const std::string fifo = box.path("out/fifo"), device = box.path("out/device"), null = box.path("out/null");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    TerminalNode node(device);
    const bool devices = node.made() && ::mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    fs::create_symlink("fifo", box.path("out/to-fifo"));
    if (devices)
        fs::create_symlink("device", box.path("out/to-device"));
    const int stdoutFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(stdoutFd, 0);

    for (const Export &e : exports()) {
        SCOPED_TRACE(e.command);
        const std::string expected = reference(e);
        ASSERT_FALSE(expected.empty());
        const bool bgl = std::string(e.command) == "bgl";
        for (const std::string name : {"fifo", "to-fifo", "device", "to-device", "null"}) {
            SCOPED_TRACE(name);
            const bool isFifo = name.find("fifo") != std::string::npos;
            if (!isFifo && !devices)
                continue;
            std::string got;
            std::thread reader;
            if (isFifo)
                reader = std::thread([&] {
                    const int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
                    got = readAllFrom(fd);
                    ::close(fd);
                });
            const BatchResult r =
                box.run(args(e, box.path("out/" + name)),
                        outputIn(box.root().string(), stdoutFd, isFifo ? std::string() : node.terminal()));
            if (reader.joinable())
                reader.join();
            else
                got = node.take();
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(got, name == "null" ? std::string() : expected);
            if (bgl) {
                EXPECT_NE(r.err.find("are not checked: it is not a regular file"), std::string::npos) << r.err;
            }
            EXPECT_TRUE(fs::is_empty(box.path("tmp"))) << "a working folder was left";
        }
        EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(box.path("out/to-fifo"))));
        if (devices) {
            EXPECT_TRUE(fs::is_character_file(fs::symlink_status(device)));
            EXPECT_TRUE(fs::is_character_file(fs::symlink_status(null)));
            EXPECT_TRUE(fs::is_symlink(fs::symlink_status(box.path("out/to-device"))));
        }
    }
    ::close(stdoutFd);
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(box.path("out")))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    const std::vector<std::string> targets =
        devices ? std::vector<std::string>{"device", "fifo", "null", "to-device", "to-fifo"}
                : std::vector<std::string>{"fifo", "to-fifo"};
    EXPECT_EQ(names, targets) << "nothing was left beside the targets";
    if (!devices)
        GTEST_SKIP() << "no device node can be made here: the device rows did not run";
}

TEST_F(BatchOutputTest, StandardOutputTakesEveryExportByDashAndByDevStdout) {
    for (const Export &e : exports()) {
        SCOPED_TRACE(e.command);
        const std::string raw = reference(e);
        // A BGL for "-" is made and checked in the working folder before it
        // goes out, as the same BGL in a regular file is; one for
        // /dev/stdout is written in place, unchecked.
        const bool bgl = std::string(e.command) == "bgl";
        std::string checked = raw;
        if (bgl) {
            ASSERT_EQ(box.run(args(e, box.path("checked.bgl"))).status, 0);
            checked = readText(box.path("checked.bgl"));
            ASSERT_NE(checked, raw) << "the check changed the stand-in's BGL";
        }
        for (const char *name : {"-", "/dev/stdout"}) {
            SCOPED_TRACE(name);
            const std::string expected = std::string(name) == "-" ? checked : raw;
            // Into a pipe.
            int ends[2];
            ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
            std::string got;
            std::thread reader([&] { got = readAllFrom(ends[0]); });
            const BatchResult piped = box.run(args(e, name), outputIn(box.path("out"), ends[1]));
            ::close(ends[1]);
            reader.join();
            ::close(ends[0]);
            EXPECT_EQ(piped.status, 0) << piped.err;
            EXPECT_EQ(got, expected);
            if (bgl) {
                EXPECT_NE(piped.err.find(std::string(name) == "-" ? "corrected to" : "are not checked"),
                          std::string::npos)
                    << piped.err;
            }

            // Into a file, after what the redirection left there.
            const std::string file = box.path("stdout.out");
            writeText(file, "before:");
            const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            const BatchResult filed = box.run(args(e, name), outputIn(box.path("out"), fd));
            ::close(fd);
            EXPECT_EQ(filed.status, 0) << filed.err;
            EXPECT_EQ(readText(file), "before:" + expected);
            EXPECT_TRUE(fs::is_empty(box.path("out"))) << "no file named " << name << " nor any other";
            EXPECT_TRUE(fs::is_empty(box.path("tmp")));
        }
    }
}

TEST_F(BatchOutputTest, StandardOutputIntoTheProjectsOwnFilesIsRefused) {
    for (const char *own : {"P.tpr", "P.bmp"}) {
        SCOPED_TRACE(own);
        const std::string before = readText(box.path(own));
        const int fd = ::open(box.path(own).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const BatchResult r = box.run({"export-dem", project(), "-"}, outputIn(box.path("out"), fd));
        ::close(fd);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("an output never replaces an input"), std::string::npos) << r.err;
        EXPECT_EQ(readText(box.path(own)), before);
    }
}

TEST_F(BatchOutputTest, RegularFilesAreReplacedAndSocketsRefused) {
    // A socket of the test's own: opening it gives the system's reason.
    const std::string socketPath = box.path("out/socket");
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(s, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    fs::create_directories(box.path("store"));

    for (const Export &e : exports()) {
        SCOPED_TRACE(e.command);
        const bool bgl = std::string(e.command) == "bgl";
        const std::string file = box.path("out/file");
        writeText(file, "an older file");
        struct stat old {};
        ASSERT_EQ(::stat(file.c_str(), &old), 0);
        const BatchResult replaced = box.run(args(e, file));
        EXPECT_EQ(replaced.status, 0) << replaced.err;
        struct stat now {};
        ASSERT_EQ(::stat(file.c_str(), &now), 0);
        EXPECT_NE(now.st_ino, old.st_ino) << "replaced by a file of its own";
        EXPECT_NE(readText(file), "an older file");

        // A link to a regular file stays a link; its target is replaced.
        writeText(box.path("store/real"), "an older file");
        fs::remove(box.path("out/link"));
        fs::create_symlink(box.path("store/real"), box.path("out/link"));
        EXPECT_EQ(box.run(args(e, box.path("out/link"))).status, 0);
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(box.path("out/link"))));
        EXPECT_EQ(readText(box.path("store/real")), readText(file));
        if (bgl) {
            EXPECT_EQ(replaced.err.find("not a regular file"), std::string::npos) << "checked: " << replaced.err;
        }

        const BatchResult refused = box.run(args(e, socketPath));
        EXPECT_EQ(refused.status, 1) << refused.err;
        // The target named once, with the system's reason.
        const std::string reason = std::string(std::strerror(ENXIO)) + "\n";
        EXPECT_TRUE(refused.err.find(socketPath + "': " + reason) != std::string::npos ||
                    refused.err.find(socketPath + ": " + reason) != std::string::npos)
            << refused.err;
        EXPECT_EQ(refused.err.find(socketPath, refused.err.find(socketPath) + 1), std::string::npos) << refused.err;
        EXPECT_EQ(refused.err.find('\n'), refused.err.size() - 1) << refused.err;
        EXPECT_TRUE(fs::is_socket(fs::symlink_status(socketPath)));
        fs::remove(file);
    }
    ::close(s);
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(box.path("out")))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"link", "socket"}));
}
