// Starting real programs from command-line texts: the stand-in tool records
// the argv it receives, so each test checks exactly what reached it.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <string>
#include <vector>

#include "terrain/text/command_line.h"
#include "seams/busy_input.h"
#include "seams/process_launcher.h"
#include "tests/standins/standin_log.h"
#include "tests/support/recording_launcher.h"

using namespace orvanta;

namespace {

std::string utf8(const QString &s) { return s.toUtf8().toStdString(); }

class ProcessLauncherTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        logPath_ = dir_.filePath("standin.log");
        qputenv("ORVANTA_STANDIN_LOG", QFile::encodeName(logPath_));
        qunsetenv("ORVANTA_STANDIN_EXIT");
        qunsetenv("ORVANTA_STANDIN_DELAY_MS");
        qunsetenv("ORVANTA_STANDIN_HOLD");
    }
    void TearDown() override {
        // The environment is shared by the whole test process, so the settings are removed before
        // another test starts a program.
        qunsetenv("ORVANTA_STANDIN_LOG");
        qunsetenv("ORVANTA_STANDIN_EXIT");
        qunsetenv("ORVANTA_STANDIN_DELAY_MS");
        qunsetenv("ORVANTA_STANDIN_HOLD");
    }

    // A copy of the stand-in at a path with blanks and a non-ASCII letter.
    QString standinWithAwkwardPath() {
        // The two escaped bytes are the UTF-8 form of ü, so the path checks both quoting and
        // encoding.
        const QString folder = dir_.filePath(QString::fromUtf8("sdk tools \xc3\xbc"));
        EXPECT_TRUE(QDir().mkpath(folder));
        const QString path = folder + "/stand in";
        EXPECT_TRUE(QFile::copy(ORVANTA_STANDIN_PATH, path));
        EXPECT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        return path;
    }

    // One entry for each recorded run, holding its argv with the program's path first. The result
    // is empty as long as nothing has been recorded.
    std::vector<StandinRun> runs() const { return readStandinLog(utf8(logPath_)); }

    QTemporaryDir dir_;
    QString logPath_;
    QtProcessLauncher launcher_;
};

} // namespace

TEST_F(ProcessLauncherTest, RunAndWaitPassesTheSplitArgvAndReturnsTheExitCode) {
    const QString program = standinWithAwkwardPath();
    qputenv("ORVANTA_STANDIN_EXIT", "7");
    // Splits into five arguments. Inside quotes \" gives a plain quote, "" gives an empty
    // argument, and the two backslashes before the closing quote give one backslash and still let
    // the quote close. The blank at the end adds no argument.
    const QString commandLine = "\"" + program + R"(" "a \"quoted\" word" plain "" "ends in\\" )";

    EXPECT_EQ(launcher_.runAndWait(commandLine), 7);

    const std::vector<StandinRun> got = runs();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], (StandinRun{utf8(program), R"(a "quoted" word)", "plain", "", R"(ends in\)"}));
}

TEST_F(ProcessLauncherTest, RunAndWaitWaitsForTheEndAndTellsACrash) {
    const QString commandLine = "\"" + QString(ORVANTA_STANDIN_PATH) + "\" x";

    // The stand-in records only after its delay: the record is there when
    // runAndWait returns.
    qputenv("ORVANTA_STANDIN_DELAY_MS", "400");
    EXPECT_EQ(launcher_.runAndWait(commandLine), 0);
    EXPECT_EQ(runs().size(), 1u);
    // Removed so that the runs below do not wait as well.
    qunsetenv("ORVANTA_STANDIN_DELAY_MS");

    qputenv("ORVANTA_STANDIN_EXIT", "crash");
    EXPECT_EQ(launcher_.runAndWait(commandLine), ProcessLauncher::Crashed);
    qputenv("ORVANTA_STANDIN_EXIT", "255");
    // 255 is the highest exit status a POSIX program can report, and it must come back as an
    // ordinary code, not be mistaken for Crashed.
    EXPECT_EQ(launcher_.runAndWait(commandLine), 255);
    // The delayed run, the crashed one and the one that returned 255 have each left a record.
    EXPECT_EQ(runs().size(), 3u);
}

TEST_F(ProcessLauncherTest, ShellMetacharactersReachTheProgramLiterally) {
    // The file has to exist beforehand, because its survival is what shows that the rm text was
    // not carried out.
    const QString victim = dir_.filePath("victim");
    {
        QFile f(victim);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString touched = dir_.filePath("touched");
    const QString backticked = dir_.filePath("backticked");
    const QString redirected = dir_.filePath("redirected");
    const QString chained = dir_.filePath("chained");

    // Each piece would do something visible in a shell: delete victim, create touched or
    // backticked, redirect into redirected, or run touch on chained after the &&. The star would
    // be replaced by file names.
    const std::vector<std::string> args = {
        "; rm -rf " + utf8(victim),
        "$(touch " + utf8(touched) + ")",
        "|",
        "`touch " + utf8(backticked) + "`",
        ">",
        utf8(redirected),
        "&&",
        "touch",
        utf8(chained),
        "*",
    };
    // The arguments are quoted here and split again by the launcher, so an exact match below
    // covers both directions.
    std::string commandLine = quoteWindowsArgument(ORVANTA_STANDIN_PATH);
    for (const std::string &arg : args)
        commandLine += ' ' + quoteWindowsArgument(arg);

    EXPECT_EQ(launcher_.runAndWait(QString::fromUtf8(commandLine)), 0);

    // argv starts with the program itself, so it comes before the arguments.
    StandinRun expected = {ORVANTA_STANDIN_PATH};
    expected.insert(expected.end(), args.begin(), args.end());
    const std::vector<StandinRun> got = runs();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], expected);
    EXPECT_TRUE(QFileInfo::exists(victim));
    for (const QString &path : {touched, backticked, redirected, chained})
        EXPECT_FALSE(QFileInfo::exists(path)) << utf8(path);
}

TEST_F(ProcessLauncherTest, ProgramsThatCannotStart) {
    // A readable script without execute permission: its first line names a shell, but it must
    // still count as a program that cannot start.
    const QString notExecutable = dir_.filePath("data.txt");
    {
        QFile f(notExecutable);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\necho hi\n");
    }
    const QString cases[] = {
        "\"" + dir_.filePath("no such tool") + "\" \"x\"",
        "\"" + dir_.path() + "\"", // a folder
        "\"" + notExecutable + "\"",
        "",
        " \"" + QString(ORVANTA_STANDIN_PATH) + "\"", // leading blank: empty program path
        "\"\" x",
    };
    // Both ways of starting must refuse each line: the waiting one with NotStarted, the detached
    // one with false.
    for (const QString &commandLine : cases) {
        EXPECT_EQ(launcher_.runAndWait(commandLine), ProcessLauncher::NotStarted) << utf8(commandLine);
        EXPECT_FALSE(launcher_.startDetached(commandLine)) << utf8(commandLine);
    }
    EXPECT_TRUE(runs().empty());
}

TEST_F(ProcessLauncherTest, StartDetachedReturnsBeforeTheProgramEnds) {
    const QString program = standinWithAwkwardPath();
    // The program cannot end before the test lets it, after startDetached
    // has returned.
    const QString release = dir_.filePath("release");
    qputenv("ORVANTA_STANDIN_HOLD", QFile::encodeName(release));

    ASSERT_TRUE(launcher_.startDetached("\"" + program + "\" \"" + dir_.filePath("temp1.bmp") + "\""));
    EXPECT_TRUE(runs().empty()) << "startDetached waited for the program";
    // Opening for writing creates the file, which lets the program go on. The temporary QFile
    // closes at once, but the file stays.
    ASSERT_TRUE(QFile(release).open(QIODevice::WriteOnly));

    // Nothing reports the end of a detached program, so the log is polled every 20 ms. After 30
    // seconds the loop gives up and the size check below fails, instead of the test hanging.
    QDeadlineTimer deadline(30000);
    while (runs().empty() && !deadline.hasExpired())
        QThread::msleep(20);
    const std::vector<StandinRun> got = runs();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], (StandinRun{utf8(program), utf8(dir_.filePath("temp1.bmp"))}));
}

// Without a launcher behind it, the recorder answers with the values set beforehand, so the
// programs named need not exist. It keeps each line as given and also split into argv.
TEST_F(ProcessLauncherTest, RecordingLauncherRecordsAndAnswers) {
    RecordingProcessLauncher recorder;
    recorder.setExitCode(3);
    recorder.setDetachedResult(false);
    const QString program = QString(ORVANTA_STANDIN_PATH);

    EXPECT_EQ(recorder.runAndWait("\"" + program + "\" \"a b\" c"), 3);
    EXPECT_FALSE(recorder.startDetached("\"/opt/paint\" \"/tmp/w/temp1.bmp\""));

    ASSERT_EQ(recorder.calls().size(), 2u);
    EXPECT_EQ(recorder.calls()[0].mode, RecordingProcessLauncher::Mode::Wait);
    EXPECT_EQ(recorder.calls()[0].commandLine, "\"" + program + "\" \"a b\" c");
    EXPECT_EQ(recorder.calls()[0].argv, (QStringList{program, "a b", "c"}));
    EXPECT_EQ(recorder.calls()[1].mode, RecordingProcessLauncher::Mode::Detached);
    EXPECT_EQ(recorder.calls()[1].argv, (QStringList{"/opt/paint", "/tmp/w/temp1.bmp"}));
    EXPECT_TRUE(runs().empty()) << "nothing runs without a launcher to forward to";
}

TEST_F(ProcessLauncherTest, RecordingLauncherForwardsToTheRealOne) {
    RecordingProcessLauncher recorder(&launcher_);
    recorder.setExitCode(99); // ignored while forwarding
    qputenv("ORVANTA_STANDIN_EXIT", "4");
    const QString program = QString(ORVANTA_STANDIN_PATH);

    EXPECT_EQ(recorder.runAndWait("\"" + program + "\" one"), 4);
    EXPECT_EQ(recorder.runAndWait("\"" + dir_.filePath("missing") + "\" two"), ProcessLauncher::NotStarted);

    // The call that could not start is recorded too, so there are two calls but only one run in
    // the log.
    ASSERT_EQ(recorder.calls().size(), 2u);
    EXPECT_EQ(recorder.calls()[1].argv, (QStringList{dir_.filePath("missing"), "two"}));
    const std::vector<StandinRun> got = runs();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], (StandinRun{utf8(program), "one"}));
}

TEST_F(ProcessLauncherTest, ACancelMadeBeforeTheWaitStartsNothing) {
    // Declared before busy, which is built with it, so it is destroyed after busy.
    CancelRequest cancel;
    BusyInput busy(nullptr, cancel);
    busy.requestCancel();
    // The answer is Cancelled, not NotStarted, although no program has run in either case: a
    // caller can tell a cancel from a tool that could not be started.
    EXPECT_EQ(launcher_.runAndWait("\"" + QString(ORVANTA_STANDIN_PATH) + "\" one"), ProcessLauncher::Cancelled);
    EXPECT_TRUE(runs().empty());
}
