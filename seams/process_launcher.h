// Starting outside programs: the SDK tools (waited for) and the paint
// program (left running).
//
// A program is given as one command-line text in the Windows form, the first
// element being the program path ("\"/opt/sdk/resample\" \"/tmp/w/temp.inf\"").
// The launcher splits it by the Windows rules (terrain/text/command_line.h) and starts
// the program path directly with those arguments: never through a shell, so
// no path or argument can become a command.
//
// Text encoding: file names on this system are 8-bit strings, which Qt 6 on
// Unix reads and writes as UTF-8 (its local 8-bit encoding there). The
// command-line text is split on its local 8-bit bytes and every piece is
// handed to QProcess, which encodes it the same way again, so the program
// receives exactly the bytes of the text. Engine code that builds a command
// line as std::string passes it in with QString::fromLocal8Bit.
#pragma once

#include <QString>
#include <QStringList>

namespace orvanta {

// The program path and the arguments of a command-line text, by the Windows
// rules, in the encoding described above. Empty for an empty text.
QStringList splitCommandLine(const QString &commandLine);

class ProcessLauncher {
public:
    // What runAndWait returns when the program never ran: the text held no
    // program path, no program exists there, or it could not be executed.
    static constexpr int NotStarted = -1;
    // What runAndWait returns when the program ran but did not exit by itself
    // (it was ended by a signal). Exit codes proper are 0..255 here.
    static constexpr int Crashed = -2;
    // What runAndWait returns when the program was ended on the cancel of
    // the window's long operation (BusyInput), or was not started because
    // that cancel came first.
    static constexpr int Cancelled = -3;

    virtual ~ProcessLauncher();

    // Starts the program of the command line and waits, without a time
    // limit, until it ends. Returns its exit code, NotStarted or Crashed.
    // The platform's launcher goes on handling the application's events
    // meanwhile, except the user's input, which it drops (not delivered
    // afterwards either), showing the wait cursor. Within a long operation
    // of the window (BusyInput::current()) the input is left to that, and
    // its cancel ends the program and every process of its group.
    virtual int runAndWait(const QString &commandLine) = 0;

    // Starts the program of the command line and returns at once, without
    // watching it. Returns whether it started.
    virtual bool startDetached(const QString &commandLine) = 0;
};

// The launcher of the program, on QProcess. The program inherits the working
// folder and the environment; its standard input is the null device (a tool
// that asks for a key must not hang the window), and for runAndWait its output
// goes to the program's own output rather than into a buffer that grows while
// we wait. A program path without a "/" is looked for on PATH, as QProcess does.
class QtProcessLauncher final : public ProcessLauncher {
public:
    int runAndWait(const QString &commandLine) override;
    bool startDetached(const QString &commandLine) override;
};

} // namespace orvanta
