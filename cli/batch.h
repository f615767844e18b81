// The machinery every orvanta-batch command shares: the command registry,
// the exit statuses and failures, the parsing of a command's arguments, the
// run's private working folder, the progress bar, and loading and saving a
// project. A command is one function that wires these to one engine call;
// see cli/README.md for adding one.
#pragma once

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "cli/arguments.h"
#include "import/import_target.h"
#include "terrain/bitmap/import_picture.h"
#include "terrain/operation/outcome.h"
#include "terrain/bitmap/picinfo.h"
#include "store/project_file.h"
#include "store/project_lock.h"
#include "terrain/raster/terrain_state.h"
#include "terrain/files/working_folder.h"

namespace orvanta::batch {

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFile = 1;    // a file cannot be read or written
inline constexpr int kExitRefused = 2; // a usage error or a refused input
inline constexpr int kExitMissing = 3; // tiles: a tile the area needs is in none of the folders

// The exit status of an outcome: done 0, a file failure 1, a refused input 2.
// The one place an outcome becomes a status.
int exitStatus(OutcomeKind kind);

// Ends the running command. The program prints
// "orvanta-batch: <command>: <reason>" on standard error and exits with the
// status of the outcome's kind. Thrown only through fail and require below.
class Failure : public std::exception {
public:
    explicit Failure(Outcome outcome) : outcome_(std::move(outcome)) {}
    int status() const { return exitStatus(outcome_.kind); }
    const char *what() const noexcept override { return outcome_.reason.c_str(); }

private:
    Outcome outcome_;
};

// Ends the command with an outcome that is not done.
[[noreturn]] void fail(Outcome outcome);
// Ends the command unless the engine's outcome is done.
void require(const Outcome &outcome);
// Status 1: a file that cannot be read or written.
[[noreturn]] void failFile(const std::string &message);
// Status 2: a usage error, or an input that is refused.
[[noreturn]] void failRefused(const std::string &message);

// A path from the command line as the system gave it, byte for byte, as
// the engine's C file functions take it (see setRawArguments); any other
// text in the system's encoding of file names.
std::string localPath(const QString &path);

// The program's arguments from main's argv, without the program's name.
// An argument that is valid UTF-8 becomes its text; one that is not (a file
// name in another encoding) keeps its bytes, which localPath gives back.
QStringList rawArguments(int argc, char **argv);

// The process group of the SDK tool running now (0: none), which a signal
// that stops the run ends first.
void setRunningToolGroup(long group);
// "'path'", for messages.
std::string inQuotes(const std::string &path);

// The value of a numeric option, fallback when the option is not given.
// Refused (status 2) unless it is a number its field can take as typed:
// "--width 700: above the maximum 600".
double fieldOption(const QCommandLineParser &parser, const QString &name, const FieldLimits &field, double fallback);
// The same for a positional argument, named in the message by name:
// "PERCENT 20: below the minimum 50".
double fieldArgument(const QString &text, const char *name, const FieldLimits &field);

class Progress;
class Invocation;

// A positional argument of a command: its name in the usage line and its
// line in the command's --help.
struct Positional {
    const char *name;
    const char *description;
};

// One command: its name, the arguments for the usage line, one line for the
// program's --help, and the function that runs it.
struct Command {
    const char *name;
    const char *synopsis; // "TILE.dem PROJECT.tpr --lat L --lon L [options]"
    const char *summary;  // "Cut an area of a GTOPO30 tile into a new project"
    int (*run)(Invocation &);
};

// The registry, in the order --help lists it (cli/commands.cpp).
std::span<const Command> commands();
const Command *findCommand(const QString &name);

// The whole program: the arguments after the program's name; returns the
// exit status. graphics: the graphics library's routines, which the program
// links and hands to the engine where a picture is converted.
int runProgram(const QStringList &arguments, const GraphicsRoutines &graphics);

// A bar on standard error while long work runs, drawn only when standard
// error is a terminal: "Reading tile [#########           ]  45%". A new
// label starts a new line.
class Progress {
public:
    Progress();
    ~Progress();
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    void step(const char *label, std::int64_t done, std::int64_t total);
    // The work of the open line is done: it shows 100% and ends.
    void finish();
    // The work of the open line stopped: it ends where it stood.
    void abandon();
    bool drawing() const { return terminal_; }
    // No bar from now on, terminal or not (--quiet).
    void silence();

    // The routine for a PicInfo: reports to the Progress made last, labelled
    // "Converting".
    static void picInfoRoutine(std::int32_t done, std::int32_t total);

private:
    bool terminal_;
    std::string label_;
    int shown_ = -1;
};

// One run of a command: its arguments, and what it works in.
class Invocation {
public:
    Invocation(const Command &command, QStringList arguments, GraphicsRoutines graphics);
    ~Invocation(); // removes the working folder and its files

    const Command &command() const { return command_; }
    // The command's arguments as given, for a command whose options form
    // groups in their order (condition's steps).
    const QStringList &arguments() const { return arguments_; }

    // Parses the arguments with parser, to which the command has added its
    // options, and the positional arguments named. Returns the positional
    // arguments, one for each name; a negative number among them stays a
    // value ("adjust P -30"), and so does one after an option that takes a
    // value ("--base -30"). A first positional named "NAME..." takes one or
    // more values, all returned in order before the others, and one named
    // "[NAME...]" none or more. Every command
    // takes -h/--help, --threads N and --quiet besides its own options.
    // Fails (status 2) on an unknown option, a missing value, or too few or
    // too many positional arguments, in the program's own words ("unknown
    // option '--colour'"). With -h or --help it prints the command's help on
    // standard output and returns nothing: the command then returns kExitOk.
    std::optional<QStringList> parse(QCommandLineParser &parser, std::initializer_list<Positional> positionals);

    // The run's private working folder, made on first use (status 1 when it
    // cannot be), removed with everything in it when the command ends, also
    // when the run is interrupted by a signal.
    const WorkingFolder &folder();
    std::string workingPath(WorkingFile f) { return folder().path(f); }

    // Takes the lock of the project at path for the rest of the run (status
    // 1 when another program holds it past the wait), completes a save that
    // a stopped run left half done, and removes what killed runs left
    // beside it.
    void lockProject(const std::string &path);

    // Says on standard error what went wrong in a command that still ends
    // done: "orvanta-batch: NAME: message", on a line of its own, quiet or
    // not, as a failure would be.
    void warn(const std::string &message);

    const GraphicsRoutines &graphics() const { return graphics_; }
    // --quiet was given: no progress bars and no notes. Refusals and
    // failures are printed all the same.
    bool quiet() const { return quiet_; }
    // A note of the run on standard error, "orvanta-batch: NAME: text",
    // unless the run is quiet: what the command did besides its work (the
    // cells a short tile lacked, a BGL's repaired bounds).
    void note(const std::string &text);
    // The shared PicInfo of the conversions, reporting to progress().
    PicInfo &picInfo() { return picInfo_; }
    Progress &progress() { return progress_; }

private:
    const Command &command_;
    QStringList arguments_;
    GraphicsRoutines graphics_;
    PicInfo picInfo_{};
    Progress progress_;
    bool quiet_ = false;
    std::optional<WorkingFolder> folder_;
    std::optional<ProjectLock> lock_;
};

// A project as the commands work on it.
struct Project {
    std::string path;
    ProjectValues values; // as the main window's fields hold them after Load Project
    TerrainState state;   // the terrain the project describes
};

// Reads the project at path where it is, as Load Project reads it: the
// values clamped and rounded by their fields, the terrain state taken as
// read. The project is locked for the rest of the run, and a save that a
// stopped run left half done is completed first. Its companion bitmap is not
// read, so that what the project file alone refuses is refused first
// (checkProjectFile, the load's first check); companionOf gives it. Fails
// with status 2 when the file is not a project file, with status 1 when it
// cannot be read.
Project readProject(Invocation &invocation, const std::string &path);

// The companion bitmap of a project, read where it stands by the command,
// checked as Load Project checks it (checkProjectCompanion); status 1 when
// it cannot be read or is the project file itself, status 2 when it is not the 24-bit
// bitmap of the project's rows and columns with all their cells (checked
// before any arithmetic on the sizes and before anything is written).
std::string companionOf(const Project &project);

// Before long work that ends in a new project at path: locks it, and
// refuses (status 2) a name that is no project's (no extension of its own,
// or its own companion bitmap), a file at the name that is not a project,
// and a companion name held by a file that belongs to no project there;
// fails (status 1) when its folder is missing or takes no new file.
void checkProjectDestination(Invocation &invocation, const std::string &path);

// Refuses (status 2) an output that is the same file as an input (by path
// or through links), what naming the input in the message ("the picture"),
// or as the project or its companion bitmap.
void refuseOverwriting(const std::string &output, const std::string &input, const char *what);
void refuseOverwritingProject(const std::string &output, const Project &project);

// Saves values and state as the project at path, its companion bitmap
// written once, by write, into a file beside it that replaces the old
// companion only when write is done. Both files are replaced or neither
// is: a failure (status 1 with write's reason, or what write raises) leaves
// a project that was there as it was.
void saveProject(Invocation &invocation, const std::string &path, ProjectValues values, const TerrainState &state,
                 const std::function<Outcome(std::FILE *)> &write);

// An import's target (import/import_target.h) inside saveImportedProject:
// the rows go straight into the companion it gives, and the terrain state
// they make is kept for the project's text.
class CompanionImport final : public ImportTarget {
public:
    explicit CompanionImport(ImportRows &companion) : companion_(companion) {}
    ImportRows &rows() override { return companion_; }
    Outcome conclude(const std::function<void(TerrainState &)> &apply) override {
        apply(state);
        return Outcome::success();
    }
    TerrainState state;

private:
    ImportRows &companion_;
};

// The same for an import, whose rows decide the project text: import puts
// the raster's rows straight into the new companion beside the project
// (nothing is made before its first row, so what it refuses first is
// refused with nothing written) and gives the terrain state they make; the
// text follows, then both are put in place. A failure leaves a project
// that was there as it was.
void saveImportedProject(Invocation &invocation, const std::string &path, ProjectValues values,
                         const std::function<TerrainState(ImportRows &companion)> &import);

} // namespace orvanta::batch
