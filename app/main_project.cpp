// The main window's project commands: Save Project and Load Project. The
// file, its reading rules and the two-file save live in store/project_file;
// these handlers read and set the controls around it.
#include "app/main.h"

#include <QAction>
#include <QComboBox>
#include <QFile>

#include "controls/numedit.h"
#include "store/project_file.h"
#include "store/project_load.h"
#include "store/project_lock.h"

using namespace orvanta;

namespace {

// The chosen file's folder becomes the start folder of both project dialogs,
// and the other dialog proposes the chosen file, so that a save is followed
// by a load of the same project and the other way round.
void shareProjectChoice(TFileDialog &chosen, TFileDialog &other) {
    chosen.startInChosenFolder();
    other.initialDir = chosen.initialDir;
    other.fileName = chosen.fileName;
}

// A path from a dialog in the system's encoding of file names.
std::string systemPath(const QString &path) { return QFile::encodeName(path).toStdString(); }
QString shownPath(const std::string &path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

} // namespace

void TForm1::projectMessage(const std::string &text) {
    dialogs().message(focusedWindow(), QString::fromLocal8Bit(text.c_str()), "Orvanta", QMessageBox::Ok,
                      QMessageBox::Warning);
}

bool TForm1::refuseProjectTarget(const QString &target, const QString &refused) {
    if (currentProject_.empty())
        return false;
    const ProjectFile whose = projectFileAt(systemPath(target), currentProject_);
    if (whose == ProjectFile::None)
        return false;
    dialogs().message(focusedWindow(),
                      refused + ": '" + target + "' is " +
                          (whose == ProjectFile::Project ? "the project file" : "the companion bitmap of the project") +
                          " '" + shownPath(currentProject_) + "'; choose another name.",
                      "Orvanta", QMessageBox::Ok, QMessageBox::Warning);
    return true;
}

// Takes the project's lock and completes a save that a stopped run left
// half done; false (and the user told why) when either cannot be.
std::optional<ProjectLock> TForm1::lockProject(const std::string &path) {
    std::string error;
    std::optional<ProjectLock> lock = ProjectLock::acquire(path, kProjectLockWait, &error);
    if (lock && !completePendingSave(path, &error))
        lock.reset();
    if (!lock)
        projectMessage(error);
    return lock;
}

void TForm1::saveClick() {
    if (!savep->Execute())
        return;
    shareProjectChoice(*savep, *loadp);

    const std::string path = systemPath(savep->fileName);
    // Refusals come before anything is written, the question before the
    // pending brush strokes are committed.
    if (const std::optional<std::string> problem = projectNameProblem(path)) {
        projectMessage("The project cannot be saved: " + *problem + ".");
        return;
    }
    const std::optional<ProjectLock> lock = lockProject(path);
    if (!lock)
        return;
    switch (companionClaim(path)) {
    case CompanionClaim::Free:
    case CompanionClaim::OwnProject:
        break;
    case CompanionClaim::IsProject:
        projectMessage("The project cannot be saved: '" + path + "' would be its own companion bitmap.");
        return;
    case CompanionClaim::Foreign:
        if (dialogs().message(focusedWindow(),
                              shownPath(fileNameOf(companionBitmapName(path))) +
                                  " already exists.\nDo you want to replace it?",
                              "Orvanta", QMessageBox::Yes | QMessageBox::No, QMessageBox::Warning) != QMessageBox::Yes)
            return;
        break;
    }

    ProjectValues v;
    v.latitudeHemisphere = ComboBox1->currentIndex();
    v.longitudeHemisphere = ComboBox2->currentIndex();
    v.levelOfDetail = ComboBox3->currentIndex();
    v.latitudeDegrees = NumEdit1->number();
    v.latitudeMinutes = NumEdit2->number();
    v.longitudeDegrees = NumEdit3->number();
    v.longitudeMinutes = NumEdit4->number();
    v.widthMinutes = NumEdit5->number();
    v.heightMinutes = NumEdit6->number();
    setProjectFromTerrain(v, state_);
    v.compression = CheckBox1->isChecked() ? 1 : 0;
    v.baseElevation = NumEdit7->number();

    // The one save orvanta-batch runs too, its companion the working raster's
    // copy: pending brush strokes reach the raster only once the project file
    // could be created, just before the raster is copied.
    WorkingRasterCopy target(workingPath(WorkingFile::Raster), [this] { CommitPicture(); });
    const ProjectSaveResult saved = saveProject(path, v, target);
    if (saved.projectWritten)
        currentProject_ = path;
    // The new pair is in place; only its folder's sync failed.
    if (!saved.warning.empty())
        projectMessage("The project '" + path + "' is written; " + saved.warning + ".");
}

void TForm1::loadClick() {
    if (!loadp->Execute())
        return;
    loadProjectFile(loadp->fileName);
}

void TForm1::loadProjectFile(const QString &fileName) {
    loadp->fileName = fileName;
    shareProjectChoice(*loadp, *savep);

    const std::string path = systemPath(fileName);
    const std::optional<ProjectLock> lock = lockProject(path);
    if (!lock)
        return;
    // A file that is no project, or whose companion bitmap is missing or is
    // not the terrain the project describes, is refused before anything
    // changes: the fields and the terrain on screen would otherwise describe
    // two different terrains, and the next save would write that pair. A file
    // that cannot be opened at all is passed over without a word.
    const ProjectLoadCheck check = checkProjectLoad(path);
    if (check.outcome == ProjectLoadOutcome::Unreadable)
        return;
    if (!check.ok()) {
        projectMessage("The project was not loaded: " + check.reason + ".");
        return;
    }
    Step step(*this, StepKind::Load);
    step.done();
    currentProject_ = path;
    // The values as the fields and lists hold them once set: the numeric
    // fields clamped and rounded, an index outside its list no selection;
    // the terrain state takes its values unchecked.
    const ProjectValues v = projectAsLoaded(check.values);

    ComboBox1->setCurrentIndex(v.latitudeHemisphere);
    ComboBox2->setCurrentIndex(v.longitudeHemisphere);
    ComboBox3->setCurrentIndex(v.levelOfDetail);
    NumEdit1->setNumber(v.latitudeDegrees);
    NumEdit2->setNumber(v.latitudeMinutes);
    NumEdit3->setNumber(v.longitudeDegrees);
    NumEdit4->setNumber(v.longitudeMinutes);
    NumEdit5->setNumber(v.widthMinutes);
    NumEdit6->setNumber(v.heightMinutes);
    setTerrainFromProject(state_, v);
    CheckBox1->setChecked(v.compression != 0);

    // The view lets go of the raster, the companion becomes the raster (a
    // copy that fails leaves it as it was), and the view shows it again.
    const QString raster = QString::fromStdString(workingPath(WorkingFile::Raster));
    view().setFileName("");
    restoreCompanion(path, workingPath(WorkingFile::Raster));
    view().setFileName(raster);

    NumEdit7->setNumber(v.baseElevation);
    ShowStatistics();
}
