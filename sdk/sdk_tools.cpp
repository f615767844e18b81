/*
 * Builds the quoted command lines of the three tools and turns one run of a tool into an outcome
 * and a text. A caller gets a command line from a builder, which gives nothing when a path cannot
 * be quoted, and passes it with the tool's path to runSdkTool. That function checks the disk, has
 * the CommandRunner start the program and wait, and sorts the result for toolRunText to word.
 */
#include "sdk/sdk_tools.h"
#include "terrain/files/path_text.h"

#include <sys/stat.h>

namespace orvanta {

CommandRunner::~CommandRunner() = default;

bool quotesWhole(std::string_view path) {
    // The empty test comes before back(), which is undefined on an empty view; an empty path
    // passes and is later written as a bare pair of quotes.
    return path.find('"') == std::string_view::npos && (path.empty() || path.back() != '\\');
}

namespace {

bool programPathWhole(std::string_view path) { return path.find('"') == std::string_view::npos; }

std::string quoted(const std::string &s) { return "\"" + s + "\""; }

} // namespace

std::optional<std::string> resampleCommandLine(const std::string &tool, const std::string &inf) {
    if (!programPathWhole(tool) || !quotesWhole(inf))
        return std::nullopt;
    return quoted(tool) + " " + quoted(inf);
}

std::optional<std::string> compressCommandLine(const std::string &tool, const std::string &tmf,
                                               const std::string &compressedTmf) {
    if (!programPathWhole(tool) || !quotesWhole(tmf) || !quotesWhole(compressedTmf))
        return std::nullopt;
    return quoted(tool) + " " + quoted(tmf) + " " + quoted(compressedTmf) + " ";
}

std::optional<std::string> convertCommandLine(const std::string &tool, const std::string &tmf, const std::string &bgl) {
    if (!programPathWhole(tool) || !quotesWhole(tmf) || !quotesWhole(bgl))
        return std::nullopt;
    return quoted(tool) + " " + quoted(tmf) + " " + quoted(bgl);
}

ToolRun runSdkTool(const std::string &toolPath, const std::string &commandLine, CommandRunner &runner) {
    struct stat st {};
    if (toolPath.empty() || ::stat(toolPath.c_str(), &st) != 0)
        return {ToolOutcome::Missing, 0};
    // The runner's three special results are negative, so they cannot collide with a real exit
    // code; they are sorted out first, and whatever is left counts as Exited, nonzero codes
    // included.
    const int code = runner.runAndWait(commandLine);
    if (code == CommandRunner::NotStarted)
        return {ToolOutcome::NotStarted, 0};
    if (code == CommandRunner::Crashed)
        return {ToolOutcome::Crashed, 0};
    if (code == CommandRunner::Cancelled)
        return {ToolOutcome::Cancelled, 0};
    return {ToolOutcome::Exited, code};
}

std::string toolRunText(const ToolRun &run, const std::string &toolPath) {
    switch (run.outcome) {
    case ToolOutcome::Missing:
        return "no program at " + pathText(toolPath);
    case ToolOutcome::NotStarted:
        return toolPath + " could not be started";
    case ToolOutcome::Crashed:
        return toolPath + " was ended by a signal";
    case ToolOutcome::Cancelled:
        return toolPath + " was stopped: cancelled";
    case ToolOutcome::Exited:
        return run.exitCode == 0 ? std::string() : toolPath + " exited with status " + std::to_string(run.exitCode);
    }
    // Reached only when outcome holds a value outside the enum.
    return {};
}

} // namespace orvanta
