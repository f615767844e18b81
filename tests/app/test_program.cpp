// The built program, started as a user starts it, on the offscreen platform:
// its working folder, its command line (--help, --version, a usage error,
// no display, a project named), and the project named loaded as Load
// Project loads one, in a window of the tests.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/syscall.h>

#include "app/program_start.h"
#include "controls/numedit.h"
#include "tests/support/file_bytes.h"
#include "tests/support/main_window_fixture.h"
#include "tests/support/project_builder.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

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

namespace {

// A run of the program in a home of its own: the environment of the test
// with the display variables replaced by display (an empty map: none),
// standard output and error caught.
struct ProgramRun {
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    int exitCode = -1;
    std::string out, err;
};

class ProgramHome {
public:
    ProgramHome() { fs::create_directories(temp()); }
    fs::path root() const { return home_.dir(); }
    fs::path temp() const { return root() / "tmp"; }

    QProcessEnvironment environment(const std::map<QString, QString> &display) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TMPDIR", QString::fromStdString(temp().string()));
        env.insert("HOME", QString::fromStdString(root().string()));
        env.insert("XDG_CONFIG_HOME", QString::fromStdString((root() / "config").string()));
        env.insert("XDG_DATA_HOME", QString::fromStdString((root() / "data").string()));
        for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(name);
        for (const auto &[name, value] : display)
            env.insert(name, value);
        return env;
    }

    // A run that ends by itself.
    ProgramRun run(const QStringList &args, const std::map<QString, QString> &display) const {
        QProcess program;
        program.setProcessEnvironment(environment(display));
        program.start(ORVANTA_DESKTOP_PROGRAM, args);
        ProgramRun r;
        if (!program.waitForStarted(10000) || !program.waitForFinished(60000)) {
            program.kill();
            program.waitForFinished();
            ADD_FAILURE() << "the program did not end by itself";
            return r;
        }
        r.exitStatus = program.exitStatus();
        r.exitCode = program.exitCode();
        r.out = program.readAllStandardOutput().toStdString();
        r.err = program.readAllStandardError().toStdString();
        return r;
    }

private:
    orvanta::test::TempDir home_;
};

const std::map<QString, QString> kNoDisplay{};
const std::map<QString, QString> kUnreachableDisplay{{"DISPLAY", ":9999"}};
const std::map<QString, QString> kOffscreen{{"QT_QPA_PLATFORM", "offscreen"}};

} // namespace

TEST(Program, HelpAndVersionNeedNoDisplay) {
    const ProgramHome home;
    for (const auto *display : {&kNoDisplay, &kUnreachableDisplay}) {
        SCOPED_TRACE(display->empty() ? "no display" : "an unreachable display");
        for (const char *option : {"--help", "-h"}) {
            const ProgramRun help = home.run({option}, *display);
            EXPECT_EQ(help.exitStatus, QProcess::NormalExit);
            EXPECT_EQ(help.exitCode, 0);
            EXPECT_EQ(help.out.rfind("Usage: orvanta [PROJECT.tpr]\n", 0), 0u) << help.out;
            EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
            EXPECT_EQ(help.err, "");
        }
        // Wherever it stands, before or after a project.
        for (const QStringList &args :
             {QStringList{"--version"}, QStringList{"-v"}, QStringList{"P.tpr", "--version"}}) {
            const ProgramRun version = home.run(args, *display);
            EXPECT_EQ(version.exitStatus, QProcess::NormalExit);
            EXPECT_EQ(version.exitCode, 0);
            EXPECT_EQ(version.out, std::string("orvanta ") + ORVANTA_VERSION + "\n");
            EXPECT_EQ(version.err, "");
        }
    }
    EXPECT_TRUE(workingFolders(home.temp()).empty());
}

TEST(Program, WithoutADisplayItSaysSoAndExits1) {
    const ProgramHome home;
    const struct {
        const char *name;
        std::map<QString, QString> display;
        std::string line;
    } cases[] = {
        {"none named", kNoDisplay,
         "orvanta: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set); orvanta-batch runs "
         "the commands without one\n"},
        {"one that cannot be reached", kUnreachableDisplay,
         "orvanta: cannot open the window: the display ':9999' cannot be reached; orvanta-batch runs the commands "
         "without one\n"},
        {"a platform that does not start",
         {{"QT_QPA_PLATFORM", "nosuch"}},
         "orvanta: cannot open the window: the platform 'nosuch' cannot be started; orvanta-batch runs the commands "
         "without one\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (const QStringList &args : {QStringList{}, QStringList{"P.tpr"}}) {
            const ProgramRun r = home.run(args, c.display);
            // An exit of its own, not an abort.
            EXPECT_EQ(r.exitStatus, QProcess::NormalExit);
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(r.err, c.line);
            EXPECT_EQ(r.out, "");
        }
    }
    EXPECT_TRUE(workingFolders(home.temp()).empty());
}

TEST(Program, UsageErrorsExit2) {
    const ProgramHome home;
    const struct {
        QStringList args;
        std::map<QString, QString> display;
        std::string line;
    } cases[] = {
        // Found before any display is needed.
        {{"--colour"}, kNoDisplay, "orvanta: unknown option '--colour'; see orvanta --help\n"},
        {{"--lod=3", "P.tpr"}, kNoDisplay, "orvanta: unknown option '--lod'; see orvanta --help\n"},
        // Once the platform took its own options out.
        {{"-colour"}, kOffscreen, "orvanta: unknown option '-colour'; see orvanta --help\n"},
        {{"A.tpr", "B.tpr"},
         kOffscreen,
         "orvanta: one project at a time: 'A.tpr' and 'B.tpr' were named; see orvanta --help\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        const ProgramRun r = home.run(c.args, c.display);
        EXPECT_EQ(r.exitStatus, QProcess::NormalExit);
        EXPECT_EQ(r.exitCode, 2);
        // The platform may say things of its own first (XDG_RUNTIME_DIR).
        EXPECT_EQ(r.err.size() >= c.line.size() ? r.err.substr(r.err.size() - c.line.size()) : r.err, c.line);
        EXPECT_EQ(r.out, "");
    }
    EXPECT_TRUE(workingFolders(home.temp()).empty());
}

// orvanta PROJECT.tpr, as a file manager starts it through the desktop
// entry: the window comes up with the project's terrain as its working
// raster. The name may be relative to the folder the program starts in.
TEST(Program, LoadsTheProjectNamedOnTheCommandLine) {
    const ProgramHome home;
    const fs::path folder = home.root() / "my projects";
    fs::create_directories(folder);
    ASSERT_TRUE(orvanta::test::ProjectBuilder()
                    .north(50, 30)
                    .west(5, 15)
                    .size(6, 3)
                    .cells(12, 6, 30)
                    .elevations([](int x, int y) { return 700 + 10 * y + x; })
                    .write((folder / "hill.tpr").string()));
    const std::vector<std::uint8_t> companion = orvanta::test::readAll((folder / "hill.bmp").string());

    for (const QString &name : {QString::fromStdString((folder / "hill.tpr").string()), QString("hill.tpr")}) {
        SCOPED_TRACE(name.toStdString());
        QProcess program;
        program.setProcessEnvironment(home.environment(kOffscreen));
        program.setWorkingDirectory(QString::fromStdString(folder.string()));
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(ORVANTA_DESKTOP_PROGRAM, {name});
        ASSERT_TRUE(program.waitForStarted(10000));
        // Loaded once the working raster holds the companion's cells.
        auto loaded = [&] {
            const auto folders = workingFolders(home.temp());
            return folders.size() == 1 && fs::exists(folders[0] / "temp.bmp") &&
                   orvanta::test::readAll((folders[0] / "temp.bmp").string()) == companion;
        };
        QElapsedTimer timer;
        timer.start();
        while (!loaded() && timer.elapsed() < 60000 && program.state() == QProcess::Running)
            QTest::qWait(50);
        EXPECT_TRUE(loaded());
        program.terminate();
        ASSERT_TRUE(program.waitForFinished(30000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        EXPECT_TRUE(workingFolders(home.temp()).empty());
    }
}

namespace {

class StartProjectTest : public orvanta::test::MainWindowFixture {};

// The window's fields and terrain that a load sets, and where its save
// dialog starts.
std::string loadedState(TForm1 &form) {
    return std::to_string(form.NumEdit1->number()) + " " + std::to_string(form.NumEdit3->number()) + " " +
           std::to_string(form.NumEdit5->number()) + " " + std::to_string(form.state().cols) + "x" +
           std::to_string(form.state().rows) + " " + form.savep->initialDir.toStdString();
}

} // namespace

// The project named at the start goes through Load Project's own path: the
// same refusals in the same words, the same fields and dialogs after it. A
// name that is not there at all (which the dialog never gives) is refused
// with a message too.
TEST_F(StartProjectTest, LoadsAndRefusesAsLoadProject) {
    using orvanta::test::ProjectBuilder;
    const fs::path folder = root / "projects";
    fs::create_directories(folder);
    ASSERT_TRUE(
        ProjectBuilder().north(40, 0).east(2, 30).size(4, 2).cells(8, 4, 30).write((folder / "good.tpr").string()));
    orvanta::test::writeText(folder / "notes.tpr", "not a project\n");
    ASSERT_TRUE(ProjectBuilder().north(10, 0).cells(8, 4, 30).write((folder / "short.tpr").string()));
    fs::resize_file(folder / "short.bmp", 100);

    for (const char *name : {"notes.tpr", "short.tpr", "good.tpr"}) {
        SCOPED_TRACE(name);
        const QString path = QString::fromStdString((folder / name).string());
        // By the menu, in a window of its own: the dialog gives the file.
        std::unique_ptr<TForm1> viaMenu = open();
        dialogs.messages.clear();
        dialogs.messageAnswers = {QMessageBox::Ok};
        dialogs.fileAnswers.push_back(path);
        viaMenu->loadClick();
        const std::vector<orvanta::RecordedMessage> menuMessages = dialogs.messages;
        // The two refusals say why; the project loads without a word.
        ASSERT_EQ(menuMessages.size(), std::string(name) == "good.tpr" ? 0u : 1u);
        if (!menuMessages.empty()) {
            EXPECT_EQ(menuMessages[0].text.toStdString().rfind("The project was not loaded: ", 0), 0u);
        }
        const std::string menuState = loadedState(*viaMenu);
        viaMenu.reset();

        // By the command line, in the fixture's window.
        dialogs.messages.clear();
        dialogs.messageAnswers = {QMessageBox::Ok};
        orvanta::loadStartProject(*form, path);
        ASSERT_EQ(dialogs.messages.size(), menuMessages.size());
        for (std::size_t i = 0; i < menuMessages.size(); ++i)
            EXPECT_EQ(dialogs.messages[i].text.toStdString(), menuMessages[i].text.toStdString());
        EXPECT_EQ(loadedState(*form), menuState);
    }
    EXPECT_EQ(form->state().cols, 8);
    EXPECT_EQ(form->NumEdit1->number(), 40);
    const std::string loaded = loadedState(*form);

    // Not there at all: a message, and the window as it was.
    dialogs.messages.clear();
    dialogs.messageAnswers = {QMessageBox::Ok};
    const fs::path missing = folder / "missing.tpr";
    orvanta::loadStartProject(*form, QString::fromStdString(missing.string()));
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text.toStdString(),
              "The project was not loaded: cannot read '" + missing.string() + "': No such file or directory.");
    EXPECT_EQ(loadedState(*form), loaded);
}

// A thread count the variable does not hold: the program starts with the
// default and says so once on standard error.
TEST(Program, AThreadCountThatIsNoneIsSaidOnceAndTheDefaultUsed) {
    const orvanta::test::TempDir home;
    const fs::path root = home.dir();
    fs::create_directories(root / "tmp");
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("TMPDIR", QString::fromStdString((root / "tmp").string()));
    env.insert("HOME", QString::fromStdString(root.string()));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString((root / "config").string()));
    env.insert("XDG_DATA_HOME", QString::fromStdString((root / "data").string()));
    env.insert("ORVANTA_THREADS", "abc");
    program.setProcessEnvironment(env);
    program.start(ORVANTA_DESKTOP_PROGRAM, {});
    ASSERT_TRUE(program.waitForStarted(10000));
    QElapsedTimer timer;
    timer.start();
    const auto idle = [&] {
        return catchesSignal(program.processId(), SIGTERM) && waitsForEvents(program.processId());
    };
    while (!idle() && timer.elapsed() < 60000 && program.state() == QProcess::Running)
        QTest::qWait(10);
    EXPECT_EQ(program.state(), QProcess::Running);
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitCode(), 0);
    const std::string err = program.readAllStandardError().toStdString();
    const std::string said = "orvanta: ORVANTA_THREADS abc: not a whole number from 1 to 256; ";
    const std::size_t at = err.find(said);
    ASSERT_NE(at, std::string::npos) << err;
    EXPECT_EQ(err.find(said, at + 1), std::string::npos) << "said more than once: " << err;
    EXPECT_NE(err.find(" threads are used, one per core\n", at), std::string::npos) << err;
}
