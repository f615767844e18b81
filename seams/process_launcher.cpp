#include "seams/process_launcher.h"

#include <QByteArray>
#include <QEventLoop>
#include <QProcess>

#include "terrain/command_line.h"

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
    QProcess process;
    if (!prepare(process, commandLine))
        return NotStarted;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start();
    if (!process.waitForStarted(-1))
        return NotStarted;
    // Waiting in an event loop keeps the windows painted (a dialog closed
    // just before is not left drawn over them) and lets a close request
    // through; the mouse and the keys wait until the program has ended.
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    if (process.state() != QProcess::NotRunning)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    // The loop also ends when the application is told to quit: the program
    // is still waited for.
    if (process.state() != QProcess::NotRunning)
        process.waitForFinished(-1);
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
