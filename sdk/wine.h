// Running the terrain SDK's Windows programs on a system that cannot start
// them itself: through Wine, with every path they are handed in the form
// Wine shows them (its drive Z: is the root folder).
#pragma once

#include <optional>
#include <string>

namespace orvanta {

// Whether the program at programPath is a Windows program that this system
// cannot start directly: its file begins with "MZ". False for a file that
// cannot be read (the run then reports the tool missing, as for any tool),
// and always false on Windows.
bool needsWine(const std::string &programPath);

// The wine program to start Windows programs with: the one that
// ORVANTA_WINE names when that is set and not empty, else "wine" on PATH.
// A name without a "/" is looked up on PATH; only an executable regular file
// counts. Nothing when there is none (a set ORVANTA_WINE that names nothing
// usable is not passed over for PATH: the user asked for that one).
std::optional<std::string> findWine();
// The same with the two variables given (nullptr: unset).
std::optional<std::string> findWine(const char *orvantaWine, const char *pathList);

// The Windows name of a path of ours under Wine: "Z:" and the absolute path
// (a relative one taken from the current folder) with "\" for each run of
// "/". A trailing separator stays: "/tmp/w/" gives "Z:\tmp\w\". This is what
// "winepath -w" prints for a path outside the prefix's own drives.
std::string windowsPath(const std::string &path);

// The command line that has wine run a Windows command line: the wine
// program, quoted, then that command line. Nothing when the wine path holds
// a double quote (it could not reach the system whole).
std::optional<std::string> wineCommandLine(const std::string &wine, const std::string &windowsCommandLine);

// One line for the user when tool needs Wine and there is none: what to
// install, on Debian by name.
std::string wineMissingText(const std::string &toolPath);

} // namespace orvanta
