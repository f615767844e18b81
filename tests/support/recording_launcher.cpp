#include "tests/support/recording_launcher.h"

#include <QRegularExpression>

namespace orvanta {

namespace {

// The converter writes the BGL under its own name in a private folder
// beside it ("DIR/NAME.bgl.partPID-XXXXXX/NAME.bgl"), which then replaces
// the BGL: recorded as the name it stands for ("DIR/NAME.bgl"). The process
// still gets the line as it is.
QString withBglNames(QString text) {
    static const QRegularExpression staged(QStringLiteral("([^/\"]+)\\.part[0-9]+-[A-Za-z0-9]{6}/\\1(?=\"|$)"));
    return text.replace(staged, QStringLiteral("\\1"));
}

} // namespace

int RecordingProcessLauncher::runAndWait(const QString &commandLine) {
    const QString recorded = withBglNames(commandLine);
    calls_.push_back({Mode::Wait, recorded, splitCommandLine(recorded)});
    return forwardTo_ ? forwardTo_->runAndWait(commandLine) : exitCode_;
}

bool RecordingProcessLauncher::startDetached(const QString &commandLine) {
    calls_.push_back({Mode::Detached, commandLine, splitCommandLine(commandLine)});
    return forwardTo_ ? forwardTo_->startDetached(commandLine) : detachedResult_;
}

} // namespace orvanta
