// The main window's terrain SDK commands: Export Inf File, Export DEM File,
// Export Hdr File and Create Terrain BGL. The files, the command lines and
// the build's steps live in sdk/; these handlers read the controls, call
// them, and show what the user is meant to see (each step's status, the
// DEM's progress, the repair question, and why a build made no BGL: a tool
// that is not there, Wine missing when a Windows tool needs it, a converter
// that wrote nothing). A tool that fails on its own lets the next step run.
#include "app/main.h"

#include <QAction>
#include <QComboBox>
#include <optional>

#include "seams/process_launcher.h"
#include "controls/numedit.h"
#include "sdk/bgl_bounds.h"
#include "sdk/bgl_build.h"
#include "sdk/dem_file.h"
#include "sdk/hdr_file.h"
#include "sdk/inf_file.h"
#include "terrain/files/file_util.h"

using namespace orvanta;

namespace {

// The build's tools go through the window's process launcher.
class LauncherRunner final : public CommandRunner {
public:
    explicit LauncherRunner(ProcessLauncher &launcher) : launcher_(launcher) {}
    int runAndWait(const std::string &commandLine) override {
        const int code = launcher_.runAndWait(
            QString::fromLocal8Bit(commandLine.data(), static_cast<qsizetype>(commandLine.size())));
        if (code == ProcessLauncher::NotStarted)
            return NotStarted;
        if (code == ProcessLauncher::Crashed)
            return Crashed;
        if (code == ProcessLauncher::Cancelled)
            return Cancelled;
        return code;
    }

private:
    ProcessLauncher &launcher_;
};

std::string local(const QString &s) { return s.toLocal8Bit().toStdString(); }

// The terrain as the exports see it: the location, the level of detail and
// the base elevation as the fields hold them now, the size from the state.
SdkTerrain sdkTerrain(TForm1 &form) {
    SdkTerrain t;
    t.latitude = form.GetLatitude();
    t.longitude = form.GetLongitude();
    t.lodIndex = form.ComboBox3->currentIndex();
    t.rows = form.state().rows;
    t.cols = form.state().cols;
    t.cellSize = form.state().cellSize;
    t.baseElevation = form.NumEdit7->number();
    return t;
}

// The chosen file's folder becomes the dialog's start folder.
void startNextInChosenFolder(TFileDialog &dialog) { dialog.startInChosenFolder(); }

// An export the engine refused (a terrain no raster holds, a path the INF
// cannot name) says why, as orvanta-batch does; a file that cannot be
// written stays silent.
void showRefusal(TForm1 &form, const Outcome &outcome) {
    if (outcome.kind == OutcomeKind::Refused)
        form.dialogs().message(focusedWindow(), QString::fromLocal8Bit(outcome.reason.c_str()), "Orvanta",
                               QMessageBox::Ok, QMessageBox::Warning);
}

} // namespace

void TForm1::createinfClick() {
    if (!INF->Execute())
        return;
    startNextInChosenFolder(*INF);
    if (refuseProjectTarget(INF->fileName, "The INF file was not written"))
        return;
    // The DEM is the one last chosen in Export DEM File (none before it);
    // the output goes to the TMF dialog's folder, a dialog never shown.
    showRefusal(*this,
                writeInfFile(local(INF->fileName), local(DEM->fileName), local(TMF->initialDir), sdkTerrain(*this)));
}

void TForm1::expflatClick() {
    CommitPicture();
    if (!DEM->Execute())
        return;
    startNextInChosenFolder(*DEM);
    if (refuseProjectTarget(DEM->fileName, "The DEM file was not written"))
        return;
    SetStatus("Creating DEM");
    const DemWriteResult r = writeDemFile(workingPath(WorkingFile::Raster), local(DEM->fileName), sdkTerrain(*this),
                                          [this](int done, int total) { ShowProgress(done, total); });
    ShowStatistics();
    showRefusal(*this, r);
}

void TForm1::ExportHdrFile1Click() {
    if (!hdr->Execute())
        return;
    startNextInChosenFolder(*hdr);
    if (refuseProjectTarget(hdr->fileName, "The HDR file was not written"))
        return;
    showRefusal(*this, writeHdrFile(local(hdr->fileName), sdkTerrain(*this)));
}

void TForm1::minusClick() {
    CommitPicture();
    if (bgl->Execute()) {
        startNextInChosenFolder(*bgl);
        // Refused before any step, and without the bounds check below,
        // which would change the file of that name.
        if (refuseProjectTarget(bgl->fileName, "The BGL was not built"))
            return;
        BglBuildRequest r;
        r.work = bglWorkingFiles(workingFolder());
        r.tools = {state_.resampleExe, state_.tmfcompressExe, state_.tmf2bglExe};
        r.bglPath = local(bgl->fileName);
        r.compress = CheckBox1->isChecked();
        r.terrain = sdkTerrain(*this);

        BglBuildHooks hooks;
        hooks.starting = [this](BglStep step) {
            switch (step) {
            case BglStep::Inf:
                break;
            case BglStep::Dem:
                SetStatus("Creating DEM");
                break;
            case BglStep::Resample:
                SetStatus("Resampling");
                break;
            case BglStep::Compress:
                SetStatus("Compressing");
                break;
            case BglStep::Convert:
                SetStatus("Creating BGL");
                break;
            }
        };
        // Cancel and Escape stop the build: the DEM's writing, or the tool
        // that runs (the launcher ends its process group).
        hooks.demProgress = operationProgress();
        hooks.finished = [this](const BglStepResult &step) {
            if (step.step == BglStep::Dem)
                ShowStatistics();
        };
        LauncherRunner runner(launcher_);
        // The launcher keeps the window painted while a tool runs; a request
        // to close it meanwhile waits for the end of the build (closeEvent),
        // so the working folder is not removed under a running tool.
        buildRunning_ = true;
        std::optional<Operation> operation(std::in_place, *this);
        const BglBuildResult built = buildTerrainBgl(r, runner, hooks);
        operation.reset();
        buildRunning_ = false;
        ShowStatistics();
        if (closeRequested_) {
            close();
            return;
        }
        // The BGL of that name is as it was, and no repair looks at it.
        if (built.kind == OutcomeKind::Cancelled) {
            SetStatus("Cancelled");
            return;
        }
        auto sdkError = [this](const std::string &text) {
            dialogs_.message(focusedWindow(), QString::fromLocal8Bit(text.c_str()), "SDK Error", QMessageBox::Ok,
                             QMessageBox::Warning);
        };
        // A build that cannot be made says so once, and the BGL of that name
        // (if any) is not this build's, so its bounds are not checked.
        if (built.refusal || built.unwritable || built.toolsMissing) {
            sdkError(built.refusal ? *built.refusal : built.unwritable ? *built.unwritable : *built.toolsMissing);
            return;
        }
        // Without Wine no Windows tool can run, and the user needs to know
        // what to install. The build stopped at the first such tool, so this
        // comes once.
        if (built.wineMissing)
            sdkError(*built.wineMissing);
        else if (built.noNewBgl) {
            sdkError(*built.noNewBgl);
            return;
        }
    }
    // Also after a cancel: the repair looks at the name the dialog holds,
    // the one chosen last in this run (none yet: nothing opens).
    if (CheckBox2->isChecked())
        correctBglBounds(local(bgl->fileName), NumEdit5->number(), [this](const std::string &question) {
            return dialogs_.message(focusedWindow(), QString::fromLocal8Bit(question.c_str()), "SDK Error",
                                    QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::NoIcon) == QMessageBox::Ok;
        });
}
