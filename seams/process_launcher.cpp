#include "seams/process_launcher.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QProcess>
#include <csignal>
#include <optional>
#include <sys/types.h>
#include <unistd.h>

#include "seams/busy_input.h"
#include "terrain/text/command_line.h"

namespace orvanta {

QStringList splitCommandLine(const QString &commandLine) {
    const QByteArray bytes = commandLine.toLocal8Bit();
    QStringList out;
    for (const std::string &piece : splitWindowsCommandLine(std::string_view(bytes.constData(), bytes.size())))
        out << QString::fromLocal8Bit(piece.data(), static_cast<qsizetype>(piece.size()));
    return out;
}

ProcessLauncher::~ProcessLauncher() = default;

namespace {

// Sets program and arguments from the command line; false when it names no
// program.
bool prepare(QProcess &process, const QString &commandLine) {
    QStringList argv = splitCommandLine(commandLine);
    if (argv.isEmpty() || argv.front().isEmpty())
        return false;
    process.setProgram(argv.takeFirst());
    process.setArguments(argv);
    process.setStandardInputFile(QProcess::nullDevice());
    return true;
}

} // namespace

int QtProcessLauncher::runAndWait(const QString &commandLine) {
    BusyInput *busy = BusyInput::current();
    if (busy && busy->cancelled())
        return Cancelled;
    QProcess process;
    if (!prepare(process, commandLine))
        return NotStarted;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    // The program and whatever it starts (a Windows tool's wine and its
    // server) make a process group of their own, which a cancel ends whole.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    process.start();
    if (!process.waitForStarted(-1))
        return NotStarted;
    bool ended = false;
    // Waiting in an event loop keeps the windows painted (a dialog closed
    // just before is not left drawn over them) and lets a close request
    // through. The mouse and the keys are dropped meanwhile: a click on a
    // busy window does nothing, then or after the program has ended. (A
    // loop that excludes user input would only hold it back and deliver it
    // afterwards.)
    {
        // Within a long operation of the window its own input rule stands,
        // and its cancel ends the program's process group.
        std::optional<DroppedInput> dropper;
        if (!busy)
            dropper.emplace();
        QEventLoop loop;
        QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        const auto endGroup = [&process, &ended] {
            if (process.state() == QProcess::NotRunning || ended)
                return;
            ended = true;
            ::kill(-static_cast<pid_t>(process.processId()), SIGKILL);
        };
        if (busy) {
            QObject::connect(busy, &BusyInput::cancelRequested, &loop, endGroup);
            if (busy->cancelled())
                endGroup();
        }
        if (process.state() != QProcess::NotRunning)
            loop.exec();
        // The loop also ends when the application is told to quit: the
        // program is still waited for.
        if (process.state() != QProcess::NotRunning)
            process.waitForFinished(-1);
        // Input that came while the program ran but is still waiting to be
        // handled is dropped with the rest.
        if (QCoreApplication::instance())
            QCoreApplication::processEvents();
    }
    if (ended)
        return Cancelled;
    if (process.exitStatus() != QProcess::NormalExit)
        return Crashed;
    return process.exitCode();
}

bool QtProcessLauncher::startDetached(const QString &commandLine) {
    QProcess process;
    if (!prepare(process, commandLine))
        return false;
    return process.startDetached();
}

} // namespace orvanta
