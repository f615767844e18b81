// export-dem, export-inf, export-hdr and bgl: the terrain SDK's input files
// and the BGL build, from a project, as the main window's Export DEM File,
// Export Inf File, Export Hdr File and Create Terrain BGL make them. Unlike
// the window, a script stops at the first step that fails.
#include "cli/commands.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/mman.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "terrain/text/command_line.h"
#include "terrain/raster/shared_ops.h"
#include "cli/batch.h"
#include "sdk/bgl_bounds.h"
#include "terrain/files/install_layout.h"
#include "sdk/bgl_build.h"
#include "sdk/dem_file.h"
#include "sdk/hdr_file.h"
#include "sdk/inf_file.h"
#include "sdk/sdk_terrain.h"
#include "store/project_load.h"
#include "terrain/files/file_util.h"

extern char **environ;

namespace orvanta::batch {

namespace {

// The terrain of a project as the window's fields hold it after Load Project.
SdkTerrain sdkTerrain(const Project &p) {
    const ProjectValues &v = p.values;
    SdkTerrain t;
    t.latitude = signedDegrees(v.latitudeDegrees, v.latitudeMinutes, v.latitudeHemisphere);
    t.longitude = signedDegrees(v.longitudeDegrees, v.longitudeMinutes, v.longitudeHemisphere);
    t.lodIndex = v.levelOfDetail;
    t.rows = p.state.rows;
    t.cols = p.state.cols;
    t.cellSize = p.state.cellSize;
    t.baseElevation = v.baseElevation;
    return t;
}

// The project named first, read where it is, its companion there to read.
// A terrain no raster holds is refused as the exports refuse it, before
// the companion is looked at.
Project loadFirst(Invocation &invocation, const QStringList &args) {
    Project project = readProject(invocation, localPath(args[0]));
    require(terrainSizeOutcome({.cols = project.state.cols, .rows = project.state.rows}));
    companionOf(project);
    return project;
}

// The SDK tools run without a shell: the program path and the arguments of
// the command line by the Windows rules, standard input the null device and
// the tools' output on our standard error, so a script's standard output
// carries nothing but ours. A quiet run keeps a tool's output in memory and
// shows it only when the tool fails, as the reason of the failure.
class SpawnRunner final : public CommandRunner {
public:
    explicit SpawnRunner(bool quiet) : quiet_(quiet) {}

    int runAndWait(const std::string &commandLine) override {
        if (!quiet_)
            return spawn(commandLine, STDERR_FILENO);
        const int kept = ::memfd_create("tool-output", MFD_CLOEXEC);
        if (kept < 0)
            return spawn(commandLine, STDERR_FILENO);
        const int status = spawn(commandLine, kept);
        if (status != 0) {
            char buf[65536];
            for (off_t at = 0;;) {
                const ssize_t n = ::pread(kept, buf, sizeof buf, at);
                if (n <= 0)
                    break;
                [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, buf, static_cast<std::size_t>(n));
                at += n;
            }
        }
        ::close(kept);
        return status;
    }

private:
    bool quiet_;

    // Runs the tool with its standard output and error on output.
    static int spawn(const std::string &commandLine, int output) {
        std::vector<std::string> argv = splitWindowsCommandLine(commandLine);
        if (argv.empty() || argv.front().empty())
            return NotStarted;
        std::vector<char *> pointers;
        for (std::string &a : argv)
            pointers.push_back(a.data());
        pointers.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, output, 1);
        posix_spawn_file_actions_adddup2(&actions, output, 2);
        // A group of its own, which a signal that stops the run ends whole
        // (a tool under Wine is several processes).
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        std::fflush(stderr);
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, pointers.front(), &actions, &attributes, pointers.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        if (spawned != 0)
            return NotStarted;
        setRunningToolGroup(pid);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0)
            if (errno != EINTR) {
                setRunningToolGroup(0);
                return NotStarted;
            }
        setRunningToolGroup(0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : Crashed;
    }
};

// A pair of switches of which at most one may be given; fallback when neither is.
bool eitherSwitch(const QCommandLineParser &parser, const QString &on, const QString &off, bool fallback) {
    if (parser.isSet(on) && parser.isSet(off))
        failRefused("--" + on.toStdString() + " and --" + off.toStdString() + " exclude each other");
    if (parser.isSet(on))
        return true;
    if (parser.isSet(off))
        return false;
    return fallback;
}

} // namespace

int runExportDem(Invocation &invocation) {
    QCommandLineParser parser;
    const std::optional<QStringList> args =
        invocation.parse(parser, {{"PROJECT.tpr", "The project, and its .bmp beside it"},
                                  {"OUT.dem", "The raw DEM: 16-bit signed, low byte first, rows north to south"}});
    if (!args)
        return kExitOk;
    const Project project = loadFirst(invocation, *args);
    const std::string companion = companionOf(project);
    const std::string out = localPath((*args)[1]);
    refuseOverwritingProject(out, project);
    const DemWriteResult r =
        writeDemFile(companion, out, sdkTerrain(project),
                     [&](int done, int total) { invocation.progress().step("Creating DEM", done, total); }, {true});
    invocation.progress().finish();
    require(r);
    if (!r.warning.empty())
        invocation.warn(r.warning);
    return kExitOk;
}

int runExportInf(Invocation &invocation) {
    QCommandLineParser parser;
    parser.addOption({"dem", "The DEM the INF names (default: none, as before any Export DEM File).", "PATH"});
    parser.addOption(
        {"dest", "The folder the resampler writes to (default: the desktop program's TMF folder).", "DIR"});
    const std::optional<QStringList> args = invocation.parse(
        parser, {{"PROJECT.tpr", "The project, and its .bmp beside it"}, {"OUT.inf", "The SDK information file"}});
    if (!args)
        return kExitOk;
    const Project project = loadFirst(invocation, *args);
    // The desktop program's TMF dialog starts in the "tmf" folder of its
    // data folder, which belongs to its organisation and application names,
    // and holds it without a trailing separator.
    const QString defaultDest =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Brannoc/Velko/tmf";
    const std::string dem = parser.isSet("dem") ? localPath(parser.value("dem")) : std::string();
    const std::string dest = localPath(parser.isSet("dest") ? parser.value("dest") : defaultDest);
    refuseOverwritingProject(localPath((*args)[1]), project);
    const Outcome r = writeInfFile(localPath((*args)[1]), dem, dest, sdkTerrain(project));
    require(r);
    if (!r.warning.empty())
        invocation.warn(r.warning);
    return kExitOk;
}

int runExportHdr(Invocation &invocation) {
    QCommandLineParser parser;
    const std::optional<QStringList> args = invocation.parse(
        parser, {{"PROJECT.tpr", "The project, and its .bmp beside it"}, {"OUT.hdr", "The BIL header"}});
    if (!args)
        return kExitOk;
    const Project project = loadFirst(invocation, *args);
    refuseOverwritingProject(localPath((*args)[1]), project);
    const Outcome r = writeHdrFile(localPath((*args)[1]), sdkTerrain(project));
    require(r);
    if (!r.warning.empty())
        invocation.warn(r.warning);
    return kExitOk;
}

int runBgl(Invocation &invocation) {
    QCommandLineParser parser;
    parser.addOption(
        {"sdk", "The folder of resample.exe, tmfcompress.exe and tmf2bgl.exe (default: this program's).", "DIR"});
    parser.addOption({"compress", "Run tmfcompress.exe (default: as the project says)."});
    parser.addOption({"no-compress", "Do not run tmfcompress.exe."});
    parser.addOption({"correct", "Repair a maximum longitude of 0 in the BGL (the default)."});
    parser.addOption({"no-correct", "Leave the BGL as tmf2bgl.exe wrote it."});
    const std::optional<QStringList> args = invocation.parse(
        parser, {{"PROJECT.tpr", "The project, and its .bmp beside it"}, {"OUT.bgl", "The scenery BGL"}});
    if (!args)
        return kExitOk;
    const std::string bgl = localPath((*args)[1]);
    const bool correct = eitherSwitch(parser, "correct", "no-correct", true);
    // --sdk DIR, else the folder ORVANTA_SDK names, else our own folder.
    QString sdk = parser.isSet("sdk")
                      ? parser.value("sdk")
                      : QString::fromStdString(sdkToolFolder(localPath(QCoreApplication::applicationDirPath() + '/')));
    if (!sdk.endsWith('/'))
        sdk += '/';
    TerrainState tools;
    setToolPaths(tools, localPath(sdk));

    BglBuildRequest r;
    r.work = bglWorkingFiles(invocation.folder());
    r.tools = {tools.resampleExe, tools.tmfcompressExe, tools.tmf2bglExe};
    r.bglPath = bgl;
    // A path that cannot reach a tool whole is the caller's to change: a
    // usage error before anything is read or written.
    if (const std::optional<std::string> refusal = bglBuildRefusal(r))
        failRefused(*refusal);

    // The tools are looked for before any working file is written, the
    // companion bitmap's copy included; a project that cannot be read is
    // reported by the load below.
    const std::string projectPath = localPath((*args)[0]);
    const CheckedProjectRead peek = readProjectFileChecked(projectPath);
    const bool projectCompresses =
        peek.status == CheckedProjectRead::Status::Read && projectAsLoaded(peek.values).compression != 0;
    r.compress = eitherSwitch(parser, "compress", "no-compress", projectCompresses);
    if (peek.status == CheckedProjectRead::Status::Read)
        if (const std::vector<std::string> missing = missingSdkTools(r.tools, r.compress); !missing.empty())
            failFile(sdkToolsMissingText(missing));

    const Project project = loadFirst(invocation, *args);
    // The DEM is made from the companion where it stands.
    r.work.raster = companionOf(project);
    refuseOverwritingProject(bgl, project);
    r.terrain = sdkTerrain(project);
    r.stopAtFirstFailure = true;
    BglBuildHooks hooks;
    hooks.demProgress = [&](int done, int total) { invocation.progress().step("Creating DEM", done, total); };
    // A step that failed leaves its line open; the program ends it with the
    // failure.
    hooks.finished = [&](const BglStepResult &step) {
        if (step.ok())
            invocation.progress().finish();
    };
    // The window's question is answered OK; a note says what changed. A BGL
    // for standard output is checked in the working folder before it goes
    // out; any other target that is not a regular file is not checked.
    auto correctBounds = [&](const std::string &file) {
        const BglCorrection c =
            correctBglBounds(file, project.values.widthMinutes, [](const std::string &) { return true; });
        if (c.outcome == BglCheck::Corrected)
            invocation.note("the BGL's maximum longitude was " + formatFixed(c.maxLon, 6) + " (minimum " +
                            formatFixed(c.minLon, 6) + "); corrected to " + formatFixed(c.proposedMax, 6));
        else if (c.outcome == BglCheck::NotRegularFile)
            invocation.note(c.reason);
        return c;
    };
    if (correct)
        hooks.beforeStandardOutput = [&](const std::string &file) -> Outcome { return correctBounds(file); };
    SpawnRunner runner(invocation.quiet());
    const BglBuildResult built = buildTerrainBgl(r, runner, hooks);
    // A tool's exit status decides nothing (the files do), but the user sees it.
    for (const BglStepResult &step : built.steps)
        if (!step.note.empty())
            invocation.note(std::string(bglStepName(step.step)) + ": " + step.note);
    require(built);

    if (correct && bgl != kStandardOutputName)
        require(correctBounds(bgl));
    if (!built.warning.empty())
        invocation.warn(built.warning);
    return kExitOk;
}

} // namespace orvanta::batch
