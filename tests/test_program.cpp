// The built program, started as a user starts it, on the offscreen platform.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <filesystem>
#include <fstream>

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
    // Stops early if the program dies; qWait keeps events running meanwhile.
    while (workingFolders(temp).empty() && timer.elapsed() < 60000 && program.state() == QProcess::Running)
        QTest::qWait(50);
    const auto folders = workingFolders(temp);
    ASSERT_EQ(folders.size(), 1u);
    // Exactly 0700: any group, other or special bit fails.
    EXPECT_EQ(fs::status(folders[0]).permissions() & fs::perms::all, fs::perms::owner_all);
    // Makes the folder non-empty, so removal has to cope with contents.
    std::ofstream(folders[0] / "temp.bmp") << "x";
    // Gives a program that fails just after creating its folder time to exit.
    QTest::qWait(300);
    EXPECT_EQ(program.state(), QProcess::Running);

    // The end of the session closes the window, which removes its files.
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(30000));
    // A process killed by the termination signal would report CrashExit, so the program must
    // handle the request itself.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(workingFolders(temp).empty());
}
