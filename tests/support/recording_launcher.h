// A process launcher for tests: it records every command line it is given,
// with the program path and arguments the real launcher would use, and either
// answers from set results or hands the call on to another launcher (usually
// a QtProcessLauncher, to run the stand-in tools for real).
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "seams/process_launcher.h"

namespace orvanta {

class RecordingProcessLauncher final : public ProcessLauncher {
public:
    enum class Mode { Wait, Detached };
    struct Call {
        Mode mode;
        QString commandLine;
        QStringList argv; // program path first, as splitCommandLine gives it
    };

    // forwardTo, when given, must outlive this launcher.
    explicit RecordingProcessLauncher(ProcessLauncher *forwardTo = nullptr) : forwardTo_(forwardTo) {}

    // Hands the calls from now on to next (nothing: answers them itself).
    void forwardTo(ProcessLauncher *next) { forwardTo_ = next; }

    int runAndWait(const QString &commandLine) override;
    bool startDetached(const QString &commandLine) override;

    // The answers when nothing is forwarded: exit code 0, started.
    void setExitCode(int code) { exitCode_ = code; }
    void setDetachedResult(bool started) { detachedResult_ = started; }

    const std::vector<Call> &calls() const { return calls_; }
    void clear() { calls_.clear(); }

private:
    ProcessLauncher *forwardTo_;
    int exitCode_ = 0;
    bool detachedResult_ = true;
    std::vector<Call> calls_;
};

} // namespace orvanta
