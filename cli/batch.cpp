#include "cli/batch.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "store/project_load.h"
#include "terrain/file_util.h"
#include "terrain/worker_threads.h"

namespace orvanta::batch {

namespace {

constexpr const char *kProgram = "orvanta-batch";

// --- Cleaning up after a signal ---------------------------------------------
//
// A run stopped by Ctrl+C or the end of the session still removes its
// working folder. The handler may only make system calls, so the paths are
// laid out beforehand: the working files, then the folder.

constexpr int kWorkingFiles = static_cast<int>(WorkingFile::CompressedTmf) + 1;
char cleanupPaths[kWorkingFiles + 1][PATH_MAX];
volatile std::sig_atomic_t cleanupArmed = 0;

extern "C" void removeWorkingFolderOnSignal(int sig) {
    if (cleanupArmed) {
        for (int i = 0; i < kWorkingFiles; ++i)
            ::unlink(cleanupPaths[i]);
        ::rmdir(cleanupPaths[kWorkingFiles]);
    }
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

void armCleanup(const WorkingFolder &folder) {
    auto copy = [](char *to, const std::string &from) {
        if (from.size() >= PATH_MAX)
            return false;
        std::memcpy(to, from.c_str(), from.size() + 1);
        return true;
    };
    for (int i = 0; i < kWorkingFiles; ++i)
        if (!copy(cleanupPaths[i], folder.path(static_cast<WorkingFile>(i))))
            return;
    if (!copy(cleanupPaths[kWorkingFiles], folder.dir()))
        return;
    struct sigaction action {};
    action.sa_handler = removeWorkingFolderOnSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaction(sig, &action, nullptr);
    cleanupArmed = 1;
}

void disarmCleanup() { cleanupArmed = 0; }

// The Progress made last, which a PicInfo's routine reports to.
Progress *currentProgress = nullptr;

void printProgramHelp() {
    std::string text = std::string("Usage: ") + kProgram +
                       " COMMAND ARGUMENTS...\n"
                       "Turns elevation data into terrain projects without a window, with the same\n"
                       "engine as the desktop program. A project is a .tpr file and its companion .bmp.\n\n"
                       "Commands:\n";
    std::size_t width = 0;
    for (const Command &c : commands())
        width = std::max(width, std::strlen(c.name));
    for (const Command &c : commands())
        text += "  " + std::string(c.name) + std::string(width + 2 - std::strlen(c.name), ' ') + c.summary + "\n";
    text += std::string("\n") + kProgram + " COMMAND --help shows the arguments of a command.\n" + kProgram +
            " --version shows the version.\n\n"
            "Exit status: 0 done; 1 a file could not be read or written; 2 a usage error\n"
            "or a refused input. Nothing is written when a command fails.\n";
    std::fputs(text.c_str(), stdout);
}

} // namespace

std::string readProblem(const std::string &path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::strerror(errno);
    if (S_ISDIR(st.st_mode))
        return "it is a folder";
    if (::access(path.c_str(), R_OK) != 0)
        return std::strerror(errno);
    return "it cannot be read";
}

void failFile(const std::string &message) { throw Failure(kExitFile, message); }
void failRefused(const std::string &message) { throw Failure(kExitRefused, message); }

std::string localPath(const QString &path) { return QFile::encodeName(path).toStdString(); }

std::string inQuotes(const std::string &path) { return "'" + path + "'"; }

double fieldOption(const QCommandLineParser &parser, const QString &name, const FieldLimits &field,
                   double fallback) {
    if (!parser.isSet(name))
        return fallback;
    const QString text = parser.value(name);
    const Parsed<double> p = parseFieldValue(text.toStdString(), field);
    if (!p.value)
        failRefused("--" + name.toStdString() + " " + text.toStdString() + ": " + p.problem);
    return *p.value;
}

double fieldArgument(const QString &text, const char *name, const FieldLimits &field) {
    const Parsed<double> p = parseFieldValue(text.toStdString(), field);
    if (!p.value)
        failRefused(std::string(name) + " " + text.toStdString() + ": " + p.problem);
    return *p.value;
}

const Command *findCommand(const QString &name) {
    for (const Command &c : commands())
        if (name == QLatin1String(c.name))
            return &c;
    return nullptr;
}

int runProgram(const QStringList &arguments, const GraphicsRoutines &graphics) {
    if (arguments.isEmpty()) {
        std::fprintf(stderr, "%s: no command given; %s --help lists the commands\n", kProgram, kProgram);
        return kExitRefused;
    }
    const QString first = arguments.first();
    if (first == "--help" || first == "-h" || first == "help") {
        printProgramHelp();
        return kExitOk;
    }
    if (first == "--version" || first == "-v") {
        std::printf("%s %s\n", kProgram, ORVANTA_VERSION);
        return kExitOk;
    }
    const Command *command = findCommand(first);
    if (!command) {
        std::fprintf(stderr, "%s: unknown command '%s'; %s --help lists the commands\n", kProgram,
                     first.toLocal8Bit().constData(), kProgram);
        return kExitRefused;
    }

    Invocation invocation(*command, arguments.mid(1), graphics);
    auto report = [&](const char *message) {
        invocation.progress().abandon();
        std::fprintf(stderr, "%s: %s: %s\n", kProgram, command->name, message);
    };
    try {
        const int status = command->run(invocation);
        invocation.progress().finish();
        return status;
    } catch (const Failure &f) {
        report(f.what());
        return f.status();
    } catch (const std::bad_alloc &) {
        report("not enough memory");
        return kExitFile;
    } catch (const std::exception &e) {
        report(e.what());
        return kExitFile;
    }
}

// --- Progress ---------------------------------------------------------------

Progress::Progress() : terminal_(::isatty(STDERR_FILENO) == 1) { currentProgress = this; }

Progress::~Progress() {
    abandon();
    if (currentProgress == this)
        currentProgress = nullptr;
}

void Progress::step(const char *label, std::int64_t done, std::int64_t total) {
    if (!terminal_ || total <= 0)
        return;
    if (label_ != label) {
        finish();
        label_ = label;
    }
    const int percent = static_cast<int>(std::clamp<std::int64_t>(done * 100 / total, 0, 100));
    if (percent == shown_)
        return;
    shown_ = percent;
    constexpr int kWidth = 30;
    const int filled = percent * kWidth / 100;
    std::fprintf(stderr, "\r%-12s [%s%s] %3d%%", label_.c_str(), std::string(filled, '#').c_str(),
                 std::string(kWidth - filled, ' ').c_str(), percent);
    std::fflush(stderr);
}

void Progress::finish() {
    if (label_.empty())
        return;
    const std::string label = label_;
    step(label.c_str(), 1, 1);
    abandon();
}

void Progress::abandon() {
    if (label_.empty())
        return;
    std::fputc('\n', stderr);
    label_.clear();
    shown_ = -1;
}

void Progress::picInfoRoutine(std::int32_t done, std::int32_t total) {
    if (currentProgress)
        currentProgress->step("Converting", done, total);
}

// --- Invocation -------------------------------------------------------------

Invocation::Invocation(const Command &command, QStringList arguments, GraphicsRoutines graphics)
    : command_(command), arguments_(std::move(arguments)), graphics_(graphics) {
    picInfoClear(picInfo_);
    picInfoSetProgress(picInfo_, &Progress::picInfoRoutine);
}

Invocation::~Invocation() {
    if (folder_) {
        disarmCleanup();
        folder_->removeAll();
    }
}

std::optional<QStringList> Invocation::parse(QCommandLineParser &parser, std::initializer_list<Positional> positionals) {
    parser.setApplicationDescription(QString::fromUtf8(command_.summary));
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    // Not addHelpOption: that one also offers Qt's own options, which mean
    // nothing here.
    const QCommandLineOption help({"h", "help"}, "Shows the arguments of this command.");
    parser.addOption(help);
    const QCommandLineOption threads(
        "threads", "Worker threads for resampling and the whole-terrain edits, 1 to 256 (default: ORVANTA_THREADS, "
                   "else the machine's cores).",
        "N");
    parser.addOption(threads);
    for (const Positional &p : positionals)
        parser.addPositionalArgument(QString::fromUtf8(p.name), QString::fromUtf8(p.description));
    const std::string seeHelp = std::string("; see ") + kProgram + " " + command_.name + " --help";

    // QCommandLineParser reads "-30" as the short options 3 and 0. A value
    // option takes the next argument whatever it looks like, so only the
    // negative numbers that stand as positional arguments need shielding:
    // the first pass shields every one and sees where they land, the second
    // shields only those that landed among the positional arguments.
    static const QRegularExpression negativeNumber(QStringLiteral("^-\\.?[0-9]"));
    const QStringList argv = QStringList{QString::fromUtf8(command_.name)} + arguments_;
    auto shield = [](qsizetype i) { return QStringLiteral("\x1f%1").arg(i); };
    QStringList shielded = argv;
    for (qsizetype i = 1; i < argv.size(); ++i)
        if (negativeNumber.match(argv[i]).hasMatch())
            shielded[i] = shield(i);
    // The parser's messages end in a full stop; ours go on after them.
    auto parseError = [&] {
        std::string text = parser.errorText().trimmed().toStdString();
        if (!text.empty() && text.back() == '.')
            text.pop_back();
        failRefused(text + seeHelp);
    };
    if (!parser.parse(shielded))
        parseError();
    const QStringList landed = parser.positionalArguments();
    const QSet<QString> positionalShields(landed.begin(), landed.end());
    QStringList second = argv;
    QHash<QString, QString> shieldedValues;
    for (qsizetype i = 1; i < argv.size(); ++i)
        if (positionalShields.contains(shield(i))) {
            second[i] = shield(i);
            shieldedValues.insert(second[i], argv[i]);
        }
    if (!parser.parse(second))
        parseError();

    if (parser.isSet(help)) {
        // The parser's own usage line names the program's path; ours names
        // the command.
        QString text = parser.helpText();
        text = text.mid(text.indexOf('\n') + 1);
        std::printf("Usage: %s %s %s\n%s", kProgram, command_.name, command_.synopsis, text.toLocal8Bit().constData());
        return std::nullopt;
    }

    if (parser.isSet(threads)) {
        const std::optional<unsigned> n = parseThreadCount(parser.value(threads).toStdString());
        if (!n)
            failRefused("--threads " + parser.value(threads).toStdString() + ": not a whole number from 1 to " +
                        std::to_string(kMaxWorkerThreads));
        setWorkerThreads(*n);
    }

    QStringList values;
    for (const QString &value : parser.positionalArguments())
        values << shieldedValues.value(value, value);
    const auto expected = static_cast<qsizetype>(positionals.size());
    // A first positional named "NAME..." takes one or more values.
    const bool variadic = expected > 0 && std::string_view(positionals.begin()->name).ends_with("...");
    if (variadic ? values.size() < expected : values.size() != expected) {
        std::string names;
        for (const Positional &p : positionals)
            names += std::string(names.empty() ? "" : " ") + p.name;
        if (values.size() < expected)
            failRefused(std::string("expects ") + names + seeHelp);
        failRefused("unexpected argument '" + values[expected].toStdString() + "'" + seeHelp);
    }
    return values;
}

const WorkingFolder &Invocation::folder() {
    if (!folder_) {
        folder_ = WorkingFolder::create();
        if (!folder_)
            failFile("cannot make a working folder in " + inQuotes(temporaryRoot()) + ": " + std::strerror(errno));
        armCleanup(*folder_);
    }
    return *folder_;
}

// --- Projects ---------------------------------------------------------------

Project readProject(Invocation &, const std::string &path) {
    const CheckedProjectRead read = readProjectFileChecked(path);
    switch (read.status) {
    case CheckedProjectRead::Status::Unreadable:
        failFile("cannot read the project " + inQuotes(path) + ": " + readProblem(path));
    case CheckedProjectRead::Status::NotAProject:
        failRefused(inQuotes(path) + " is not a project file: " + read.problem);
    case CheckedProjectRead::Status::Read:
        break;
    }
    Project project;
    project.path = path;
    project.values = projectAsLoaded(read.values);
    setTerrainFromProject(project.state, project.values);
    return project;
}

std::string companionOf(const Project &project) {
    const std::string companion = companionBitmapName(project.path);
    if (companion == project.path)
        failFile("the project " + inQuotes(project.path) + " has no companion bitmap: its name ends in \"bmp\"");
    struct stat st {};
    if (::stat(companion.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(companion.c_str(), R_OK) != 0)
        failFile("cannot read the companion bitmap " + inQuotes(companion) + ": " + readProblem(companion));
    return companion;
}

void checkProjectDestination(const std::string &path) {
    if (companionBitmapName(path) == path)
        failRefused(inQuotes(path) + " would be its own companion bitmap; give the project another name, such as "
                                   "one ending in .tpr");
    std::string folder = folderOf(path);
    if (folder.empty())
        folder = ".";
    const std::string cannot = "cannot write the project " + inQuotes(path) + ": ";
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0)
        failFile(cannot + inQuotes(folder) + ": " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode))
        failFile(cannot + inQuotes(folder) + " is not a folder");
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        failFile(cannot + "the folder " + inQuotes(folder) + " takes no new file");
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        failFile(cannot + "it is a folder");
}

namespace {

// Both files go through temporary names; leaving this function by a
// failure abandons what was staged.
void saveWith(const std::string &path, ProjectValues values, const TerrainState &state,
              const std::function<bool(ProjectSave &)> &writeCompanion) {
    setProjectFromTerrain(values, state);
    ProjectSave save(path);
    if (!save.stageText(values))
        failFile("cannot write the project " + inQuotes(path));
    if (!writeCompanion(save))
        failFile("cannot write the companion bitmap " + inQuotes(save.companionPath()));
    if (!save.commit())
        failFile("cannot write the project " + inQuotes(path));
}

} // namespace

void saveProject(Invocation &, const std::string &path, ProjectValues values, const TerrainState &state,
                 const std::function<bool(std::FILE *)> &write) {
    saveWith(path, std::move(values), state, [&](ProjectSave &save) { return save.writeCompanionWith(write); });
}

void saveProject(Invocation &invocation, const std::string &path, ProjectValues values, const TerrainState &state) {
    const std::string raster = invocation.workingPath(WorkingFile::Raster);
    saveWith(path, std::move(values), state, [&](ProjectSave &save) { return save.writeCompanion(raster); });
}

} // namespace orvanta::batch
