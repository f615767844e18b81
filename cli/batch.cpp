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
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "cli/picture_routines.h"
#include "store/project_load.h"
#include "store/project_lock.h"
#include "terrain/files/file_util.h"
#include "terrain/files/path_text.h"
#include "terrain/operation/worker_threads.h"

namespace orvanta::batch {

namespace {

constexpr const char *kProgram = "orvanta-batch";

// --- Cleaning up after a signal ---------------------------------------------
//
// A run stopped by Ctrl+C, SIGTERM or SIGHUP ends a running SDK tool, removes
// the partial files it was writing and its working folder, and exits with
// 128 + the signal's number. The handler may only make system calls, so the
// folder's path is laid out beforehand.

char cleanupFolder[PATH_MAX];
volatile std::sig_atomic_t cleanupArmed = 0;
char cleanupLock[PATH_MAX];
volatile std::sig_atomic_t lockArmed = 0;
volatile std::sig_atomic_t runningToolGroup = 0;
// While the end of a run removes the working folder and the lock, a signal
// waits: the removing thread blocks the signals, and a handler that runs on
// another thread meanwhile only notes the signal, which the end then obeys.
volatile std::sig_atomic_t cleanupRunning = 0;
volatile std::sig_atomic_t deferredSignal = 0;

// Removes every file of the (flat) working folder, then the folder, with
// system calls alone: whatever wrote there (the graphics library, a tool).
void removeFolderOnSignal(const char *dir) {
    // opendir and readdir may allocate memory, which a signal handler must not do, so the folder
    // is read with the bare system call.
    const int fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        // The records start with 64-bit fields, so the buffer is aligned to 8 bytes.
        alignas(8) char buf[4096];
        for (;;) {
            const long n = ::syscall(SYS_getdents64, fd, buf, sizeof buf);
            // Zero is the end of the folder and a negative number an error; both end the loop, and
            // the rmdir below is tried either way.
            if (n <= 0)
                break;
            for (long at = 0; at < n;) {
                // The layout of the kernel's directory record. The name runs on past its one
                // declared character to a terminating zero, and reclen covers the whole record.
                struct Entry {
                    std::uint64_t ino;
                    std::int64_t off;
                    unsigned short reclen;
                    unsigned char type;
                    char name[1];
                };
                const auto *e = reinterpret_cast<const Entry *>(buf + at);
                // Skips "." and ".." alone; a hidden file such as ".x" is still removed. The third
                // character is read only after two dots, so the read stays within the name.
                if (!(e->name[0] == '.' && (e->name[1] == 0 || (e->name[1] == '.' && e->name[2] == 0))))
                    ::unlinkat(fd, e->name, 0);
                // Records differ in length, so the step to the next one comes from the record
                // itself.
                at += e->reclen;
            }
        }
        ::close(fd);
    }
    ::rmdir(dir);
}

extern "C" void cleanUpOnSignal(int sig) {
    if (cleanupRunning) {
        deferredSignal = sig;
        return;
    }
    const pid_t group = runningToolGroup;
    if (group > 0)
        ::kill(-group, SIGKILL);
    removeLiveTemporaries();
    if (cleanupArmed)
        removeFolderOnSignal(cleanupFolder);
    // The lock goes as a normal end lets it go: removed while held.
    if (lockArmed)
        ::unlink(cleanupLock);
    ::_exit(128 + sig);
}

sigset_t cleanupSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&set, sig);
    return set;
}

void installSignalCleanup() {
    struct sigaction action {};
    action.sa_handler = cleanUpOnSignal;
    action.sa_mask = cleanupSignals();
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaction(sig, &action, nullptr);
}

// Holds the signals of the clean-up off this thread for its lifetime; one
// that arrives meanwhile is handled once it ends.
class SignalsHeld {
public:
    SignalsHeld() {
        const sigset_t set = cleanupSignals();
        pthread_sigmask(SIG_BLOCK, &set, &before_);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    SignalsHeld(const SignalsHeld &) = delete;
    SignalsHeld &operator=(const SignalsHeld &) = delete;

private:
    sigset_t before_;
};

void armCleanup(const WorkingFolder &folder) {
    // The path needs room for its terminating zero. A longer one is left unarmed, and then a
    // signal leaves the folder in place.
    if (folder.dir().size() >= PATH_MAX)
        return;
    std::memcpy(cleanupFolder, folder.dir().c_str(), folder.dir().size() + 1);
    cleanupArmed = 1;
}

void disarmCleanup() { cleanupArmed = 0; }

// Arguments that are not valid UTF-8, by the text that stands for them.
QHash<QString, QByteArray> &rawArgumentBytes() {
    // Filled by rawArguments and read by localPath; it lives as long as the process.
    static QHash<QString, QByteArray> bytes;
    return bytes;
}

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
            "Options every command takes:\n"
            "  --threads N  worker threads, 1 to 256 (default: ORVANTA_THREADS, else the\n"
            "               machine's cores)\n"
            "  --quiet      no progress bars and no notes; refusals and failures are\n"
            "               still printed\n"
            "  -h, --help   the arguments of the command\n\n"
            "Messages go to standard error, one line each: \"" +
            std::string(kProgram) +
            ": COMMAND: what happened\".\n"
            "Exit status: 0 done; 1 a file could not be read or written; 2 a usage error\n"
            "or a refused input; 3 (tiles) a tile the area needs is in none of the\n"
            "folders. Nothing is written when a command fails.\n";
    std::fputs(text.c_str(), stdout);
}

// What the parser refused, in the words of the program's other messages:
// "unknown option '--colour'" where the parser says "Unknown option
// 'colour'.". An unknown option is named as it was typed, so "-bogus" (to
// the parser five short options) is one unknown option.
std::string parserProblem(const QCommandLineParser &parser, const QStringList &arguments) {
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
        QStringList typed;
        for (const QString &name : unknown) {
            QString shown = (name.size() == 1 ? "-" : "--") + name;
            for (const QString &a : arguments) {
                if (a == "--")
                    break;
                const bool longForm = a.startsWith("--") && (a.mid(2) == name || a.mid(2).startsWith(name + "="));
                const bool shortForm = name.size() == 1 && a.startsWith('-') && !a.startsWith("--") && a.contains(name);
                if (longForm || shortForm) {
                    shown = a.section('=', 0, 0);
                    break;
                }
            }
            if (!typed.contains(shown))
                typed << shown;
        }
        std::string text = typed.size() == 1 ? "unknown option " : "unknown options ";
        for (qsizetype i = 0; i < typed.size(); ++i)
            text += (i ? ", '" : "'") + typed[i].toStdString() + "'";
        return text;
    }
    // "Missing value after '--lat'." and the like: the same words, which
    // the report makes a line of ours.
    std::string text = parser.errorText().trimmed().toStdString();
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    return text;
}

// A reason as the rest of a line "orvanta-batch: NAME: ...": one line, no
// full stop at its end, and its first word in lower case unless it is a
// name in capitals ("GDAL", "BGL"). The engine's reasons include the
// desktop program's message texts, which start as sentences.
std::string messageLine(std::string_view reason) {
    std::string line;
    for (const char c : reason) {
        if (c == '\n' || c == '\r') {
            if (!line.empty() && line.back() != ' ')
                line += ' ';
        } else {
            line += c;
        }
    }
    while (!line.empty() && (line.back() == ' ' || line.back() == '.'))
        line.pop_back();
    if (line.size() >= 2 && line[0] >= 'A' && line[0] <= 'Z' && line[1] >= 'a' && line[1] <= 'z')
        line[0] = static_cast<char>(line[0] - 'A' + 'a');
    return line;
}

} // namespace

int exitStatus(OutcomeKind kind) {
    switch (kind) {
    case OutcomeKind::Done:
        return kExitOk;
    case OutcomeKind::Refused:
        return kExitRefused;
    case OutcomeKind::FileFailure:
    case OutcomeKind::Cancelled: // no request is made here: a signal ends a run
        break;
    }
    return kExitFile;
}

// Does not return: the Failure unwinds to runProgram, which prints its message and takes the exit
// status from it.
void fail(Outcome outcome) { throw Failure(std::move(outcome)); }

// Lets a good outcome pass and throws any other, so the code after a call can rely on success.
void require(const Outcome &outcome) {
    if (!outcome.ok())
        fail(outcome);
}

void failFile(const std::string &message) { fail(Outcome::fileFailure(message)); }
void failRefused(const std::string &message) { fail(Outcome::refused(message)); }

std::string localPath(const QString &path) {
    // The reverse of rawArguments: a text that stands for invalid UTF-8 gives back the exact bytes
    // typed, and any other goes through Qt's file name encoding.
    const auto raw = rawArgumentBytes().constFind(path);
    return (raw != rawArgumentBytes().constEnd() ? *raw : QFile::encodeName(path)).toStdString();
}

QStringList rawArguments(int argc, char **argv) {
    QStringList out;
    // Starts at 1, since argv[0] is the program's own name.
    for (int i = 1; i < argc; ++i) {
        const QByteArray raw(argv[i]);
        const QString text = QString::fromUtf8(raw);
        // Decoding replaces invalid bytes, so only valid UTF-8 comes back unchanged from the round
        // trip.
        if (text.toUtf8() == raw) {
            out << text;
            continue;
        }
        // Valid stretches as text, every other byte as a character of the
        // private use area, so distinct names stay distinct.
        QString stand;
        for (qsizetype at = 0; at < raw.size();) {
            qsizetype len = 1;
            const auto lead = static_cast<unsigned char>(raw[at]);
            // The first byte tells how long a UTF-8 sequence is, 2 to 4 bytes from 0xC2 to 0xF4.
            // Every other byte is tried alone.
            if (lead >= 0xC2 && lead <= 0xF4)
                len = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            const QByteArray piece = raw.mid(at, len);
            const QString decoded = QString::fromUtf8(piece);
            // Fails for a sequence cut short by the end of the argument and for one that does not
            // survive the round trip. ASCII always passes.
            if (lead >= 0x80 && (piece.size() != len || decoded.toUtf8() != piece)) {
                // The byte 0xE9 becomes U+F7E9. Only this one byte is consumed, so a valid
                // character that starts right after it is still read as text.
                stand += QChar(0xF700 + lead);
                ++at;
            } else {
                stand += decoded;
                at += len;
            }
        }
        rawArgumentBytes().insert(stand, raw);
        out << stand;
    }
    return out;
}

// Tells cleanUpOnSignal which process group to kill; zero or less means none.
void setRunningToolGroup(long group) { runningToolGroup = static_cast<std::sig_atomic_t>(group); }

std::string inQuotes(const std::string &path) { return quotedPath(path); }

double fieldOption(const QCommandLineParser &parser, const QString &name, const FieldLimits &field, double fallback) {
    // The fallback is returned as it is, without a check against the field's limits.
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
    // The failure names the argument and repeats the text as typed, so the user sees which value
    // was refused.
    if (!p.value)
        failRefused(std::string(name) + " " + text.toStdString() + ": " + p.problem);
    return *p.value;
}

const Command *findCommand(const QString &name) {
    // The match is exact and minds the letter case; an unknown name gives a null pointer, which
    // the caller has to test.
    for (const Command &c : commands())
        if (name == QLatin1String(c.name))
            return &c;
    return nullptr;
}

int runProgram(const QStringList &arguments, const GraphicsRoutines &graphics) {
    if (arguments.isEmpty()) {
        std::fprintf(stderr, "%s: no command given; %s --help lists the commands\n", kProgram, kProgram);
        return exitStatus(OutcomeKind::Refused);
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
        return exitStatus(OutcomeKind::Refused);
    }

    installSignalCleanup();
    // Working folders of runs that were killed before they could clean up.
    removeStaleWorkingFolders();
    Invocation invocation(*command, arguments.mid(1), graphics);
    auto report = [&](const char *message) {
        invocation.progress().abandon();
        std::fprintf(stderr, "%s: %s: %s\n", kProgram, command->name, messageLine(message).c_str());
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
        return exitStatus(OutcomeKind::FileFailure);
    } catch (const std::exception &e) {
        report(e.what());
        return exitStatus(OutcomeKind::FileFailure);
    }
}

// --- Progress ---------------------------------------------------------------

Progress::Progress() : terminal_(::isatty(STDERR_FILENO) == 1) { currentProgress = this; }

Progress::~Progress() {
    abandon();
    // A Progress made later may have taken over the pointer; then it is left alone.
    if (currentProgress == this)
        currentProgress = nullptr;
}

void Progress::step(const char *label, std::int64_t done, std::int64_t total) {
    // Nothing is drawn when stderr is not a terminal, which keeps bars out of logs. A total of
    // zero would divide by zero below.
    if (!terminal_ || total <= 0)
        return;
    if (label_ != label) {
        // A new label closes the bar before it at 100% and on its own line. finish() calls step
        // again with the old label, so this branch is not entered twice.
        finish();
        label_ = label;
    }
    // Clamped because done may run past total, and the bar's fill below must stay within its
    // width: 50% fills 15 of 30 places.
    const int percent = static_cast<int>(std::clamp<std::int64_t>(done * 100 / total, 0, 100));
    // Redraws only when the whole percentage changes, however often a loop reports.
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
    // A copy, because abandon() clears label_. One of one is 100%, drawn unless the bar already
    // stands there.
    const std::string label = label_;
    step(label.c_str(), 1, 1);
    abandon();
}

void Progress::abandon() {
    // An empty label means that no line is open, so a call after finish() or a second call prints
    // nothing.
    if (label_.empty())
        return;
    std::fputc('\n', stderr);
    label_.clear();
    // No percentage equals -1, so the next bar draws even at 0%.
    shown_ = -1;
}

void Progress::silence() {
    abandon();
    terminal_ = false;
}

void Progress::picInfoRoutine(std::int32_t done, std::int32_t total) {
    // The routine is given no object, so it finds its Progress through the file-scope pointer and
    // does nothing when there is none.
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
    {
        // The folder and the lock go whatever signal comes meanwhile: it
        // waits until both are gone (see cleanupRunning).
        const SignalsHeld held;
        cleanupRunning = 1;
        if (folder_) {
            folder_->removeAll();
            disarmCleanup();
        }
        lockArmed = 0;
        lock_.reset();
        cleanupRunning = 0;
    }
    // A signal handled on another thread meanwhile ends the run as it would
    // have; one sent to this thread has been handled as the signals came
    // back.
    if (const int sig = deferredSignal)
        cleanUpOnSignal(sig);
}

std::optional<QStringList> Invocation::parse(QCommandLineParser &parser,
                                             std::initializer_list<Positional> positionals) {
    parser.setApplicationDescription(QString::fromUtf8(command_.summary));
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    // Not addHelpOption: that one also offers Qt's own options, which mean
    // nothing here.
    const QCommandLineOption help({"h", "help"}, "Shows the arguments of this command.");
    parser.addOption(help);
    const QCommandLineOption threads(
        "threads",
        "Worker threads for resampling, the whole-terrain edits, the greyscale cells, the import's warp and rows "
        "and the GeoTIFF's compression, 1 to 256 (default: ORVANTA_THREADS, else the machine's cores).",
        "N");
    parser.addOption(threads);
    const QCommandLineOption quiet("quiet", "No progress bars and no notes; refusals and failures are still printed.");
    parser.addOption(quiet);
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
    auto parseError = [&] { failRefused(parserProblem(parser, arguments_) + seeHelp); };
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

    if (parser.isSet(quiet)) {
        quiet_ = true;
        progress_.silence();
    }
    if (parser.isSet(threads)) {
        const std::optional<unsigned> n = parseThreadCount(parser.value(threads).toStdString());
        if (!n)
            failRefused("--threads " + parser.value(threads).toStdString() + ": not a whole number from 1 to " +
                        std::to_string(kMaxWorkerThreads));
        setWorkerThreads(*n);
    } else if (const std::optional<std::string> problem = threadsVariableProblem()) {
        // The variable stands for --threads when that is not given, and is
        // held to the same values.
        failRefused(*problem);
    }

    QStringList values;
    for (const QString &value : parser.positionalArguments())
        values << shieldedValues.value(value, value);
    const auto expected = static_cast<qsizetype>(positionals.size());
    // A first positional named "NAME..." takes one or more values, and one
    // named "[NAME...]" none or more.
    const std::string_view first = expected > 0 ? positionals.begin()->name : "";
    const bool variadic = first.ends_with("...") || first.ends_with("...]");
    const qsizetype least = expected - (first.starts_with("[") ? 1 : 0);
    if (variadic ? values.size() < least : values.size() != expected) {
        std::string names;
        for (const Positional &p : positionals)
            names += std::string(names.empty() ? "" : " ") + p.name;
        if (values.size() < expected)
            failRefused(std::string("expects ") + names + seeHelp);
        failRefused("unexpected argument " + inQuotes(localPath(values[expected])) + seeHelp);
    }
    return values;
}

void Invocation::note(const std::string &text) {
    if (quiet_)
        return;
    progress_.abandon();
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, command_.name, messageLine(text).c_str());
}

void Invocation::warn(const std::string &message) {
    progress_.abandon();
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, command_.name, messageLine(message).c_str());
}

const WorkingFolder &Invocation::folder() {
    if (!folder_) {
        NewWorkingFolder made;
        {
            // Made and armed for the clean-up with no signal in between.
            const SignalsHeld held;
            made = WorkingFolder::make();
            if (made.folder) {
                folder_ = std::move(made.folder);
                armCleanup(*folder_);
            }
        }
        require(made);
    }
    return *folder_;
}

void Invocation::lockProject(const std::string &path) {
    std::string error;
    {
        // The lock let go is no longer the handler's to remove: once its
        // file is gone the name may be another program's lock.
        const SignalsHeld held;
        lockArmed = 0;
        lock_.reset();
    }
    lock_ = ProjectLock::acquire(path, kProjectLockWait, &error);
    if (!lock_)
        failFile(error);
    if (lock_->holds() && lock_->lockPath().size() < PATH_MAX) {
        std::memcpy(cleanupLock, lock_->lockPath().c_str(), lock_->lockPath().size() + 1);
        lockArmed = 1;
    }
    if (!completePendingSave(path, &error))
        failFile(error);
    // After the journal: the files it names are a killed run's too.
    removeStaleTemporaries(resolveLinks(path));
    removeStaleTemporaries(resolveLinks(companionBitmapName(path)));
    removeStaleTemporaries(pendingJournalName(path));
}

// --- Projects ---------------------------------------------------------------

Project readProject(Invocation &invocation, const std::string &path) {
    if (const std::optional<std::string> problem = projectNameProblem(path))
        failRefused(*problem);
    invocation.lockProject(path);
    const ProjectLoadCheck file = checkProjectFile(path);
    require(file);
    Project project;
    project.path = path;
    project.values = projectAsLoaded(file.values);
    setTerrainFromProject(project.state, project.values);
    return project;
}

std::string companionOf(const Project &project) {
    const ProjectLoadCheck check =
        checkProjectCompanion(project.path, {.cols = project.state.cols, .rows = project.state.rows});
    switch (check.outcome) {
    case ProjectLoadOutcome::Loadable:
        break;
    case ProjectLoadOutcome::OwnCompanion:
        failFile("the project " + inQuotes(project.path) + " has no companion bitmap: " + check.detail);
    case ProjectLoadOutcome::NoCompanion:
        failFile("cannot read the companion bitmap " + inQuotes(check.companion) + ": " + check.detail);
    case ProjectLoadOutcome::CompanionDisagrees:
        fail({check.kind, "the companion bitmap " + inQuotes(check.companion) + " is not the terrain of " +
                              inQuotes(project.path) + ": " + check.detail});
    case ProjectLoadOutcome::Unreadable:
    case ProjectLoadOutcome::NotAProject:
        require(check); // the project file's, checked before
    }
    return check.companion;
}

void checkProjectDestination(Invocation &invocation, const std::string &path) {
    if (const std::optional<std::string> problem = projectNameProblem(path))
        failRefused(*problem + "; give the project a name such as NAME.tpr");
    if (sameFile(companionBitmapName(path), path))
        failRefused(inQuotes(path) + " would be its own companion bitmap; give the project another name");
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
        failFile(cannot + "the folder " + inQuotes(folder) + " takes no new file: " + std::strerror(errno));
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        failFile(cannot + "it is a folder");
    invocation.lockProject(path);
    if (::stat(path.c_str(), &st) == 0) {
        const CheckedProjectRead read = readProjectFileChecked(path);
        if (read.status == CheckedProjectRead::Status::Unreadable)
            failFile("cannot read " + inQuotes(path) + ": " + readProblem(path));
        if (read.status == CheckedProjectRead::Status::NotAProject)
            failRefused(inQuotes(path) + " exists and is not a project file (" + read.problem +
                        "); it is not replaced");
    }
    switch (companionClaim(path)) {
    case CompanionClaim::Free:
    case CompanionClaim::OwnProject:
        break;
    case CompanionClaim::IsProject:
        failRefused(inQuotes(path) + " would be its own companion bitmap; give the project another name");
    case CompanionClaim::Foreign:
        failRefused(inQuotes(companionBitmapName(path)) + " already exists and belongs to no project " +
                    inQuotes(path) + "; it is not replaced");
    }
}

void refuseOverwriting(const std::string &output, const std::string &input, const char *what) {
    // "-" writes where standard output goes, which may be the input itself
    // ("export-dem p.tpr - >> p.bmp").
    if (sameFile(output == "-" ? std::string("/dev/stdout") : output, input))
        failRefused(inQuotes(output) + " is the same file as " + what + " " + inQuotes(input) +
                    "; an output never replaces an input");
}

void refuseOverwritingProject(const std::string &output, const Project &project) {
    const ProjectFile whose = projectFileAt(output == "-" ? std::string("/dev/stdout") : output, project.path);
    if (whose == ProjectFile::Project)
        refuseOverwriting(output, project.path, "the project");
    else if (whose == ProjectFile::Companion)
        refuseOverwriting(output, companionBitmapName(project.path), "the companion bitmap");
}

namespace {

// The engine save's outcome in the batch tool's words: status 1 naming the
// file that could not be written, a warning when the save is done but what
// follows its renames failed.
void reportSave(Invocation &invocation, const std::string &path, const ProjectSaveResult &saved) {
    switch (saved.failed) {
    case ProjectSaveStep::None:
        break;
    case ProjectSaveStep::Companion:
        failFile("cannot write the companion bitmap " + inQuotes(saved.companion) + ": " + saved.reason);
    case ProjectSaveStep::Text:
    case ProjectSaveStep::Commit:
        failFile("cannot write the project " + inQuotes(path) + ": " + saved.reason);
    }
    if (!saved.warning.empty())
        invocation.warn("the project " + inQuotes(path) + " is written; " + saved.warning);
}

// The companion's bytes written by the command's writer; a companion that
// cannot be written leaves the project as it was.
class BatchCompanion final : public ProjectSaveTarget {
public:
    explicit BatchCompanion(const std::function<Outcome(std::FILE *)> &write) : write_(write) {}
    bool writeCompanion(ProjectSave &save) override { return save.writeCompanionWith(write_); }

private:
    const std::function<Outcome(std::FILE *)> &write_;
};

} // namespace

void saveProject(Invocation &invocation, const std::string &path, ProjectValues values, const TerrainState &state,
                 const std::function<Outcome(std::FILE *)> &write) {
    setProjectFromTerrain(values, state);
    BatchCompanion target(write);
    // Both files go through temporary names; a writer that leaves by a
    // failure abandons what was staged.
    reportSave(invocation, path, orvanta::saveProject(path, values, target));
}

namespace {

// An import's companion: the import puts the raster's rows straight into
// it (nothing is made before its first row, so what the import refuses
// first is refused with nothing written), and the terrain state they make
// decides the project text. A failure of the import leaves through
// require(), dropping what the save staged.
class ImportedCompanion final : public ProjectSaveTarget {
public:
    ImportedCompanion(Invocation &invocation, const std::function<TerrainState(ImportRows &companion)> &import)
        : invocation_(invocation), import_(import) {}
    bool writeCompanion(ProjectSave &save) override {
        const std::unique_ptr<ImportRows> rows = importBitmapRows(
            "the companion bitmap " + inQuotes(save.companionPath()), [&](std::string &error) -> std::FILE * {
                std::FILE *into = save.openCompanion();
                if (!into)
                    error = save.error();
                return into;
            });
        state_ = import_(*rows);
        return save.finishCompanion();
    }
    bool companionDecidesText() const override { return true; }
    void completeValues(ProjectValues &values) override {
        // The raster's size, as a conversion of the import picture gives it.
        picInfoSetSize(invocation_.picInfo(), {.cols = state_.cols, .rows = state_.rows});
        setProjectFromTerrain(values, state_);
    }

private:
    Invocation &invocation_;
    const std::function<TerrainState(ImportRows &companion)> &import_;
    TerrainState state_;
};

} // namespace

void saveImportedProject(Invocation &invocation, const std::string &path, ProjectValues values,
                         const std::function<TerrainState(ImportRows &companion)> &import) {
    ImportedCompanion target(invocation, import);
    reportSave(invocation, path, orvanta::saveProject(path, values, target));
}

} // namespace orvanta::batch
