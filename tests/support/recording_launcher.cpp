#include "tests/support/recording_launcher.h"

namespace orvanta {

int RecordingProcessLauncher::runAndWait(const QString &commandLine) {
    calls_.push_back({Mode::Wait, commandLine, splitCommandLine(commandLine)});
    return forwardTo_ ? forwardTo_->runAndWait(commandLine) : exitCode_;
}

bool RecordingProcessLauncher::startDetached(const QString &commandLine) {
    calls_.push_back({Mode::Detached, commandLine, splitCommandLine(commandLine)});
    return forwardTo_ ? forwardTo_->startDetached(commandLine) : detachedResult_;
}

} // namespace orvanta
