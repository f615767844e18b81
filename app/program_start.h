// The desktop program's command line: orvanta [PROJECT.tpr], --help and
// --version. What needs no window (the help, the version, a usage error, a
// missing display) is decided from argv before the application object
// exists; the project named is loaded once the main window is up, as Load
// Project loads the file its dialog chose.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <string>

class TForm1;

namespace orvanta {

// The options read before the application object exists.
struct StartOptions {
    enum class Kind {
        Window,  // start the window
        Help,    // print the help on standard output and exit 0
        Version, // print the version on standard output and exit 0
        Refused, // print problem on standard error and exit 2
    };
    Kind kind = Kind::Window;
    std::string problem; // "unknown option '--colour'; see orvanta --help"
};

// Reads -h/--help, -v/--version and the options of ours that start with
// "--" from argv (up to a "--"). Single-dash options are left to the
// application object, which takes its own (-style, -platform) out of argv.
StartOptions readStartOptions(int argc, char **argv);

// "Usage: orvanta [PROJECT.tpr]" and the rest of --help.
std::string programHelpText();
// "orvanta 1.0.0".
std::string programVersionText();

// Why no window can be opened, before any is tried: no platform asked for
// (QT_QPA_PLATFORM, -platform) and no display named (DISPLAY,
// WAYLAND_DISPLAY). Nothing when one is named, which may still fail.
std::optional<std::string> missingDisplay(int argc, char **argv);
// The line for a platform that failed to start: the display it could not
// reach, or the platform asked for.
std::string displayFailure();

// The project named by what is left of the arguments once the application
// object took its own (arguments()[0] is the program): empty for none.
// problem is set for an option left over or more than one project.
struct StartProject {
    QString path;
    std::string problem;
};
StartProject readStartProject(const QStringList &arguments);

// Loads the project at path as Load Project loads the file its dialog
// chose, its refusals included; a path that cannot be read at all (the
// dialog offers only files that are there) is refused with a message too.
void loadStartProject(TForm1 &form, const QString &path);

} // namespace orvanta
