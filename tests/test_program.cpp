// The built program, started as a user starts it, on the offscreen platform.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/syscall.h>

#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Runs the built program as a separate process whose temporary, home and settings folders all lie
// in a throwaway directory. The test polls this listing until a working folder appears, then asks
// the program to end and lists again to see it gone. The listed root must exist beforehand, as the
// iterator throws otherwise.
std::vector<fs::path> workingFolders(const fs::path &root) {
    std::vector<fs::path> found;
    for (const auto &entry : fs::directory_iterator(root))
        if (entry.path().filename().string().rfind("orvanta-", 0) == 0)
            found.push_back(entry.path());
    return found;
}

// Whether process pid has a handler of its own for signal sig (its caught
// signals in /proc).
bool catchesSignal(qint64 pid, int sig) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigCgt:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1) & 1) != 0;
    return false;
}

// Whether the main thread of process pid is asleep waiting for events, as
// an event loop with nothing left to do waits.
bool waitsForEvents(qint64 pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
    long call = -1;
    if (!(file >> call))
        return false;
#ifdef SYS_poll
    if (call == SYS_poll)
        return true;
#endif
    return call == SYS_ppoll;
}

} // namespace

TEST(Program, StartsWithItsWorkingFolderAndRemovesItWhenClosed) {
    const orvanta::test::TempDir home;
    const fs::path root = home.dir();
    fs::create_directories(root / "tmp");
    const fs::path temp = root / "tmp";

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("TMPDIR", QString::fromStdString(temp.string()));
    env.insert("HOME", QString::fromStdString(root.string()));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString((root / "config").string()));
    env.insert("XDG_DATA_HOME", QString::fromStdString((root / "data").string()));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(ORVANTA_DESKTOP_PROGRAM, {});
    ASSERT_TRUE(program.waitForStarted(10000));

    // The window is up once its private working folder exists.
    QElapsedTimer timer;
    timer.start();
    while (workingFolders(temp).empty() && timer.elapsed() < 60000 && program.state() == QProcess::Running)
        QTest::qWait(50);
    const auto folders = workingFolders(temp);
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(fs::status(folders[0]).permissions() & fs::perms::all, fs::perms::owner_all);
    std::ofstream(folders[0] / "temp.bmp") << "x";
    // It stays up: once it catches the end of the session (which it sets up
    // after showing the window) and its event loop has handled what there was
    // and waits for more, it still runs.
    const auto idle = [&] {
        return catchesSignal(program.processId(), SIGTERM) && waitsForEvents(program.processId());
    };
    while (!idle() && timer.elapsed() < 60000 && program.state() == QProcess::Running)
        QTest::qWait(10);
    EXPECT_TRUE(idle());
    EXPECT_EQ(program.state(), QProcess::Running);

    // The end of the session closes the window, which removes its files.
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(workingFolders(temp).empty());
}
