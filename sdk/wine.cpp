/*
 * Decides whether a tool has to run through Wine, finds the wine program and rewrites paths and
 * command lines for it. needsWine looks at the tool's first bytes, findWine picks the program from
 * two environment values, and wineCommandLine puts that program in front of a Windows command line
 * whose paths windowsPath can supply. When findWine gives nothing, wineMissingText has the message
 * for the user.
 */
#include "sdk/wine.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "terrain/files/file_util.h"

namespace orvanta {

bool needsWine(const std::string &programPath) {
#ifdef _WIN32
    (void)programPath;
    return false;
#else
    const File f(std::fopen(programPath.c_str(), "rb"));
    if (!f)
        return false;
    char magic[2] = {};
    // A file shorter than two bytes fails the count, so magic is compared only when both bytes
    // were read.
    return std::fread(magic, 1, 2, f.get()) == 2 && magic[0] == 'M' && magic[1] == 'Z';
#endif
}

namespace {

bool executableFile(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> onPath(const std::string &name, const char *pathList) {
    if (!pathList)
        return std::nullopt;
    const std::string list = pathList;
    std::size_t start = 0;
    // With "/bin:/usr/bin" (13 characters) start goes 0, 5, 14 and the loop ends. Because end
    // becomes the list's size at the last entry, start always passes the size and the loop cannot
    // run on.
    while (start <= list.size()) {
        std::size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        // An empty entry would mean the current folder: a wine planted
        // there is not one to start.
        const std::string dir = list.substr(start, end - start);
        if (!dir.empty()) {
            const std::string candidate = dir.back() == '/' ? dir + name : dir + "/" + name;
            if (executableFile(candidate))
                return candidate;
        }
        start = end + 1;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> findWine(const char *orvantaWine, const char *pathList) {
    if (orvantaWine && *orvantaWine) {
        const std::string named = orvantaWine;
        // A bare name such as "wine-dev" is searched for, while "./wine" or "/opt/wine" is tested
        // as it stands.
        if (named.find('/') == std::string::npos)
            return onPath(named, pathList);
        if (executableFile(named))
            return named;
        return std::nullopt;
    }
    return onPath("wine", pathList);
}

std::optional<std::string> findWine() { return findWine(std::getenv("ORVANTA_WINE"), std::getenv("PATH")); }

std::string windowsPath(const std::string &path) {
    std::string absolute = path;
    // With /tmp as the current folder, "w/a.inf" becomes "/tmp/w/a.inf"; "." and ".." parts are
    // not resolved.
    if (absolute.empty() || absolute.front() != '/') {
        std::error_code ec;
        const std::filesystem::path cwd = std::filesystem::current_path(ec);
        absolute = cwd.string() + "/" + absolute;
    }
    std::string out = "Z:";
    for (char c : absolute) {
        if (c == '/') {
            // A slash is written only if the last character is not already a backslash, so
            // "/tmp//w" gives "Z:\tmp\w".
            if (out.back() != '\\')
                out += '\\';
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<std::string> wineCommandLine(const std::string &wine, const std::string &windowsCommandLine) {
    // Only the wine path is checked and quoted here; the Windows command line is appended
    // untouched and must already be quoted.
    if (wine.find('"') != std::string::npos)
        return std::nullopt;
    return "\"" + wine + "\" " + windowsCommandLine;
}

std::string wineMissingText(const std::string &toolPath) {
    const std::string name = std::filesystem::path(toolPath).filename().string();
    return name + " is a Windows program, and running it here needs Wine, which was not found "
                  "(neither the program named by ORVANTA_WINE nor wine on PATH). Install Wine with its 32-bit "
                  "part: on Debian, \"sudo dpkg --add-architecture i386 && sudo apt-get update && "
                  "sudo apt-get install wine wine32\".";
}

} // namespace orvanta
