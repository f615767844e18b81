// Running the three command-line tools of the terrain SDK: their command
// lines and one run of a tool.
//
// A command line is one text in the Windows form, the first token the tool's
// own path, every path enclosed in double quotes and the paths separated by
// one blank. The front ends hand it to a CommandRunner, which starts the
// program it names (the desktop program through its process launcher, which
// splits the text by the Windows rules and never uses a shell).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvanta {

// "Run this command line and wait for it."
class CommandRunner {
public:
    // The program never ran: no program path in the text, or it could not
    // be started.
    static constexpr int NotStarted = -1;
    // The program ran but did not exit by itself (it was ended by a signal).
    static constexpr int Crashed = -2;
    // The program was ended, or not started, on the user's cancel.
    static constexpr int Cancelled = -3;

    virtual ~CommandRunner();
    // Starts the program of the command line, waits without a time limit
    // until it ends, and returns its exit code (0..255), NotStarted, Crashed
    // or Cancelled.
    virtual int runAndWait(const std::string &commandLine) = 0;
};

// Whether a path survives being enclosed in double quotes: the Windows rules
// have no way to put a double quote inside a quoted argument, and a
// backslash just before the closing quote would turn it into a literal one.
// A path that fails this would reach the tool as another path.
bool quotesWhole(std::string_view path);

// The command lines, built whole whatever their length; nothing when a path
// does not pass quotesWhole (the tool's path only must hold no double quote,
// since backslashes are plain in a program path).
//   resample  "\"%s\" \"%s\""             tool, INF
//   compress  "\"%s\" \"%s\" \"%s\" "      tool, TMF in, TMF out (a blank at the end)
//   convert   "\"%s\" \"%s\" \"%s\""       tool, TMF, BGL
std::optional<std::string> resampleCommandLine(const std::string &tool, const std::string &inf);
std::optional<std::string> compressCommandLine(const std::string &tool, const std::string &tmf,
                                               const std::string &compressedTmf);
std::optional<std::string> convertCommandLine(const std::string &tool, const std::string &tmf, const std::string &bgl);

enum class ToolOutcome {
    Exited,     // ran to its end; see exitCode
    Missing,    // no file at the tool path: nothing was started
    NotStarted, // the runner could not start it
    Crashed,    // ended by a signal
    Cancelled,  // ended, or not started, on the user's cancel
};

struct ToolRun {
    ToolOutcome outcome = ToolOutcome::Missing;
    int exitCode = 0;
    bool ok() const { return outcome == ToolOutcome::Exited && exitCode == 0; }
};

// One run of an SDK tool: returns at once when no file exists at toolPath,
// else has the runner start the command line (whose first token names the
// tool) and waits for it.
ToolRun runSdkTool(const std::string &toolPath, const std::string &commandLine, CommandRunner &runner);

// "no program at PATH", "could not be started", "was ended by a signal",
// "exited with status N"; empty for a run that exited 0.
std::string toolRunText(const ToolRun &run, const std::string &toolPath);

} // namespace orvanta
