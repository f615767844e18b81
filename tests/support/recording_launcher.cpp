#include "tests/support/recording_launcher.h"

#include <QRegularExpression>

namespace orvanta {

namespace {

// The converter writes the BGL under a temporary name beside it
// ("NAME.bgl.partPID-XXXXXX"), which then replaces the BGL: recorded as the
// name it stands for. The process still gets the line as it is.
QString withBglNames(QString text) {
    static const QRegularExpression temporary(QStringLiteral("\\.part[0-9]+-[A-Za-z0-9]{6}(?=\"|$)"));
    return text.replace(temporary, QString());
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
