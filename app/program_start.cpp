/*
 * Turns the command line into a decision: print something and leave, refuse, or open the window
 * with at most one project. The arguments are read in two passes. readStartOptions scans the raw
 * argv and settles what needs no window; readStartProject then takes the list that the application
 * object has left, so a single-dash option nobody claimed is refused only there. Both passes
 * report a problem as text for the caller to print, while loadStartProject, which runs with a
 * window, reports through its dialogs.
 */
#include "app/program_start.h"

#include <QFile>
#include <QFileInfo>
#include <QMessageBox>

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unistd.h>

#include "app/main.h"
#include "seams/dialogs.h"
#include "terrain/files/file_util.h"

namespace orvanta {

namespace {

constexpr const char *kProgram = "orvanta";

std::string seeHelp() { return std::string("; see ") + kProgram + " --help"; }

// A variable that is set but empty counts as not set, so DISPLAY="" does not pass for a display.
const char *environment(const char *name) {
    const char *value = std::getenv(name);
    return value && *value ? value : nullptr;
}

} // namespace

StartOptions readStartOptions(int argc, char **argv) {
    StartOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        // This test must come before the one for unknown options, since "--" itself starts with
        // "--" and would be refused.
        if (a == "--")
            break;
        if (a == "-h" || a == "--help")
            return {StartOptions::Kind::Help, {}};
        if (a == "-v" || a == "--version")
            return {StartOptions::Kind::Version, {}};
        // Only the first unknown option is kept, and the loop goes on, so a later --help or
        // --version still wins over the refusal. The value is cut off: "--colour=red" is reported
        // as '--colour'. Without an "=", find gives npos and substr keeps the whole argument.
        if (a.starts_with("--") && options.problem.empty())
            options.problem = "unknown option '" + std::string(a.substr(0, a.find('='))) + "'" + seeHelp();
    }
    if (!options.problem.empty())
        options.kind = StartOptions::Kind::Refused;
    return options;
}

std::string programHelpText() {
    return std::string("Usage: ") + kProgram +
           " [PROJECT.tpr]\n"
           "Turns public elevation data into terrain-mesh scenery for a flight simulator.\n"
           "PROJECT.tpr, a project and its companion .bmp beside it, is loaded as Load\n"
           "Project loads it.\n\n"
           "Options:\n"
           "  -h, --help     this help\n"
           "  -v, --version  the version\n\n"
           "The window needs a display (DISPLAY or WAYLAND_DISPLAY); without one the\n"
           "program says so and exits with status 1. orvanta-batch runs the same\n"
           "commands without a window.\n";
}

std::string programVersionText() { return std::string(kProgram) + " " + ORVANTA_VERSION + "\n"; }

std::optional<std::string> missingDisplay(int argc, char **argv) {
    if (environment("QT_QPA_PLATFORM") || environment("DISPLAY") || environment("WAYLAND_DISPLAY"))
        return std::nullopt;
    // A platform asked for on the command line may need no display, so it is left to the
    // application object to try.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return std::nullopt;
    return std::string(kProgram) +
           ": no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set); orvanta-batch runs "
           "the commands without one";
}

std::string displayFailure() {
    std::string where;
    if (const char *platform = environment("QT_QPA_PLATFORM"))
        where = "the platform '" + std::string(platform) + "' cannot be started";
    else if (const char *display = environment("DISPLAY"))
        where = "the display '" + std::string(display) + "' cannot be reached";
    else if (const char *wayland = environment("WAYLAND_DISPLAY"))
        where = "the display '" + std::string(wayland) + "' cannot be reached";
    else
        where = "no display can be reached";
    return std::string(kProgram) + ": cannot open the window: " + where +
           "; orvanta-batch runs the commands without one";
}

StartProject readStartProject(const QStringList &arguments) {
    StartProject start;
    bool optionsEnd = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        if (!optionsEnd && a == "--") {
            optionsEnd = true;
            continue;
        }
        // A lone "-" passes as a project name, and so does a name with a leading dash once "--"
        // has been seen.
        if (!optionsEnd && a.startsWith('-') && a.size() > 1) {
            start.problem = "unknown option '" + a.toStdString() + "'" + seeHelp();
            return start;
        }
        // The path doubles as the mark that a project was named, so an empty argument counts as
        // none and a later name replaces it.
        if (!start.path.isEmpty()) {
            start.problem = "one project at a time: '" + start.path.toStdString() + "' and '" + a.toStdString() +
                            "' were named" + seeHelp();
            return start;
        }
        start.path = a;
    }
    return start;
}

void loadStartProject(TForm1 &form, const QString &path) {
    // As the dialog gives it: the whole path, so that the dialogs start in
    // its folder afterwards.
    const QString whole = QFileInfo(path).absoluteFilePath();
    // The file checks below take the name as bytes in the file system's encoding, while the form
    // and the message keep the QString.
    const std::string file = QFile::encodeName(whole).toStdString();
    if (fileSize(file) < 0 || ::access(file.c_str(), R_OK) != 0) {
        form.dialogs().message(&form,
                               "The project was not loaded: cannot read '" + whole +
                                   "': " + QString::fromLocal8Bit(readProblem(file).c_str()) + ".",
                               "Orvanta", QMessageBox::Ok, QMessageBox::Warning);
        return;
    }
    form.loadProjectFile(whole);
}

} // namespace orvanta
